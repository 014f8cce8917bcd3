/*
 * Traces which block devices and backing files lie beneath a path or a device, and answers
 * questions about file identity, free space and write access. A path is turned into a device
 * number by stat, the number into a sysfs folder, and from there WalkDevice and WalkFileSystemOf
 * call each other down through partitions, stacked devices and loop images. Both add to one Walk,
 * whose device set is the result and also the record of what was visited. An empty sysfs path
 * means that no block device was found, and it ends that branch.
 */
#include "diskio/posix/LinuxFileSystemInfo.h"
#include "diskio/FullPath.h"
#include "diskio/posix/FileKindOfMode.h"
#include "diskio/posix/SysfsAttribute.h"

#include <limits.h>
#include <stdlib.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <limits>
#include <sstream>

namespace k2f {

namespace fs = std::filesystem;

namespace {

constexpr long kMsdosSuperMagic = 0x4d44;  // FAT12, FAT16 and FAT32 (statfs f_type)
// 4294967295 bytes, the largest length 32 bits can hold; the shift is made in 64 bits because 4 <<
// 30 does not fit an int.
constexpr std::int64_t kFatFileSizeLimit = (std::int64_t{4} << 30) - 1;

std::string Canonical(const fs::path& path) {
    std::error_code error;
    fs::path resolved = fs::canonical(path, error);
    return error ? std::string() : resolved.string();
}

// The path itself when it exists, else its nearest folder that does: where a file to be
// created would live.
fs::path NearestExisting(const std::string& path) {
    std::error_code error;
    // Made absolute first so that the climb through parent folders ends at "/", whose parent is
    // itself; a relative "out/a.img" would run out at an empty path instead.
    fs::path at = fs::absolute(path, error);
    if (error) at = path;
    while (!at.empty()) {
        struct stat st {};
        if (::stat(at.c_str(), &st) == 0) return at;
        if (at == at.parent_path()) break;
        at = at.parent_path();
    }
    return "/";
}

// Mount points in the mount table escape space, tab, newline and backslash as \ooo.
std::string Unescape(const std::string& field) {
    std::string text;
    for (std::size_t i = 0; i < field.size(); ++i) {
        // "/mnt/my\040disk" becomes "/mnt/my disk" (octal 040 is 32, a space). A backslash without
        // three octal digits after it is kept as it stands.
        if (field[i] == '\\' && i + 3 < field.size()) {
            const std::string digits = field.substr(i + 1, 3);
            if (digits.find_first_not_of("01234567") == std::string::npos) {
                text += static_cast<char>(std::stoi(digits, nullptr, 8));
                i += 3;
                continue;
            }
        }
        text += field[i];
    }
    return text;
}

// A bare prefix is not enough: "/mnt/data2" begins with "/mnt/data", but the character after the
// prefix is '2', not '/', so it lies outside. The root needs its own case because its slash is
// already part of the prefix.
bool IsUnder(const std::string& path, const std::string& mountPoint) {
    if (mountPoint == "/") return true;
    return path.compare(0, mountPoint.size(), mountPoint) == 0 &&
           (path.size() == mountPoint.size() || path[mountPoint.size()] == '/');
}

}  // namespace

// Major in the upper 32 bits, minor in the lower: 8:1 gives 0x800000001. SysPathOfDevice takes the
// number apart the same way, so the two must change together.
std::uint64_t PackDeviceNumber(unsigned major, unsigned minor) { return (std::uint64_t{major} << 32) | minor; }

struct LinuxFileSystemInfo::Walk {
    SourceFoundation found;
};

LinuxFileSystemInfo::LinuxFileSystemInfo(std::string sysRoot, std::string devRoot, std::string mountInfoPath)
    : sysRoot_(std::move(sysRoot)), devRoot_(std::move(devRoot)), mountInfoPath_(std::move(mountInfoPath)) {}

FileIdentity LinuxFileSystemInfo::Identify(const std::string& path) {
    FileIdentity identity;
    struct stat st {};
    if (path.empty() || ::stat(path.c_str(), &st) != 0) return identity;
    identity.kind = KindOfMode(st.st_mode);
    // st_dev is the device holding the file system the path lies on; st_rdev, used below for
    // device nodes, is the device the node itself stands for.
    identity.volume = PackDeviceNumber(major(st.st_dev), minor(st.st_dev));
    identity.index = st.st_ino;
    if (identity.IsDeviceNode()) identity.device = PackDeviceNumber(major(st.st_rdev), minor(st.st_rdev));
    if (identity.kind == FileKind::Regular) identity.size = st.st_size;
    return identity;
}

SourceFoundation LinuxFileSystemInfo::FoundationOf(const FileIdentity& sourceDevice) {
    Walk walk;
    // With false the walk records a loop device's backing file but does not go on to the disks
    // that file is stored on.
    if (sourceDevice.kind == FileKind::BlockDevice) WalkDevice(SysPathOfDevice(sourceDevice.device), false, walk);
    // An image attached to loop devices is written through them, and through the file
    // systems mounted from them or their partitions.
    if (sourceDevice.kind == FileKind::Regular) {
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(fs::path(sysRoot_) / "class" / "block", error)) {
            const std::optional<std::string> backing = ReadAttribute(entry.path() / "loop" / "backing_file");
            // Compared by file identity rather than by path text, so an image attached through
            // another link or spelling is still found.
            if (backing && !backing->empty() && Identify(*backing).SameFile(sourceDevice))
                walk.found.devices.insert(entry.path().filename().string());
        }
    }
    return walk.found;
}

// Goes through backing files as well: for a file on loop0 whose image lies on sda1, the result is
// loop0, sda1 and sda.
DeviceSet LinuxFileSystemInfo::DevicesUnder(const std::string& path) {
    Walk walk;
    const FileIdentity identity = Identify(path);
    if (identity.kind == FileKind::BlockDevice)
        WalkDevice(SysPathOfDevice(identity.device), true, walk);
    else if (!identity.IsDeviceNode())
        WalkFileSystemOf(path, walk);
    return walk.found.devices;
}

FileSystemSpace LinuxFileSystemInfo::SpaceFor(const std::string& path) {
    FileSystemSpace space;
    const fs::path at = NearestExisting(path);
    struct statvfs vfs {};
    if (::statvfs(at.c_str(), &vfs) != 0) return space;
    // f_bavail leaves out the blocks reserved for root, and f_frsize is the unit these counts are
    // in. This assigns the whole structure, so the FAT limit has to be set after it.
    space = SpaceFromFigures(vfs.f_blocks, vfs.f_bavail, vfs.f_frsize);
    struct statfs type {};
    if (::statfs(at.c_str(), &type) == 0 && type.f_type == kMsdosSuperMagic) {
        space.fileSizeLimit = kFatFileSizeLimit;
        space.typeName = "FAT";
    }
    return space;
}

FileSystemSpace SpaceFromFigures(unsigned long long blocks, unsigned long long available,
                                 unsigned long long blockBytes) {
    FileSystemSpace space;
    // A file system that gives no figures (many FUSE ones) has no known space, not none.
    if (blocks == 0 || blockBytes == 0) return space;
    space.known = true;
    const unsigned long long limit = static_cast<unsigned long long>(std::numeric_limits<std::int64_t>::max());
    // Dividing first keeps the product from overflowing: with 4096-byte blocks, more than
    // 2251799813685247 of them are reported as the int64 maximum.
    space.freeBytes = available > limit / blockBytes ? std::numeric_limits<std::int64_t>::max()
                                                     : static_cast<std::int64_t>(available * blockBytes);
    return space;
}

// access() answers for the real user, as the open will be made, and says EROFS for a
// file system mounted read-only even to root.
int LinuxFileSystemInfo::WriteAccess(const std::string& path) { return ::access(path.c_str(), W_OK) == 0 ? 0 : errno; }

bool LinuxFileSystemInfo::NameTaken(const std::string& path) {
    struct stat st {};
    // lstat does not follow links, so a link whose target is missing still counts as a taken name.
    return !path.empty() && ::lstat(path.c_str(), &st) == 0;
}

// Each device is visited once, which also ends any loop a made-up or odd machine holds.
void LinuxFileSystemInfo::WalkDevice(const std::string& sysPath, bool throughFiles, Walk& walk) {
    if (sysPath.empty()) return;
    const fs::path at(sysPath);
    // The last component of the path is the kernel name. The path must be canonical, since a
    // partition's parent folder is its disk only under the real device tree, not under
    // class/block.
    if (!walk.found.devices.insert(at.filename().string()).second) return;
    std::error_code error;
    if (fs::exists(at / "partition", error)) WalkDevice(Canonical(at.parent_path()), throughFiles, walk);
    // Device-mapper and RAID devices list the devices they are built on here, as links; with dm-0
    // on sda2 the walk adds dm-0, sda2 and then sda.
    for (const auto& entry : fs::directory_iterator(at / "slaves", error))
        WalkDevice(Canonical(entry.path()), throughFiles, walk);
    std::optional<std::string> backing = ReadAttribute(at / "loop" / "backing_file");
    if (!backing || backing->empty()) return;
    const FileIdentity file = Identify(*backing);
    // A loop device set up over a block device leads straight on to that device, whatever
    // throughFiles says, as there is no file system in between.
    if (file.kind == FileKind::BlockDevice) {
        WalkDevice(SysPathOfDevice(file.device), throughFiles, walk);
    } else if (file.Exists()) {
        walk.found.backingFiles.push_back(file);
        if (throughFiles) WalkFileSystemOf(*backing, walk);
    }
}

void LinuxFileSystemInfo::WalkFileSystemOf(const std::string& path, Walk& walk) {
    const fs::path at = NearestExisting(path);
    struct stat st {};
    if (::stat(at.c_str(), &st) != 0) return;
    std::string device = SysPathOfDevice(PackDeviceNumber(major(st.st_dev), minor(st.st_dev)));
    // Some file systems, btrfs among them, report a device number that belongs to no block device;
    // the mount table is then the way to the real one.
    if (device.empty()) device = SysPathOfMountSource(Canonical(at));
    WalkDevice(device, true, walk);
}

std::string LinuxFileSystemInfo::SysPathOfDevice(std::uint64_t device) const {
    const std::string name = std::to_string(device >> 32) + ":" + std::to_string(device & 0xFFFFFFFFu);
    return Canonical(fs::path(sysRoot_) / "dev" / "block" / name);
}

// The file system of a path whose device number names no block device: the mount with
// the longest mount point above it, by its device number and else by its source.
std::string LinuxFileSystemInfo::SysPathOfMountSource(const std::string& path) const {
    if (path.empty()) return {};
    std::ifstream table(mountInfoPath_);
    std::string line;
    std::string bestPoint;
    std::string bestNumbers;
    std::string bestSource;
    bool found = false;
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string id, parent, numbers, root, point, field;
        if (!(fields >> id >> parent >> numbers >> root >> point)) continue;
        // Decoded before the comparison, because the path being looked up holds plain characters.
        point = Unescape(point);
        // The number of optional fields varies from line to line; a lone "-" ends them, and the
        // type and source follow it.
        while (fields >> field && field != "-") {
        }
        std::string type, source;
        fields >> type >> source;
        // An equally long mount point replaces the earlier one: both are then the same folder, and
        // the later mount covers the earlier.
        if (!IsUnder(path, point) || (found && point.size() < bestPoint.size())) continue;
        found = true;
        bestPoint = point;
        bestNumbers = numbers;
        bestSource = Unescape(source);
    }
    if (!found) return {};
    const std::size_t colon = bestNumbers.find(':');
    if (colon != std::string::npos) {
        // std::stoul throws on text that is not a number; the lookup then falls back to the
        // mount's source.
        try {
            std::string byNumber =
                SysPathOfDevice(PackDeviceNumber(static_cast<unsigned>(std::stoul(bestNumbers.substr(0, colon))),
                                                 static_cast<unsigned>(std::stoul(bestNumbers.substr(colon + 1)))));
            if (!byNumber.empty()) return byNumber;
        } catch (...) {
        }
    }
    // Sources that are not device nodes, such as "tmpfs" or a network share, have no block device
    // to name.
    if (bestSource.compare(0, 5, "/dev/") != 0) return {};
    const fs::path node = fs::path(devRoot_) / bestSource.substr(5);
    // Resolving links turns a name under /dev/mapper into the node it points to, such as dm-0,
    // which is the name sysfs uses. A node that does not resolve is looked up by its own name.
    std::string resolved = Canonical(node);
    const std::string name = fs::path(resolved.empty() ? node : fs::path(resolved)).filename().string();
    return Canonical(fs::path(sysRoot_) / "class" / "block" / name);
}

FileSystemInfo& SystemFileSystemInfo() {
    static LinuxFileSystemInfo info;
    return info;
}

std::string FullPath(const std::string& path) {
    // The name itself is kept: a link named as an output is read through that name.
    std::string folder = ".";
    std::string name = path;
    const std::size_t slash = path.find_last_of('/');
    if (slash != std::string::npos) {
        folder = slash == 0 ? "/" : path.substr(0, slash);
        name = path.substr(slash + 1);
    }
    char real[PATH_MAX];
    // Only the folder has to exist, so an output not yet created gets a full path: "sub/../a.img"
    // in /work gives "/work/a.img". A path ending in a slash has no name and gives an empty text.
    if (name.empty() || realpath(folder.c_str(), real) == nullptr) return {};
    const std::string base = real;
    return (base == "/" ? base : base + "/") + name;
}

}  // namespace k2f
