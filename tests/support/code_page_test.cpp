#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "system/SystemCodePage.h"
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
constexpr const char* kEscapedA2 = "\xF4\x8F\xBE\xA2";
constexpr const char* kEscapedAA = "\xF4\x8F\xBE\xAA";
constexpr const char* kEscapedAB = "\xF4\x8F\xBE\xAB";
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

INSTANTIATE_TEST_SUITE_P(Gbk, DecodeEscapes,
                         ::testing::Values(DecodeCase{"ByteFF",
                                                      "a\xFF"
                                                      "b",
                                                      std::string("a") + kEscapedFF + "b"},
                                           DecodeCase{"LeadByteCutOffAtTheEnd", "a\xD6", std::string("a") + kEscapedD6},
                                           DecodeCase{"UserAreaAAA1", "\xAA\xA1", std::string(kEscapedAA) + kEscapedA1},
                                           DecodeCase{"UserAreaA140", "\xA1\x40", std::string(kEscapedA1) + "@"},
                                           DecodeCase{"UserAreaFEFE",
                                                      "\xFE\xFE"
                                                      "x",
                                                      std::string(kEscapedFE) + kEscapedFE + "x"},
                                           // Unassigned codes among the symbols, and GB18030's additions to GBK.
                                           DecodeCase{"UnassignedA2AB", "\xA2\xAB",
                                                      std::string(kEscapedA2) + kEscapedAB},
                                           DecodeCase{"UnassignedFE50", "\xFE\x50", std::string(kEscapedFE) + "P"},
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
    void SetUp() override {
        // Not every system has every code page (Wine has no GB18030): where it lacks one,
        // the text would fall back to the default and the test would prove nothing.
        if (OpenSystemCodePage(GetParam()) == nullptr) GTEST_SKIP() << "this system has no code page " << GetParam();
        setenv("KESTRAND_CODEPAGE", GetParam(), 1);
    }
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

// What GBK gives for each single byte (row 0) and for each pair of bytes with lead byte
// 0x80 + r - 1 (row r): an FNV-1a digest of the texts of the row, each after its length,
// taken from glibc's iconv. Windows decodes with tables of its own; the same bytes must
// give the same text there.
constexpr std::uint64_t kGbkRowDigests[129] = {
    0xD7F19D8CFEC07CDF, 0x9C68D0903A96B52D, 0xDD5050F31E1C4253, 0xF2EFD6964623022A, 0xD8C7DC9C14B865C5,
    0xD5F91F15A8E0D672, 0x7CBA3C3B72067FE9, 0x45B1575F932C5C09, 0x4A3ED3B68CB656DE, 0x5BF1DBE4990BCA1E,
    0x33F41CFEC6307D76, 0x40C6E7BF16ECB21C, 0x1ADB8E62E5D85AE4, 0x2779A38DE45B8DCF, 0x7FF21B9970B03B4C,
    0x5DCE383CBB8D0BB7, 0xAC8BF8ADB5746EF9, 0x7CB188B739697865, 0x07ADB690897DDA72, 0xE65F14CDDB259BAD,
    0x871AE49C0260865B, 0x71895A9D313F74C9, 0xD768E714F91C1E49, 0x08C77E234752CF79, 0x2788557771BBE78B,
    0x28BE7E8F22C4C92D, 0x279A2817A68EAF8D, 0xBEFD87FAEB2ED20B, 0xF206D0E2E88F326A, 0xBBF568BB0EF88D48,
    0x333C4344C847AFF5, 0x80C6682979185CF2, 0xE84B3C555781A9D3, 0x67953B68AA8FF1D4, 0xF486D7BE012B3792,
    0xB5CEA9B04B6A50EA, 0x2075C74BFBC1F176, 0xEA95ECB85DEA3544, 0x5CC8036C2C37B6D9, 0xE839095526D0D67B,
    0x6B76669929931AF5, 0x6783B961CA4655C3, 0x76B840CEA66D6398, 0xFD2F9F69D84CCB71, 0x387D7E4563352178,
    0x291F943BDE3F70ED, 0x306A1BB2CDEF4147, 0xC0DA088DCE16E3E3, 0xF602A5D7DDB8C43B, 0x7879A4EBA6DBF4F5,
    0x28EDCB8039BE246E, 0xD8DC098D25488444, 0x7AB177F161BA5554, 0x4C2A6941421C15EC, 0x7235B4EE8710434D,
    0x29B4A5336726CF6B, 0xBF5ECC026E6A4CBF, 0x41ED8876EC945C90, 0x084966D398F753CE, 0x6458186CBCF2B3DC,
    0x2D4A470DBCE5C677, 0x460774D72AE7BAE3, 0x1E71AF30DDC4B60C, 0xD2E9347F9489D7A3, 0x6E1A722AE6666486,
    0xE248DFCFD5A2D860, 0x63B7C5459BA2D48F, 0x8E570F2AD74D7A37, 0x61836062A07A5F5B, 0x28D66FA57E3B2094,
    0x781205F6DCCE1D9B, 0x9007BAB90396C9E3, 0x5C9AC0EB8EC7D60C, 0x60B04FD60D407879, 0x041E9D496EF0A35F,
    0x15D23C8E5B170696, 0x2F41F70AE8774E75, 0xA77A5FA79B5FF387, 0xC4D169B9E829BDB2, 0xF5E7913246698160,
    0x08CC9D61683C8429, 0x741A485BE8990D9F, 0x26CA1CFF94E52764, 0xAEA8E755582FF60A, 0x784ADC5F89270EA1,
    0xF8A202B23D02D7BB, 0x08776EE3E014151C, 0x5D566FBCEFCDBB57, 0x57EF092CA73FFE89, 0x0EAD7E33F0B85BB0,
    0xB8260B29105C7A8A, 0x96D1579AB82FD376, 0x36FF5236AC2EAF6F, 0xDC145780A6E3FE74, 0xFC1B816F09986270,
    0x69737243AF9D3724, 0xA05BE2AAF153BD0C, 0x44DDCF56D21A548F, 0x0D61C321E6D2E1A9, 0x54C3FA91024DFBE4,
    0xC48E4516B787634E, 0x3B5BDE627031D2F3, 0x2D33FCFB9465471E, 0x0078ADE76C2027CB, 0x44CB1955D7C50BCF,
    0xBFE1B1CDA19E63F9, 0xB23E268F838FB02D, 0xCD89C197A1D1EAB0, 0x78B4A7E7A2AD1239, 0x45AEE12467393201,
    0x78E76718D6CB438C, 0x5572FFBF56540237, 0xD7BBEC515FFB47AF, 0xAC486C5DB97AEDAF, 0x33951F66E9F8B078,
    0x0395A45D27F27343, 0x8C1B07C0934308D3, 0xDE27832D83EF2CFA, 0x5B493733A47AFD74, 0xE19B7CF8D96BC6A7,
    0x263BBD1D5D3EE99F, 0x709449F0CC565A90, 0xF559E99DCA2A24D5, 0x0637CEA28EB30B10, 0x22EC2B2AA4942010,
    0x4D225F145781FEDC, 0xF10EC9A354413861, 0x53BD700AB2BC944A, 0x4C23E6CB736871BD,
};

std::uint64_t DigestOf(const std::vector<std::string>& texts) {
    std::uint64_t digest = 0xCBF29CE484222325u;
    auto add = [&](unsigned char byte) { digest = (digest ^ byte) * 0x100000001B3u; };
    for (const std::string& text : texts) {
        add(static_cast<unsigned char>(text.size()));
        for (char c : text) add(static_cast<unsigned char>(c));
    }
    return digest;
}

// The row's texts in hexadecimal, to compare with the other system when they differ.
std::string Listing(int lead, const std::vector<std::string>& texts) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string listing;
    for (int k = 0; k < 256; ++k) {
        for (int byte : {lead, k})
            if (byte >= 0) listing += {kDigits[byte >> 4], kDigits[byte & 0x0F]};
        listing += '=';
        for (unsigned char c : texts[static_cast<std::size_t>(k)]) listing += {kDigits[c >> 4], kDigits[c & 0x0F]};
        listing += k % 8 == 7 ? '\n' : ' ';
    }
    return listing;
}

TEST(CodePage, EveryByteAndPairGivesTheSameTextOnEverySystem) {
    unsetenv("KESTRAND_CODEPAGE");
    for (int row = 0; row < 129; ++row) {
        const int lead = row == 0 ? -1 : 0x80 + row - 1;
        std::vector<std::string> texts;
        for (int k = 0; k < 256; ++k) {
            std::string bytes;
            if (lead >= 0) bytes += static_cast<char>(lead);
            bytes += static_cast<char>(k);
            texts.push_back(DecodeCodePage(bytes));
        }
        EXPECT_EQ(DigestOf(texts), kGbkRowDigests[row]) << Listing(lead, texts);
    }
}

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
    EXPECT_EQ(EncodeCodePage("a\xF0\x9F\x98\x80"
                             "b"),
              "a?b");                          // an emoji has no GBK code
    EXPECT_EQ(EncodeCodePage("a\xC3"), "a?");  // broken UTF-8
    EXPECT_EQ(EncodeCodePage("a\xC3"
                             "b中"),
              "a?b\xD6\xD0");  // ...and what follows it survives
}

TEST(CodePage, ACharactersCodeIsItsBytesInTheCodePage) {
    unsetenv("KESTRAND_CODEPAGE");
    EXPECT_EQ(CodePageCode(U'A'), 0x41);
    EXPECT_EQ(CodePageCode(U'\U0010FFAA'), 0xAA);  // an escaped byte's code is the byte
    EXPECT_EQ(CodePageCode(U'中'), 0xD6D0);
    EXPECT_EQ(CodePageCode(U'\U0001F600'), -1);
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

INSTANTIATE_TEST_SUITE_P(Texts, VisibleTextTest,
                         ::testing::Values(VisibleCase{"数据恢复", "数据恢复"}, VisibleCase{kEscapedAA, "<AA>"},
                                           VisibleCase{std::string("a") + kEscaped00 + "中" + kEscapedFF + kEscaped80,
                                                       "a<00>中<FF><80>"},
                                           // Plane 16 below the escapes, and a cut-off escape, stay as they are.
                                           VisibleCase{"\xF4\x8F\xBB\xBF", "\xF4\x8F\xBB\xBF"},
                                           VisibleCase{"x\xF4\x8F\xBE", "x\xF4\x8F\xBE"}));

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
    EXPECT_EQ(DecodeUtf16Le(std::string("\x00\xDC", 2)), "\xEF\xBF\xBD");              // lone low surrogate
    EXPECT_EQ(DecodeUtf16Le(std::string("A\0B", 3)), "A\xEF\xBF\xBD");                 // odd byte at the end
}

// U+10FF00 to U+10FFFF stand for escaped bytes inside the program: stored in a UTF-16
// keyword they are characters no code page has, not bytes of the keyword.
TEST(DecodeUtf16Le, TheCodePointsOfEscapedBytesAreCharactersNoCodePageHas) {
    struct Case {
        std::string units;
        std::string utf8;
        std::string shown;
    } cases[] = {
        {std::string("\xFF\xDB\x00\xDF", 4), "?", "?"},                                     // U+10FF00
        {std::string("\xFF\xDB\xFF\xDF", 4), "?", "?"},                                     // U+10FFFF
        {std::string("\xFF\xDB\xFF\xDEZ\0", 6), "\xF4\x8F\xBB\xBFZ", "\xF4\x8F\xBB\xBFZ"},  // U+10FEFF stays
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DecodeUtf16Le(c.units), c.utf8);
        EXPECT_EQ(VisibleText(DecodeUtf16Le(c.units)), c.shown);
        EXPECT_EQ(EncodeCodePage(DecodeUtf16Le(c.units)).find('\xFF'), std::string::npos);
    }
}

}  // namespace
}  // namespace k2f
