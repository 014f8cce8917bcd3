#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace k2f {

// STORAGE_BUS_TYPE values.
enum StorageBusType : std::int32_t {
    BusTypeUnknown = 0,
    BusTypeScsi = 1,
    BusTypeAtapi = 2,
    BusTypeAta = 3,
    BusType1394 = 4,
    BusTypeSsa = 5,
    BusTypeFibre = 6,
    BusTypeUsb = 7,
    BusTypeRAID = 8,
    BusTypeiScsi = 9,
    BusTypeSas = 10,
    BusTypeSata = 11,
    BusTypeSd = 12,
    BusTypeMmc = 13,
    BusTypeVirtual = 14,
    BusTypeFileBackedVirtual = 15,
    BusTypeSpaces = 16,
    BusTypeNvme = 17,
};

struct DiskInfo {
    bool Ok = false;
    std::int32_t BusType = 0;
    bool Removable = false;
    std::string VendorId;
    std::string ProductId;
    std::string ProductRevision;
};

// Win32 drive types that the disk dialog tells apart.
enum DriveType : std::int32_t {
    DRIVE_UNKNOWN = 0,
    DRIVE_NO_ROOT_DIR = 1,
    DRIVE_REMOVABLE = 2,
    DRIVE_FIXED = 3,
    DRIVE_REMOTE = 4,
    DRIVE_CDROM = 5,
    DRIVE_RAMDISK = 6
};

struct VolumeInformation {
    bool ok = false;
    std::string volumeName;
    std::string fileSystemName;
};

// The platform calls that the disk dialog makes, as Windows would answer them; the Linux
// layer maps disks and volumes onto them, and tests replace it with a fake machine.
class DeviceLayer {
public:
    virtual ~DeviceLayer() = default;
    // Bit k set: drive letter 'A' + k exists (GetLogicalDrives).
    virtual std::uint32_t GetLogicalDrives() = 0;
    // "C:\" style root.
    virtual VolumeInformation GetVolumeInformation(const std::string& rootPath) = 0;
    virtual std::int32_t GetDriveType(const std::string& drive) = 0;
    virtual std::int64_t GetDiskLength(const std::string& deviceName) = 0;
    virtual DiskInfo GetDiskInfo(const std::string& deviceName) = 0;
    // The Linux device node behind a device name ("/dev/sdb1" for "E:"); empty when the
    // name names no device.
    virtual std::string DeviceNode(const std::string& deviceName) { return {}; }
    // A click in the disk dialog chose this device. The Linux layer keeps it, so that the
    // export opens the device the user saw even after the names have moved on.
    virtual void NoteChoice(const std::string& deviceName) {}
    // Why devices of the last reading of the machine (since GetLogicalDrives) were left
    // out, when it was for want of rights (not an administrator); empty otherwise.
    virtual std::string AccessProblem() const { return {}; }
};

// The machine's own devices.
DeviceLayer& SystemDeviceLayer();

// Routine forms on the machine's devices.
DiskInfo GetDiskInfo(const std::string& deviceName);
// Leading and trailing spaces removed, converted from the code page.
std::string PtrToStr(const char* text);

}  // namespace k2f
