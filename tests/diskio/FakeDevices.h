#pragma once
// A machine made up by a test: volumes by drive letter, disks by number, answering the
// calls of the disk dialog as the Windows calls would.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "diskio/Devices.h"
#include "diskio/posix/LinuxDevices.h"

namespace k2f::testing {

class FakeDevices : public DeviceLayer {
public:
    struct Volume {
        VolumeInformation information;  // ok false: the query fails
        std::int64_t length = 0;
        std::int32_t type = DRIVE_FIXED;
        std::string node;
    };
    struct Disk {
        DiskInfo info;  // Ok false: the query fails
        std::int64_t length = 0;
        std::string node;
    };

    std::map<char, Volume> volumes;
    std::map<int, Disk> disks;
    std::vector<std::string> choices;  // what NoteChoice was told, in order

    std::uint32_t GetLogicalDrives() override {
        std::uint32_t mask = 0;
        for (const auto& [letter, volume] : volumes) mask |= 1u << (letter - 'A');
        return mask;
    }
    VolumeInformation GetVolumeInformation(const std::string& rootPath) override {
        // Texts that a failed query leaves behind must not reach the dialog.
        if (rootPath.size() != 3 || rootPath.substr(1) != ":\\") return {false, "junk", "junk"};
        const Volume* volume = FindVolume(rootPath.substr(0, 2));
        return volume != nullptr ? volume->information : VolumeInformation{false, "junk", "junk"};
    }
    std::int32_t GetDriveType(const std::string& drive) override {
        const Volume* volume = FindVolume(drive);
        return volume != nullptr ? volume->type : DRIVE_NO_ROOT_DIR;
    }
    std::int64_t GetDiskLength(const std::string& deviceName) override {
        if (const Volume* volume = FindVolume(deviceName)) return volume->length;
        if (const Disk* disk = FindDisk(deviceName)) return disk->length;
        return 0;
    }
    DiskInfo GetDiskInfo(const std::string& deviceName) override {
        const Disk* disk = FindDisk(deviceName);
        return disk != nullptr ? disk->info : DiskInfo{};
    }
    std::string DeviceNode(const std::string& deviceName) override {
        if (const Volume* volume = FindVolume(deviceName)) return volume->node;
        if (const Disk* disk = FindDisk(deviceName)) return disk->node;
        return {};
    }
    void NoteChoice(const std::string& deviceName) override { choices.push_back(deviceName); }

private:
    const Volume* FindVolume(const std::string& name) const {
        std::optional<char> letter = ParseDriveLetter(name);
        auto it = letter ? volumes.find(*letter) : volumes.end();
        return it != volumes.end() ? &it->second : nullptr;
    }
    const Disk* FindDisk(const std::string& name) const {
        std::optional<int> number = ParsePhysicalDriveName(name);
        auto it = number ? disks.find(*number) : disks.end();
        return it != disks.end() ? &it->second : nullptr;
    }
};

inline DiskInfo Described(const std::string& vendor, const std::string& product) {
    DiskInfo info;
    info.Ok = true;
    info.VendorId = vendor;
    info.ProductId = product;
    return info;
}

}  // namespace k2f::testing
