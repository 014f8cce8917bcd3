#include "diskio/Devices.h"

#include <cstring>

#include "diskio/LinuxDevices.h"
#include "diskio/RawIo.h"
#include "support/CodePage.h"

namespace k2f {

DeviceLayer& SystemDeviceLayer() {
    static LinuxDeviceLayer layer;
    return layer;
}

// The routine forms read the machine afresh, as the Windows calls they stand for would.
DiskInfo GetDiskInfo(const std::string& deviceName) { return LinuxDeviceLayer().GetDiskInfo(deviceName); }

std::int64_t GetDiskLength(const std::string& deviceName) { return LinuxDeviceLayer().GetDiskLength(deviceName); }

std::string PtrToStr(const char* text) {
    if (text == nullptr) return {};
    std::string decoded = DecodeCodePage(std::string_view(text, std::strlen(text)));
    std::size_t first = decoded.find_first_not_of(' ');
    if (first == std::string::npos) return {};
    std::size_t last = decoded.find_last_not_of(' ');
    return decoded.substr(first, last - first + 1);
}

}  // namespace k2f
