#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "structure/FileStructure.h"

namespace k2f::structure {

// The state of one walk: the bytes read so far in a window, the bound no read passes, the
// first checksum that failed. Readers ask it for bytes by offset from the file's start.
class Walk {
public:
    Walk(ByteRangeSource& source, std::uint64_t maxLength);
    ~Walk();

    // Takes bytes already read from the file's first byte on as the first window, so the
    // recognition's read serves the walk too; they must outlive the walk.
    void Seed(const std::uint8_t* data, std::size_t size);

    // The walk's bound: the source's end or the format's maximum, whichever comes first.
    std::uint64_t Limit() const { return limit_; }
    // count bytes (at most kMaxView) at offset, valid until the next call; null when they
    // cannot all be had, and the place and reason are kept for Cut().
    const std::uint8_t* Bytes(std::uint64_t offset, std::size_t count);
    static constexpr std::size_t kMaxView = std::size_t{1} << 20;
    // Up to count bytes at offset, at least one: what the window holds from there, else what
    // one read ahead brings; got says how many. Null, with the place and reason kept for
    // Cut(), when not one byte can be had. For a stream whose end only its decoding finds.
    const std::uint8_t* Upto(std::uint64_t offset, std::size_t count, std::size_t& got);

    // Hands [offset, offset + length) to piece in order, in pieces; false when the range
    // cannot all be had (Cut() tells where) or piece returned false.
    bool Each(std::uint64_t offset, std::uint64_t length,
              const std::function<bool(const std::uint8_t*, std::size_t)>& piece);

    std::string type;  // what the file is, as the reader knows so far

    // The walk reached its end at length: complete unless a checksum failed.
    Finding End(std::uint64_t length) const;
    // The structure is broken at offset: the walk ends there.
    Finding Broken(std::uint64_t offset, std::string problem) const;
    // The bytes the last failed Bytes() or Each() asked for could not be had.
    Finding Cut() const;
    // A checksum that did not match at offset; the walk goes on to the structure's end.
    void Damage(std::uint64_t offset, std::string problem);

private:
    bool Fill(std::uint64_t offset, std::size_t count);

    ByteRangeSource& source_;
    std::uint64_t limit_;
    std::unique_ptr<std::uint8_t[]> window_;
    const std::uint8_t* view_ = nullptr;  // the window's bytes: window_, or the seed's until the first fill
    std::size_t capacity_ = 0;
    std::size_t windowBytes_ = 0;
    std::uint64_t windowStart_ = 0;
    std::size_t nextFetch_ = 4096;  // grows while the walk reads on
    std::uint64_t cutAt_ = 0;
    std::string cutWhy_;
    bool damaged_ = false;
    std::uint64_t damageAt_ = 0;
    std::string damageWhy_;
};

inline std::uint16_t Le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }
inline std::uint32_t Le32(const std::uint8_t* p) {
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
inline std::uint64_t Le64(const std::uint8_t* p) { return Le32(p) | static_cast<std::uint64_t>(Le32(p + 4)) << 32; }
inline std::uint16_t Be16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] << 8 | p[1]); }
inline std::uint32_t Be32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3];
}
inline std::uint64_t Be64(const std::uint8_t* p) { return static_cast<std::uint64_t>(Be32(p)) << 32 | Be32(p + 4); }

// a + b, held at the largest value instead of wrapping: an end past every source.
inline std::uint64_t AddClamped(std::uint64_t a, std::uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }

// The CRC-32 of ZIP, PNG and gzip, as zlib's crc32 gives it: carry-less multiplication where
// the processor has it, else Crc32Portable's tables.
std::uint32_t Crc32(std::uint32_t crc, const std::uint8_t* data, std::size_t size);
std::uint32_t Crc32Portable(std::uint32_t crc, const std::uint8_t* data, std::size_t size);

// Inflates the deflate stream at offset to its end, with the CRC-32 and length of what it
// gives. raw: a bare deflate stream (ZIP, gzip), else a zlib stream. maxIn bounds the input.
struct Inflated {
    enum class Status { Ended, Broken, Cut } status = Status::Cut;
    std::uint64_t consumed = 0;  // input bytes of the stream
    std::uint64_t produced = 0;
    std::uint32_t crc = 0;
};
Inflated InflateAt(Walk& walk, std::uint64_t offset, std::uint64_t maxIn);

}  // namespace k2f::structure
