#include "diskio/DeviceNames.h"

#include "diskio/posix/LinuxDevices.h"

namespace k2f {

// The device chosen in the dialog under this name, while it is still there; any other
// name is read afresh, as opening "\\.\PhysicalDrive1" on Windows opens whatever is disk 1.
std::optional<std::string> ResolveDevicePath(std::string_view pathOrName) {
    std::string_view name = IsDevicePath(pathOrName) ? pathOrName.substr(4) : pathOrName;
    if (!ParsePhysicalDriveName(name) && !ParseDriveLetter(name)) return std::nullopt;
    if (std::optional<std::string> chosen = ChosenDeviceNode(name)) {
        if (chosen->empty()) return std::nullopt;
        return chosen;
    }
    std::string node = LinuxDeviceLayer().DeviceNode(std::string(name));
    if (node.empty()) return std::nullopt;
    return node;
}

}  // namespace k2f
