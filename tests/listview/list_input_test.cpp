#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/listview/ListHarness.h"

namespace k2f::testing {
namespace {

using ::k2f::testing::PrintTo;

// The hit list with columns C0..C2 (50, 80, 80 wide, edges at x 52, 132, 212) and rows
// whose first-column text is their number. Events are logged in the order they arrive.
class ListInput : public ::testing::Test {
protected:
    // The stored layout comes in as a parameter so that a derived fixture can choose another mode
    // before the harness is built from it.
    explicit ListInput(PropertyBag stored = HitListLayout()) : layout(std::move(stored)), h(&layout) {
        h.list.ItemClick = [this](const std::string& t) { log.push_back("ItemClick " + t); };
        h.list.ItemDBClick = [this](const std::string& t) { log.push_back("ItemDBClick " + t); };
        h.list.HeaderClick = [this](const std::string& t) { log.push_back("HeaderClick " + t); };
        h.list.HeaderDBClick = [this](const std::string& t) { log.push_back("HeaderDBClick " + t); };
        // Only the button is logged; the shift state and position are dropped, so a left press
        // reads "MouseDown 1" wherever it lands.
        h.list.MouseDown = [this](std::int16_t b, std::int16_t, float, float) {
            log.push_back("MouseDown " + std::to_string(b));
        };
        h.list.KeyDown = [this](std::int32_t key, std::int16_t) { log.push_back("KeyDown " + std::to_string(key)); };
    }
    void Fill(int rows) {
        h.AddColumns({50, 80, 80});
        h.AddRows(rows, 2);
        h.Settle();
    }
    // Gives the middle of a row counted from the top row shown, not from item 0: visible row 1 is
    // at 22 + 18 + 9 = 49.
    static int RowY(int visibleRow) { return 22 + visibleRow * 18 + 9; }
    // Seven columns, content 816 against 716, scrolled by 100 to the right end; then a
    // press on the edge between C5 and C6, which shows at 2 + 590 - 100.
    void GrabEdgeOfAViewScrolledToItsEnd() {
        // A failed ASSERT in here leaves only this helper, and the calling test still runs on.
        h.AddColumns({50, 80, 80, 80, 80, 220, 224});
        h.AddRows(3, 6);
        h.Settle();
        // Twenty keys of 5 pixels reach exactly 816 - 716 = 100, the end of the scroll range.
        for (int k = 0; k < 20; ++k) h.Key(VK_RIGHT);
        ASSERT_EQ(list.ScrollX(), 100);
        h.Press(492, 10);
        ASSERT_TRUE(list.ColumnDragActive());
    }

    // The order of these members matters: the harness takes the address of the layout, and the
    // list reference is bound to a member of the harness.
    PropertyBag layout;
    ListHarness h;
    YListView& list = h.list;
    std::vector<std::string> log;
};

struct HitCase {
    const char* name;
    int x;
    int y;
    std::string expected;  // empty: no item
};

// The base fixture is a plain Test, so the parameter comes in through WithParamInterface rather
// than TestWithParam.
class ListHitTest : public ListInput, public ::testing::WithParamInterface<HitCase> {};

TEST_P(ListHitTest, PressFindsTheRowByArithmetic) {
    Fill(30);       // 24 rows fit: the vertical bar shows
    h.Wheel(-120);  // TopRow 3
    const HitCase& c = GetParam();
    h.Press(c.x, c.y);
    if (c.expected.empty()) {
        EXPECT_TRUE(log.empty() || log[0].rfind("ItemClick", 0) != 0) << log[0];
    } else {
        ASSERT_FALSE(log.empty());
        EXPECT_EQ(log[0], "ItemClick " + c.expected);
    }
}

// With row 3 on top, a hit is 3 + (y - 22) / 18: y 50 gives 3 + 1 = 4, and y 436 gives 3 + 23 =
// 26. At y 454 the 24 rows have ended.
INSTANTIATE_TEST_SUITE_P(
    Points, ListHitTest,
    ::testing::Values(HitCase{"FirstPixelOfTheBody", 100, 22, "3"}, HitCase{"LastPixelOfRow0", 100, 39, "3"},
                      HitCase{"FirstPixelOfRow1", 100, 40, "4"}, HitCase{"LastRowShown", 100, 22 + 23 * 18, "26"},
                      HitCase{"OnTheLeftMargin", 2, 50, ""}, HitCase{"OnTheBottomMargin", 100, 455, ""},
                      HitCase{"UnderTheVerticalBar", 737 - 20, 50, ""}, HitCase{"JustLeftOfTheBar", 737 - 21, 50, "4"},
                      HitCase{"BelowTheLastRowShown", 100, 22 + 24 * 18, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ListInput, PressPastTheLastRowHitsNothing) {
    Fill(3);
    h.Press(100, RowY(3));
    EXPECT_EQ(log, (std::vector<std::string>{"MouseDown 1"}));
    EXPECT_EQ(list.ListIndex(), -1);
}

// The order holds for handlers too: when MouseDown arrives, ItemClick has already been raised for
// the same press.
TEST_F(ListInput, ItemClickArrivesBeforeMouseDownAndTogglesTheRowAnywhere) {
    Fill(3);
    h.Press(180, RowY(1));  // far from the check box
    EXPECT_EQ(log, (std::vector<std::string>{"ItemClick 1", "MouseDown 1"}));
    EXPECT_TRUE(list.Selected(1));
    EXPECT_EQ(list.ListIndex(), 1);
}

// The second press arrives as a double-click and raises neither ItemClick nor MouseDown. Had it
// toggled the row as well, the mark would be off again.
TEST_F(ListInput, DoubleClickTogglesOnceThroughItsFirstPress) {
    Fill(3);
    h.Press(100, RowY(2));
    h.Release(100, RowY(2));
    h.DoubleClick(100, RowY(2));
    EXPECT_EQ(log, (std::vector<std::string>{"ItemClick 2", "MouseDown 1", "ItemDBClick 2"}));
    EXPECT_TRUE(list.Selected(2));
}

TEST_F(ListInput, DoubleClickOnAHeaderRaisesHeaderDBClick) {
    Fill(3);
    h.DoubleClick(100, 10);
    EXPECT_EQ(log, (std::vector<std::string>{"HeaderDBClick C1"}));
    EXPECT_FALSE(list.ColumnDragActive());
}

// The right button raises none of the logged events, which lets other tests set the focus without
// changing a check mark.
TEST_F(ListInput, RightReleaseMovesTheFocusOnly) {
    Fill(3);
    h.RightRelease(100, RowY(2));
    EXPECT_EQ(list.ListIndex(), 2);
    EXPECT_FALSE(list.Selected(2));
    EXPECT_TRUE(log.empty());
}

TEST_F(ListInput, HeaderPressRaisesHeaderClickWithItsCaption) {
    Fill(3);
    h.Press(150, 10);
    EXPECT_EQ(log, (std::vector<std::string>{"HeaderClick C2", "MouseDown 1"}));
    EXPECT_EQ(list.SortDirection(), 0) << "Sort is off";
}

// The vertical bar is drawn over the right end of the header band: a press on its up
// arrow scrolls and neither sorts nor resizes a column that runs on beneath it.
TEST_F(ListInput, APressOnTheUpArrowReachesNoColumnBeneathIt) {
    // The first six columns end at 2 + 590 = 592. A last width of 124 puts its edge at 716, within
    // the 6-pixel reach of x 720; 224 puts it at 816, so x 728 lies inside the column.
    const struct {
        const char* name;
        int lastWidth;
        int x;
    } cases[] = {{"near the last edge, at 716", 124, 720}, {"over the last column", 224, 728}};
    for (const auto& c : cases) {
        // Sorting is switched on because with it off the direction stays 0 even when a header is
        // clicked, and the check below would prove nothing.
        PropertyBag sorted = HitListLayoutWith({{"sort", true}});
        ListHarness wide(&sorted);
        std::vector<std::string> events;
        wide.list.HeaderClick = [&](const std::string& t) { events.push_back("HeaderClick " + t); };
        wide.AddColumns({50, 80, 80, 80, 80, 220, c.lastWidth});
        wide.AddRows(30, 6);
        wide.Settle();
        // The view must leave row 0 first, or the up arrow would have nothing to scroll.
        wide.Wheel(-120);
        ASSERT_EQ(wide.list.TopRow(), 3) << c.name;
        wide.Press(c.x, 10);
        EXPECT_EQ(wide.list.TopRow(), 2) << c.name;
        EXPECT_TRUE(events.empty()) << c.name;
        EXPECT_EQ(wide.list.SortDirection(), 0) << c.name;
        EXPECT_FALSE(wide.list.ColumnDragActive()) << c.name;
    }
}

// With both bars the rows stop one short of the fitting count, above the horizontal bar:
// a press on its arrow scrolls and leaves the mark of the row hidden beneath it alone.
TEST_F(ListInput, APressOnTheHorizontalBarTouchesNoRowBeneathIt) {
    h.AddColumns({50, 80, 80, 80, 80, 220, 224});
    h.AddRows(30, 6);
    h.Settle();
    ASSERT_EQ(list.RowsPerPage(), 23);
    for (int k = 0; k < 4; ++k) h.Key(VK_RIGHT);
    // Drops the KeyDown entries of the four scrolling keys, so that the log holds only what the
    // press raises.
    log.clear();
    // The y of 446 falls in the band of visible row 23, which starts at 22 + 23 * 18 = 436 and is
    // covered by the bar. The left arrow takes ScrollX from 20 to 15.
    h.Press(10, 457 - 11);
    EXPECT_EQ(list.ScrollX(), 15);
    EXPECT_EQ(log, (std::vector<std::string>{"MouseDown 1"}));
    EXPECT_FALSE(list.Selected(23));
    EXPECT_EQ(list.ListIndex(), -1);
}

struct DividerCase {
    const char* name;
    int x;
    bool resizes;
};

class ListDivider : public ListInput, public ::testing::WithParamInterface<DividerCase> {};

// The edge between C0 and C1 is at x 52.
TEST_P(ListDivider, PressNearAnEdgeResizesTheLeftColumn) {
    Fill(3);
    const DividerCase& c = GetParam();
    h.Press(c.x, 10);
    EXPECT_EQ(list.ColumnDragActive(), c.resizes);
    const bool clicked = !log.empty() && log[0].rfind("HeaderClick", 0) == 0;
    EXPECT_EQ(clicked, !c.resizes);
    if (c.resizes) {
        // The width follows the distance moved since the press, not the pointer's position: 50 +
        // 30 = 80 from x 46 as well as from x 58. The right neighbour keeps its width and is only
        // shifted.
        h.Move(c.x + 30, 10);
        EXPECT_EQ(list.Header(0).Width, 80);
        EXPECT_EQ(list.Header(1).Width, 80);
    }
}

// The reach is 6 pixels on both sides, inclusive; at 7 the press counts as a click on the header.
INSTANTIATE_TEST_SUITE_P(Edges, ListDivider,
                         ::testing::Values(DividerCase{"SixLeft", 46, true}, DividerCase{"OnTheEdge", 52, true},
                                           DividerCase{"SixRight", 58, true}, DividerCase{"SevenLeft", 45, false},
                                           DividerCase{"SevenRight", 59, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ListInput, ADividerPressDoesNothingWhenHeadersAreFixed) {
    // The fixture's own list is already built from the default layout, so this setting needs a
    // second harness.
    PropertyBag fixed = HitListLayoutWith({{"ischangeheader", false}});
    ListHarness fixedList(&fixed);
    fixedList.AddColumns({50, 80});
    fixedList.Press(52, 10);
    EXPECT_FALSE(fixedList.list.ColumnDragActive());
}

// Moving 50 left would make the column 60 - 50 = 10 wide, and the limit holds it at 20. The move
// after the release shows that the drag has let go.
TEST_F(ListInput, DraggingAColumnStopsAt20PixelsAndEndsOnRelease) {
    h.AddColumns({60, 80});
    h.Settle();
    h.Press(62, 10);
    h.Move(12, 10);
    EXPECT_EQ(list.Header(0).Width, 20);
    EXPECT_EQ(h.window.cursorShape, CursorShape::SizeWestEast);
    h.Release(12, 10);
    EXPECT_FALSE(list.ColumnDragActive());
    h.Move(100, 10);
    EXPECT_EQ(list.Header(0).Width, 20);
}

// C5 shrinks from 220 to 160, so the content is 756 and the range 756 - 716 = 40. A ScrollX left
// at 100 would show empty space past the last column.
TEST_F(ListInput, ShrinkingAColumnKeepsTheViewWithinItsRightEnd) {
    GrabEdgeOfAViewScrolledToItsEnd();
    h.Move(492 - 60, 10);
    EXPECT_EQ(list.Bars().Horizontal().MaxValue, 40);
    EXPECT_EQ(list.ScrollX(), 40);
}

// Narrowing a column until the content fits hides the bar; widening it again in the same
// drag shows the view from its left end, not scrolled before it.
TEST_F(ListInput, ACollapsedAndRegrownViewStartsAtItsLeftEnd) {
    GrabEdgeOfAViewScrolledToItsEnd();
    h.Move(492 - 110, 10);  // C5 110 narrower: content 706 fits
    ASSERT_FALSE(list.Bars().Horizontal().Visible);
    // The offset is again counted from the press at 492, not from the previous move.
    h.Move(492 - 50, 10);  // C5 50 narrower: content 766 scrolls 50 again
    ASSERT_TRUE(list.Bars().Horizontal().Visible);
    EXPECT_EQ(list.ScrollX(), 0);
    EXPECT_EQ(list.Bars().Horizontal().GlidePos, 20);
}

// No button release comes before the leave message, so leaving must end the drag by itself.
TEST_F(ListInput, LeavingTheWindowEndsAResizeAndClearsTheHover) {
    Fill(3);
    h.Move(100, RowY(1));
    ASSERT_EQ(list.HoverIndex(), 1);
    h.Press(52, 10);
    h.Send(WM_MOUSELEAVE, 0, 0);
    EXPECT_EQ(list.HoverIndex(), -1);
    EXPECT_EQ(list.HoverHeader(), -1);
    EXPECT_FALSE(list.ColumnDragActive());
}

TEST_F(ListInput, MovesWithin30MsOfTheLastAreIgnored) {
    Fill(3);
    h.Move(100, RowY(0));
    ASSERT_EQ(list.HoverIndex(), 0);
    const int invalidations = h.window.invalidations;
    // The ignored move at 29 ms must not restart the interval, or the one a millisecond later
    // would be dropped too.
    h.clock.Advance(29);
    h.Send(WM_MOUSEMOVE, 0, MakeLParam(100, RowY(1)));
    EXPECT_EQ(list.HoverIndex(), 0);
    EXPECT_EQ(h.window.invalidations, invalidations);
    h.clock.Advance(1);
    h.Send(WM_MOUSEMOVE, 0, MakeLParam(100, RowY(1)));
    EXPECT_EQ(list.HoverIndex(), 1);
    EXPECT_GT(h.window.leaveRequests, 0);
}

TEST_F(ListInput, AMoveThatChangesNoHoverDoesNotRepaint) {
    Fill(3);
    h.Move(100, RowY(0));
    const int invalidations = h.window.invalidations;
    h.Move(110, RowY(0));
    EXPECT_EQ(h.window.invalidations, invalidations);
}

// The range is 29 - 24 = 5. Only the sign of the wheel delta counts: -1 also asks for three rows,
// and 3 + 3 is held at 5.
TEST_F(ListInput, WheelScrollsThreeRowsAndStopsAtTheEnd) {
    Fill(29);  // MaxValue 5
    h.Wheel(-120);
    EXPECT_EQ(list.TopRow(), 3);
    h.Wheel(-1);
    EXPECT_EQ(list.TopRow(), 5);
    h.Wheel(120);
    EXPECT_EQ(list.TopRow(), 2);
}

TEST_F(ListInput, WheelIsIgnoredWithoutAVerticalBar) {
    Fill(5);
    h.Wheel(-120);
    EXPECT_EQ(list.TopRow(), 0);
}

TEST_F(ListInput, ArrowKeysMoveTheFocusAndFollowItWithTheView) {
    Fill(30);
    h.Key(VK_DOWN);
    EXPECT_EQ(list.ListIndex(), 0) << "from no focus to the first row";
    // The focus reaches row 24, and the view follows just far enough to show it last: 24 - 23 = 1.
    for (int k = 0; k < 24; ++k) h.Key(VK_DOWN);
    EXPECT_EQ(list.ListIndex(), 24);
    EXPECT_EQ(list.TopRow(), 1);
    for (int k = 0; k < 24; ++k) h.Key(VK_UP);
    EXPECT_EQ(list.ListIndex(), 0);
    EXPECT_EQ(list.TopRow(), 0);
    h.Key(VK_UP);
    EXPECT_EQ(list.ListIndex(), 0);
    EXPECT_EQ(log.back(), "KeyDown 38") << "the key-down notification follows";
}

TEST_F(ListInput, LeftAndRightScrollTheReportByFivePixels) {
    h.AddColumns({50, 80, 80, 80, 80, 220, 224});
    h.AddRows(3, 6);
    h.Settle();
    h.Press(100, RowY(1));
    h.Key(VK_RIGHT);
    h.Key(VK_RIGHT);
    EXPECT_EQ(list.ScrollX(), 10);
    h.Key(VK_LEFT);
    EXPECT_EQ(list.ScrollX(), 5);
    EXPECT_EQ(list.ListIndex(), 1);
    // The first key brings ScrollX from 5 to 0 and the other four are held there.
    for (int k = 0; k < 5; ++k) h.Key(VK_LEFT);
    EXPECT_EQ(list.ScrollX(), 0);
}

TEST_F(ListInput, EnterTogglesTheFocusedRowAndReportsIt) {
    Fill(3);
    h.RightRelease(100, RowY(1));
    h.Key(VK_RETURN);
    EXPECT_EQ(log, (std::vector<std::string>{"ItemClick 1", "KeyDown 13"}));
    EXPECT_TRUE(list.Selected(1));
}

// Removing a row leaves the focus index as it was, so Enter has to check it against the row count:
// index 2 with two rows left toggles nothing.
TEST_F(ListInput, EnterWithTheFocusPastARemovedLastRowDoesNothing) {
    Fill(3);
    h.RightRelease(100, RowY(2));
    list.RemoveListItem(2);
    ASSERT_EQ(list.ListIndex(), 2);
    h.Key(VK_RETURN);
    EXPECT_EQ(log, (std::vector<std::string>{"KeyDown 13"}));
}

TEST_F(ListInput, KeysDoNothingOnAnEmptyList) {
    h.AddColumns({50});
    h.Key(VK_DOWN);
    h.Key(VK_RETURN);
    EXPECT_EQ(list.ListIndex(), -1);
    EXPECT_EQ(log, (std::vector<std::string>{"KeyDown 40", "KeyDown 13"}));
}

// Two hundred items fill 200 / 10 = 20 grid rows, two more than fit, so the vertical bar shows.
class IconInput : public ListInput {
protected:
    IconInput() : ListInput(HitListLayoutWith({{"dismode", 1}, {"style", 0}})) {
        h.AddRows(200, 0);  // 10 across, 18 of 20 grid rows fit
        h.Settle();
    }
};

// The step is 72 across and 24 down. At x 73 the offset 71 is past the 70-pixel cell and falls in
// the gap; at x 716 the offset 714 is 9 * 72 + 66, inside cell 9.
TEST_F(IconInput, CellsHitByGridArithmeticAndTheGapsHitNothing) {
    struct Case {
        int x;
        int y;
        std::string expected;
    };
    // cells are 70 x 22 with 2-pixel gaps, from (2, 2)
    // the last column of cells, 650..720, runs under the vertical bar from 717
    for (const Case& c : {Case{3, 3, "0"}, Case{2 + 72 + 1, 3, "1"}, Case{2 + 70 + 1, 3, ""}, Case{3, 2 + 24 + 1, "10"},
                          Case{3, 2 + 22, ""}, Case{716, 3, "9"}, Case{718, 3, ""}}) {
        log.clear();
        h.Press(c.x, c.y);
        const std::string first = log.empty() ? "" : log[0];
        EXPECT_EQ(first, c.expected.empty() ? "MouseDown 1" : "ItemClick " + c.expected) << c.x << "," << c.y;
    }
}

TEST_F(IconInput, ArrowKeysMoveThroughTheGridAndTheViewFollows) {
    h.Press(3, 3);
    h.Key(VK_RIGHT);
    EXPECT_EQ(list.ListIndex(), 1);
    h.Key(VK_DOWN);
    EXPECT_EQ(list.ListIndex(), 11);
    h.Key(VK_LEFT);
    EXPECT_EQ(list.ListIndex(), 10);
    // Down adds a grid row of 10 items, so 17 keys go from 10 to 180.
    for (int k = 0; k < 17; ++k) h.Key(VK_DOWN);
    EXPECT_EQ(list.ListIndex(), 180);
    EXPECT_EQ(list.TopRow(), 1) << "grid row 18 is the last one shown";
    // Up goes to item 170 in grid row 17. That row would still show under a top row of 1, yet the
    // view moves back so that it is the last one shown.
    h.Key(VK_UP);
    EXPECT_EQ(list.TopRow(), 0) << "grid row 17 is the last one shown";
}

}  // namespace
}  // namespace k2f::testing
