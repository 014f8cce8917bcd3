#include <gtest/gtest.h>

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

TEST(CodePage, ByteThatFormsNoCharacterBecomesReplacement) {
    EXPECT_EQ(DecodeCodePage("a\xFF" "b"), "a\xEF\xBF\xBD" "b");
    EXPECT_EQ(DecodeCodePage("a\xD6"), "a\xEF\xBF\xBD");  // lead byte cut off at the end
}

TEST(CodePage, EncodesBackAndMarksMissingCharactersWithQuestionMarks) {
    EXPECT_EQ(EncodeCodePage("数据恢复"), kGbkKeyword);
    EXPECT_EQ(EncodeCodePage("a\xF0\x9F\x98\x80" "b"), "a?b");  // an emoji has no GBK code
    EXPECT_EQ(EncodeCodePage("a\xC3"), "a?");                    // broken UTF-8
    EXPECT_EQ(EncodeCodePage("a\xC3" "b中"), "a?b\xD6\xD0");     // ...and what follows it survives
}

TEST(CodePage, CodesAndDoubleByteTest) {
    EXPECT_EQ(CodePageCode(U'A'), 0x41);
    EXPECT_EQ(CodePageCode(U'中'), 0xD6D0);
    EXPECT_EQ(CodePageCode(U'\U0001F600'), -1);
    EXPECT_TRUE(IsDoubleByte(U'中'));
    EXPECT_FALSE(IsDoubleByte(U'z'));
}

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
