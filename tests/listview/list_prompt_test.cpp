/*
 * Checks the text prompt of the list: how its text is split into lines, how large the popup gets,
 * where it stands on the screen, and when it appears and goes. Splitting is tested as a plain call
 * on a measuring canvas; the other tests run a whole control in a harness. There a test adds
 * items, lets the list settle, moves the pointer, advances the harness clock and then reads the
 * popup from the window. A popup stays up between steps, so their order within a test matters.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/listview/ListHarness.h"

namespace k2f::testing {
namespace {

using ::k2f::testing::PrintTo;

// The test canvas measures an ASCII character 6 pixels wide, any other 12, lines 12 high.
std::string Repeat(const std::string& s, int n) {
    // Appends s whole, so n counts characters even when s takes several bytes; zero or less gives
    // an empty string.
    std::string out;
    for (int k = 0; k < n; ++k) out += s;
    return out;
}

struct SplitCase {
    const char* name;
    std::string text;
    int limit;
    std::vector<std::string> lines;
};

class PromptSplit : public ::testing::TestWithParam<SplitCase> {};

TEST_P(PromptSplit, BreaksAtTheLimitAndAtLineEnds) {
    const SplitCase& c = GetParam();
    PixelCanvas measure(1, 1);
    EXPECT_EQ(YListView::SplitPromptLines(c.text, c.limit, measure), c.lines);
}

// A line closes when its width equals the limit; a character that would exceed the limit opens the
// next line. In Mixed, 13 x 12 + 7 x 6 = 198 fits, one more "a" would make 204, so ten are left
// for the second line. A character wider than the limit still gets a line.
INSTANTIATE_TEST_SUITE_P(
    Texts, PromptSplit,
    ::testing::Values(SplitCase{"Short", "abc", 200, {"abc"}}, SplitCase{"LineEnd", "ab\r\ncd", 200, {"ab", "cd"}},
                      SplitCase{"ReachingTheLimitEndsTheLine", "abcd", 12, {"ab", "cd"}},
                      SplitCase{"PassingTheLimitStartsTheNextLine", "abcde", 15, {"ab", "cd", "e"}},
                      SplitCase{"WideCharacterOnItsOwn", "中a", 10, {"中", "a"}},
                      SplitCase{"Mixed",
                                Repeat("中", 13) + Repeat("a", 17),
                                200,
                                {Repeat("中", 13) + Repeat("a", 7), Repeat("a", 10)}}),
    [](const auto& info) { return std::string(info.param.name); });

// A list-mode control with the prompt on: rows 22 high from y 2, screen origin (100, 100).
class Prompt : public ::testing::Test {
protected:
    explicit Prompt(PropertyBag stored = HitListLayoutWith({{"dismode", 3}, {"style", 0}, {"istooltip", true}}))
        : layout(std::move(stored)), h(&layout) {}
    void AddItems(const std::vector<std::string>& texts) {
        for (const auto& t : texts) h.list.AddListItem(t);
        h.Settle();
    }
    // Rests the pointer on row k at client x.
    void HoverRow(int k, int x = 50) {
        // Ten pixels below the row's top edge: y 34 for k = 1, inside 24 to 45. The clock step
        // then equals the prompt's delay exactly.
        h.Move(x, 2 + k * 22 + 10);
        h.clock.Advance(500);
    }

    // Must stay declared before h: members are constructed in declaration order, and h is given
    // this bag's address.
    PropertyBag layout;
    ListHarness h;
};

struct SizeCase {
    const char* name;
    std::string text;
    int width;
    int height;
};

class PromptSize : public Prompt, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(PromptSize, FitsTheTextItShows) {
    const SizeCase& c = GetParam();
    AddItems({"first", c.text});
    HoverRow(1);
    ASSERT_TRUE(h.window.popupVisible);
    EXPECT_EQ(h.window.popupRect.Width(), c.width);
    EXPECT_EQ(h.window.popupRect.Height(), c.height);
}

// The 8 is a margin of 4 on each side, the 2 a gap between lines. Text that had to wrap gets the
// wrap limit as its width, not that of its longest line: 41 x 6 = 246, yet the popup is 250 + 8
// wide.
INSTANTIATE_TEST_SUITE_P(Texts, PromptSize,
                         ::testing::Values(SizeCase{"OneShortLine", "0123456789", 60 + 8, 12 + 8},
                                           SizeCase{"TwoShortLines", "ab\r\ncd", 12 + 8, 2 * 12 + 2 + 8},
                                           // 30 characters, 258 pixels: wrapped at 200
                                           SizeCase{"ThirtyWideCharacters", Repeat("中", 13) + Repeat("a", 17), 208,
                                                    2 * 12 + 2 + 8},
                                           // 50 characters, 300 pixels: wrapped at 250 into 41 + 9
                                           SizeCase{"FiftyCharacters", Repeat("a", 50), 258, 2 * 12 + 2 + 8}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Prompt, ShowsBelowTheItemAtThePointerAfterHalfASecond) {
    AddItems({"a", "b", "c"});
    h.Move(50, 2 + 22 + 10);
    h.clock.Advance(499);
    EXPECT_FALSE(h.window.popupVisible);
    h.clock.Advance(1);
    ASSERT_TRUE(h.window.popupVisible);
    EXPECT_EQ(h.window.popupRect.left, 100 + 50);
    // Screen origin 100, list top 2, rows 0 and 1 at 22 each, then a gap of 2: 148.
    EXPECT_EQ(h.window.popupRect.top, 100 + 2 + 22 + 22 + 2);
    EXPECT_EQ(h.list.PromptLines(), (std::vector<std::string>{"b"}));
}

TEST_F(Prompt, PaintsItsLinesOnPaleYellowInABlackFrame) {
    AddItems({"ab\r\ncd"});
    HoverRow(0);
    ASSERT_TRUE(h.window.popupFrame);
    const PixelCanvas& frame = *h.window.popupFrame;
    EXPECT_EQ(frame.GetPixel(0, 0), Rgb(0, 0, 0));
    EXPECT_EQ(frame.GetPixel(2, 2), Rgb(255, 255, 231));
    ASSERT_EQ(frame.Texts().size(), 2u);
    EXPECT_EQ(frame.Texts()[1].text, "cd");
    EXPECT_EQ(frame.Texts()[1].rect.left, 4);
    EXPECT_EQ(frame.Texts()[1].rect.top, 4 + 12 + 2);
}

TEST_F(Prompt, StaysOnTheScreenAboveTheTaskBar) {
    AddItems({"0123456789"});
    // Without the limits the popup would start at x 1950 and y 1056, past the right edge at 1920
    // and the task bar's top at 1040.
    h.window.screenOrigin = {1900, 1030};
    HoverRow(0);
    ASSERT_TRUE(h.window.popupVisible);
    EXPECT_EQ(h.window.popupRect.right, 1920);
    EXPECT_EQ(h.window.popupRect.bottom, 1080 - 40);
}

TEST_F(Prompt, HidesAfterHalfASecondOverEmptySpaceAndAtOnceOnLeaving) {
    AddItems({"a", "b"});
    HoverRow(0);
    ASSERT_TRUE(h.window.popupVisible);
    // The two rows end at y 46 and this is y 122. HoverRow also supplies the half second that
    // hiding takes here; the leave message below gets no clock step.
    HoverRow(5);  // below the last row
    EXPECT_FALSE(h.window.popupVisible);
    HoverRow(1);
    ASSERT_TRUE(h.window.popupVisible);
    h.Send(WM_MOUSELEAVE, 0, 0);
    EXPECT_FALSE(h.window.popupVisible);
}

TEST_F(Prompt, IconModesPlaceItBelowTheGridRow) {
    PropertyBag grid = HitListLayoutWith({{"dismode", 1}, {"style", 0}, {"istooltip", true}});
    ListHarness g(&grid);
    for (int k = 0; k < 15; ++k) g.list.AddListItem("item" + std::to_string(k));
    g.Settle();
    // Cells repeat every 72 by 24 pixels, ten to a row, so column 1 of row 1 is index 10 + 1.
    g.Move(2 + 72 + 10, 2 + 24 + 10);  // item 11: grid row 1
    g.clock.Advance(500);
    ASSERT_TRUE(g.window.popupVisible);
    EXPECT_EQ(g.window.popupRect.top, 100 + 2 + 24 + 22 + 2);
}

struct NoPromptCase {
    const char* name;
    int mode;
    bool toolTip;
};

class NoPrompt : public ::testing::TestWithParam<NoPromptCase> {};

TEST_P(NoPrompt, NeverShows) {
    const NoPromptCase& c = GetParam();
    PropertyBag bag = HitListLayoutWith({{"dismode", c.mode}, {"style", 0}, {"istooltip", c.toolTip}});
    ListHarness h(&bag);
    h.AddColumns({100});
    h.AddRows(3, 0);
    h.Settle();
    // Over a row in both cases: y 30 is in the first row (22 to 39) in report mode and in the
    // second (24 to 45) in list mode. The wait below is twice the delay.
    h.Move(50, 30);
    h.clock.Advance(1000);
    EXPECT_FALSE(h.window.popupVisible);
}

INSTANTIATE_TEST_SUITE_P(Settings, NoPrompt,
                         ::testing::Values(NoPromptCase{"ReportMode", 0, true}, NoPromptCase{"SwitchedOff", 3, false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace k2f::testing
