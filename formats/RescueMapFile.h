#pragma once
#include <string>

#include "formats/RescueMap.h"
#include "diskio/AtomicReplace.h"
#include "diskio/RawIo.h"

namespace k2f {

// Saves the mapfile by atomic replace: on disk there is always either the map saved before
// or this one, whole. "" on success, else the message for the user.
std::string SaveMapfile(FileReplacer& replacer, const std::string& path, const RescueMap& map,
                        const MapfileState& state, const MapfileNotes* notes);

// Reads a mapfile read-only through the seam, line by line (a map of millions of areas is
// never held twice). False with the message for the user, which names the file and, for a
// malformed line, its number.
bool LoadMapfile(RawIo& io, const std::string& path, ParsedMapfile& result, std::string& message);

}  // namespace k2f
