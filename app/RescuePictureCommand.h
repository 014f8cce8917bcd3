#pragma once
#include <memory>
#include <string>
#include <vector>

#include "formats/RescueMap.h"

namespace k2f {

// kestrand2file map-picture MAP OUT.png [--width PIXELS]: the picture of the rescue a
// mapfile records, over the rows its records name (the whole map for one of GNU ddrescue).
// Returns the exit status: 0 written, 2 a usage error, an unreadable map or an output that
// could not be written.
int RunMapPicture(const std::vector<std::string>& args);

// The picture of the mapfile at mapPath written to pngPath; "" on success, else the
// message. pngPath must not be the map itself.
std::string WriteMapPicture(const std::string& mapPath, const std::string& pngPath, int width);

struct ExportReport;
struct ExportExtras;

// Why the export's picture must not be written, or empty, before the export reads
// anything: it is the source, an input, an output or another file the export writes, or
// it cannot be created in its folder.
std::string CheckExportPicture(const std::string& picturePath, const std::string& sourcePath,
                               const std::vector<std::string>& inputs, const ExportExtras& extras,
                               const std::vector<std::string>& outputs);

// export --map-picture: the map of what the export did, as the window last showed it (its
// rescue map, when a read failed), else from the mapfile it left, else made of its rows'
// reports (copied sectors finished, sectors written as zeros bad, the rest not tried).
struct ExportMap {
    RescueMap map;
    std::vector<SectorRegion> domain;
};
ExportMap MapOfExport(const ExportReport& report, const RescueMap* shown, const std::vector<SectorRegion>& shownDomain);
// The picture of that map written to pngPath, replaced whole; "" on success, else the message.
std::string WriteExportPicture(const ExportMap& exported, const std::string& pngPath, int width);

}  // namespace k2f
