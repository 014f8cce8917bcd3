#include "diskio/DeviceNames.h"

namespace k2f {

bool IsDevicePath(std::string_view path) { return path.substr(0, 4) == "\\\\.\\"; }

// Placeholder until the disk layer enumerates devices: no device name resolves.
std::optional<std::string> ResolveDevicePath(std::string_view) { return std::nullopt; }

}  // namespace k2f
