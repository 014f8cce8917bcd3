// Decodes any bytes as a position file, from memory and through small read windows as a
// file is read, and checks what must hold: every record and description lies within the
// input, no more records than the data can hold, and both ways give the same records.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "formats/ByteSource.h"
#include "formats/PositionDecoder.h"
#include "support/CodePage.h"

namespace {

#define K2F_FUZZ_CHECK(condition)       \
    do {                                \
        if (!(condition)) std::abort(); \
    } while (0)

// The bytes as a file: no contiguous view, so the reader's window refills.
class WindowedSource : public k2f::ByteSource {
public:
    WindowedSource(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    std::uint64_t Size() const override { return size_; }
    Read ReadAt(std::uint64_t offset, std::uint8_t* out, std::size_t count) override {
        if (offset >= size_) return {};
        const std::size_t n = count < size_ - offset ? count : static_cast<std::size_t>(size_ - offset);
        std::memcpy(out, data_ + offset, n);
        return {n, 0};
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
};

struct Seen {
    std::int64_t offset;
    std::uint64_t fileTime;
    std::string description;
    bool operator==(const Seen&) const = default;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    k2f::MemorySource memory(data, size);
    k2f::ForwardReader reader(memory);
    const k2f::PositionHeader header = ReadPositionHeader(reader);
    K2F_FUZZ_CHECK(header.readableCount <= header.declaredCount);
    K2F_FUZZ_CHECK(header.headerBytes <= 24);

    std::vector<Seen> seen;
    const k2f::PositionDecodeResult result =
        DecodePositionRecords(reader, header, [&](const k2f::PositionRecord& record) {
            K2F_FUZZ_CHECK(record.index >= seen.size());  // offsets past 48 bits leave gaps
            K2F_FUZZ_CHECK(record.at >= header.headerBytes && record.at + record.length <= size);
            const auto* first = reinterpret_cast<const std::uint8_t*>(record.description.data());
            K2F_FUZZ_CHECK(record.description.empty() ||
                           (first >= data && first + record.description.size() <= data + size));
            K2F_FUZZ_CHECK(record.description.size() <= record.length);
            K2F_FUZZ_CHECK(record.offset >= 0);
            // The texts the list would show: no fault whatever the bytes.
            (void)(record.utf16 ? k2f::DecodeUtf16Le(record.description) : k2f::DecodeCodePage(record.description));
            seen.push_back({record.offset, record.fileTime, std::string(record.description)});
        });
    K2F_FUZZ_CHECK(result.records == seen.size());
    K2F_FUZZ_CHECK(result.records + result.offsetsPast48Bits <= header.readableCount);
    K2F_FUZZ_CHECK(header.positionFile || header.readableCount == 0);
    K2F_FUZZ_CHECK(result.stop != k2f::PositionStop::ReadFailed);
    // A chain that ends at the file's end decodes whole, and its walk counted the records
    // it leaves out: the hits are known before they are decoded.
    if (header.ChainWalkedToEnd()) {
        K2F_FUZZ_CHECK(result.stop == k2f::PositionStop::Complete && result.bytesAfterRecords == 0);
        K2F_FUZZ_CHECK(result.offsetsPast48Bits == header.chainedOffsetsPast48Bits);
        K2F_FUZZ_CHECK(result.records == header.declaredCount - header.chainedOffsetsPast48Bits);
    }
    K2F_FUZZ_CHECK((result.stop == k2f::PositionStop::Complete) ==
                       (result.records + result.offsetsPast48Bits == header.declaredCount) ||
                   result.stop == k2f::PositionStop::ExtendedChunk || result.stop == k2f::PositionStop::BadOffset);

    WindowedSource file(data, size);
    k2f::ForwardReader windowed(file, 5);
    const k2f::PositionHeader again = ReadPositionHeader(windowed);
    std::vector<Seen> seenAgain;
    const k2f::PositionDecodeResult resultAgain =
        DecodePositionRecords(windowed, again, [&](const k2f::PositionRecord& record) {
            seenAgain.push_back({record.offset, record.fileTime, std::string(record.description)});
        });
    K2F_FUZZ_CHECK(again.magic == header.magic && again.readableCount == header.readableCount &&
                   again.layout == header.layout);
    K2F_FUZZ_CHECK(resultAgain.stop == result.stop && seenAgain == seen);
    return 0;
}
