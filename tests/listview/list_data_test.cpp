#include <gtest/gtest.h>

#include <stdexcept>

#include "tests/doubles/ManualTimerService.h"
#include "tests/listview/ListHarness.h"

namespace k2f::testing {
namespace {

class ListData : public ::testing::Test {
protected:
    PropertyBag layout = HitListLayout();
    ListHarness h{&layout};
    YListView& list = h.list;
};

TEST_F(ListData, ListColumnCountsColumnsFromMinusOne) {
    EXPECT_EQ(list.ListColumn(), -1);
    h.AddColumns({50, 80, 80, 80, 80, 220, 124});
    EXPECT_EQ(list.ListColumn(), 6);
    EXPECT_EQ(list.HeaderItem(6), "C6");
}

TEST_F(ListData, ClearEmptiesEverythingAndFocusesRowZero) {
    h.AddColumns({50, 80});
    h.AddRows(40, 1);
    h.Settle();
    ASSERT_TRUE(list.Bars().Vertical().Visible);
    h.Wheel(-120);
    list.Clear();
    EXPECT_EQ(list.ListCount(), 0);
    EXPECT_EQ(list.ListColumn(), -1);
    EXPECT_EQ(list.ListIndex(), 0);
    EXPECT_EQ(list.HoverIndex(), -1);
    EXPECT_EQ(list.TopRow(), 0);
    EXPECT_FALSE(list.Bars().Vertical().Visible);
}

TEST_F(ListData, SubItemBeforeAnyItemIsIgnored) {
    h.AddColumns({50, 80});
    h.Settle();
    const int invalidations = h.window.invalidations;
    list.AddListSubItem("orphan");
    EXPECT_EQ(list.ListCount(), 0);
    h.Settle();
    EXPECT_EQ(h.window.invalidations, invalidations) << "nothing was scheduled";
}

TEST_F(ListData, ABurstOfAdditionsCoalescesIntoOneRelayoutAfterTheLast) {
    h.AddColumns({50, 80});
    h.Settle();
    const int before = h.window.invalidations;
    for (int k = 0; k < 3; ++k) {
        list.AddListItem(std::to_string(k));
        h.clock.Advance(40);  // each addition within 100 ms of the one before
    }
    EXPECT_EQ(h.window.invalidations, before);
    h.clock.Advance(59);  // 99 ms after the third addition
    EXPECT_EQ(h.window.invalidations, before);
    h.clock.Advance(1);
    EXPECT_EQ(h.window.invalidations, before + 1);
    h.clock.Advance(1000);
    EXPECT_EQ(h.window.invalidations, before + 1) << "the timer stops itself";
}

TEST_F(ListData, RemovingARowMovesTheLaterRowsWhole) {
    h.AddColumns({50, 80});
    h.AddRows(3, 1);
    list.SetItemState(0, true);
    list.SetItemState(2, true);
    list.RemoveListItem(0);
    ASSERT_EQ(list.ListCount(), 2);
    EXPECT_EQ(h.Texts(), (std::vector<std::string>{"1", "2"}));
    EXPECT_FALSE(list.Selected(0));
    EXPECT_TRUE(list.Selected(1));
    EXPECT_EQ(list.SubItem(1, 0), "2.1");
}

TEST_F(ListData, RemovingARowScrollsTheViewUpOneRow) {
    h.AddColumns({50, 80});
    h.AddRows(30, 1);  // 24 fit: the bar runs to 6
    h.Settle();
    h.Wheel(-120);
    ASSERT_EQ(list.TopRow(), 3);
    list.RemoveListItem(29);
    EXPECT_EQ(list.TopRow(), 2);
    EXPECT_EQ(list.Bars().Vertical().MaxValue, 5);
}

// The removal that makes the rows fit hides the bar; the scroll it asked for must not
// wait for the bar to come back, or the view would start above the first row.
TEST_F(ListData, RemovingTheRowThatEndsScrollingLeavesNoScrollForLater) {
    h.AddColumns({50, 80});
    h.AddRows(25, 1);  // 24 fit: the bar runs to 1
    h.Settle();
    h.Wheel(-120);
    ASSERT_EQ(list.TopRow(), 1);
    list.RemoveListItem(24);
    ASSERT_FALSE(list.Bars().Vertical().Visible);
    h.AddRows(1, 1);
    h.Settle();
    ASSERT_TRUE(list.Bars().Vertical().Visible);
    EXPECT_EQ(list.TopRow(), 0);
    EXPECT_EQ(list.Bars().Vertical().GlidePos, 20);
}

TEST_F(ListData, RemovingOutsideTheListChangesNothing) {
    h.AddColumns({50});
    h.AddRows(2, 0);
    for (int index : {-1, 2}) list.RemoveListItem(index);
    EXPECT_EQ(list.ListCount(), 2);
}

TEST(ListDataStyle, SelectedIsFalseWithoutCheckBoxes) {
    ListHarness h(nullptr);  // a new control: Style 0
    h.AddColumns({50});
    h.AddRows(2, 0);
    h.list.SetItemState(0, true);
    EXPECT_FALSE(h.list.Selected(0));
    EXPECT_FALSE(h.list.Item(0).Checked);
}

TEST_F(ListData, SelectedIsFalseOutsideTheList) {
    h.AddColumns({50});
    h.AddRows(1, 0);
    list.SetItemState(0, true);
    EXPECT_TRUE(list.Selected(0));
    EXPECT_FALSE(list.Selected(-1));
    EXPECT_FALSE(list.Selected(1));
}

TEST_F(ListData, AccessorsFailOutsideTheirArrays) {
    h.AddColumns({50, 80});
    h.AddRows(2, 1);
    EXPECT_THROW(list.HeaderItem(2), std::out_of_range);
    EXPECT_THROW(list.HeaderItem(-1), std::out_of_range);
    EXPECT_THROW(list.ListItem(2), std::out_of_range);
    EXPECT_THROW(list.ListItem(-1), std::out_of_range);
    EXPECT_EQ(list.ListItem(1), "1");
}

TEST_F(ListData, SubItemIsEmptyPastTheRowsSubItemsAndOutsideReportMode) {
    h.AddColumns({50, 80, 80});
    h.AddRows(2, 1);
    EXPECT_EQ(list.SubItem(0, 0), "0.1");
    EXPECT_EQ(list.SubItem(0, 1), "");
    EXPECT_EQ(list.SubItem(5, 0), "");
    for (int mode : {YListView::kSmallIconMode, YListView::kBigIconMode, YListView::kListMode}) {
        list.SetDisMode(mode);
        EXPECT_EQ(list.SubItem(0, 0), "") << "mode " << mode;
    }
}

TEST_F(ListData, ModListSubItemReplacesAHeldCell) {
    h.AddColumns({50, 80, 80});
    h.AddRows(2, 2);
    list.ModListSubItem(1, 1, "new");
    EXPECT_EQ(list.SubItem(1, 1), "new");
}

TEST_F(ListData, ModListSubItemOnACellTheRowLacksFailsAndSchedulesNothing) {
    h.AddColumns({50, 80, 80});
    h.AddRows(2, 2);  // sub-items 0 and 1: ColumnCount - 1 of them
    h.Settle();
    const int invalidations = h.window.invalidations;
    EXPECT_THROW(list.ModListSubItem(0, 2, "x"), std::out_of_range);
    EXPECT_EQ(list.Item(0).SubCount(), 2);
    h.Settle();
    EXPECT_EQ(h.window.invalidations, invalidations);
}

TEST_F(ListData, ModListSubItemOutsideItsConditionsOnlySchedulesARelayout) {
    h.AddColumns({50, 80, 80});
    h.AddRows(2, 2);
    h.Settle();
    struct Case {
        int index;
        int sub;
    };
    for (Case c : {Case{-1, 0}, Case{2, 0}, Case{0, -1}, Case{0, 4}}) {
        const int invalidations = h.window.invalidations;
        EXPECT_NO_THROW(list.ModListSubItem(c.index, c.sub, "x")) << c.index << "," << c.sub;
        h.Settle();
        EXPECT_EQ(h.window.invalidations, invalidations + 1);
    }
    EXPECT_EQ(list.SubItem(0, 0), "0.1");
}

TEST(ListDataLifetime, DestroyingTheControlGivesTheWindowItsProcedureBack) {
    FakeControlWindow window({200, 200});
    ManualTimerService clock;
    const WindowProcedureRef original = GetWindowProcedure(window.Handle());
    {
        YListView list(window, clock, nullptr);
        EXPECT_NE(GetWindowProcedure(window.Handle()), original);
    }
    EXPECT_EQ(GetWindowProcedure(window.Handle()), original);
    SendWindowMessage(window.Handle(), WM_PAINT, 0, 0);  // reaches no dead control
    EXPECT_EQ(clock.RunningCount(), 0);
}

TEST(ListDataResize, ATinyWindowIsGrownTo50Pixels) {
    ListHarness h(nullptr, Size{10, 300});
    EXPECT_EQ(h.window.ClientSize(), (Size{50, 300}));
}

}  // namespace
}  // namespace k2f::testing
