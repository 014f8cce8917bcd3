/*
 * Turns a read of any offset and length into sector-aligned requests made through a callback. The
 * range is first clipped to the known length, then either passed on unchanged or staged chunk by
 * chunk in a buffer the caller owns, which later calls can reuse. Errors and short reads end the
 * loop, keeping the count of bytes already copied.
 */
#include "diskio/win32/SectorAlignedRead.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <malloc.h>

namespace k2f::win32 {

void BounceBuffer::Free::operator()(std::uint8_t* p) const { _aligned_free(p); }

std::uint8_t* BounceBuffer::Reserve(std::size_t bytes, std::size_t alignment) {
    if (data_ && size_ >= bytes && alignment_ >= alignment) return data_.get();
    // The old block is freed only once the new allocation has been tried; if that fails, the
    // buffer is left empty and null is returned.
    data_.reset(static_cast<std::uint8_t*>(_aligned_malloc(bytes, alignment)));
    size_ = data_ ? bytes : 0;
    alignment_ = data_ ? alignment : 0;
    return data_.get();
}

namespace {

bool IsAligned(std::int64_t value, std::size_t sectorSize) {
    return value % static_cast<std::int64_t>(sectorSize) == 0;
}

}  // namespace

TransferResult ReadSectorAligned(const SectorRead& read, std::int64_t length, std::size_t sectorSize,
                                 std::int64_t offset, std::uint8_t* data, std::size_t count, BounceBuffer& bounce) {
    TransferResult result;
    if (count == 0) return result;
    if (offset < 0) {
        result.error = 87;  // ERROR_INVALID_PARAMETER
        return result;
    }
    if (length >= 0) {
        if (offset >= length) return result;
        count = static_cast<std::size_t>(std::min<std::int64_t>(static_cast<std::int64_t>(count), length - offset));
    }
    const auto sector = static_cast<std::int64_t>(sectorSize);

    // Tests the clipped count, so an aligned request cut to an unaligned length is staged instead.
    if (IsAligned(offset, sectorSize) && IsAligned(static_cast<std::int64_t>(count), sectorSize) &&
        reinterpret_cast<std::uintptr_t>(data) % sectorSize == 0) {
        return read(offset, data, count);
    }

    std::uint8_t* staging = bounce.Reserve(kBounceChunkBytes, sectorSize);
    if (staging == nullptr) {
        result.error = 8;  // ERROR_NOT_ENOUGH_MEMORY
        return result;
    }
    const std::int64_t end = offset + static_cast<std::int64_t>(count);
    std::int64_t at = offset;
    while (at < end) {
        // With 512-byte sectors, offset 700 and count 1000 give first 512 and last 2048; 1000
        // bytes are then copied from staging + 188.
        const std::int64_t first = at / sector * sector;
        std::int64_t last = (end + sector - 1) / sector * sector;  // past the last sector wanted
        last = std::min(last, first + static_cast<std::int64_t>(kBounceChunkBytes));
        // A device's length is whole sectors; a length that is not still gets whole sectors.
        if (length >= 0) last = std::min(last, (length + sector - 1) / sector * sector);
        const auto asked = static_cast<std::size_t>(last - first);
        TransferResult chunk = read(first, staging, asked);
        const std::int64_t arrivedEnd = first + static_cast<std::int64_t>(std::min(chunk.bytes, asked));
        // A short read may end before the first wanted byte; nothing is copied then, and the
        // checks below leave the loop.
        if (arrivedEnd > at) {
            const std::int64_t copyEnd = std::min(arrivedEnd, end);
            std::memcpy(data + (at - offset), staging + (at - first), static_cast<std::size_t>(copyEnd - at));
            result.bytes += static_cast<std::size_t>(copyEnd - at);
            at = copyEnd;
        }
        if (chunk.Failed()) {
            result.error = chunk.error;
            break;
        }
        if (chunk.bytes < asked) break;  // the end of the device
    }
    return result;
}

}  // namespace k2f::win32
