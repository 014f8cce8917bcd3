/*
 * Reads bytes at given offsets from memory, and gives views of a larger source through a sliding
 * window. A source that is contiguous in memory is viewed directly; otherwise each view may move
 * or refill the window, so an earlier view must not be used after the next call.
 */
#include "app/ByteSource.h"

#include <algorithm>
#include <cstring>

namespace k2f {

ByteSource::Read MemorySource::ReadAt(std::uint64_t offset, std::uint8_t* data, std::size_t count) {
    if (offset >= size_) return {};
    std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(count, size_ - offset));
    std::memcpy(data, data_ + offset, n);
    return {n, 0};
}

ForwardReader::ForwardReader(ByteSource& source, std::size_t piece)
    : source_(source), size_(source.Size()), piece_(std::max<std::size_t>(piece, 1)) {}

std::string_view ForwardReader::View(std::uint64_t offset, std::size_t count) {
    if (offset >= size_) return {};
    // Once clipped, offset + count is at most size_, so the sums below cannot overflow.
    count = static_cast<std::size_t>(std::min<std::uint64_t>(count, size_ - offset));
    if (const std::uint8_t* whole = source_.Contiguous())
        return {reinterpret_cast<const char*>(whole) + offset, count};

    const std::uint64_t windowEnd = windowStart_ + window_.size();
    if (offset < windowStart_ || offset > windowEnd) {
        // A jump: start a new window there.
        window_.clear();
        windowStart_ = offset;
        ended_ = false;
        // An offset right at the window's end counts as going on, not as a jump. With 0 to 100
        // held, 50 bytes at 80 keep the last 20 and read on from 100.
        error_ = 0;
    } else if (offset + count > windowEnd && !ended_) {
        // Keep the bytes from offset on and read what follows them.
        window_.erase(window_.begin(), window_.begin() + static_cast<std::ptrdiff_t>(offset - windowStart_));
        windowStart_ = offset;
    }
    while (!ended_ && windowStart_ + window_.size() < offset + count) {
        const std::size_t have = window_.size();
        const std::uint64_t at = windowStart_ + have;
        const std::size_t want = static_cast<std::size_t>(
            std::min<std::uint64_t>(std::max(piece_, offset + count - at), size_ - at));
        window_.resize(have + want);
        ByteSource::Read r = source_.ReadAt(at, window_.data() + have, want);
        window_.resize(have + r.bytes);
        if (r.error != 0) error_ = r.error;
        // After an error or a short read nothing more is read until a jump, so views may come back
        // short or empty.
        if (r.error != 0 || r.bytes < want) ended_ = true;
    }
    const std::uint64_t end = std::min<std::uint64_t>(offset + count, windowStart_ + window_.size());
    if (end <= offset) return {};
    return {reinterpret_cast<const char*>(window_.data()) + (offset - windowStart_), static_cast<std::size_t>(end - offset)};
}

}  // namespace k2f
