#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "diskio/DeviceNames.h"  // the device names the Linux layer maps
#include "diskio/Devices.h"

namespace k2f {

// A block device as sysfs describes it.
struct BlockDevice {
    std::string kernelName;    // "sda", "sda1", "loop3", "sr0"
    std::string node;          // its device node, "/dev/sda1"
    std::string sysPath;       // its folder in sysfs, as reached through <sys>/block
    std::string diskName;      // a partition's disk; empty for a whole disk
    int partitionNumber = 0;   // a partition's number on its disk (sysfs "partition"); 0 for a whole disk
    std::int64_t sectors = 0;  // sysfs size, in 512-byte units
    bool removable = false;    // of the disk, for a partition
    bool optical = false;
};

// A volume with its drive letter, and what probing its file system found.
struct LetteredVolume {
    char letter = 'C';
    BlockDevice device;
    bool probed = false;
    VolumeInformation information;
};

// The machine seen through sysfs, answering as Windows would:
// - whole disks are the block devices of <sys>/block except ram and zram devices, loop
//   devices without a backing file, optical drives and hidden devices, numbered from 0
//   by kernel name in natural order ("loop2" before "loop10"): PhysicalDriveN;
// - volumes are the partitions (except an MBR disk's extended-partition container, which
//   holds only the chain of logical partitions), the whole disks without partitions whose
//   content blkid recognises as a file system, and the optical drives, lettered C: to Z:
//   in the same order (A: and B: stay unused; volumes beyond Z: get no letter).
// The machine is read at each GetLogicalDrives and on the first query; the other calls
// answer from that reading, so a dialog's load sees one consistent machine. Devices are
// only ever opened read-only.
class LinuxDeviceLayer : public DeviceLayer {
public:
    explicit LinuxDeviceLayer(std::string sysRoot = "/sys", std::string devRoot = "/dev");

    std::uint32_t GetLogicalDrives() override;
    // Label and file-system name from blkid (FAT, NTFS and exFAT by their Windows names);
    // ok false and empty texts when the volume cannot be opened or holds no file system
    // blkid knows (swap, RAID members and encrypted volumes included).
    VolumeInformation GetVolumeInformation(const std::string& rootPath) override;
    std::int32_t GetDriveType(const std::string& drive) override;
    // BLKGETSIZE64 on the node opened read-only; 0 when it cannot be opened (no rights,
    // no medium) or names no device.
    std::int64_t GetDiskLength(const std::string& deviceName) override;
    // Ok when the name is a disk or volume of this machine (a volume: its disk's texts).
    // Texts from sysfs; a loop device has no vendor and its backing file's name as product.
    DiskInfo GetDiskInfo(const std::string& deviceName) override;
    std::string DeviceNode(const std::string& deviceName) override;
    // Keeps the device this reading gives the name as the program's chosen device.
    void NoteChoice(const std::string& deviceName) override;

    // Reads the machine again.
    void Refresh();
    const std::vector<BlockDevice>& Disks();
    const std::vector<LetteredVolume>& Volumes();

private:
    void ReadDisks();
    void ReadVolumes();
    std::vector<BlockDevice> Partitions(const BlockDevice& disk) const;
    void DropExtendedContainers(const BlockDevice& disk, std::vector<BlockDevice>& partitions) const;
    BlockDevice Describe(const std::string& sysPath, const std::string& kernelName) const;
    const BlockDevice* Find(const std::string& deviceName);
    LetteredVolume* FindVolume(char letter);

    std::string sysRoot_;
    std::string devRoot_;
    std::vector<BlockDevice> disks_;
    std::vector<BlockDevice> opticals_;
    std::vector<LetteredVolume> volumes_;
    bool haveDisks_ = false;
    bool haveVolumes_ = false;
};

// Numbers and letters follow the kernel names, so attaching or detaching any device that
// sorts before the chosen one moves its name onto another device. The device last chosen
// in the dialog is therefore kept: its name goes on naming that device while it is there
// and holds the same image or medium. Nothing when the name is not the chosen one; an
// empty text when the chosen device has gone or changed, so it opens nothing.
std::optional<std::string> ChosenDeviceNode(std::string_view deviceName);
void ForgetChosenDevice();

// Kernel names in natural order: runs of digits compare by value ("sdb2" < "sdb10").
bool NaturalLess(std::string_view a, std::string_view b);

}  // namespace k2f
