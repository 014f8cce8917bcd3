/*
 * Checks the conversions that turn digit strings, raw bytes and 100 ns tick counts into numbers,
 * dates and display text. Most tests walk a table with EXPECT_EQ and print the input on a
 * mismatch, so one wrong row doesn't hide the rest. The date tests pass through DateOf, which
 * packs a tick count into the bytes BytesToDate takes, and the HitTimeText test compares its
 * largest count with that same path.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "support/Conversions.h"

namespace k2f {
namespace {

// Both sides are strings because the values may exceed 64 bits: the 30-digit row needs 97.
struct DecToHexCase {
    const char* decimal;
    const char* hex;
};

class DecToHexTest : public ::testing::TestWithParam<DecToHexCase> {};

TEST_P(DecToHexTest, GivesUpperCaseHexWithoutLeadingZeros) { EXPECT_EQ(DecToHex(GetParam().decimal), GetParam().hex); }

// The rows sit at edges: 4294967296 is 2^32, the first value past 32 bits, 999999999 and
// 1000000000 lie either side of the step from nine to ten digits, and 281474976710655 is 2^48 - 1.
// An empty string reads as zero.
INSTANTIATE_TEST_SUITE_P(
    Table, DecToHexTest,
    ::testing::Values(DecToHexCase{"255", "FF"}, DecToHexCase{"4294967296", "100000000"}, DecToHexCase{"0", "0"},
                      DecToHexCase{"", "0"}, DecToHexCase{"999999999", "3B9AC9FF"},
                      DecToHexCase{"1000000000", "3B9ACA00"}, DecToHexCase{"281474976710655", "FFFFFFFFFFFF"},
                      DecToHexCase{"18446744073709551615", "FFFFFFFFFFFFFFFF"},
                      DecToHexCase{"123456789012345678901234567890", "18EE90FF6C373E0EE4E3F0AD2"}));

TEST(HexToBin, ReadsEitherCaseDropsLeadingZerosAndCountsJunkAsZero) {
    struct Case {
        const char* hex;
        std::string bits;
    } cases[] = {
        {"1C", "11100"},    {"00", "0"},     {"4", "100"}, {"3FFFFFF", std::string(26, '1')},
        {"a5", "10100101"}, {"1G", "10000"}, {"", "0"},
    };
    // "1G" shows the junk rule: 1 gives 1 and G counts as 0000, so the result is "10000".
    // "3FFFFFF" gives two bits for the 3 and 24 for the six Fs, hence 26 ones.
    for (const Case& c : cases) EXPECT_EQ(HexToBin(c.hex), c.bits) << c.hex;
}

DateTime DateOf(std::uint64_t ticks) {
    std::uint8_t bytes[8];
    // Lowest byte first, the order BytesToDate reads: 10'000'000 is 0x989680 and becomes 80 96 98
    // followed by five zero bytes.
    for (int i = 0; i < 8; ++i) bytes[i] = static_cast<std::uint8_t>(ticks >> (8 * i));
    return BytesToDate(bytes);
}

TEST(BytesToDate, CountsHundredNanosecondsFrom1601InTheProlepticCalendar) {
    // Expected dates worked out with Python's datetime from 1601-01-01.
    struct Case {
        std::uint64_t ticks;
        DateTime date;
    } cases[] = {
        {0, {1601, 1, 1, 0, 0, 0}},
        {10'000'000, {1601, 1, 1, 0, 0, 1}},
        {125911584000000000, {2000, 1, 1, 0, 0, 0}},
        {110263680000000000, {1950, 6, 1, 0, 0, 0}},
        {94405823990000000, {1900, 2, 28, 23, 59, 59}},
        {125962887000000000, {2000, 2, 29, 9, 5, 0}},
        {134424207070000000 + 6'000'000, {2026, 12, 22, 13, 45, 8}},  // 0.6 s rounds up
        {134424207070000000 + 4'999'999, {2026, 12, 22, 13, 45, 7}},
        {2650467743990000000, {9999, 12, 31, 23, 59, 59}},
        {2650467743990000000 + 10'000'000, {10000, 1, 1, 0, 0, 0}},  // the calendar goes on
    };
    // One second is 10'000'000 ticks, and the nearest second wins: 6'000'000 extra ticks turn
    // 13:45:07 into 13:45:08, while 4'999'999 leave it as it is.
    for (const Case& c : cases) EXPECT_EQ(DateOf(c.ticks), c.date) << c.ticks;
}

TEST(BytesToDate, LargestCountDoesNotOverflow) {
    // Adding half a second to this count in 64 bits before dividing would wrap round to 1601,
    // which the year check would catch. The true year is a little past 60000.
    DateTime t = DateOf(UINT64_MAX);
    EXPECT_GT(t.year, 60000);
    EXPECT_GE(t.month, 1);
    EXPECT_LE(t.month, 12);
}

TEST(FormatHitTime, ShortDateThenTimeAndTheDateAloneAtMidnight) {
    // The hour has no leading zero, but minutes and seconds are padded to two digits. One second
    // past midnight is enough to bring the time back.
    EXPECT_EQ(FormatHitTime({2000, 1, 1, 0, 0, 0}), "2000/1/1");
    EXPECT_EQ(FormatHitTime({2026, 12, 22, 13, 5, 7}), "2026/12/22 13:05:07");
    EXPECT_EQ(FormatHitTime({1999, 3, 4, 0, 0, 1}), "1999/3/4 0:00:01");
}

TEST(HitTimeText, GivesEachFileTimeItsOwnTextWhicheverDayCameBefore) {
    // One formatter for the whole table, in this order: times within a day, across midnight
    // by a half second, back to an earlier day, a run of hits a second apart and in one
    // second, and on to the largest count. Texts worked out with Python's datetime from
    // 1601-01-01.
    struct Case {
        std::uint64_t ticks;
        std::string_view text;
    } cases[] = {
        {134424575980000000, "2026/12/22 23:59:58"},
        {134424575990000000, "2026/12/22 23:59:59"},
        {134424575994999999, "2026/12/22 23:59:59"},
        {134424575995000000, "2026/12/23"},  // a half second rounds up to midnight
        {134424576010000000, "2026/12/23 0:00:01"},
        {125962887030000000, "2000/2/29 9:05:03"},
        {125649792010000000, "1999/3/4 0:00:01"},
        {134424207070000000, "2026/12/22 13:45:07"},
        {134424207080000000, "2026/12/22 13:45:08"},
        {134424207090000000, "2026/12/22 13:45:09"},
        {134424207100000000, "2026/12/22 13:45:10"},
        {134424207104999999, "2026/12/22 13:45:10"},
        {134424207110000000, "2026/12/22 13:45:11"},
        {134424207130000000, "2026/12/22 13:45:13"},
        {0, "1601/1/1"},
        {2650467743990000000, "9999/12/31 23:59:59"},
        {2650467743990000000 + 10'000'000, "10000/1/1"},
    };
    // Must stay outside the loop: with a fresh formatter per row, text carried over from an
    // earlier day or second would go unnoticed.
    HitTimeText formatter;
    for (const Case& c : cases) EXPECT_EQ(formatter.Format(c.ticks), c.text) << c.ticks;
    // The largest count: the same text as the date and time of a single conversion.
    EXPECT_EQ(formatter.Format(UINT64_MAX), FormatHitTime(DateOf(UINT64_MAX)));
}

TEST(ByteNumbers, AreLittleEndianAndUnsigned) {
    // Read as signed, all-ones bytes would give -1 instead of 2^48 - 1.
    const std::uint8_t six[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(Bytes6ToNum(six), 281474976710655);
    const std::uint8_t offset[6] = {0x00, 0x00, 0x10, 0x00, 0x01, 0x00};  // 2^32 + 2^20
    EXPECT_EQ(Bytes6ToNum(offset), 4296015872);
    const std::uint8_t four[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(Bytes4ToNum(four), 4294967295.0);
    const std::uint8_t three[4] = {3, 0, 0, 0};
    EXPECT_EQ(Bytes4ToNum(three), 3.0);
}

TEST(ByteNumbers, FixedWidthUnsignedValuesAreLittleEndian) {
    // Each byte differs, so a wrong order shows in the result, and the top byte has its high bit
    // set to reveal a sign slip. The narrower readers take just the first two or four bytes.
    const std::uint8_t bytes[8] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x88};
    EXPECT_EQ(Bytes2ToU16(bytes), 0x0201u);
    EXPECT_EQ(Bytes4ToU32(bytes), 0x04030201u);
    EXPECT_EQ(Bytes8ToU64(bytes), 0x8807060504030201u);
    const std::uint8_t ones[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(Bytes2ToU16(ones), 65535u);
    EXPECT_EQ(Bytes4ToU32(ones), 4294967295u);
    EXPECT_EQ(Bytes8ToU64(ones), UINT64_MAX);
}

TEST(VisibleControlCharacters, ShowsControlCharactersAsTheirCodes) {
    struct Case {
        // A std::string with an explicit length can hold the zero byte of the third row, where a
        // plain literal would end.
        std::string text;
        std::string shown;
    } cases[] = {
        {"WinHex Pos v2.1", "WinHex Pos v2.1"},
        {"a\nb\r\tc", "a<0A>b<0D><09>c"},
        {std::string("\0\x1f\x7f", 3), "<00><1F><7F>"},
        {"\xC2\x85x\xC2\x9F", "<85>x<9F>"},                        // C1 controls in UTF-8
        {"\xC2\xA0数据\xEF\xBF\xBD", "\xC2\xA0数据\xEF\xBF\xBD"},  // not controls
        {"\xC2", "\xC2"},                                          // a cut-off sequence stays
    };
    // A C1 control takes two bytes in UTF-8 but shows as one code: C2 85 becomes <85>. The Chinese
    // text holds bytes such as 0x95 inside its characters, so testing single bytes for 0x80 to
    // 0x9F would break it.
    for (const Case& c : cases) EXPECT_EQ(VisibleControlCharacters(c.text), c.shown) << c.text;
}

TEST(BytesToStr, StopsAtZeroAfterCountPlusOneOrAtTheEnd) {
    std::vector<std::uint8_t> magic = {'W', 'i', 'n', 'H', 'e', 'x', ' ', 'P', 'o',
                                       's', ' ', 'v', '2', '.', '1', 0,   'x'};
    // The zero is at index 15 and the 'x' at index 16, still within the 17 bytes that a count of
    // 16 allows, so it is the zero that ends the text here.
    EXPECT_EQ(BytesToStr(magic, 16), "WinHex Pos v2.1");
    std::vector<std::uint8_t> noZero(20, 'A');
    EXPECT_EQ(BytesToStr(noZero, 16), std::string(17, 'A'));
    std::vector<std::uint8_t> shortBuffer = {'a', 'b'};
    EXPECT_EQ(BytesToStr(shortBuffer, 16), "ab");
    EXPECT_EQ(BytesToStr({}, 16), "");
}

TEST(BytesToText, KeepsZeroBytesAndIsEmptyWhenFirstPassesLast) {
    std::vector<std::uint8_t> bytes = {0x41, 0x00, 0x42};
    // First and last are both inclusive: 0 to 2 gives three bytes, and 1 to 1 gives one.
    EXPECT_EQ(BytesToText(bytes, 0, 2), std::string("A\0B", 3));
    EXPECT_EQ(BytesToText(bytes, 2, 1), "");
    EXPECT_EQ(BytesToText(bytes, 1, 1), std::string(1, '\0'));
}

}  // namespace
}  // namespace k2f
