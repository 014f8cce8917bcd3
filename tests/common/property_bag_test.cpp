/*
 * Checks a store of typed values and the conversion of system colours to plain ones. Values go in
 * through Set or SetColor and come back through typed reads, each given a fallback for a key that
 * is absent or holds another kind. Colours share the integer representation, so both colour and
 * integer reads can fetch them.
 */
#include <gtest/gtest.h>

#include "controls/common/Color.h"
#include "controls/common/PropertyBag.h"

namespace k2f {
namespace {

// The second write, under CLRFRAME, replaces 5 with 6 in the first entry's place, and Keys gives
// the names in lower case.
TEST(PropertyBag, FindsKeysWithoutRegardToCaseAndKeepsTheWritingOrder) {
    PropertyBag bag;
    bag.Set("clrFrame", 5);
    bag.Set("IsDrawFocus", true);
    bag.Set("CLRFRAME", 6);
    EXPECT_EQ(bag.ReadInt("clrframe", -1), 6);
    EXPECT_TRUE(bag.ReadBool("isdrawfocus", false));
    EXPECT_EQ(bag.Keys(), (std::vector<std::string>{"clrframe", "isdrawfocus"}));
    EXPECT_EQ(bag.Find("nothing"), nullptr);
}

// The fallback -7 is none of the stored values, so reading it back shows that true was not
// converted to a number.
TEST(PropertyBag, AValueOfAnotherKindReadsAsMissing) {
    PropertyBag bag;
    bag.Set("flag", true);
    bag.Set("font", Font{"黑体", 12.0});
    bag.Set("number", 3);
    EXPECT_EQ(bag.ReadInt("flag", -7), -7);
    EXPECT_EQ(bag.ReadInt("font", -7), -7);
    EXPECT_EQ(bag.ReadInt("absent", -7), -7);
    EXPECT_FALSE(bag.ReadBool("number", false));
    EXPECT_EQ(bag.ReadFont("number", Font{}), Font{});
    EXPECT_EQ(bag.ReadFont("font", Font{}).face, "黑体");
}

TEST(PropertyBag, ColoursKeepAllTheirBits) {
    PropertyBag bag;
    bag.SetColor("BackColor", SystemColor(5));
    bag.SetColor("ForeColor", Rgb(1, 2, 3));
    // The top bit marks a system colour, so the same 32 bits read as a negative integer.
    EXPECT_EQ(bag.ReadInt("backcolor", 0), static_cast<std::int32_t>(0x80000005u));
    EXPECT_EQ(bag.ReadColor("backcolor", 0), 0x80000005u);
    EXPECT_EQ(bag.ReadColor("forecolor", 0), Rgb(1, 2, 3));
    EXPECT_EQ(bag.ReadColor("absent", Rgb(9, 9, 9)), Rgb(9, 9, 9));
}

TEST(TranslateColor, GivesTheSystemDefaultsAndPassesPlainColours) {
    const struct {
        Color in;
        Color out;
    } cases[] = {
        {SystemColor(kColorButtonText), Rgb(0, 0, 0)},
        {SystemColor(5), Rgb(255, 255, 255)},   // COLOR_WINDOW
        {SystemColor(8), Rgb(0, 0, 0)},         // COLOR_WINDOWTEXT
        {SystemColor(15), Rgb(240, 240, 240)},  // COLOR_BTNFACE
        {SystemColor(13), Rgb(0, 120, 215)},    // COLOR_HIGHLIGHT
        {SystemColor(24), Rgb(255, 255, 225)},  // COLOR_INFOBK
        {SystemColor(99), Rgb(0, 0, 0)},        // no such index
        {Rgb(12, 34, 56), Rgb(12, 34, 56)},
    };
    for (const auto& c : cases) EXPECT_EQ(TranslateColor(c.in), c.out) << std::hex << c.in;
}

}  // namespace
}  // namespace k2f
