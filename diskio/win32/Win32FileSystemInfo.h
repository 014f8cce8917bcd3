#pragma once
// Files, disks and file systems as Windows tells them. A file is its volume serial number
// and file index (GetFileInformationByHandle); a disk or volume is a device whose key
// holds the number of the physical disk it lies on, and the devices under a path are the
// physical disks ("PhysicalDrive1") of the volume that holds it.
#include <cstdint>
#include <string>

#include "diskio/FileSystemInfo.h"

namespace k2f::win32 {

class Win32FileSystemInfo final : public FileSystemInfo {
public:
    // Opens nothing for reading or writing: every handle it makes has no access rights.
    FileIdentity Identify(const std::string& path) override;
    SourceFoundation FoundationOf(const FileIdentity& sourceDevice) override;
    DeviceSet DevicesUnder(const std::string& path) override;
    // GetDiskFreeSpaceExW of the nearest existing folder; the FAT file-size limit when
    // GetVolumeInformationW names FAT or FAT32 (exFAT has none that matters here).
    FileSystemSpace SpaceFor(const std::string& path) override;
    int WriteAccess(const std::string& path) override;
    bool NameTaken(const std::string& path) override;
};

// The identity of an open handle: a pipe is a FIFO, a console or NUL a character device,
// a raw disk or volume (device true) a block device, anything else a file or folder.
FileIdentity IdentityOfHandle(void* handle, bool device);

// The name that DevicesUnder and FoundationOf give a physical disk: "PhysicalDrive" + number.
std::string DiskDeviceName(std::uint32_t disk);

}  // namespace k2f::win32
