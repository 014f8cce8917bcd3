#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "search/SearchRun.h"
#include "search/SearchTerms.h"

namespace k2f {
namespace {

// A source in memory whose reads fail where bad sectors lie, as a dying disk's do: a
// read stops at its first bad sector.
class MemorySource : public SearchSource {
public:
    explicit MemorySource(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}
    std::set<std::int64_t> badSectors;
    std::int64_t reads = 0;

    std::int64_t Length() override { return static_cast<std::int64_t>(bytes_.size()); }
    Piece Read(std::int64_t offset, std::uint8_t* data, std::size_t count) override {
        ++reads;
        Piece piece;
        const auto size = static_cast<std::int64_t>(bytes_.size());
        const std::int64_t end = std::min(size, offset + static_cast<std::int64_t>(count));
        for (std::int64_t at = offset; at < end; ++at) {
            if (badSectors.count(at / 512)) {
                piece.failed = true;
                piece.error = 5;
                return piece;
            }
            data[piece.bytes++] = bytes_[static_cast<std::size_t>(at)];
        }
        return piece;
    }

private:
    std::vector<std::uint8_t> bytes_;
};

// The lengths of the matches, which SearchMatch's == leaves out.
std::vector<std::uint32_t> Lengths(const std::vector<SearchMatch>& matches) {
    std::vector<std::uint32_t> lengths;
    for (const SearchMatch& match : matches) lengths.push_back(match.length);
    return lengths;
}

// The plain reference: every start, every pattern, byte by byte.
std::vector<SearchMatch> NaiveScan(const std::vector<std::uint8_t>& data, const std::vector<SearchPattern>& patterns,
                                   SearchAlignment alignment, std::int64_t from, std::int64_t to) {
    std::map<std::pair<std::int64_t, std::uint32_t>, std::uint32_t> found;  // the shortest pattern's length
    const auto size = static_cast<std::int64_t>(data.size());
    for (std::int64_t start = from; start < std::min(to, size); ++start) {
        if (start % alignment.modulus != alignment.remainder) continue;
        for (const SearchPattern& pattern : patterns) {
            const auto length = static_cast<std::int64_t>(pattern.value.size());
            if (start + length > size) continue;
            bool same = true;
            for (std::int64_t i = 0; i < length && same; ++i)
                same = (data[static_cast<std::size_t>(start + i)] & pattern.mask[static_cast<std::size_t>(i)]) ==
                       pattern.value[static_cast<std::size_t>(i)];
            if (!same) continue;
            const auto bytes = static_cast<std::uint32_t>(length);
            const auto [at, added] = found.emplace(std::make_pair(start, pattern.term), bytes);
            if (!added) at->second = std::min(at->second, bytes);
        }
    }
    std::vector<SearchMatch> matches;
    for (const auto& [at, length] : found) matches.push_back({at.first, at.second, length});
    return matches;
}

struct Collected {
    SearchRunResult result;
    std::vector<SearchMatch> matches;
};

Collected Search(const MultiMatcher& matcher, SearchSource& source, const SearchRunOptions& options,
                 std::function<bool(const SearchProgress&)> onProgress = {}) {
    Collected collected;
    SearchCallbacks callbacks;
    callbacks.onMatches = [&](const std::vector<SearchMatch>& hits) {
        collected.matches.insert(collected.matches.end(), hits.begin(), hits.end());
        return true;
    };
    callbacks.onProgress = std::move(onProgress);
    collected.result = RunSearch(matcher, source, options, callbacks);
    return collected;
}

// The terms planted: ASCII that folds, GBK, hex with wildcards, a term of one byte, one
// that overlaps itself, and one longer than a read piece's overlap of the others.
const std::vector<std::string> kTerms = {
    "Kestrand", "中文数据",           "hex:FF D8 FF ?? ?? ?? 4A 46 49 46",   "hex:7E", "aaa",
    "PK",       "hex:?? 00 ?? 00 AB", "longer term of forty bytes, to carry"};

// Random bytes with the terms' texts planted at random and across each piece border of
// the reads and of the threads' parts, in mixed case.
std::vector<std::uint8_t> PlantedData(std::size_t size, std::size_t pieceBytes, std::uint32_t seed) {
    std::mt19937 random(seed);
    std::vector<std::uint8_t> data(size);
    for (auto& byte : data) byte = static_cast<std::uint8_t>(random() % 256);
    const std::vector<std::string> plants = {"Kestrand",
                                             "kEsTrAnD",
                                             "\xD6\xD0\xCE\xC4\xCA\xFD\xBE\xDD",
                                             "K\0e\0s\0t\0r\0a\0n\0d\0",
                                             "\xFF\xD8\xFF\x01\x02\x03JFIF",
                                             "aaaaaaa",
                                             "pK",
                                             "\x01\x00\x02\x00\xAB\x00\xAB",
                                             "\xD6\xD0\0N\x87\x65\x70\x65\x6E\x63",
                                             "LONGER TERM of forty bytes, to carry"};
    const auto plant = [&](std::size_t at, const std::string& text) {
        for (std::size_t i = 0; i < text.size() && at + i < size; ++i)
            data[at + i] = static_cast<std::uint8_t>(text[i]);
    };
    for (int i = 0; i < 400; ++i) plant(random() % size, plants[random() % plants.size()]);
    // At sector starts and a little inside sectors, for the aligned searches.
    for (int i = 0; i < 120; ++i)
        plant(random() % (size / 512) * 512 + (i % 2 ? 17 : 0), plants[random() % plants.size()]);
    for (std::size_t border = pieceBytes; border < size; border += pieceBytes) {
        const std::string& text = plants[random() % plants.size()];
        plant(border - 1 - random() % text.size(), text);
    }
    return data;
}

struct DifferentialCase {
    const char* name;
    SearchTermOptions terms;
    SearchAlignment alignment;
    std::int64_t from;
    std::int64_t to;  // -1: the end
    unsigned threads;
};

class SearchDifferentialTest : public ::testing::TestWithParam<DifferentialCase> {
protected:
    void SetUp() override { unsetenv("KESTRAND_CODEPAGE"); }
};

TEST_P(SearchDifferentialTest, FindsWhatANaiveScanFinds) {
    const DifferentialCase& c = GetParam();
    std::vector<SearchPattern> patterns;
    TermProblem problem;
    ASSERT_TRUE(CompileSearchTerms(kTerms, c.terms, patterns, problem)) << problem.text;
    constexpr std::size_t kRead = 4096;
    const std::vector<std::uint8_t> data = PlantedData(300 * 1024 + 77, kRead, 19);
    const std::int64_t to = c.to < 0 ? static_cast<std::int64_t>(data.size()) : c.to;
    const std::vector<SearchMatch> expected = NaiveScan(data, patterns, c.alignment, c.from, to);
    EXPECT_GT(expected.size(), 40u);
    for (MatchFilter filter : {MatchFilter::Fastest, MatchFilter::BytePairs}) {
        SCOPED_TRACE(filter == MatchFilter::Fastest ? "fastest filter" : "byte pairs");
        MultiMatcher matcher(patterns, c.alignment, filter);
        MemorySource source(data);
        SearchRunOptions options;
        options.from = c.from;
        options.to = c.to;
        options.readBytes = kRead;
        options.threads = c.threads;
        const Collected got = Search(matcher, source, options);
        EXPECT_TRUE(got.result.reachedEnd);
        EXPECT_FALSE(got.result.stopped);
        EXPECT_TRUE(got.result.unread.empty());
        EXPECT_EQ(got.matches, expected);
        EXPECT_EQ(Lengths(got.matches), Lengths(expected));
        EXPECT_EQ(got.result.hits, expected.size());
    }
}

// The vector filter looks at 32 starts at a time: every start of a small piece, each
// length, and data ending inside a vector.
TEST(SearchMatcherTest, EveryFilterFindsTermsAtEveryStartOfSmallPieces) {
    std::vector<SearchPattern> patterns;
    TermProblem problem;
    ASSERT_TRUE(CompileSearchTerms({"abc", "hex:?? 01", "Z"}, {}, patterns, problem));
    for (MatchFilter filter : {MatchFilter::Fastest, MatchFilter::BytePairs}) {
        const MultiMatcher matcher(patterns, {}, filter);
        for (std::size_t size = 1; size <= 70; ++size) {
            for (std::size_t at = 0; at < size; ++at) {
                std::vector<std::uint8_t> data(size, 0x20);
                const std::string text = "aBc\x01z";
                for (std::size_t i = 0; i < text.size() && at + i < size; ++i)
                    data[at + i] = static_cast<std::uint8_t>(text[i]);
                const auto expected = NaiveScan(data, patterns, {}, 0, static_cast<std::int64_t>(size));
                std::vector<SearchMatch> got;
                matcher.Scan(data.data(), size, 1000, size, got);
                for (SearchMatch& match : got) match.offset -= 1000;
                ASSERT_EQ(got, expected) << "size " << size << " at " << at;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Runs, SearchDifferentialTest,
    ::testing::Values(DifferentialCase{"FoldedOneThread", {}, {1, 0}, 0, -1, 1},
                      DifferentialCase{"FoldedThreads", {}, {1, 0}, 0, -1, 4},
                      DifferentialCase{"MatchCase", {true, false}, {1, 0}, 0, -1, 3},
                      DifferentialCase{"Utf16", {false, true}, {1, 0}, 0, -1, 3},
                      DifferentialCase{"Utf16MatchCase", {true, true}, {1, 0}, 0, -1, 2},
                      DifferentialCase{"EvenOffsets", {false, true}, {2, 0}, 0, -1, 3},
                      DifferentialCase{"OddOffsets", {false, true}, {2, 1}, 0, -1, 3},
                      DifferentialCase{"ModThreeRemainderTwo", {}, {3, 2}, 0, -1, 3},
                      DifferentialCase{"SectorStarts", {}, {512, 0}, 0, -1, 3},
                      DifferentialCase{"InsideSectors", {}, {512, 17}, 0, -1, 2},
                      DifferentialCase{"SectorStartsInARange", {false, true}, {512, 0}, 512 + 3, 590 * 512 - 1, 3},
                      DifferentialCase{"Every64thByte", {}, {64, 0}, 0, -1, 3},
                      DifferentialCase{"RangeInside", {false, true}, {1, 0}, 5 * 512, 400 * 512, 3},
                      DifferentialCase{"RangeEndsInsideAMatch", {}, {1, 0}, 1, 4096 * 7 - 3, 2},
                      DifferentialCase{"RangePastTheEnd", {}, {1, 0}, 512, 1 << 30, 2}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SearchRunTest, EveryOverlappingOccurrenceCountsAndTwoEncodingsAtOneOffsetGiveOneHit) {
    std::vector<SearchPattern> patterns;
    TermProblem problem;
    ASSERT_TRUE(CompileSearchTerms({"aa", "a"}, {false, true}, patterns, problem));
    // "aA" then "a\0": "aa" at 0; "a" at 0, 1, 2; at 2 the term "a" matches as a byte and as UTF-16.
    const std::string text = std::string("aAa\0", 4);
    MemorySource source({text.begin(), text.end()});
    const Collected got = Search(MultiMatcher(patterns, {}), source, {});
    EXPECT_EQ(got.matches, (std::vector<SearchMatch>{{0, 0}, {0, 1}, {1, 0}, {1, 1}, {2, 1}}));
    // At 2 the shortest of the two that match: a resume tells by it what was found before.
    EXPECT_EQ(Lengths(got.matches), (std::vector<std::uint32_t>{2, 1, 2, 1, 1}));
}

// Aligned or not: a search matched on threads and one matched where it is read stop alike.
class SearchAlignmentTest : public ::testing::TestWithParam<SearchAlignment> {};
INSTANTIATE_TEST_SUITE_P(AnyStartAndSectorStarts, SearchAlignmentTest,
                         ::testing::Values(SearchAlignment{1, 0}, SearchAlignment{512, 0}));

TEST_P(SearchAlignmentTest, AStopKeepsTheHitsOfThePiecesHandedOverAndReadsNoFurther) {
    std::vector<SearchPattern> patterns;
    TermProblem problem;
    ASSERT_TRUE(CompileSearchTerms(kTerms, {}, patterns, problem));
    const std::vector<std::uint8_t> data = PlantedData(256 * 1024, 4096, 5);
    MultiMatcher matcher(patterns, GetParam());
    MemorySource source(data);
    SearchRunOptions options;
    options.readBytes = 4096;
    options.threads = 2;  // six pieces in hand at most
    int calls = 0;
    const Collected got = Search(matcher, source, options, [&](const SearchProgress&) { return ++calls == 2; });
    EXPECT_TRUE(got.result.stopped);
    EXPECT_FALSE(got.result.reachedEnd);
    const std::vector<SearchMatch> all =
        NaiveScan(data, patterns, GetParam(), 0, static_cast<std::int64_t>(data.size()));
    ASSERT_LT(got.matches.size(), all.size());
    EXPECT_TRUE(std::equal(got.matches.begin(), got.matches.end(), all.begin()));
    // The reader is at most the pieces in hand ahead of the stop, not at the end.
    EXPECT_LE(source.reads, 2 + 6 + 1);
    EXPECT_LE(got.result.doneUpTo, 2 * 4096);
}

TEST_P(SearchAlignmentTest, AFailingSourceIsSkippedAheadAndTheAreasNotReadAreNamed) {
    std::vector<SearchPattern> patterns;
    TermProblem problem;
    ASSERT_TRUE(CompileSearchTerms(kTerms, {false, true}, patterns, problem));
    const std::vector<std::uint8_t> data = PlantedData(400 * 1024, 4096, 7);
    MultiMatcher matcher(patterns, GetParam());
    MemorySource source(data);
    // One bad sector, then a run of them that needs growing skips, then one in the last piece.
    source.badSectors = {100};
    for (std::int64_t s = 300; s < 420; ++s) source.badSectors.insert(s);
    source.badSectors.insert(795);
    SearchRunOptions options;
    options.readBytes = 4096;
    options.threads = 3;
    options.firstSkipBytes = 4096;
    const Collected got = Search(matcher, source, options);
    EXPECT_TRUE(got.result.reachedEnd);
    EXPECT_EQ(got.result.firstError, 5);
    ASSERT_FALSE(got.result.unread.empty());
    // Every bad sector lies in an area named, and areas are in order and apart.
    for (std::int64_t sector : source.badSectors) {
        const bool named = std::any_of(got.result.unread.begin(), got.result.unread.end(), [&](const ByteSpan& span) {
            return span.start <= sector * 512 && sector * 512 + 512 <= span.End();
        });
        EXPECT_TRUE(named) << "sector " << sector;
    }
    for (std::size_t i = 1; i < got.result.unread.size(); ++i)
        EXPECT_LT(got.result.unread[i - 1].End(), got.result.unread[i].start);
    EXPECT_EQ(got.result.unread.front().start, 100 * 512);
    // The hits are the naive ones but those that touch an area not read.
    const std::vector<SearchMatch> expected =
        NaiveScan(data, patterns, GetParam(), 0, static_cast<std::int64_t>(data.size()));
    std::vector<SearchMatch> reachable;
    for (const SearchMatch& match : expected) {
        // A hit of any of its patterns that stays off the unread areas.
        bool clear = false;
        for (const SearchPattern& p : patterns) {
            if (p.term != match.term) continue;
            const std::int64_t end = match.offset + static_cast<std::int64_t>(p.value.size());
            if (end > static_cast<std::int64_t>(data.size())) continue;
            bool same = true;
            for (std::size_t i = 0; i < p.value.size() && same; ++i)
                same = (data[static_cast<std::size_t>(match.offset) + i] & p.mask[i]) == p.value[i];
            if (!same) continue;
            const bool touches =
                std::any_of(got.result.unread.begin(), got.result.unread.end(),
                            [&](const ByteSpan& s) { return match.offset < s.End() && s.start < end; });
            clear = clear || !touches;
        }
        if (clear) reachable.push_back(match);
    }
    EXPECT_LT(reachable.size(), expected.size());
    EXPECT_EQ(got.matches, reachable);
}

}  // namespace
}  // namespace k2f
