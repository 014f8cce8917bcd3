#include "diskio/DeviceNames.h"

#include "diskio/LinuxDevices.h"

namespace k2f {

bool IsDevicePath(std::string_view path) { return path.substr(0, 4) == "\\\\.\\"; }

// Read afresh, as opening "\\.\PhysicalDrive1" on Windows opens whatever is disk 1 now.
std::optional<std::string> ResolveDevicePath(std::string_view pathOrName) {
    std::string_view name = IsDevicePath(pathOrName) ? pathOrName.substr(4) : pathOrName;
    if (!ParsePhysicalDriveName(name) && !ParseDriveLetter(name)) return std::nullopt;
    std::string node = LinuxDeviceLayer().DeviceNode(std::string(name));
    if (node.empty()) return std::nullopt;
    return node;
}

}  // namespace k2f
