#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/CodePage.h"
#include "support/Conversions.h"

namespace k2f {
namespace {

// "数据恢复" in GBK: 0xCAFD 0xBEDD 0xBBD6 0xB8B4.
const std::string kGbkKeyword = "\xCA\xFD\xBE\xDD\xBB\xD6\xB8\xB4";

TEST(CodePage, DefaultsToGbk) {
    unsetenv("KESTRAND_CODEPAGE");
    EXPECT_EQ(ActiveCodePage(), "CP936");
}

TEST(CodePage, DecodesAGbkKeywordAsAWholeBetweenAsciiBytes) {
    EXPECT_EQ(DecodeCodePage(kGbkKeyword), "数据恢复");
    std::vector<std::uint8_t> bytes = {'x', 0xD6, 0xD0, 'y'};  // x中y
    EXPECT_EQ(BytesToText(bytes, 0, 3), "x中y");
}

// Escaped bytes, written out: U+10FF00 + the byte in UTF-8.
constexpr const char* kEscaped00 = "\xF4\x8F\xBC\x80";
constexpr const char* kEscaped80 = "\xF4\x8F\xBE\x80";
constexpr const char* kEscapedA1 = "\xF4\x8F\xBE\xA1";
constexpr const char* kEscapedAA = "\xF4\x8F\xBE\xAA";
constexpr const char* kEscapedD6 = "\xF4\x8F\xBF\x96";
constexpr const char* kEscapedFE = "\xF4\x8F\xBF\xBE";
constexpr const char* kEscapedFF = "\xF4\x8F\xBF\xBF";

struct DecodeCase {
    const char* name;
    std::string bytes;
    std::string text;
};

class DecodeEscapes : public ::testing::TestWithParam<DecodeCase> {};

// Each byte that forms no GBK character becomes its escape; the characters around it,
// and the byte after a lead byte that found no trail, decode as they are.
TEST_P(DecodeEscapes, DecodesToTheEscapesAndEncodesBackToTheSameBytes) {
    const DecodeCase& c = GetParam();
    unsetenv("KESTRAND_CODEPAGE");
    EXPECT_EQ(DecodeCodePage(c.bytes), c.text);
    EXPECT_EQ(EncodeCodePage(c.text), c.bytes);
}

INSTANTIATE_TEST_SUITE_P(
    Gbk, DecodeEscapes,
    ::testing::Values(DecodeCase{"ByteFF", "a\xFF" "b", std::string("a") + kEscapedFF + "b"},
                      DecodeCase{"LeadByteCutOffAtTheEnd", "a\xD6", std::string("a") + kEscapedD6},
                      DecodeCase{"UserAreaAAA1", "\xAA\xA1", std::string(kEscapedAA) + kEscapedA1},
                      DecodeCase{"UserAreaA140", "\xA1\x40", std::string(kEscapedA1) + "@"},
                      DecodeCase{"UserAreaFEFE", "\xFE\xFE" "x", std::string(kEscapedFE) + kEscapedFE + "x"},
                      DecodeCase{"EuroSignIsACharacter", "\x80", "\xE2\x82\xAC"},
                      DecodeCase{"BetweenChinese", "\xCA\xFD\xBE\xDD\xFF\xBB\xD6\xB8\xB4",
                                 std::string("数据") + kEscapedFF + "恢复"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CodePage, EscapedBytesEncodeToTheirByteWhateverSurroundsThem) {
    unsetenv("KESTRAND_CODEPAGE");
    EXPECT_EQ(EncodeCodePage(std::string("x") + kEscaped80 + "中" + kEscaped00), std::string("x\x80\xD6\xD0\0", 5));
    // Plane 16 below the escapes is an ordinary character, which GBK lacks.
    EXPECT_EQ(EncodeCodePage("\xF4\x8F\xBB\xBF"), "?");
}

// Every byte and every pair of bytes survives decoding and encoding again, in a code
// page whose every character has one code (GBK), in ones where some characters have two
// codes (CP932, BIG5) or where characters take up to four bytes (GB18030, UTF-8).
class CodePageRoundTrip : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override { setenv("KESTRAND_CODEPAGE", GetParam(), 1); }
    void TearDown() override { unsetenv("KESTRAND_CODEPAGE"); }
};

TEST_P(CodePageRoundTrip, KeepsEveryByteOfEveryPair) {
    ASSERT_EQ(ActiveCodePage(), GetParam());
    for (int first = 0; first <= 0xFF; ++first) {
        const std::string one(1, static_cast<char>(first));
        ASSERT_EQ(EncodeCodePage(DecodeCodePage(one)), one) << std::hex << first;
        for (int second = 0; second <= 0xFF; ++second) {
            const std::string two = {static_cast<char>(first), static_cast<char>(second)};
            ASSERT_EQ(EncodeCodePage(DecodeCodePage(two)), two) << std::hex << first << " " << second;
        }
    }
}

TEST_P(CodePageRoundTrip, KeepsALongTextOfMixedBytes) {
    // Bytes from a simple generator, so that every neighbourhood of bytes occurs.
    std::string bytes;
    std::uint32_t state = 12345;
    for (int i = 0; i < 200000; ++i) {
        state = state * 1103515245u + 12345u;
        bytes += static_cast<char>(state >> 24);
    }
    EXPECT_TRUE(EncodeCodePage(DecodeCodePage(bytes)) == bytes);
}

INSTANTIATE_TEST_SUITE_P(CodePages, CodePageRoundTrip, ::testing::Values("CP936", "CP932", "BIG5", "GB18030", "UTF-8"),
                         [](const auto& info) {
                             std::string name = info.param;
                             name.erase(std::remove(name.begin(), name.end(), '-'), name.end());
                             return name;
                         });

TEST(CodePage, ACharacterWithTwoCodesDecodesOnlyFromTheOneItEncodesTo) {
    // CP932 maps ED40 and FA5C to the same character, which encodes as FA5C.
    setenv("KESTRAND_CODEPAGE", "CP932", 1);
    const std::string shared = DecodeCodePage("\xFA\x5C");
    EXPECT_EQ(EncodeCodePage(shared), "\xFA\x5C");
    EXPECT_NE(DecodeCodePage("\xED\x40"), shared);
    unsetenv("KESTRAND_CODEPAGE");
}

TEST(CodePage, EncodesBackAndMarksMissingCharactersWithQuestionMarks) {
    EXPECT_EQ(EncodeCodePage("数据恢复"), kGbkKeyword);
    EXPECT_EQ(EncodeCodePage("a\xF0\x9F\x98\x80" "b"), "a?b");  // an emoji has no GBK code
    EXPECT_EQ(EncodeCodePage("a\xC3"), "a?");                    // broken UTF-8
    EXPECT_EQ(EncodeCodePage("a\xC3" "b中"), "a?b\xD6\xD0");     // ...and what follows it survives
}

TEST(CodePage, CodesAndDoubleByteTest) {
    unsetenv("KESTRAND_CODEPAGE");
    EXPECT_EQ(CodePageCode(U'A'), 0x41);
    EXPECT_EQ(CodePageCode(U'\U0010FFAA'), 0xAA);  // an escaped byte's code is the byte
    EXPECT_FALSE(IsDoubleByte(U'\U0010FFD6'));
    EXPECT_EQ(CodePageCode(U'中'), 0xD6D0);
    EXPECT_EQ(CodePageCode(U'\U0001F600'), -1);
    EXPECT_TRUE(IsDoubleByte(U'中'));
    EXPECT_FALSE(IsDoubleByte(U'z'));
}

struct SettingCase {
    const char* setting;
    const char* used;
    bool warns;
};

class CodePageSetting : public ::testing::TestWithParam<SettingCase> {
protected:
    void TearDown() override { unsetenv("KESTRAND_CODEPAGE"); }
};

// A number and the names CP936 and GBK all choose GBK; a name no system knows falls back
// to GBK and says so, naming both.
TEST_P(CodePageSetting, ChoosesTheNamedCodePageOrSaysWhatIsUsed) {
    const SettingCase& c = GetParam();
    setenv("KESTRAND_CODEPAGE", c.setting, 1);
    EXPECT_EQ(ActiveCodePage(), c.used);
    EXPECT_EQ(DecodeCodePage(kGbkKeyword), "数据恢复");
    const std::string warning = CodePageWarning();
    if (c.warns) {
        EXPECT_NE(warning.find(c.setting), std::string::npos) << warning;
        EXPECT_NE(warning.find("CP936"), std::string::npos) << warning;
    } else {
        EXPECT_EQ(warning, "");
    }
}

INSTANTIATE_TEST_SUITE_P(Settings, CodePageSetting,
                         ::testing::Values(SettingCase{"936", "936", false}, SettingCase{"CP936", "CP936", false},
                                           SettingCase{"GBK", "GBK", false},
                                           SettingCase{"NO-SUCH-PAGE", "CP936", true}));

struct VisibleCase {
    std::string text;
    std::string shown;
};

class VisibleTextTest : public ::testing::TestWithParam<VisibleCase> {};

TEST_P(VisibleTextTest, ShowsEscapedBytesAsHexadecimalInAngleBrackets) {
    EXPECT_EQ(VisibleText(GetParam().text), GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, VisibleTextTest,
    ::testing::Values(VisibleCase{"数据恢复", "数据恢复"}, VisibleCase{kEscapedAA, "<AA>"},
                      VisibleCase{std::string("a") + kEscaped00 + "中" + kEscapedFF + kEscaped80, "a<00>中<FF><80>"},
                      // Plane 16 below the escapes, and a cut-off escape, stay as they are.
                      VisibleCase{"\xF4\x8F\xBB\xBF", "\xF4\x8F\xBB\xBF"}, VisibleCase{"x\xF4\x8F\xBE", "x\xF4\x8F\xBE"}));

TEST(CodePage, EnvironmentChoosesAnotherCodePage) {
    setenv("KESTRAND_CODEPAGE", "ISO-8859-1", 1);
    EXPECT_EQ(DecodeCodePage("\xE9"), "é");
    EXPECT_EQ(CodePageCode(U'é'), 0xE9);
    unsetenv("KESTRAND_CODEPAGE");
    EXPECT_EQ(DecodeCodePage(kGbkKeyword), "数据恢复");
}

TEST(DecodeUtf16Le, DecodesPairsAndReplacesBrokenUnits) {
    EXPECT_EQ(DecodeUtf16Le(std::string("A\0\x2D\x4E", 4)), "A中");
    EXPECT_EQ(DecodeUtf16Le(std::string("\x3D\xD8\x00\xDE", 4)), "\xF0\x9F\x98\x80");  // surrogate pair
    EXPECT_EQ(DecodeUtf16Le(std::string("\x00\xDC", 2)), "\xEF\xBF\xBD");            // lone low surrogate
    EXPECT_EQ(DecodeUtf16Le(std::string("A\0B", 3)), "A\xEF\xBF\xBD");               // odd byte at the end
}

}  // namespace
}  // namespace k2f
