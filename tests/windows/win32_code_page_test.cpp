#include <gtest/gtest.h>
#include "system/win32/WindowsApi.h"

#include <cstdlib>
#include <string>

#include "support/CodePage.h"

namespace k2f {
namespace {

// "数据恢复" in GBK: 0xCAFD 0xBEDD 0xBBD6 0xB8B4.
const std::string kGbkKeyword = "\xCA\xFD\xBE\xDD\xBB\xD6\xB8\xB4";

class CodePageSetting : public ::testing::Test {
protected:
    void TearDown() override { _putenv_s("KESTRAND_CODEPAGE", ""); }
};

// The tests run in a Wine prefix made under zh_CN.UTF-8, as on the systems the tool is
// made for; without it every expectation on GBK below means nothing.
TEST_F(CodePageSetting, TheSystemCodePageIsGbk) {
    EXPECT_EQ(GetACP(), 936u);
    EXPECT_EQ(ActiveCodePage(), "CP936");
    EXPECT_EQ(DecodeCodePage(kGbkKeyword), "数据恢复");
}

TEST_F(CodePageSetting, TheEnvironmentNamesACodePageByNumberOrName) {
    struct Case {
        const char* setting;
        std::string bytes;  // "é" or "数据恢复" in that code page
        std::string text;
    } cases[] = {
        {"936", kGbkKeyword, "数据恢复"},
        {"CP936", kGbkKeyword, "数据恢复"},
        {"cp936", kGbkKeyword, "数据恢复"},
        {"GBK", kGbkKeyword, "数据恢复"},
        {"gbk", kGbkKeyword, "数据恢复"},
        {"1252", "\xE9", "é"},
        {"CP1252", "\xE9", "é"},
        {"ISO-8859-1", "\xE9", "é"},
        {"WINDOWS-1252", "\xE9", "é"},
        {"UTF-8", "\xC3\xA9", "é"},
        // What no code page of this system is named falls back to the system's.
        {"KOI-NONSENSE", kGbkKeyword, "数据恢复"},
        {"99999", kGbkKeyword, "数据恢复"},
    };
    for (const Case& c : cases) {
        _putenv_s("KESTRAND_CODEPAGE", c.setting);
        EXPECT_EQ(DecodeCodePage(c.bytes), c.text) << c.setting;
        EXPECT_EQ(EncodeCodePage(c.text), c.bytes) << c.setting;
    }
}

// A character the code page lacks becomes "?", never a look-alike that would read as
// another keyword: Windows' best-fit tables map these to plain letters and digits.
TEST_F(CodePageSetting, CharactersTheCodePageLacksBecomeQuestionMarks) {
    struct Case {
        const char* setting;
        const char* text;
        const char* bytes;
    } cases[] = {
        {"1252", "\xC4\x80", "?"},      // Ā has a best fit "A" in 1252
        {"1252", "\xE2\x88\x9E", "?"},  // ∞ has a best fit "8" in 1252
        {"936",
         "a\xF0\x9F\x98\x80"
         "b",
         "a?b"},  // an emoji: one '?', not one per UTF-16 unit
        {"936",
         "a\xC3"
         "b\xE4\xB8\xAD",
         "a?b\xD6\xD0"},               // broken UTF-8 and what follows it
        {"936", "\xED\xA0\x80", "?"},  // an encoded surrogate is no character: one '?', as on Linux
    };
    for (const Case& c : cases) {
        _putenv_s("KESTRAND_CODEPAGE", c.setting);
        EXPECT_EQ(EncodeCodePage(c.text), c.bytes) << c.setting << " " << c.text;
    }
    _putenv_s("KESTRAND_CODEPAGE", "1252");
    EXPECT_EQ(CodePageCode(U'\u0100'), -1);
}

}  // namespace
}  // namespace k2f
