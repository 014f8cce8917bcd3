#pragma once
#include <string>

#include "diskio/FileSystemInfo.h"

namespace k2f {

// Files, disks and file systems as Linux tells them: stat for identities; sysfs for what
// a block device stands on (<sys>/dev/block/MAJ:MIN, a partition's disk, "slaves" of
// device-mapper and RAID devices, "loop/backing_file"); the mount table for the device of
// a file system whose own device number is not a block device (btrfs, overlays);
// statvfs and statfs for free space and the FAT file-size limit. The roots are
// parameters so that tests can read a made-up machine.
class LinuxFileSystemInfo final : public FileSystemInfo {
public:
    explicit LinuxFileSystemInfo(std::string sysRoot = "/sys", std::string devRoot = "/dev",
                                 std::string mountInfoPath = "/proc/self/mountinfo");

    FileIdentity Identify(const std::string& path) override;
    SourceFoundation FoundationOf(const FileIdentity& sourceDevice) override;
    DeviceSet DevicesUnder(const std::string& path) override;
    FileSystemSpace SpaceFor(const std::string& path) override;
    int WriteAccess(const std::string& path) override;
    bool NameTaken(const std::string& path) override;

private:
    struct Walk;
    void WalkDevice(const std::string& sysPath, bool throughFiles, Walk& walk);
    void WalkFileSystemOf(const std::string& path, Walk& walk);
    std::string SysPathOfDevice(std::uint64_t device) const;
    std::string SysPathOfMountSource(const std::string& path) const;

    std::string sysRoot_;
    std::string devRoot_;
    std::string mountInfoPath_;
};

// The space statvfs's figures tell: unknown when the file system gives no size at all.
FileSystemSpace SpaceFromFigures(unsigned long long blocks, unsigned long long available,
                                 unsigned long long blockBytes);

// The identity numbers of a stat result's device, packed as FileIdentity keeps them.
std::uint64_t PackDeviceNumber(unsigned major, unsigned minor);

}  // namespace k2f
