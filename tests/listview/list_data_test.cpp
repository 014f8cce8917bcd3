#include <gtest/gtest.h>

#include <algorithm>
#include <random>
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

// The last row in insertion order leaves the store itself (a load drops the row it was
// building when memory ran out): rows added after it read as if it had never been, also
// where texts are shared with the row above and where the row opened a page of rows.
TEST_F(ListData, RemovingTheLastRowLeavesNoTraceForTheRowsAddedAfter) {
    const std::string keyword = "a keyword longer than one cell";
    for (const int rows : {1, 2, 3, 65536, 65537}) {
        SCOPED_TRACE(rows);
        list.Clear();
        for (int n = 0; n < rows; ++n) {
            list.AddListItem(std::to_string(n + 1));
            list.AddListSubItem(n % 2 == 0 ? keyword : "short");
        }
        list.SetItemState(rows - 1, true);
        list.RemoveListItem(rows - 1);
        ASSERT_EQ(list.ListCount(), rows - 1);
        list.AddListItem("new");
        list.AddListSubItem(keyword);
        list.AddListSubItem(keyword + " 2");
        ASSERT_EQ(list.ListCount(), rows);
        EXPECT_EQ(list.ListItem(rows - 1), "new");
        EXPECT_EQ(list.SubItem(rows - 1, 0), keyword);
        EXPECT_EQ(list.SubItem(rows - 1, 1), keyword + " 2");
        EXPECT_FALSE(list.Selected(rows - 1));
        if (rows > 1) {
            EXPECT_EQ(list.ListItem(rows - 2), std::to_string(rows - 1));
            EXPECT_EQ(list.SubItem(rows - 2, 0), (rows - 2) % 2 == 0 ? keyword : "short");
        }
    }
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

// Texts of every size the list stores in its own way: empty, up to 7 bytes, longer, ending
// just before, at and past the end of a 2 MiB block, longer than a block, and past 8 MiB,
// with every byte value. Rows alternate a short and a long text so block ends fall anywhere.
TEST_F(ListData, CellTextsOfEverySizeComeBackByteForByte) {
    h.AddColumns({50, 80, 80});
    const std::size_t kMiB = std::size_t{1} << 20;
    const std::size_t lengths[] = {0,
                                   1,
                                   6,
                                   7,
                                   8,
                                   9,
                                   300,
                                   kMiB,
                                   2 * kMiB - 9,
                                   2 * kMiB - 1,
                                   2 * kMiB,
                                   2 * kMiB + 1,
                                   3 * kMiB + 5,
                                   8 * kMiB - 1,
                                   8 * kMiB,
                                   8 * kMiB + 3,
                                   2,
                                   100000};
    auto text = [](std::size_t length, int seed) {
        std::string t(length, '\0');
        for (std::size_t k = 0; k < length; ++k)
            t[k] = static_cast<char>((k * 131 + static_cast<std::size_t>(seed)) % 256);
        return t;
    };
    int seed = 0;
    for (std::size_t length : lengths) {
        list.AddListItem(text(length, ++seed));
        list.AddListSubItem(text(length % 5, ++seed));
        list.AddListSubItem(text(length, ++seed));
    }
    seed = 0;
    for (std::int32_t row = 0; row < list.ListCount(); ++row) {
        const std::size_t length = lengths[static_cast<std::size_t>(row)];
        EXPECT_EQ(list.ListItem(row), text(length, ++seed)) << "length " << length;
        EXPECT_EQ(list.SubItem(row, 0), text(length % 5, ++seed)) << "length " << length;
        EXPECT_EQ(list.SubItem(row, 1), text(length, ++seed)) << "length " << length;
    }
}

// Eight bytes fit in a cell when the last is ASCII; any other eight go elsewhere. Both kinds
// come back whole, beside each other in one row and in the rows below.
TEST_F(ListData, EightByteTextsComeBackWhole) {
    h.AddColumns({50, 80, 80, 80});
    const std::vector<std::string> texts = {
        std::string("12345678"), std::string("1234567\x80"), std::string("\x80\x81\x82\x83\x84\x85\x86\x07"),
        std::string("1234567\0", 8), std::string("\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF")};
    for (const std::string& first : texts) {
        list.AddListItem(first);
        for (const std::string& other : texts) list.AddListSubItem(other);
    }
    for (std::int32_t row = 0; row < list.ListCount(); ++row) {
        EXPECT_EQ(list.ListItem(row), texts[static_cast<std::size_t>(row)]);
        for (std::size_t k = 0; k < texts.size(); ++k)
            EXPECT_EQ(list.SubItem(row, static_cast<std::int32_t>(k)), texts[k]) << row << "," << k;
    }
}

// Rows below each other share the bytes of a long text they repeat; changing one cell
// must leave the others as they were.
TEST_F(ListData, ChangingARepeatedTextChangesOnlyItsOwnCell) {
    h.AddColumns({50, 80, 80});
    const std::string keyword = "a keyword repeated row after row";
    for (int row = 0; row < 3; ++row) {
        list.AddListItem(std::to_string(row));
        list.AddListSubItem(keyword);
        list.AddListSubItem("x");
    }
    struct Case {
        const char* name;
        std::int32_t row;
        const char* text;
    } cases[] = {{"middle row, short text", 1, "short"},
                 {"first row, long text", 0, "another text longer than a cell holds"},
                 {"last row, empty", 2, ""}};
    std::vector<std::string> expected(3, keyword);
    for (const Case& c : cases) {
        list.ModListSubItem(c.row, 0, c.text);
        expected[static_cast<std::size_t>(c.row)] = c.text;
        for (std::int32_t row = 0; row < 3; ++row)
            EXPECT_EQ(list.SubItem(row, 0), expected[static_cast<std::size_t>(row)]) << c.name << ", row " << row;
    }
}

// Additions (a cell at a time or a whole row at once), changes and removals in any mix,
// with texts that repeat the cell above or not, short and long: the list holds what a
// plain table of strings holds, and gives a row's texts at once as one by one.
TEST_F(ListData, AnyMixOfAdditionsAndChangesKeepsEveryText) {
    h.AddColumns({50, 80, 80, 80});
    std::mt19937 random(11);
    const std::vector<std::string> pool = {"",
                                           "a",
                                           "1234567",
                                           "12345678",
                                           "123456789",
                                           "关键字",
                                           "关键字关键字",
                                           "2023/5/17 13:45:07",
                                           std::string(3000, 'x')};
    std::vector<std::vector<std::string>> model;
    for (int step = 0; step < 5000; ++step) {
        const std::string& text = pool[random() % pool.size()];
        const unsigned action = random() % 10;
        if (model.empty() || action < 2) {
            list.AddListItem(text);
            model.push_back({text});
        } else if (action < 6) {
            list.AddListSubItem(text);
            model.back().push_back(text);
        } else if (action == 6) {
            std::vector<std::string_view> row(1 + random() % 6);
            for (std::string_view& cell : row) cell = pool[random() % pool.size()];
            list.AddListRow(row);
            model.emplace_back(row.begin(), row.end());
        } else if (action < 9 || random() % 4 != 0) {
            const std::size_t row = random() % model.size();
            if (model[row].size() < 2) continue;
            // ModListSubItem replaces sub-items 0 .. ColumnCount only.
            const std::size_t sub = random() % std::min<std::size_t>(model[row].size() - 1, 5);
            list.ModListSubItem(static_cast<std::int32_t>(row), static_cast<std::int32_t>(sub), text);
            model[row][sub + 1] = text;
        } else {
            const std::size_t row = random() % model.size();
            list.RemoveListItem(static_cast<std::int32_t>(row));
            model.erase(model.begin() + static_cast<std::ptrdiff_t>(row));
        }
    }
    ASSERT_EQ(list.ListCount(), static_cast<std::int32_t>(model.size()));
    std::vector<std::string_view> texts(8);
    for (std::size_t row = 0; row < model.size(); ++row) {
        const auto r = static_cast<std::int32_t>(row);
        ASSERT_EQ(list.Item(r).SubCount() + 1, static_cast<std::int32_t>(model[row].size())) << row;
        EXPECT_EQ(list.ListItem(r), model[row][0]) << row;
        for (std::size_t k = 1; k < model[row].size(); ++k)
            EXPECT_EQ(list.SubItem(r, static_cast<std::int32_t>(k - 1)), model[row][k]) << row << "," << k;
        list.RowTextViews(r, texts);
        for (std::size_t k = 0; k < texts.size(); ++k)
            EXPECT_EQ(texts[k], k < model[row].size() ? model[row][k] : "") << row << "," << k;
    }
}

// A whole row added after a sort or a removal goes to the end of the display order, and
// the rows of other modes give only their first texts.
TEST_F(ListData, AWholeRowGoesLastWhereverTheOthersStand) {
    h.AddColumns({50, 80, 80});
    h.AddRows(3, 2);
    list.RemoveListItem(0);
    const std::string_view row[] = {"new", "sub", "a text long enough for the arena"};
    list.AddListRow(row);
    ASSERT_EQ(list.ListCount(), 3);
    EXPECT_EQ(list.ListItem(2), "new");
    EXPECT_EQ(list.SubItem(2, 1), "a text long enough for the arena");
    EXPECT_EQ(list.ListItem(1), "2");
    std::vector<std::string_view> texts(3);
    list.SetDisMode(YListView::kListMode);
    list.RowTextViews(2, texts);
    EXPECT_EQ(texts, (std::vector<std::string_view>{"new", "", ""}));
}

// A text handed in as a view of the list's own cells is read before anything is changed.
TEST_F(ListData, TextsMayComeFromTheListItself) {
    h.AddColumns({50, 80, 80});
    list.AddListItem("first row text, long enough for the arena");
    list.AddListSubItem("short");
    list.ModListSubItem(0, 0, list.ListItemView(0));
    list.AddListItem(list.SubItemView(0, 0));
    list.AddListSubItem(list.ListItemView(1).substr(0, 5));
    EXPECT_EQ(list.SubItem(0, 0), "first row text, long enough for the arena");
    EXPECT_EQ(list.ListItem(1), "first row text, long enough for the arena");
    EXPECT_EQ(list.SubItem(1, 0), "first");
}

// AddListSubItem fills the last item of the list, also when a removal left another row
// last than the one added last.
TEST_F(ListData, SubItemsAfterARemovalGoToTheLastItem) {
    h.AddColumns({50, 80, 80});
    h.AddRows(3, 1);
    list.SetItemState(1, true);
    list.RemoveListItem(2);
    list.AddListSubItem("more");
    EXPECT_EQ(list.SubItem(1, 1), "more");
    EXPECT_EQ(list.SubItem(1, 0), "1.1");
    EXPECT_TRUE(list.Selected(1));
    EXPECT_EQ(list.SubItem(0, 1), "");
}

// A clock that counts how often it is read.
class CountingClock : public ManualTimerService {
public:
    std::uint32_t TickCount() override {
        ++reads;
        return ManualTimerService::TickCount();
    }
    long reads = 0;
};

// A load adds rows faster than the clock ticks: the re-layout is still one, 100 ms after
// the burst, and the clock is not read for every cell.
TEST(ListDataBurst, ABurstWithinOneTickReadsTheClockRarelyAndRelaysOutOnce) {
    FakeControlWindow window({737, 457});
    CountingClock clock;
    const PropertyBag layout = HitListLayout();
    YListView list(window, clock, &layout);
    list.AddHeaderItem("C0", 50);
    list.AddHeaderItem("C1", 80);
    clock.Advance(100);
    const int invalidations = window.invalidations;
    const long readsBefore = clock.reads;
    const int rows = 100000;
    for (int row = 0; row < rows; ++row) {
        list.AddListItem(std::to_string(row));
        list.AddListSubItem("cell");
    }
    EXPECT_LT(clock.reads - readsBefore, rows / 100);
    clock.Advance(99);
    EXPECT_EQ(window.invalidations, invalidations);
    clock.Advance(1);
    EXPECT_EQ(window.invalidations, invalidations + 1);
    EXPECT_TRUE(list.Bars().Vertical().Visible);
}

// A burst that goes on for seconds, as a load of millions of rows does, is laid out while
// it runs, about half a second after the last layout, and once more when it ends.
TEST_F(ListData, ALongBurstIsLaidOutWhileItRuns) {
    h.AddColumns({50, 80});
    h.Settle();
    const int before = h.window.invalidations;
    std::vector<int> layoutTimes;
    for (int ms = 0; ms < 2000; ms += 10) {
        list.AddListItem(std::to_string(ms));
        h.clock.Advance(10);
        if (h.window.invalidations != before + static_cast<int>(layoutTimes.size())) layoutTimes.push_back(ms + 10);
    }
    ASSERT_FALSE(layoutTimes.empty());
    EXPECT_LE(layoutTimes.front(), 600);
    for (std::size_t k = 1; k < layoutTimes.size(); ++k) EXPECT_LE(layoutTimes[k] - layoutTimes[k - 1], 610);
    const int during = h.window.invalidations;
    h.clock.Advance(100);
    EXPECT_EQ(h.window.invalidations, during + 1) << "once more, within 100 ms of the last addition";
    h.clock.Advance(1000);
    EXPECT_EQ(h.window.invalidations, during + 1);
}

// The first column widens as longer texts come, so a running number shows whole beside
// its check box; it never narrows, and stays as it is with the switch off.
TEST(ListDataFirstColumn, WidensToShowEachItemTextWhole) {
    struct Case {
        const char* name;
        bool fits;
        std::vector<std::string> texts;
        bool widens;
    } cases[] = {
        {"five digits fit 50 pixels", true, {"1", "99999"}, false},
        {"six digits widen it", true, {"1", "100000"}, true},
        {"a shorter text later leaves it wide", true, {"12345678", "9"}, true},
        {"switched off", false, {"12345678"}, false},
    };
    for (const Case& c : cases) {
        const PropertyBag layout = HitListLayout();
        ListHarness h(&layout);
        h.list.SetFitsFirstColumn(c.fits);
        h.AddColumns({50, 80});
        for (const std::string& text : c.texts) h.list.AddListItem(text);
        h.Settle();
        EXPECT_EQ(h.list.Header(0).Width > 50, c.widens) << c.name;
        if (!c.fits) continue;
        int checked = 0;
        for (const auto& draw : h.window.Paint().Texts()) {
            if (std::find(c.texts.begin(), c.texts.end(), draw.text) == c.texts.end()) continue;
            ++checked;
            // The test canvas draws 6 pixels a character.
            EXPECT_GE(draw.rect.right - draw.rect.left, 6 * static_cast<int>(draw.text.size())) << c.name;
        }
        EXPECT_EQ(checked, static_cast<int>(c.texts.size())) << c.name;
    }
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

namespace k2f::testing {
namespace {

// A column added after the rows: each row takes its text there, whatever the order the rows
// stand in and however many sub-items each holds; the other cells, marks and order stay.
TEST(ListDataGrowing, SetListSubItemGrowsAnyRowAndKeepsTheRest) {
    PropertyBag layout = HitListLayout();
    ListHarness h{&layout};
    YListView& list = h.list;
    h.AddColumns({50, 80, 80, 80});
    h.AddRows(4, 2);
    list.AddListItem("short");  // a row of no sub-item
    list.SetItemState(1, true);
    // Sorted descending by the first column (two clicks on its header): the rows stand out
    // of their stored order.
    list.SetSort(true);
    h.Settle();
    for (int click = 0; click < 2; ++click) {
        h.Press(27, 10);
        h.Release(27, 10);
        h.clock.Advance(30);
    }
    std::vector<std::string> order;
    for (std::int32_t row = 0; row < list.ListCount(); ++row) order.push_back(list.ListItem(row));
    ASSERT_NE(order.front(), "0") << "the sort did not run";
    for (std::int32_t row = 0; row < list.ListCount(); ++row) list.SetListSubItem(row, 2, "new" + order[row]);
    list.SetListSubItem(2, 2, "again");  // a held cell is replaced
    list.SetListSubItem(9, 2, "none");   // no such row: nothing
    for (std::int32_t row = 0; row < list.ListCount(); ++row) {
        EXPECT_EQ(list.ListItem(row), order[row]);
        EXPECT_EQ(list.Item(row).SubCount(), 3) << row;
        EXPECT_EQ(list.SubItem(row, 2), row == 2 ? "again" : "new" + order[row]) << row;
        const std::string first = order[row] == "short" ? "" : order[row] + ".1";
        EXPECT_EQ(list.SubItem(row, 0), first) << row;
        EXPECT_EQ(list.Selected(row), order[row] == "1") << row;
    }
}

}  // namespace
}  // namespace k2f::testing
