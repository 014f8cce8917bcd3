#pragma once
// What the Win32 raw I/O layer adds to diskio/RawIo.h for the device layer and its tests.
#include <cstdint>
#include <optional>
#include <string>

#include "diskio/DeviceNames.h"

namespace k2f::win32 {

// Length of a disk or volume handle (IOCTL_DISK_GET_LENGTH_INFO); -1 when the query fails.
std::int64_t DeviceLength(void* handle);
// Bytes per sector of a disk or volume handle (IOCTL_DISK_GET_DRIVE_GEOMETRY_EX); nothing
// when the query fails or gives no power of two from 512 on.
std::optional<std::uint32_t> DeviceSectorSize(void* handle);

// The sector size assumed when a device does not tell its own: a multiple of every sector
// size in use, so aligned to it is aligned to the real one.
inline constexpr std::uint32_t kFallbackSectorSize = 4096;

}  // namespace k2f::win32
