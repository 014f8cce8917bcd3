#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "diskio/Devices.h"

namespace k2f::win32 {

// What the disk dialog and `disks` say when devices were refused for want of rights: a
// tree without disks must not read as "this machine has none".
inline constexpr const char* kNotElevatedMessage =
    "无法打开磁盘：拒绝访问。读取物理磁盘和分区需要管理员权限，请右键单击程序，选择“以管理员身份运行”。";

// The disks and volumes of this Windows machine, through the wide calls:
// GetLogicalDrives, GetVolumeInformationW, GetDriveTypeW, and for "\\.\" devices
// IOCTL_DISK_GET_LENGTH_INFO (opened for reading only) and IOCTL_STORAGE_QUERY_PROPERTY
// (opened without read or write rights, which any user may).
class Win32DeviceLayer : public DeviceLayer {
public:
    // Starts a new reading of the machine: forgets the refusals of the last one.
    std::uint32_t GetLogicalDrives() override;
    VolumeInformation GetVolumeInformation(const std::string& rootPath) override;
    // "C:" or "C:\".
    std::int32_t GetDriveType(const std::string& drive) override;
    // 0 when the device cannot be opened or measured; a refusal (ERROR_ACCESS_DENIED) is
    // kept for AccessProblem.
    std::int64_t GetDiskLength(const std::string& deviceName) override;
    DiskInfo GetDiskInfo(const std::string& deviceName) override;
    // The "\\.\" path of a device name; empty for any other text.
    std::string DeviceNode(const std::string& deviceName) override;

    // kNotElevatedMessage when a device was refused since the last GetLogicalDrives;
    // empty otherwise.
    std::string AccessProblem() const override;
    // Last Win32 error of a device open or query, for messages; 0 when none failed.
    unsigned long LastError() const { return lastError_; }

protected:
    // CreateFileW on "\\.\" + deviceName; a HANDLE, INVALID_HANDLE_VALUE with the thread's
    // last error set on failure. Tests replace it to refuse chosen devices.
    virtual void* OpenDevice(const std::string& deviceName, unsigned long access);

private:
    bool refused_ = false;
    unsigned long lastError_ = 0;
};

// The size of the buffer that receives a STORAGE_DEVICE_DESCRIPTOR.
inline constexpr std::size_t kDescriptorBufferBytes = 10000;

// The disk's texts from the bytes of a STORAGE_DEVICE_DESCRIPTOR (little-endian): the
// removable flag at byte 10, the vendor, product and revision offsets at 12, 16 and 20,
// the bus type at 28. An offset of 0 or one outside the buffer gives an empty text, as
// does a text that runs to the end of the buffer without its NUL. Ok is true: only a
// failed query gives the empty record.
DiskInfo ParseDeviceDescriptor(const std::uint8_t* bytes, std::size_t size);

}  // namespace k2f::win32
