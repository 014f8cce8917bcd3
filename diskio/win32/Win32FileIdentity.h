#pragma once
// The physical disks under a path, on Windows: what tells whether an output would lie on
// a disk or volume source.
#include <cstdint>
#include <string>
#include <vector>

namespace k2f::win32 {

// The numbers of the physical disks under a path: a "\\.\PhysicalDriveN" path gives its
// disk (IOCTL_STORAGE_GET_DEVICE_NUMBER), a "\\.\C:" path the disks of the volume
// (IOCTL_VOLUME_GET_VOLUME_DISK_EXTENTS), a file path the disks of the volume that holds
// it. Empty when the system does not tell, except for a disk, which its name numbers.
std::vector<std::uint32_t> DisksUnder(const std::string& path);

}  // namespace k2f::win32
