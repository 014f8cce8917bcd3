#pragma once
#include <filesystem>
#include <optional>
#include <string>

namespace k2f {

// A sysfs attribute without its closing newlines and NULs; nothing when it cannot be read.
// A device that goes away while it is read (a loop device detached, a USB disk pulled)
// fails the read with ENODEV or ENXIO: that is "cannot be read", never an exception.
std::optional<std::string> ReadAttribute(const std::filesystem::path& path);

}  // namespace k2f
