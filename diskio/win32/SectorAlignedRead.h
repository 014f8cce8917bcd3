#pragma once
// Reads of any offset and length from a raw disk or volume, which on Windows accepts only
// whole sectors at sector-aligned offsets into a sector-aligned buffer.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include "diskio/RawIo.h"

namespace k2f::win32 {

// One read of whole sectors: count bytes at offset into data, all three multiples of the
// sector size (data aligned to it). Fewer bytes with error 0 is the end of the device.
using SectorRead = std::function<TransferResult(std::int64_t offset, std::uint8_t* data, std::size_t count)>;

// A sector-aligned buffer for the reads that cannot go straight into the caller's buffer.
class BounceBuffer {
public:
    BounceBuffer() = default;
    // At least bytes long, aligned to alignment (a power of two); the old content is lost.
    std::uint8_t* Reserve(std::size_t bytes, std::size_t alignment);

private:
    struct Free {
        void operator()(std::uint8_t* p) const;
    };
    std::unique_ptr<std::uint8_t, Free> data_;
    std::size_t size_ = 0;
    std::size_t alignment_ = 0;
};

// The largest read handed to the device at once through the bounce buffer.
inline constexpr std::size_t kBounceChunkBytes = std::size_t{1} << 20;

// Reads count bytes at offset into data through read, which sees aligned requests only:
// a request that is aligned already (offset, count and data) goes straight through;
// anything else goes through bounce in whole sectors of at most kBounceChunkBytes, and
// only the bytes asked for are copied out. length, when known (>= 0), caps the sectors
// asked for at the end of the device. The bytes reported are those that really arrived
// at data, from its start, up to the failure if one came.
TransferResult ReadSectorAligned(const SectorRead& read, std::int64_t length, std::size_t sectorSize,
                                 std::int64_t offset, std::uint8_t* data, std::size_t count, BounceBuffer& bounce);

}  // namespace k2f::win32
