#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hits/HitList.h"
#include "controls/common/WindowMessages.h"
#include "tests/app/core_fixture.h"

namespace k2f::testing {
namespace {

using Texts = std::vector<std::string>;

// The hit list's header sorts each column by what it holds; equal keys keep their 序号 order.
class HitListSortTest : public CoreTest {
protected:
    HitListSortTest() { host.clock.Advance(100); }

    // Rows numbered 1, 2, ... with `texts` in column `column` (0 = 序号) and "x" elsewhere.
    void AddRows(std::int32_t column, const Texts& texts) {
        for (std::size_t r = 0; r < texts.size(); ++r) {
            list.AddListItem(column == 0 ? texts[r] : std::to_string(r + 1));
            for (std::int32_t sub = 0; sub < kHitListSubItems; ++sub)
                list.AddListSubItem(sub + 1 == column ? texts[r] : "x");
        }
        host.clock.Advance(100);
    }
    // A press on the header of `column`, at the middle of its initial width.
    void ClickHeader(std::int32_t column) {
        static const std::int32_t kWidths[] = {50, 80, 80, 80, 80, 220, 124};
        std::int32_t x = 2;
        for (std::int32_t c = 0; c < column; ++c) x += kWidths[c];
        x += kWidths[column] / 2;
        SendWindowMessage(list.hwnd(), WM_LBUTTONDOWN, MK_LBUTTON, MakeLParam(x, 5));
        SendWindowMessage(list.hwnd(), WM_LBUTTONUP, 0, MakeLParam(x, 5));
        host.clock.Advance(100);
    }
    Texts ColumnTexts(std::int32_t column) const {
        Texts out;
        for (std::int32_t r = 0; r < list.ListCount(); ++r)
            out.push_back(column == 0 ? list.ListItem(r) : list.SubItem(r, column - 1));
        return out;
    }
    Texts Numbers() const { return ColumnTexts(0); }
};

TEST_F(HitListSortTest, EachColumnAscendsByItsValueOnTheFirstClickAndDescendsOnTheNext) {
    struct Case {
        const char* what;
        std::int32_t column;
        Texts texts;
        Texts ascending;
    } cases[] = {
        // Hexadecimal by value: all-digit texts are not decimal numbers, and length counts.
        {"hex", 1, {"102333DF", "1028C4D", "1030F5FE", "100", "FF"}, {"FF", "100", "1028C4D", "102333DF", "1030F5FE"}},
        {"hex lower case", 1, {"ff", "1A", "a"}, {"a", "1A", "ff"}},
        // Dates by day, not as text; the date alone is midnight.
        {"date",
         6,
         {"2023/1/12", "2023/1/2", "2023/1/11", "2023/1/1"},
         {"2023/1/1", "2023/1/2", "2023/1/11", "2023/1/12"}},
        {"time of day",
         6,
         {"2024/1/15 12:51:40", "2024/1/15 4:33:37", "2024/1/15", "2023/12/31 23:59:59"},
         {"2023/12/31 23:59:59", "2024/1/15", "2024/1/15 4:33:37", "2024/1/15 12:51:40"}},
        {"decimal offset", 2, {"1000", "99", "1000000000000", "0"}, {"0", "99", "1000", "1000000000000"}},
        {"negative sizes", 4, {"-2046", "2048", "0", "-3"}, {"-2046", "-3", "0", "2048"}},
        {"sequence number", 0, {"10", "9", "100"}, {"9", "10", "100"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        main.ClearHitList();
        AddRows(c.column, c.texts);
        if (list.SortDirection() == -1) ClickHeader(c.column == 2 ? 3 : 2);  // the next click ascends
        ClickHeader(c.column);
        EXPECT_EQ(ColumnTexts(c.column), c.ascending);
        ClickHeader(c.column);
        EXPECT_EQ(ColumnTexts(c.column), Texts(c.ascending.rbegin(), c.ascending.rend()));
    }
}

TEST_F(HitListSortTest, EqualKeysKeepTheirSequenceOrderInBothDirections) {
    struct Case {
        const char* what;
        std::int32_t column;
        Texts texts;  // of rows 1, 2, 3, ...
        Texts first;  // the numbers after the first click
        Texts second;
    } cases[] = {
        {"size", 4, {"8", "4", "8", "4", "8"}, {"2", "4", "1", "3", "5"}, {"1", "3", "5", "2", "4"}},
        {"hex", 1, {"A", "a", "0A", "B"}, {"1", "2", "3", "4"}, {"4", "1", "2", "3"}},
        {"time", 6, {"2023/1/1", "2023/1/1 0:00:01", "2023/1/1"}, {"1", "3", "2"}, {"2", "1", "3"}},
        // The keyword keeps its order of texts (descending codes first), stably.
        {"keyword", 5, {"PNG", "JPG", "PNG", "JPG", "GIF"}, {"1", "3", "2", "4", "5"}, {"5", "2", "4", "1", "3"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        main.ClearHitList();
        AddRows(c.column, c.texts);
        // A sort by another column first, so that the order the ties keep is not simply the
        // one shown; the direction alternates across columns, so the next click ascends.
        ClickHeader(2);
        if (list.SortDirection() == -1) ClickHeader(2);
        ClickHeader(c.column);
        EXPECT_EQ(Numbers(), c.first);
        ClickHeader(c.column);
        EXPECT_EQ(Numbers(), c.second);
    }
}

// A PXT line may hold anything: texts that are no value follow the values, in the
// control's order of texts, and come first on the descending click.
TEST_F(HitListSortTest, CellsThatHoldNoValueFollowTheValues) {
    AddRows(6, {"", "2023/1/2", "later", "2023/1/1", "2023/13/1"});
    ClickHeader(6);
    EXPECT_EQ(Numbers(), (Texts{"4", "2", "3", "5", "1"}));
    ClickHeader(6);
    EXPECT_EQ(Numbers(), (Texts{"1", "5", "3", "2", "4"}));
}

TEST(HitListSortKeys, ReadOnlyWhatTheColumnsWrite) {
    EXPECT_EQ(DecimalSortKey("9223372036854775807"), ~std::uint64_t{0});
    EXPECT_EQ(DecimalSortKey("-9223372036854775808"), 0u);
    EXPECT_LT(*DecimalSortKey("-1"), *DecimalSortKey("0"));
    for (const char* text : {"", "-", "1.5", " 1", "9223372036854775808", "12a"})
        EXPECT_FALSE(DecimalSortKey(text)) << text;
    EXPECT_EQ(HexSortKey("FFFFFFFFFFFFFFFF"), ~std::uint64_t{0});
    for (const char* text : {"", "G", "12345678901234567", "-1"}) EXPECT_FALSE(HexSortKey(text)) << text;
    for (const char* text :
         {"2023/1", "2023/1/1 ", "2023/1/1 24:00:00", "2023/1/32", "2023/1/1 1:60:00", "2023/1/1 1:00"})
        EXPECT_FALSE(TimeSortKey(text)) << text;
    EXPECT_LT(*TimeSortKey("2023/12/31 23:59:59"), *TimeSortKey("2024/1/1"));
}

}  // namespace
}  // namespace k2f::testing
