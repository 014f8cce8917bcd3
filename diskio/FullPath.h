#pragma once
#include <string>

namespace k2f {

// The path as the system would reach it from anywhere, with `/` between its parts on
// every system: on POSIX the real path of its folder (links followed) and its own name,
// as it stands; on Windows the full path (drive or share first). Empty when the folder
// cannot be found.
std::string FullPath(const std::string& path);

}  // namespace k2f
