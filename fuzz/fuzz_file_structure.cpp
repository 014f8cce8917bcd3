// Walks any bytes with one reader of the format table, chosen by the first byte, and checks
// what must hold: a complete file lies within the bytes given, a break lies within the walk,
// and the input is only ever read within its bounds (the bytes sit in a buffer of their own
// exact size, so AddressSanitizer sees a read past them). A walk that does not end is a
// timeout.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "structure/Readers.h"

namespace {

#define K2F_FUZZ_CHECK(condition)       \
    do {                                \
        if (!(condition)) std::abort(); \
    } while (0)

// Hands out only the bytes asked for and counts what was asked past the end.
class CheckedRanges : public k2f::structure::ByteRangeSource {
public:
    CheckedRanges(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    std::uint64_t Size() const override { return size_; }
    Got ReadAt(std::uint64_t offset, std::uint8_t* out, std::size_t count) override {
        K2F_FUZZ_CHECK(offset < size_);
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(count, size_ - offset));
        std::memcpy(out, data_ + offset, n);
        return {n, false};
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const auto readers = k2f::structure::FormatReaders();
    const k2f::structure::FormatReader& reader = readers[data[0] % readers.size()];
    const std::size_t bytes = size - 1;
    std::unique_ptr<std::uint8_t[]> copy(new std::uint8_t[bytes == 0 ? 1 : bytes]);
    std::memcpy(copy.get(), data + 1, bytes);
    CheckedRanges source(copy.get(), bytes);
    const k2f::structure::Finding found = k2f::structure::IdentifyWith(reader, source);
    using k2f::structure::Verdict;
    switch (found.verdict) {
        case Verdict::Complete:
            K2F_FUZZ_CHECK(found.length > 0 && found.length <= bytes);
            K2F_FUZZ_CHECK(!found.type.empty() && found.problem.empty());
            break;
        case Verdict::Truncated:
            K2F_FUZZ_CHECK(found.brokenAt <= found.length && found.length <= bytes);
            K2F_FUZZ_CHECK(found.brokenAt <= bytes && !found.problem.empty());
            break;
        case Verdict::Unrecognised: K2F_FUZZ_CHECK(found.type.empty() && found.length == 0); break;
    }
    return 0;
}
