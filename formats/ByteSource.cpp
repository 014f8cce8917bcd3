/*
 * Serves bytes by offset from memory, and views of any ByteSource through one sliding window. View
 * answers from the window when it can; otherwise ViewOutsideWindow points into contiguous data or
 * moves and refills the window. A short or failed read sets ended_, which stops further reading
 * until a jump starts a new window.
 */
#include "formats/ByteSource.h"

#include <algorithm>
#include <cstring>

namespace k2f {

ByteSource::Read MemorySource::ReadAt(std::uint64_t offset, std::uint8_t* data, std::size_t count) {
    if (offset >= size_) return {};
    // Subtracting from the size, after the check above, avoids the overflow that offset + count
    // could have.
    std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(count, size_ - offset));
    std::memcpy(data, data_ + offset, n);
    return {n, 0};
}

ForwardReader::ForwardReader(ByteSource& source, std::size_t piece)
    : source_(source), size_(source.Size()), piece_(std::max<std::size_t>(piece, 1)) {}

std::string_view ForwardReader::ViewOutsideWindow(std::uint64_t offset, std::size_t count) {
    if (offset >= size_) return {};
    count = static_cast<std::size_t>(std::min<std::uint64_t>(count, size_ - offset));
    // The window stays empty for such a source, so its views all come through here.
    if (const std::uint8_t* whole = source_.Contiguous()) return {reinterpret_cast<const char*>(whole) + offset, count};

    const std::uint64_t windowEnd = windowStart_ + windowBytes_;
    // An offset exactly at the window's end is no jump: reading carries on from there, and ended_
    // and error_ keep their values.
    if (offset < windowStart_ || offset > windowEnd) {
        // A jump: start a new window there.
        windowBytes_ = 0;
        windowStart_ = offset;
        ended_ = false;
        error_ = 0;
    } else if (offset + count > windowEnd && !ended_) {
        // Keep the bytes from offset on and read what follows them.
        const auto dropped = static_cast<std::size_t>(offset - windowStart_);
        // Before the first read the window has no buffer, which memmove may not be given.
        if (windowBytes_ > dropped) std::memmove(window_.get(), window_.get() + dropped, windowBytes_ - dropped);
        windowBytes_ -= dropped;
        windowStart_ = offset;
    }
    while (!ended_ && windowStart_ + windowBytes_ < offset + count) {
        const std::uint64_t at = windowStart_ + windowBytes_;
        const std::size_t want =
            static_cast<std::size_t>(std::min<std::uint64_t>(std::max(piece_, offset + count - at), size_ - at));
        if (windowCapacity_ - windowBytes_ < want) {
            // At least doubling the buffer keeps repeated growth from copying the held bytes at
            // every small step.
            const std::size_t capacity = std::max(windowBytes_ + want, 2 * windowCapacity_);
            auto grown = std::make_unique_for_overwrite<std::uint8_t[]>(capacity);
            if (windowBytes_ != 0) std::memcpy(grown.get(), window_.get(), windowBytes_);
            window_ = std::move(grown);
            windowCapacity_ = capacity;
        }
        ByteSource::Read r = source_.ReadAt(at, window_.get() + windowBytes_, want);
        windowBytes_ += r.bytes;
        if (r.error != 0) error_ = r.error;
        if (r.error != 0 || r.bytes < want) ended_ = true;
    }
    // After an early end the view is cut to the bytes held, or is empty if none reach past offset.
    const std::uint64_t end = std::min<std::uint64_t>(offset + count, windowStart_ + windowBytes_);
    if (end <= offset) return {};
    return {reinterpret_cast<const char*>(window_.get()) + (offset - windowStart_),
            static_cast<std::size_t>(end - offset)};
}

}  // namespace k2f
