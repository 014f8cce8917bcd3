#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace k2f {

// One byte sequence to find: at each position a byte matches when (byte & mask) == value.
// Mask 0xFF is an exact byte, 0xDF an ASCII letter in either case, 0x00 any byte (`??`).
struct SearchPattern {
    std::vector<std::uint8_t> value;
    std::vector<std::uint8_t> mask;
    std::uint32_t term = 0;  // which of the user's terms it stands for
};

// Where the hits may start: offset mod modulus == remainder (modulus 1: anywhere).
struct SearchAlignment {
    std::uint32_t modulus = 1;
    std::uint32_t remainder = 0;
};

// A term found: its first byte's offset in the source, and the length of the shortest of
// its patterns that matches there. One term at one offset is one hit, whatever the length.
struct SearchMatch {
    std::int64_t offset = 0;
    std::uint32_t term = 0;
    std::uint32_t length = 0;
    bool operator==(const SearchMatch& other) const { return offset == other.offset && term == other.term; }
};

// Finds many patterns at once in bytes handed to it piece by piece. Pure: no system call,
// no state between scans, so pieces may be scanned on several threads at once.
//
// Each candidate start passes a filter on two fixed bytes of its pattern (a bit table of
// 65,536 byte pairs) before the pattern is compared; patterns with no two fixed bytes side
// by side are filtered on one byte; a pattern of wildcards only matches everywhere. On
// processors with AVX2 and up to 64 patterns, a vector filter on up to three bytes of each
// pattern (eight groups of patterns, one bit each, looked up by the bytes' halves) tests
// 32 starts at once instead.
// Which filter finds the candidates; every one gives the same matches.
enum class MatchFilter {
    Fastest,    // vectors where the processor has them (AVX2) and the terms are few, else pairs
    BytePairs,  // the portable two-byte table
};

class MultiMatcher {
public:
    MultiMatcher(std::vector<SearchPattern> patterns, SearchAlignment alignment,
                 MatchFilter filter = MatchFilter::Fastest);

    // The longest pattern: a piece must overlap the one before by one byte less, so that a
    // match across their border lies wholly in one of them.
    std::size_t LongestPattern() const { return longest_; }
    const SearchAlignment& Alignment() const { return alignment_; }

    // Appends the matches that start in the first `owned` bytes of data (the source's bytes
    // from baseOffset) and lie wholly within data, in ascending offset and, at one offset,
    // ascending term, each (offset, term) once however many of its patterns match there.
    // The bytes past `owned` (up to LongestPattern() - 1 of them) are the next piece's
    // start, so pieces owning consecutive spans give all matches in order.
    void Scan(const std::uint8_t* data, std::size_t size, std::int64_t baseOffset, std::size_t owned,
              std::vector<SearchMatch>& out) const;

private:
    struct Anchored {
        std::uint32_t pattern;
        std::uint32_t at;  // where the filtered bytes lie in the pattern
    };
    bool Matches(const SearchPattern& pattern, const std::uint8_t* at) const;
    void ScanAligned(const std::uint8_t* data, std::size_t size, std::int64_t baseOffset, std::size_t owned,
                     std::vector<SearchMatch>& out) const;
    void ScanPairs(const std::uint8_t* data, std::size_t size, std::int64_t baseOffset, std::size_t owned,
                   std::vector<SearchMatch>& out) const;
    void ScanVectors(const std::uint8_t* data, std::size_t size, std::int64_t baseOffset, std::size_t owned,
                     std::vector<SearchMatch>& out) const;
    bool BuildVectorFilter();

    std::vector<SearchPattern> patterns_;
    SearchAlignment alignment_;
    std::size_t longest_ = 0;
    // Two-byte filter: bit (b0 | b1 << 8) set when some pattern's anchor pair can be b0 b1;
    // the anchors of each pair in pairFirst_[pair] .. pairFirst_[pair + 1].
    std::vector<std::uint64_t> pairBits_;
    std::vector<std::uint32_t> pairFirst_;
    std::vector<Anchored> pairAnchors_;
    // One-byte filter for patterns without a fixed pair, and the all-wildcard ones.
    std::vector<std::vector<Anchored>> byteAnchors_;
    bool anyByteAnchor_ = false;
    std::vector<std::uint32_t> everywhere_;
    // For aligned scans: the anchors of each first byte value (any pattern, at its start).
    std::vector<std::vector<std::uint32_t>> firstByte_;
    // The vector filter: for each of the `width_` filtered bytes, the groups whose byte can
    // have each low and each high half; the anchors of each of the eight groups.
    bool vectors_ = false;
    std::size_t width_ = 0;
    std::uint8_t lowHalves_[3][16] = {};
    std::uint8_t highHalves_[3][16] = {};
    std::vector<Anchored> groups_[8];
};

}  // namespace k2f
