#pragma once
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

#include "formats/ByteSource.h"

namespace k2f::testing {

// A file-like source: no contiguous view, so the reader's window does the work; a read
// that covers byte `failAt` fails with EIO.
class FileLikeSource : public ByteSource {
public:
    explicit FileLikeSource(std::vector<std::uint8_t> bytes, std::uint64_t failAt = UINT64_MAX)
        : bytes_(std::move(bytes)), failAt_(failAt) {}
    std::uint64_t Size() const override { return bytes_.size(); }
    Read ReadAt(std::uint64_t offset, std::uint8_t* data, std::size_t count) override {
        if (offset >= bytes_.size()) return {};
        std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(count, bytes_.size() - offset));
        if (failAt_ >= offset && failAt_ < offset + n) n = static_cast<std::size_t>(failAt_ - offset);
        std::memcpy(data, bytes_.data() + offset, n);
        return {n, failAt_ >= offset && failAt_ < offset + count ? EIO : 0};
    }

private:
    std::vector<std::uint8_t> bytes_;
    std::uint64_t failAt_;
};

}  // namespace k2f::testing
