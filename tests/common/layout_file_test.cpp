#include <gtest/gtest.h>

#include "controls/common/LayoutFile.h"

namespace k2f {
namespace {

TEST(ParseLayout, ReadsValuesOfEveryKindForTheNamedControlOnly) {
    const PropertyBag bag = ParseLayout(
        "# comment\r\n"
        "\r\n"
        "List.count = -7\r\n"
        "List.colour = &H80000012&\n"
        "List.hex = 0x00F7BE46\n"
        "List.big = 4294967295\n"
        "List.on = True\n"
        "List.off = false\n"
        "List.font = \"楷体\", 10.5, 700, 0, italic, strikeout\n"
        "Other.count = 3\n",
        "List");
    EXPECT_EQ(bag.Keys(), (std::vector<std::string>{"count", "colour", "hex", "big", "on", "off", "font"}));
    EXPECT_EQ(bag.ReadInt("count", 0), -7);
    EXPECT_EQ(static_cast<std::uint32_t>(bag.ReadInt("colour", 0)), 0x80000012u);
    EXPECT_EQ(bag.ReadInt("hex", 0), 0x00F7BE46);
    EXPECT_EQ(bag.ReadInt("big", 0), -1);
    EXPECT_TRUE(bag.ReadBool("on", false));
    EXPECT_FALSE(bag.ReadBool("off", true));
    const Font font = bag.ReadFont("font", {});
    EXPECT_EQ(font.face, "楷体");
    EXPECT_DOUBLE_EQ(font.pointSize, 10.5);
    EXPECT_TRUE(font.bold);
    EXPECT_TRUE(font.italic);
    EXPECT_FALSE(font.underline);
    EXPECT_TRUE(font.strikeout);
    EXPECT_EQ(font.charset, 0);
}

// A damaged line costs only its own key, and the error names the line.
TEST(ParseLayout, ReportsUnreadableLinesAndKeepsTheRest) {
    const char* const bad[] = {
        "List.x",                      // no value
        "nodot = 1",                   // no control
        "List. = 1",                   // no key
        "List.x = twelve",             // not a number
        "List.x = 99999999999",        // too large
        "List.x = &HZZ&",              // bad hex
        "List.x = 宋体, 9, 400",       // font without character set
        "List.x = 宋体, big, 400, 1",  // bad font size
        "List.x = 宋体, 9, 400, 1, wavy",
    };
    for (const char* line : bad) {
        std::vector<std::string> errors;
        const PropertyBag bag = ParseLayout(std::string("List.good = 1\n") + line + "\n", "List", &errors);
        ASSERT_EQ(errors.size(), 1u) << line;
        EXPECT_EQ(errors[0].rfind("line 2: ", 0), 0u) << errors[0];
        EXPECT_EQ(bag.Keys(), (std::vector<std::string>{"good"})) << line;
    }
}

// Twips are 1/1440 inch: 15 to a pixel at 96 dots per inch, 10 at 144 (150 %).
struct TwipsCase {
    const char* name;
    int dotsPerInch;
    Rect expected;
};

class TwipsRectAt : public testing::TestWithParam<TwipsCase> {};

// The hit list's frame on the main window: 120, 120, 11295, 7215 twips.
TEST_P(TwipsRectAt, PlacesAStoredControlInClientPixels) {
    const TwipsCase& c = GetParam();
    EXPECT_EQ(TwipsRect(120, 120, 11295, 7215, c.dotsPerInch), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Dpi, TwipsRectAt,
                         testing::Values(TwipsCase{"at_100_percent", 96, {8, 8, 8 + 753, 8 + 481}},
                                         TwipsCase{"at_125_percent", 120, {10, 10, 10 + 941, 10 + 601}},
                                         TwipsCase{"at_150_percent", 144, {12, 12, 12 + 1129, 12 + 721}},
                                         TwipsCase{"at_200_percent", 192, {16, 16, 16 + 1506, 16 + 962}}),
                         [](const testing::TestParamInfo<TwipsCase>& info) { return std::string(info.param.name); });

// Parts of a pixel are dropped, as the form layer does: the main window's client area of
// 11535 x 7755 twips is 769 x 517 pixels, and 14 twips are no pixel at all.
TEST(TwipsToPixels, TruncatesPartsOfAPixel) {
    EXPECT_EQ(TwipsToPixels(11535), 769);
    EXPECT_EQ(TwipsToPixels(7755), 517);
    EXPECT_EQ(TwipsToPixels(14), 0);
    EXPECT_EQ(TwipsToPixels(255, 144), 25);
}

}  // namespace
}  // namespace k2f
