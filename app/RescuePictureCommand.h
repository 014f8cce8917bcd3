#pragma once
#include <string>
#include <vector>

namespace k2f {

// kestrand2file map-picture MAP OUT.png [--width PIXELS]: the picture of the rescue a
// mapfile records, over the rows its records name (the whole map for one of GNU ddrescue).
// Returns the exit status: 0 written, 2 a usage error, an unreadable map or an output that
// could not be written.
int RunMapPicture(const std::vector<std::string>& args);

// The picture of the mapfile at mapPath written to pngPath; "" on success, else the
// message. pngPath must not be the map itself.
std::string WriteMapPicture(const std::string& mapPath, const std::string& pngPath, int width);

}  // namespace k2f
