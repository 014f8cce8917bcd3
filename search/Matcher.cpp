/*
 * Turns a set of masked byte patterns into lookup tables once, then uses them to find every match
 * in successive pieces of data. The constructor gives each pattern an anchor, a few bytes that
 * filter well, and files the pattern under the byte values the anchor can take. Scan picks one of
 * three searches: stepping through aligned starts, the vector filter when it could be built, or
 * the pair and single-byte tables. All three only propose candidates, and Matches then compares
 * the whole pattern, so a loose filter costs time but not correctness. The tables are not changed
 * after construction, and Order finally sorts what the chosen search appended.
 */
#include "search/Matcher.h"

#include <algorithm>
#include <cstring>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
// Where this stays undefined, the #if tests below read it as 0, so BuildVectorFilter returns false
// and scans use the portable tables.
#define K2F_HAVE_AVX2_FILTER 1
#endif

namespace k2f {
namespace {

// One entry for each value of first | second << 8, that is 256 * 256.
constexpr std::size_t kPairs = 65536;

// The bytes that (byte & mask) == value admits.
std::vector<std::uint8_t> BytesMatching(std::uint8_t value, std::uint8_t mask) {
    std::vector<std::uint8_t> bytes;
    // The counter is wider than a byte, since a std::uint8_t would wrap at 255 and never end the
    // loop. Value 0x41 with mask 0xDF gives 0x41 and 0x61; mask 0 with value 0 gives all 256; a
    // value bit outside the mask gives none.
    for (unsigned byte = 0; byte < 256; ++byte)
        if ((byte & mask) == value) bytes.push_back(static_cast<std::uint8_t>(byte));
    return bytes;
}

// How well a fixed byte filters: zeros, 0xFF and spaces fill disks, so a pair of them
// would let through most of an empty area.
int Rarity(std::uint8_t value, std::uint8_t mask) {
    // Low enough to outweigh any gain from the neighbours: a fixed byte scores at most 5, so three
    // bytes with one wildcard reach at most -90, while three fixed ones score at least 0.
    if (mask == 0) return -100;
    const bool common = value == 0x00 || value == 0xFF || value == 0x20;
    return (common ? 0 : 4) + (mask == 0xFF ? 1 : 0);
}

// The index of the best pair of fixed bytes side by side, or -1 when there is none.
int PairAnchor(const SearchPattern& pattern) {
    int best = -1;
    int bestScore = -1;
    for (std::size_t at = 0; at + 1 < pattern.value.size(); ++at) {
        // Both bytes must be fixed, so scores here run from 0 to 10 and the first such pair beats
        // the initial -1. On a tie the earlier pair stays. For the exact bytes 00 00 4B 32 the
        // scores are 2, 6 and 10, which gives index 2.
        if (pattern.mask[at] == 0 || pattern.mask[at + 1] == 0) continue;
        const int score =
            Rarity(pattern.value[at], pattern.mask[at]) + Rarity(pattern.value[at + 1], pattern.mask[at + 1]);
        if (score > bestScore) {
            best = static_cast<int>(at);
            bestScore = score;
        }
    }
    return best;
}

// Sorts the matches a scan appended after `first` into offset and term order and drops
// repeats, unless they came in order already.
void Order(std::vector<SearchMatch>& out, std::size_t first) {
    // Both comparisons are strict, so a repeated offset and term also counts as out of order and
    // reaches the sort that removes it.
    bool ordered = true;
    for (std::size_t i = first + 1; i < out.size() && ordered; ++i) {
        const SearchMatch& a = out[i - 1];
        const SearchMatch& b = out[i];
        ordered = a.offset < b.offset || (a.offset == b.offset && a.term < b.term);
    }
    if (ordered) return;
    // The shortest first, so the one kept of a term's matches at an offset is the shortest.
    const auto begin = out.begin() + static_cast<std::ptrdiff_t>(first);
    std::sort(begin, out.end(), [](const SearchMatch& a, const SearchMatch& b) {
        if (a.offset != b.offset) return a.offset < b.offset;
        return a.term != b.term ? a.term < b.term : a.length < b.length;
    });
    // SearchMatch's == ignores the length, so unique keeps the first of each run. Term 0 found at
    // offset 100 with lengths 6 and 3 is left once, with length 3. Matches before `first` are
    // untouched.
    out.erase(std::unique(begin, out.end()), out.end());
}

}  // namespace

MultiMatcher::MultiMatcher(std::vector<SearchPattern> patterns, SearchAlignment alignment, MatchFilter filter)
    : patterns_(std::move(patterns)), alignment_(alignment) {
    // A modulus of 0 would divide by zero in the next line. Reducing the remainder keeps it below
    // the modulus, so 512 with modulus 512 becomes 0.
    if (alignment_.modulus == 0) alignment_.modulus = 1;
    alignment_.remainder %= alignment_.modulus;
    std::vector<std::vector<Anchored>> pairs(kPairs);
    byteAnchors_.resize(256);
    firstByte_.resize(256);
    for (std::uint32_t index = 0; index < patterns_.size(); ++index) {
        const SearchPattern& pattern = patterns_[index];
        if (pattern.value.empty()) continue;  // an empty pattern matches nothing
        longest_ = std::max(longest_, pattern.value.size());
        // Filled for every non-empty pattern whatever its other anchor, because ScanAligned uses
        // only this table. A leading wildcard puts the pattern in all 256 lists.
        for (std::uint8_t byte : BytesMatching(pattern.value[0], pattern.mask[0])) firstByte_[byte].push_back(index);
        const int pair = PairAnchor(pattern);
        // From here a pattern goes to exactly one of the pair table, byteAnchors_ or everywhere_,
        // so the passes of ScanPairs don't report the same pattern twice at one start.
        if (pair >= 0) {
            const auto at = static_cast<std::size_t>(pair);
            // Every combination the masks admit gets an entry: two letters in either case give 2 *
            // 2 = 4 pairs.
            for (std::uint8_t first : BytesMatching(pattern.value[at], pattern.mask[at]))
                for (std::uint8_t second : BytesMatching(pattern.value[at + 1], pattern.mask[at + 1]))
                    pairs[first | second << 8].push_back({index, static_cast<std::uint32_t>(at)});
            continue;
        }
        const auto fixed =
            std::find_if(pattern.mask.begin(), pattern.mask.end(), [](std::uint8_t m) { return m != 0; });
        if (fixed == pattern.mask.end()) {
            everywhere_.push_back(index);
            continue;
        }
        const auto at = static_cast<std::size_t>(fixed - pattern.mask.begin());
        for (std::uint8_t byte : BytesMatching(pattern.value[at], pattern.mask[at]))
            byteAnchors_[byte].push_back({index, static_cast<std::uint32_t>(at)});
        anyByteAnchor_ = true;
    }
    pairBits_.assign(kPairs / 64, 0);
    pairFirst_.assign(kPairs + 1, 0);
    // Flattens the lists into one array. The exact bytes 41 42 form pair 0x4241 = 16961, which
    // sets bit 1 of word 265. A pair without anchors has equal start and end indices.
    for (std::size_t pair = 0; pair < kPairs; ++pair) {
        pairFirst_[pair] = static_cast<std::uint32_t>(pairAnchors_.size());
        if (pairs[pair].empty()) continue;
        pairBits_[pair / 64] |= std::uint64_t{1} << (pair % 64);
        pairAnchors_.insert(pairAnchors_.end(), pairs[pair].begin(), pairs[pair].end());
    }
    // Closes the range of the last pair, 65535, whose end is read from the entry after it.
    pairFirst_[kPairs] = static_cast<std::uint32_t>(pairAnchors_.size());
    // The pair tables are already complete, so a false result leaves ScanPairs ready to use.
    if (filter == MatchFilter::Fastest) vectors_ = BuildVectorFilter();
}

// Up to 64 patterns, each filtered on `width_` bytes side by side (three, or fewer when a
// pattern is shorter), the window with the fewest wildcards and the rarest bytes.
bool MultiMatcher::BuildVectorFilter() {
#if K2F_HAVE_AVX2_FILTER
    if (!__builtin_cpu_supports("avx2")) return false;
    std::size_t shortest = SIZE_MAX;
    std::size_t used = 0;
    for (const SearchPattern& pattern : patterns_) {
        if (pattern.value.empty()) continue;
        shortest = std::min(shortest, pattern.value.size());
        ++used;
    }
    if (used == 0 || used > 64) return false;
    // One width serves all patterns, so a single one-byte pattern narrows the filter to one byte
    // for everything. The half tables have room for three.
    width_ = std::min<std::size_t>(3, shortest);
    std::uint32_t next = 0;
    for (std::uint32_t index = 0; index < patterns_.size(); ++index) {
        const SearchPattern& pattern = patterns_[index];
        if (pattern.value.empty()) continue;
        std::size_t best = 0;
        // Below the worst possible window, three wildcards at -300, so some window is always
        // chosen and wildcard-only patterns need no separate pass here.
        int bestScore = -1000;
        for (std::size_t at = 0; at + width_ <= pattern.value.size(); ++at) {
            int score = 0;
            for (std::size_t k = 0; k < width_; ++k) score += Rarity(pattern.value[at + k], pattern.mask[at + k]);
            if (score > bestScore) {
                best = at;
                bestScore = score;
            }
        }
        // Deals the non-empty patterns round the eight groups, so 64 patterns put eight in each.
        const std::uint32_t group = next++ % 8;
        groups_[group].push_back({index, static_cast<std::uint32_t>(best)});
        for (std::size_t k = 0; k < width_; ++k)
            for (std::uint8_t byte : BytesMatching(pattern.value[best + k], pattern.mask[best + k])) {
                // Byte 0x4B in group 2 sets bit 0x04 at low half 0xB and at high half 4. Halves of
                // different patterns in a group can combine: 0x41 and 0x52 together also let 0x42
                // through, which the full comparison rejects.
                lowHalves_[k][byte & 15] |= static_cast<std::uint8_t>(1u << group);
                highHalves_[k][byte >> 4] |= static_cast<std::uint8_t>(1u << group);
            }
    }
    return true;
#else
    return false;
#endif
}

// Reads the pattern's full length from `at`, so callers first check that this many bytes remain.
bool MultiMatcher::Matches(const SearchPattern& pattern, const std::uint8_t* at) const {
    const std::size_t length = pattern.value.size();
    for (std::size_t i = 0; i < length; ++i)
        if ((at[i] & pattern.mask[i]) != pattern.value[i]) return false;
    return true;
}

void MultiMatcher::Scan(const std::uint8_t* data, std::size_t size, std::int64_t baseOffset, std::size_t owned,
                        std::vector<SearchMatch>& out) const {
    // longest_ is 0 when there is no non-empty pattern.
    if (longest_ == 0 || size == 0) return;
    const std::size_t first = out.size();
    if (alignment_.modulus > 1)
        ScanAligned(data, size, baseOffset, owned, out);
    else if (vectors_)
        ScanVectors(data, size, baseOffset, owned, out);
    else
        ScanPairs(data, size, baseOffset, owned, out);
    Order(out, first);
}

// Few starts to look at: each one is compared with the patterns its first byte admits.
void MultiMatcher::ScanAligned(const std::uint8_t* data, std::size_t size, std::int64_t baseOffset, std::size_t owned,
                               std::vector<SearchMatch>& out) const {
    const std::int64_t modulus = alignment_.modulus;
    // The first index whose source offset has the wanted remainder. With modulus 512, remainder 0
    // and baseOffset 1000 this gives -488, and adding 512 makes it 24, which is offset 1024.
    std::int64_t phase = (static_cast<std::int64_t>(alignment_.remainder) - baseOffset % modulus) % modulus;
    if (phase < 0) phase += modulus;
    const std::size_t ends = std::min(owned, size);
    for (auto start = static_cast<std::size_t>(phase); start < ends; start += static_cast<std::size_t>(modulus)) {
        for (std::uint32_t index : firstByte_[data[start]]) {
            const SearchPattern& pattern = patterns_[index];
            const std::size_t length = pattern.value.size();
            // start is below size, so the subtraction can't wrap; a pattern running past the data
            // is skipped before any of it is read.
            if (length > size - start) continue;
            if (Matches(pattern, data + start))
                out.push_back({baseOffset + static_cast<std::int64_t>(start), pattern.term,
                               static_cast<std::uint32_t>(pattern.value.size())});
        }
    }
}

void MultiMatcher::ScanPairs(const std::uint8_t* data, std::size_t size, std::int64_t baseOffset, std::size_t owned,
                             std::vector<SearchMatch>& out) const {
    const auto check = [&](const Anchored& anchored, std::size_t at) {
        // An anchor nearer the front than its place in the pattern would mean a start before data,
        // and the unsigned subtraction would wrap. Starts at or past `owned` are left to the next
        // piece.
        if (anchored.at > at || at - anchored.at >= owned) return;
        const std::size_t start = at - anchored.at;
        const SearchPattern& pattern = patterns_[anchored.pattern];
        const std::size_t length = pattern.value.size();
        if (length > size - start) return;
        if (Matches(pattern, data + start))
            out.push_back({baseOffset + static_cast<std::int64_t>(start), pattern.term,
                           static_cast<std::uint32_t>(pattern.value.size())});
    };
    const std::uint64_t* bits = pairBits_.data();
    if (size >= 2 && !pairAnchors_.empty()) {
        const std::size_t last = size - 1;
        std::size_t at = 0;
        // Eight pairs from each nine bytes, read as one word and a byte.
        for (; at + 9 <= size; at += 8) {
            std::uint64_t word;
            std::memcpy(&word, data + at, 8);
            // The same bytes moved on by one, so lane i of word and next hold bytes at + i and at
            // + i + 1. This relies on the little-endian load putting data[at] in the low byte.
            const std::uint64_t next = word >> 8 | std::uint64_t{data[at + 8]} << 56;
            for (unsigned lane = 0; lane < 8; ++lane) {
                const auto pair =
                    static_cast<std::uint32_t>((word >> (lane * 8) & 0xFF) | (next >> (lane * 8) & 0xFF) << 8);
                // One bit test drops pairs that no pattern uses before the larger index is
                // touched.
                if ((bits[pair >> 6] >> (pair & 63) & 1) == 0) continue;
                for (std::uint32_t i = pairFirst_[pair]; i < pairFirst_[pair + 1]; ++i)
                    check(pairAnchors_[i], at + lane);
            }
        }
        // The pairs left over: with 12 bytes the word loop covers pairs 0 to 7, and this covers 8
        // to 10.
        for (; at < last; ++at) {
            const std::uint32_t pair = data[at] | std::uint32_t{data[at + 1]} << 8;
            if ((bits[pair >> 6] >> (pair & 63) & 1) == 0) continue;
            for (std::uint32_t i = pairFirst_[pair]; i < pairFirst_[pair + 1]; ++i) check(pairAnchors_[i], at);
        }
    }
    // Runs to size, not `owned`, because the anchor byte of an owned start may lie beyond the
    // owned bytes.
    if (anyByteAnchor_)
        for (std::size_t at = 0; at < size; ++at)
            for (const Anchored& anchored : byteAnchors_[data[at]]) check(anchored, at);
    for (std::uint32_t index : everywhere_)
        for (std::size_t start = 0; start < size; ++start) check({index, 0}, start);
}

#if K2F_HAVE_AVX2_FILTER
// The attribute allows AVX2 instructions in this function alone; Scan comes here only after
// BuildVectorFilter has found the processor able to run them.
__attribute__((target("avx2"))) void MultiMatcher::ScanVectors(const std::uint8_t* data, std::size_t size,
                                                               std::int64_t baseOffset, std::size_t owned,
                                                               std::vector<SearchMatch>& out) const {
    const auto check = [&](const Anchored& anchored, std::size_t at) {
        if (anchored.at > at || at - anchored.at >= owned) return;
        const std::size_t start = at - anchored.at;
        const SearchPattern& pattern = patterns_[anchored.pattern];
        if (pattern.value.size() > size - start) return;
        if (Matches(pattern, data + start))
            out.push_back({baseOffset + static_cast<std::int64_t>(start), pattern.term,
                           static_cast<std::uint32_t>(pattern.value.size())});
    };
    const auto candidates = [&](std::size_t at, unsigned groups) {
        // Takes the set bits from the lowest up, clearing each in turn: groups 5 visits group 0,
        // then group 2.
        while (groups != 0) {
            const int group = __builtin_ctz(groups);
            groups &= groups - 1;
            for (const Anchored& anchored : groups_[group]) check(anchored, at);
        }
    };
    // Only windows that can be the anchor of a match starting in the owned bytes: an anchor
    // lies less than the longest pattern into its pattern.
    const std::size_t windows = size >= width_ ? std::min(size - width_ + 1, owned + longest_) : 0;
    __m256i low[3];
    __m256i high[3];
    for (std::size_t k = 0; k < width_; ++k) {
        // The byte shuffle looks up within each 128-bit half separately, so both halves need a
        // copy of the 16-entry table.
        low[k] = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(lowHalves_[k])));
        high[k] = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(highHalves_[k])));
    }
    const __m256i halves = _mm256_set1_epi8(0x0F);
    const __m256i zero = _mm256_setzero_si256();
    std::size_t at = 0;
    // 32 windows at a time while every byte they read lies within data.
    for (; at + 32 + width_ - 1 <= size && at + 32 <= windows; at += 32) {
        __m256i groups = _mm256_set1_epi8(static_cast<char>(0xFF));
        for (std::size_t k = 0; k < width_; ++k) {
            const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + at + k));
            const __m256i lo = _mm256_shuffle_epi8(low[k], _mm256_and_si256(bytes, halves));
            // The shift works on 16-bit units and brings in bits from the neighbouring byte, which
            // the mask removes.
            const __m256i hi = _mm256_shuffle_epi8(high[k], _mm256_and_si256(_mm256_srli_epi16(bytes, 4), halves));
            groups = _mm256_and_si256(groups, _mm256_and_si256(lo, hi));
        }
        // The comparison marks lanes with no group left, so the inverted mask has a bit for each
        // start that still needs checking.
        auto lanes = static_cast<std::uint32_t>(~_mm256_movemask_epi8(_mm256_cmpeq_epi8(groups, zero)));
        if (lanes == 0) continue;
        alignas(32) std::uint8_t bits[32];
        _mm256_store_si256(reinterpret_cast<__m256i*>(bits), groups);
        while (lanes != 0) {
            const int lane = __builtin_ctz(lanes);
            lanes &= lanes - 1;
            candidates(at + static_cast<std::size_t>(lane), bits[lane]);
        }
    }
    // Handles the windows short of a full block with the same tables, one at a time; `windows`
    // keeps at + k inside data.
    for (; at < windows; ++at) {
        unsigned groups = 0xFF;
        for (std::size_t k = 0; k < width_; ++k) {
            const std::uint8_t byte = data[at + k];
            groups &= lowHalves_[k][byte & 15] & highHalves_[k][byte >> 4];
        }
        candidates(at, groups);
    }
}
#else
void MultiMatcher::ScanVectors(const std::uint8_t* data, std::size_t size, std::int64_t baseOffset, std::size_t owned,
                               std::vector<SearchMatch>& out) const {
    // vectors_ stays false in this build, so Scan doesn't choose this path; forwarding still gives
    // the same matches.
    ScanPairs(data, size, baseOffset, owned, out);
}
#endif

}  // namespace k2f
