#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace k2f {

// The bytes of a reader's input by position: a file read piece by piece, or bytes in
// memory. The readers decode from it and never hold more of it than one window.
class ByteSource {
public:
    struct Read {
        std::size_t bytes = 0;  // fewer than asked with error 0: the data ends there
        int error = 0;          // errno of a read that failed
    };

    virtual ~ByteSource() = default;
    // The input's size as known when it was opened; nothing past it is read.
    virtual std::uint64_t Size() const = 0;
    // Copies up to count bytes from offset into data.
    virtual Read ReadAt(std::uint64_t offset, std::uint8_t* data, std::size_t count) = 0;
    // The whole input when it lies in memory, so views need no copy; else null.
    virtual const std::uint8_t* Contiguous() const { return nullptr; }
};

// Bytes held by the caller, which outlive the source.
class MemorySource : public ByteSource {
public:
    MemorySource(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    std::uint64_t Size() const override { return size_; }
    Read ReadAt(std::uint64_t offset, std::uint8_t* data, std::size_t count) override;
    const std::uint8_t* Contiguous() const override { return data_; }

private:
    const std::uint8_t* data_;
    std::size_t size_;
};

// Views of a source read front to back. A view stays valid until the next call; asking
// again from an earlier offset than the last view's start re-reads the source.
class ForwardReader {
public:
    // Pieces of at least `piece` bytes are read at a time.
    explicit ForwardReader(ByteSource& source, std::size_t piece = std::size_t{1} << 20);

    // Bytes [offset, offset + count), shorter where the data ends or a read failed
    // (Error() then tells), never past Size().
    // Inline while the bytes are in the window already: a load asks twice for every record.
    std::string_view View(std::uint64_t offset, std::size_t count) {
        const std::uint64_t into = offset - windowStart_;  // past the window's end when offset is before it
        if (offset >= windowStart_ && into < windowBytes_ && count != 0 && count <= windowBytes_ - into)
            return {reinterpret_cast<const char*>(window_.get()) + into, count};
        return ViewOutsideWindow(offset, count);
    }
    std::uint64_t Size() const { return size_; }
    int Error() const { return error_; }

private:
    std::string_view ViewOutsideWindow(std::uint64_t offset, std::size_t count);

    ByteSource& source_;
    std::uint64_t size_;
    std::size_t piece_;
    // The window's bytes are window_[0, windowBytes_); the buffer is never zero-filled, as a
    // vector's growth would do for every piece read.
    std::unique_ptr<std::uint8_t[]> window_;
    std::size_t windowCapacity_ = 0;
    std::size_t windowBytes_ = 0;
    std::uint64_t windowStart_ = 0;  // source offset of window_[0]
    bool ended_ = false;
    int error_ = 0;
};

}  // namespace k2f
