#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "controls/common/Draw.h"
#include "tests/listview/ListHarness.h"

namespace k2f::testing {
namespace {

using ::k2f::testing::PrintTo;

// The division rounds down: 433 / 18 leaves one pixel over, so a row that fits only in part is not
// counted.
constexpr int kFit = 24;  // report rows that fit the hit list: (457 - 20 - 4) / 18

// Column sets for a 737-pixel-wide hit list: the visible width is 737 - 2 - 19 = 716.
const std::initializer_list<int> kNarrowColumns = {50, 80, 80, 80, 80, 220, 100};  // content 692
// The content is the sum of the widths plus the left margin of 2: 814 + 2 = 816, which is 100 more
// than the visible 716. The list's backing array lives as long as the constant, so tests can pass
// it on later.
const std::initializer_list<int> kWideColumns = {50, 80, 80, 80, 80, 220, 224};    // content 816

// The two maxima are compared only when their bar is expected to show, so the zeros beside a
// hidden bar stand for nothing.
struct BarCase {
    const char* name;
    bool wide;
    int rows;
    bool vertical;
    int verticalMax;
    bool horizontal;
    int horizontalMax;
    int rowsPerPage;
};

class ReportBars : public ::testing::TestWithParam<BarCase> {};

TEST_P(ReportBars, ShowTheBarsTheContentNeeds) {
    const BarCase& c = GetParam();
    PropertyBag layout = HitListLayout();
    ListHarness h(&layout);
    h.AddColumns(c.wide ? kWideColumns : kNarrowColumns);
    h.AddRows(c.rows, 6);
    h.Settle();
    const ScrollBars& bars = h.list.Bars();
    EXPECT_EQ(bars.Vertical().Visible, c.vertical);
    if (c.vertical) {
        EXPECT_EQ(bars.Vertical().MaxValue, c.verticalMax);
    }
    EXPECT_EQ(bars.Horizontal().Visible, c.horizontal);
    if (c.horizontal) {
        EXPECT_EQ(bars.Horizontal().MaxValue, c.horizontalMax);
    }
    EXPECT_EQ(h.list.RowsPerPage(), c.rowsPerPage);
}

INSTANTIATE_TEST_SUITE_P(HitList, ReportBars,
                         ::testing::Values(BarCase{"JustFits", false, kFit, false, 0, false, 0, kFit},
                                           BarCase{"OneRowMore", false, kFit + 1, true, 1, false, 0, kFit},
                                           BarCase{"WideOneRowShort", true, kFit - 1, false, 0, true, 100, kFit},
                                           BarCase{"WideFull", true, kFit, true, 1, true, 100, kFit - 1}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ReportBarsWidth, SevenHitListColumnsOnA700PixelControlScroll37Pixels) {
    PropertyBag layout = HitListLayout();
    ListHarness h(&layout, Size{700, 457});
    h.AddColumns({50, 80, 80, 80, 80, 220, 124});  // 714 + relLeft 2 = 716 against 700 - 2 - 19 = 679
    h.AddRows(3, 6);
    h.Settle();
    EXPECT_EQ(h.list.ContentWidth(), 716);
    EXPECT_TRUE(h.list.Bars().Horizontal().Visible);
    EXPECT_EQ(h.list.Bars().Horizontal().MaxValue, 37);
}

// Relayout is called directly so that the count taken just before it can show an early return:
// without columns no repaint is requested.
TEST(ReportBarsEmpty, NoColumnsStopsTheRelayoutBeforeItInvalidates) {
    PropertyBag layout = HitListLayout();
    ListHarness h(&layout);
    const int before = h.window.invalidations;
    h.list.Relayout();
    EXPECT_EQ(h.window.invalidations, before);
}

// Here gridRowsFit is what the window can show and gridRows what the items need; the bar's range
// is their difference, as in 20 - 18 = 2.
struct GridCase {
    const char* name;
    int mode;
    int rows;
    int gridColumns;
    int gridRowsFit;
    int gridRows;
    int rowHeight;
    int verticalMax;  // -1: no bar
};

class IconGrid : public ::testing::TestWithParam<GridCase> {};

// 737 x 457, margins 2: (733 / 72) cells across; rows (453 / (RowHeight + 2)) down.
TEST_P(IconGrid, LaysOutCellsAndTheBar) {
    const GridCase& c = GetParam();
    PropertyBag layout = HitListLayoutWith({{"dismode", c.mode}, {"style", 0}});
    ListHarness h(&layout);
    h.AddRows(c.rows, 0);
    h.Settle();
    EXPECT_EQ(h.list.RowHeight(), c.rowHeight);
    EXPECT_EQ(h.list.GridColumns(), c.gridColumns);
    EXPECT_EQ(h.list.GridRowsFit(), c.gridRowsFit);
    EXPECT_EQ(h.list.GridRows(), c.gridRows);
    EXPECT_EQ(h.list.Bars().Vertical().Visible, c.verticalMax >= 0);
    if (c.verticalMax >= 0) {
        EXPECT_EQ(h.list.Bars().Vertical().MaxValue, c.verticalMax);
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, IconGrid,
                         ::testing::Values(GridCase{"SmallFits", 1, 180, 10, 18, 18, 22, -1},
                                           GridCase{"SmallScrolls", 1, 200, 10, 18, 20, 22, 2},
                                           // big: 12 + 32 + 3 x 3 = 53 high, 453 / 55 = 8 rows
                                           GridCase{"BigScrolls", 2, 81, 10, 8, 9, 53, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

// Unlike the icon grid, list mode puts no gap between rows, so the height is divided by 22 and not
// by 24. The range is 25 - 20 = 5.
TEST(ListModeLayout, ScrollsByRowsWithoutAHeader) {
    PropertyBag layout = HitListLayoutWith({{"dismode", 3}, {"style", 0}});
    ListHarness h(&layout);
    h.AddRows(25, 0);
    h.Settle();
    EXPECT_EQ(h.list.RowHeight(), 22);    // max(16, 12) + 6
    EXPECT_EQ(h.list.RowsPerPage(), 20);  // 453 / 22
    EXPECT_EQ(h.list.Bars().Vertical().MaxValue, 5);
}

// --- paint -------------------------------------------------------------------------------

class ReportPaint : public ::testing::Test {
protected:
    // The list starts with no hover and no focus, so a highlight in a frame comes from the test's
    // own input.
    ReportPaint() {
        h.AddColumns({50, 80, 80});
        h.AddRows(3, 2);
        h.Settle();
    }
    const PixelCanvas& Frame() { return h.window.Paint(); }
    // Matches the whole text, so "0" does not also find "0.2". The pointers refer to the frame's
    // own entries and should be used before the next paint.
    static std::vector<const PixelCanvas::TextDraw*> TextsOf(const PixelCanvas& frame, const std::string& text) {
        std::vector<const PixelCanvas::TextDraw*> found;
        for (const auto& draw : frame.Texts())
            if (draw.text == text) found.push_back(&draw);
        return found;
    }

    PropertyBag layout = HitListLayout();
    ListHarness h{&layout};
};

// Row 0 spans y 22 .. 39; its check box is the 12-pixel square at (5, 25).
constexpr int kRow0Top = 22;
// The box is 3 pixels in from the margin of 2 and centred in its row: 22 + (18 - 12) / 2 = 25.
constexpr int kBoxLeft = 5;
constexpr int kBoxTop = 25;

// The 20-pixel header is a gradient of 1-pixel bands under a top border: the first band
// that shows is one step from the top colour. From (144, 216, 250) to (236, 248, 254) in 20
// steps moves (92 / 20, 32 / 20, 1) = (4, 1, 1) a band; hovered, from (107, 203, 249),
// (129 / 20, 45 / 20, 1) = (6, 2, 1).
TEST_F(ReportPaint, HeaderCellsShowTheirGradientFromTheTopColour) {
    const PixelCanvas& frame = Frame();
    EXPECT_EQ(frame.GetPixel(10, 2), Rgb(63, 171, 222)) << "top border";
    EXPECT_EQ(frame.GetPixel(10, 3), Rgb(148, 217, 251)) << "not hovered";
    // Row 21 is 19 steps down: 144 + 19 * 4 = 220 and 216 + 19 = 235, while blue would pass its
    // end colour at 269 and is held at 254.
    EXPECT_EQ(frame.GetPixel(10, 21), Rgb(220, 235, 254)) << "last band, blue held at its end";
    EXPECT_EQ(frame.GetPixel(51, 10), Rgb(56, 152, 198)) << "separator";
    h.Move(60, 10);  // over column 1
    const PixelCanvas& hovered = Frame();
    EXPECT_EQ(hovered.GetPixel(60, 3), Rgb(113, 205, 250));
    EXPECT_EQ(hovered.GetPixel(10, 3), Rgb(148, 217, 251));
}

// Held down, the hovered header starts from (89, 197, 248): (147 / 20, 51 / 20, 1) a band.
TEST_F(ReportPaint, AHeaderLooksPressedWhileTheButtonHoldsIt) {
    // The point is 8 pixels right of the edge at 52, outside the resize reach, so the press holds
    // the header instead of starting a column drag.
    h.Move(60, 10);
    h.Press(60, 10);
    EXPECT_EQ(Frame().GetPixel(60, 3), Rgb(96, 199, 249));
    h.Release(60, 10);
    EXPECT_EQ(Frame().GetPixel(60, 3), Rgb(113, 205, 250));
}

TEST_F(ReportPaint, FocusedRowHighlightStartsRightOfTheCheckBoxColumn) {
    h.Press(100, kRow0Top + 5);
    const PixelCanvas& frame = Frame();
    // The band starts after the box and its 3 pixels of padding on both sides, at x 20, so the
    // check box keeps a white background even in the focused row.
    const int bandLeft = 2 + 2 * 3 + 12;
    EXPECT_EQ(frame.GetPixel(bandLeft - 1, kRow0Top + 9), Rgb(255, 255, 255));
    EXPECT_EQ(frame.GetPixel(bandLeft, kRow0Top + 9), Rgb(63, 171, 222)) << "focus frame";
    EXPECT_EQ(frame.GetPixel(bandLeft + 1, kRow0Top + 9), Rgb(144, 216, 250)) << "focus fill";
    EXPECT_EQ(frame.GetPixel(737 - 2 - 1, kRow0Top + 9), Rgb(63, 171, 222)) << "right end, no bar";
}

TEST_F(ReportPaint, HoveredRowUsesTheHoverColours) {
    h.Move(100, kRow0Top + 18 + 5);  // row 1
    const PixelCanvas& frame = Frame();
    EXPECT_EQ(frame.GetPixel(100, kRow0Top + 18), Rgb(70, 190, 247));
    EXPECT_EQ(frame.GetPixel(100, kRow0Top + 18 + 5), Rgb(199, 235, 253));
}

TEST_F(ReportPaint, CheckBoxIsFramedAndTickedOnlyWhenChecked) {
    // The state is set directly instead of by a press, which would also focus the row and paint a
    // highlight.
    h.list.SetItemState(1, true);
    const PixelCanvas& frame = Frame();
    auto tickPixels = [&](int top) {
        int count = 0;
        // Scans only the 10 by 10 pixels inside the frame, so a count above zero means a tick was
        // drawn.
        for (int y = top + 1; y < top + 11; ++y)
            for (int x = kBoxLeft + 1; x < kBoxLeft + 11; ++x) count += frame.GetPixel(x, y) == kCheckGlyphColor;
        return count;
    };
    EXPECT_EQ(frame.GetPixel(kBoxLeft, kBoxTop), Rgb(70, 190, 247));
    EXPECT_EQ(frame.GetPixel(kBoxLeft + 11, kBoxTop + 11), Rgb(70, 190, 247));
    EXPECT_EQ(tickPixels(kBoxTop), 0);
    EXPECT_GT(tickPixels(kBoxTop + 18), 0);
}

// The first text starts after the check box, at 2 + 12 + 3 + 3 = 20, and other columns indent by 3
// only. Both rectangles end at the column's edge, 52 and 212, where the ellipsis cuts in.
TEST_F(ReportPaint, CellTextsSitAfterTheCheckBoxAndInTheirColumns) {
    const PixelCanvas& frame = Frame();
    const auto first = TextsOf(frame, "0");
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0]->rect, (Rect{2 + 12 + 3 + 3, kRow0Top, 52, kRow0Top + 18}));
    const auto sub = TextsOf(frame, "0.2");
    ASSERT_EQ(sub.size(), 1u);
    EXPECT_EQ(sub[0]->rect, (Rect{2 + 50 + 80 + 3, kRow0Top, 212, kRow0Top + 18}));
    EXPECT_TRUE(sub[0]->format.endEllipsis);
}

// The row has two texts for three columns, so nothing may be drawn for C2. The new row is the
// fourth, with its top at 22 + 3 * 18 = 76.
TEST_F(ReportPaint, ColumnsWithoutSubItemsStayEmpty) {
    h.list.AddListItem("lone");
    h.list.AddListSubItem("one");
    h.Settle();
    const PixelCanvas& frame = Frame();
    int textsInRow = 0;
    for (const auto& draw : frame.Texts()) textsInRow += draw.rect.top == kRow0Top + 3 * 18;
    EXPECT_EQ(textsInRow, 2);
}

TEST_F(ReportPaint, ChecksAndTextsScrollSidewaysWhileTheHighlightStays) {
    // Clear removes the columns along with the rows, so they have to be added again.
    h.list.Clear();
    h.AddColumns({50, 80, 80, 80, 80, 220, 224});
    h.AddRows(3, 6);
    h.Settle();
    // The press gives row 0 the focus, without which there would be no highlight to compare
    // against.
    h.Press(300, kRow0Top + 5);
    h.Key(VK_RIGHT);
    ASSERT_EQ(h.list.ScrollX(), 5);
    const PixelCanvas& frame = Frame();
    EXPECT_EQ(frame.GetPixel(kBoxLeft + 11 - 5, kBoxTop + 5), Rgb(70, 190, 247)) << "box moved left";
    EXPECT_EQ(frame.GetPixel(2 + 6 + 12, kRow0Top + 9), Rgb(63, 171, 222)) << "highlight did not";
    EXPECT_EQ(TextsOf(frame, "0")[0]->rect.left, 20 - 5);
}

TEST_F(ReportPaint, OnlyTheVisibleRowsArePainted) {
    h.list.Clear();
    h.AddColumns({50, 80, 80});
    h.AddRows(1000, 2);
    h.Settle();
    h.Wheel(-120);
    const PixelCanvas& frame = Frame();
    // Three header captions plus 24 rows of three cells make 75 draws, however many rows the list
    // holds. After three rows of scrolling these are rows 3 to 26.
    EXPECT_EQ(frame.Texts().size(), 3u + 24u * 3u);
    EXPECT_EQ(TextsOf(frame, "3").size(), 1u);
    EXPECT_EQ(TextsOf(frame, "26").size(), 1u);
    EXPECT_TRUE(TextsOf(frame, "27").empty());
}

TEST(ReportPaintEmpty, WithoutColumnsOnlyBackgroundAndFrameAreDrawn) {
    PropertyBag layout = HitListLayout();
    ListHarness h(&layout);
    const PixelCanvas& frame = h.window.Paint();
    EXPECT_TRUE(frame.Texts().empty());
    EXPECT_EQ(frame.GetPixel(0, 0), Rgb(70, 190, 247));
    EXPECT_EQ(frame.GetPixel(10, 10), Rgb(255, 255, 255));
    EXPECT_FALSE(frame.HasClip()) << "the clip is removed";
}

TEST(ReportPaintIcons, ASmallIconPushesTheTextBy18WhateverItsSize) {
    PropertyBag layout = HitListLayoutWith({{"style", 0}, {"smalliconsize", 24}});
    ListHarness h(&layout);
    // One opaque pixel is enough for an icon: it is stretched over the whole icon square, so a
    // single probe shows whether the icon covers that point.
    auto icon = std::make_shared<Icon>(Icon{1, 1, {0xFF112233u}});
    h.list.AddHeaderItem("C0", 100);
    h.list.AddListItem("with icon", icon);
    h.Settle();
    const PixelCanvas& frame = h.window.Paint();
    const auto it = std::find_if(frame.Texts().begin(), frame.Texts().end(),
                                 [](const auto& draw) { return draw.text == "with icon"; });
    ASSERT_NE(it, frame.Texts().end());
    // Without the check box the text starts at 2 + 3 + 18 = 23, while the icon runs on to x 28, so
    // the two overlap by design of the fixed indent.
    EXPECT_EQ(it->rect.left, 2 + 3 + 18);
    EXPECT_EQ(frame.GetPixel(2 + 3 + 23, 22 + 1), Rgb(0x11, 0x22, 0x33)) << "the icon is 24 wide under the text";
}

TEST(ReportPaintIcons, ASubItemIconShowsInItsOwnCellOnly) {
    PropertyBag layout = HitListLayoutWith({{"style", 0}});
    ListHarness h(&layout);
    auto icon = std::make_shared<Icon>(Icon{1, 1, {0xFF112233u}});
    h.AddColumns({50, 80, 80});
    h.list.AddListItem("row");
    h.list.AddListSubItem("plain");
    h.list.AddListSubItem("iconic", icon);
    h.Settle();
    const PixelCanvas& frame = h.window.Paint();
    // Returns -1 for a text that was not painted, a value that matches no expected position.
    auto left = [&](const std::string& text) {
        for (const auto& draw : frame.Texts())
            if (draw.text == text) return draw.rect.left;
        return -1;
    };
    EXPECT_EQ(left("plain"), 52 + 3);
    EXPECT_EQ(left("iconic"), 132 + 3 + 18);
    EXPECT_EQ(frame.GetPixel(132 + 3, 22 + 9), Rgb(0x11, 0x22, 0x33));
    EXPECT_EQ(frame.GetPixel(52 + 3, 22 + 9), Rgb(255, 255, 255));
}

TEST(GridPaint, BigIconCellsCentreTheirText) {
    PropertyBag layout = HitListLayoutWith({{"dismode", 2}, {"style", 0}});
    ListHarness h(&layout);
    h.AddRows(12, 0);
    h.Settle();
    const PixelCanvas& frame = h.window.Paint();
    const auto it =
        std::find_if(frame.Texts().begin(), frame.Texts().end(), [](const auto& draw) { return draw.text == "11"; });
    ASSERT_NE(it, frame.Texts().end());
    // item 11: grid row 1, column 1
    EXPECT_EQ(it->rect, (Rect{2 + 72, 2 + 55 + 3 + 32, 2 + 72 + 70, 2 + 55 + 53}));
    EXPECT_EQ(it->format.horizontal, TextHorizontal::Center);
}

}  // namespace
}  // namespace k2f::testing
