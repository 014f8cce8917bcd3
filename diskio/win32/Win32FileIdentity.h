#pragma once
// Whether an output would write onto a source or an input file, on Windows: files are
// told apart by volume serial number and file index (GetFileInformationByHandle), disks
// and volumes by the numbers of the physical disks they lie on.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace k2f::win32 {

// One file of one volume, whatever path or link names it.
struct FileKey {
    std::uint32_t volumeSerial = 0;
    std::uint64_t fileIndex = 0;
    bool operator==(const FileKey&) const = default;
};

// The key of the file or folder at path; nothing when it cannot be opened (missing) or
// the system gives none. Opened without read or write rights.
std::optional<FileKey> FileKeyOf(const std::string& path);

// The numbers of the physical disks under a path: a "\\.\PhysicalDriveN" path gives its
// disk (IOCTL_STORAGE_GET_DEVICE_NUMBER), a "\\.\C:" path the disks of the volume
// (IOCTL_VOLUME_GET_VOLUME_DISK_EXTENTS), a file path the disks of the volume that holds
// it. Empty when the system does not tell, except for a disk, which its name numbers.
std::vector<std::uint32_t> DisksUnder(const std::string& path);

// True when writing to output would write onto source or onto one of inputs: the same
// file, or (for a disk or volume source) a file or device on one of the source's disks.
bool WritesOntoInput(const std::string& output, const std::string& source, const std::vector<std::string>& inputs);

}  // namespace k2f::win32
