/*
 * Checks how search lines become byte patterns with masks, which lists are refused, and how a term
 * file's text is cut into lines. One table holds lines that compile, with the value and mask bytes
 * expected for each encoding; another holds lists that must fail, with the line to blame and no
 * pattern left over. Single tests cover the limit on terms and the line splitting. Expected text
 * bytes are GBK, so the tests that depend on them clear KESTRAND_CODEPAGE before compiling.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "search/SearchTerms.h"

namespace k2f {
namespace {

constexpr std::uint8_t F = 0xFF;  // exact
// 0xDF leaves out bit 0x20, the one bit in which the ASCII cases differ: 0x61 & 0xDF and 0x41 &
// 0xDF are both 0x41.
constexpr std::uint8_t C = 0xDF;  // either case
constexpr std::uint8_t W = 0x00;  // any byte

struct CompiledCase {
    const char* name;
    std::string line;
    SearchTermOptions options;
    std::vector<std::vector<std::uint8_t>> values;  // one per pattern
    // Needs as many entries as values: the test checks the size of values alone and then indexes
    // both.
    std::vector<std::vector<std::uint8_t>> masks;
};

class CompiledTermTest : public ::testing::TestWithParam<CompiledCase> {
protected:
    void SetUp() override { unsetenv("KESTRAND_CODEPAGE"); }
};

TEST_P(CompiledTermTest, GivesTheBytesAndMasksOfEachEncoding) {
    const CompiledCase& c = GetParam();
    std::vector<SearchPattern> patterns;
    TermProblem problem;
    ASSERT_TRUE(CompileSearchTerms({c.line}, c.options, patterns, problem)) << problem.text;
    ASSERT_EQ(patterns.size(), c.values.size());
    for (std::size_t i = 0; i < patterns.size(); ++i) {
        EXPECT_EQ(patterns[i].value, c.values[i]) << "pattern " << i;
        EXPECT_EQ(patterns[i].mask, c.masks[i]) << "pattern " << i;
        // A zero-based index of the line, so the GBK and the UTF-16 pattern of one line both carry
        // 0.
        EXPECT_EQ(patterns[i].term, 0u);
    }
}

// GBK: 中 is D6 D0, and its trail byte D0 is no letter to fold; 'a' folds to 'A' (0x41).
INSTANTIATE_TEST_SUITE_P(
    Terms, CompiledTermTest,
    ::testing::Values(
        CompiledCase{"FoldedAscii", "aB1", {}, {{0x41, 0x42, 0x31}}, {{C, C, F}}},
        CompiledCase{"MatchCase", "aB", {true, false}, {{0x61, 0x42}}, {{F, F}}},
        CompiledCase{"GbkExact", "a中", {}, {{0x41, 0xD6, 0xD0}}, {{C, F, F}}},
        CompiledCase{"Utf16Too",
                     "a中",
                     {false, true},
                     {{0x41, 0xD6, 0xD0}, {0x41, 0x00, 0x2D, 0x4E}},
                     {{C, F, F}, {C, F, F, F}}},
        CompiledCase{"HexWithWildcards", "hex:FF d8 ?? 4A", {}, {{0xFF, 0xD8, 0x00, 0x4A}}, {{F, F, W, F}}},
        CompiledCase{"HexWithoutSpaces", "hex:ffD8??4a", {false, true}, {{0xFF, 0xD8, 0x00, 0x4A}}, {{F, F, W, F}}},
        CompiledCase{"HexIsNeverFolded", "HEX:61", {}, {{0x61}}, {{F}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SearchTermsTest, ATextTheCodePageCannotHoldIsRefusedEvenWhenUtf16CouldHoldIt) {
    unsetenv("KESTRAND_CODEPAGE");
    std::vector<SearchPattern> patterns;
    TermProblem problem;
    // The first line compiles by itself, yet one bad line fails the whole list.
    EXPECT_FALSE(CompileSearchTerms({"ok", "\xF0\x9F\x98\x80"}, {false, true}, patterns, problem));
    EXPECT_EQ(problem.line, 2u);
    EXPECT_TRUE(patterns.empty());
}

struct RefusedCase {
    const char* name;
    std::vector<std::string> lines;
    // Counted from 1; 0 when the list is empty and there is no line to name.
    std::size_t line;
};

class RefusedTermTest : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(RefusedTermTest, NamesTheLineAndGivesNoPattern) {
    const RefusedCase& c = GetParam();
    std::vector<SearchPattern> patterns;
    TermProblem problem;
    EXPECT_FALSE(CompileSearchTerms(c.lines, {}, patterns, problem));
    EXPECT_EQ(problem.line, c.line);
    EXPECT_FALSE(problem.text.empty());
    EXPECT_TRUE(patterns.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Terms, RefusedTermTest,
    ::testing::Values(RefusedCase{"Empty", {"abc", ""}, 2}, RefusedCase{"OddHexDigits", {"hex:FFD"}, 1},
                      RefusedCase{"HexSplitPair", {"hex:F F"}, 1}, RefusedCase{"NotHex", {"x", "hex:GG"}, 2},
                      RefusedCase{"LoneWildcard", {"hex:?"}, 1}, RefusedCase{"HexWithoutBytes", {"hex: "}, 1},
                      RefusedCase{"NotUtf8", {"\xC3"}, 1}, RefusedCase{"NoTerms", {}, 0},
                      RefusedCase{"TooMany", std::vector<std::string>(kMaxSearchTerms + 1, "a"), kMaxSearchTerms + 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SearchTermsTest, AThousandTermsAreTaken) {
    std::vector<SearchPattern> patterns;
    TermProblem problem;
    EXPECT_TRUE(CompileSearchTerms(std::vector<std::string>(kMaxSearchTerms, "a"), {}, patterns, problem));
    // Equal lines are not merged: each "a" keeps a pattern of its own.
    EXPECT_EQ(patterns.size(), kMaxSearchTerms);
    EXPECT_EQ(patterns.back().term, kMaxSearchTerms - 1);
}

TEST(SearchTermsTest, TermFileLinesDropCarriageReturnsTheByteOrderMarkAndTheLastNewline) {
    // The literal is split after \xBF because a, b and c are hex digits and would be read as part
    // of the escape.
    EXPECT_EQ(SplitTermLines("\xEF\xBB\xBF"
                             "abc\r\nhex:FF\n"),
              (std::vector<std::string>{"abc", "hex:FF"}));
    // The blank line stays as an empty term, so the lines after it keep their numbers.
    EXPECT_EQ(SplitTermLines("a\n\nb"), (std::vector<std::string>{"a", "", "b"}));
    EXPECT_TRUE(SplitTermLines("").empty());
}

}  // namespace
}  // namespace k2f
