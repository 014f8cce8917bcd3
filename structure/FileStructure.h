#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace k2f::structure {

// Where a file's bytes come from: the source from the file's first byte on. A reader pulls
// only the ranges its structure needs, so a failing source is read no further than the walk.
class ByteRangeSource {
public:
    struct Got {
        std::size_t bytes = 0;    // copied from offset on; fewer than asked: see unreadable
        bool unreadable = false;  // true: the byte after those copied could not be read;
                                  // false: the source ends there
    };
    virtual ~ByteRangeSource() = default;
    // Bytes from the file's first byte to the source's end.
    virtual std::uint64_t Size() const = 0;
    virtual Got ReadAt(std::uint64_t offset, std::uint8_t* out, std::size_t count) = 0;
};

// Bytes held by the caller, which outlive the source.
class MemoryRanges : public ByteRangeSource {
public:
    MemoryRanges(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    std::uint64_t Size() const override { return size_; }
    Got ReadAt(std::uint64_t offset, std::uint8_t* out, std::size_t count) override;

private:
    const std::uint8_t* data_;
    std::size_t size_;
};

enum class Verdict : std::uint8_t {
    Complete,      // the structure ends within the source and every checksum it carries matches
    Truncated,     // it runs past the source's end or a format's maximum, into an unreadable
                   // area, or is broken (a bad checksum, a field out of bounds) at brokenAt
    Unrecognised,  // no reader knows the bytes
};

struct Finding {
    std::string type;  // "JPEG", "DOCX", ...; empty when unrecognised
    Verdict verdict = Verdict::Unrecognised;
    // Complete: the file's length. Truncated: the bytes the walk reached before it broke, or
    // the whole structure's length when only a checksum failed.
    std::uint64_t length = 0;
    std::uint64_t brokenAt = 0;  // Truncated: offset from the file's first byte
    std::string problem;         // Truncated: what broke there, as the user reads it
};

// Every walk ends within this many bytes unless the format's sizes reach further.
constexpr std::uint64_t kDefaultMaxLength = std::uint64_t{4} << 30;

// One format: a look at the first bytes, then a walk of the structure to its end.
struct FormatReader;

// Recognises the file that starts at the source's first byte and walks it to its end.
Finding Identify(ByteRangeSource& source);
// The same with one reader of the table (the fuzzer's way in); Unrecognised when it does not
// recognise the bytes.
Finding IdentifyWith(const FormatReader& reader, ByteRangeSource& source);

std::span<const FormatReader> FormatReaders();

// "完整", "截断", "未识别".
const char* VerdictText(Verdict verdict);

}  // namespace k2f::structure
