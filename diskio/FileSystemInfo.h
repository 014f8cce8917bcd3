#pragma once
#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace k2f {

// What a path names, as far as reading a source and writing an output care.
enum class FileKind { Missing, Regular, Directory, BlockDevice, CharacterDevice, Fifo, Socket, Other };

// "普通文件", "文件夹", "块设备", "字符设备", "管道（FIFO）", "套接字", "特殊文件"; "不存在的文件".
std::string FileKindText(FileKind kind);

// Who a file is. Two identities name the same file when both are device nodes of one
// kind for the same device (whatever their paths or permissions), or both are the same
// file of the same file system. The numbers mean something only to the system that gave them.
struct FileIdentity {
    FileKind kind = FileKind::Missing;
    std::uint64_t volume = 0;  // the file system that holds it
    std::uint64_t index = 0;   // the file within that file system
    std::uint64_t device = 0;  // for a device node: the device it opens
    std::int64_t size = 0;     // regular files: the length in bytes

    bool Exists() const { return kind != FileKind::Missing; }
    bool IsDeviceNode() const { return kind == FileKind::BlockDevice || kind == FileKind::CharacterDevice; }
    bool SameFile(const FileIdentity& other) const;
};

// The file system that holds a path, or would hold it once created.
struct FileSystemSpace {
    bool known = false;
    std::int64_t freeBytes = 0;       // what an unprivileged writer may still fill
    std::int64_t fileSizeLimit = -1;  // the largest file it can hold; -1 when it sets none
    std::string typeName;             // "FAT" where the limit comes from the type, else empty
};

// Block devices named by the system's own names ("sda", "sda1", "dm-0", "loop3").
using DeviceSet = std::set<std::string>;

// A source device and what it stands on: the device itself, the disk of a partition, the
// devices under a device-mapper or RAID device, and the device that a loop device is
// attached to; a loop device attached to a plain file stands on that file. An image file
// stands on nothing, but the loop devices attached to it write into it.
struct SourceFoundation {
    DeviceSet devices;
    std::vector<FileIdentity> backingFiles;
};

// The seam over the system's knowledge of files, disks and file systems. Every query
// only looks: nothing is opened for writing, nothing is changed.
class FileSystemInfo {
public:
    virtual ~FileSystemInfo() = default;
    // Follows symbolic links; kind Missing when the path cannot be looked at.
    virtual FileIdentity Identify(const std::string& path) = 0;
    virtual SourceFoundation FoundationOf(const FileIdentity& sourceDevice) = 0;
    // The block devices that writing to the path would write onto: for a device node, it
    // and all it stands on; for a file, existing or to be created, the devices under the
    // file system that holds it, down to the disks, through loop devices and their files.
    virtual DeviceSet DevicesUnder(const std::string& path) = 0;
    virtual FileSystemSpace SpaceFor(const std::string& path) = 0;
    // 0 when the file (or folder, to create files in it) may be written by this user, else
    // the system's code of why not (read-only file system, no right).
    virtual int WriteAccess(const std::string& path) = 0;
    // True when the name is taken in its folder, by anything: a symbolic link to nothing,
    // which Identify cannot look through, included.
    virtual bool NameTaken(const std::string& path) = 0;
};

// This machine's.
FileSystemInfo& SystemFileSystemInfo();

}  // namespace k2f
