#include "diskio/Devices.h"

#include <cstring>

#include "diskio/posix/LinuxDevices.h"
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

}  // namespace k2f
