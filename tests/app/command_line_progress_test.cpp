#include <gtest/gtest.h>

#include <string>

#include "app/CommandLineProgress.h"

namespace k2f::testing {
namespace {

TEST(CommandLineProgressTest, LinesAreCutToTheTerminalAtACharactersEdge) {
    struct Case {
        const char* name;
        std::string text;
        int columns;
        std::string expected;
    };
    const Case cases[] = {
        {"fits with a column to spare", "修边 | 12 KiB", 14, "修边 | 12 KiB"},
        {"the last column stays free", "修边 | 12 KiB", 13, "修边 | 12 Ki"},
        {"a wide character is never halved", "已救 1.2 GiB", 4, "已"},
        {"a wide character that would take the last column goes", "ab已救", 4, "ab"},
        {"unknown width: whole", "已救 1.2 GiB | 坏 0 字节", 0, "已救 1.2 GiB | 坏 0 字节"},
        {"full-width punctuation is wide", "（7 处）", 5, "（7 "},
        {"a cut sequence at the end counts as one column", std::string("ab\xE5\xB7"), 10, std::string("ab\xE5\xB7")},
    };
    for (const Case& c : cases) EXPECT_EQ(FitTerminalLine(c.text, c.columns), c.expected) << c.name;
}

TEST(CommandLineProgressTest, WideCharactersTakeTwoColumns) {
    EXPECT_EQ(TerminalWidth("修边 42%"), 8);
    EXPECT_EQ(TerminalWidth("ｱ"), 1);                 // half-width katakana
    EXPECT_EQ(TerminalWidth("Ａ１"), 4);              // full-width forms
    EXPECT_EQ(TerminalWidth("\xF0\xA0\x80\x80"), 2);  // U+20000, an ideograph past the first plane
}

}  // namespace
}  // namespace k2f::testing
