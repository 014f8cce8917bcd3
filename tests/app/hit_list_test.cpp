/*
 * Checks how a hit's byte offset and size become the texts of a list row, and how those texts are
 * read back as a byte region. Rows go in through AppendHitRow or as raw cells, and the tests then
 * compare the cell texts, the region RowRegion computes from them, or the row index found for a
 * number. Sectors are 512 bytes throughout. The column width test builds its own list control,
 * because it depends on layout and painting as well as on texts.
 */
#include <gtest/gtest.h>

#include "app/HeadlessWindow.h"
#include "hits/HitList.h"
#include "controls/common/WindowMessages.h"
#include "tests/app/core_fixture.h"

namespace k2f::testing {
namespace {

using Cells = std::vector<std::string>;

class HitListTest : public CoreTest {};

TEST_F(HitListTest, NewRowShowsTheOffsetInHexDecimalAndSectors) {
    // The start sector is the offset divided by 512 with the fraction dropped: 511 gives 0, 512
    // gives 1 and 1000000 gives 1953. Division truncates toward zero, so -1000 gives -1, not -2.
    struct Case {
        std::int64_t offset;
        Cells cells;  // hex, decimal, start sector
    } cases[] = {
        {0, {"0", "0", "0"}},
        {511, {"1FF", "511", "0"}},
        {512, {"200", "512", "1"}},
        {1000000, {"F4240", "1000000", "1953"}},
        {281474976710655, {"FFFFFFFFFFFF", "281474976710655", "549755813887"}},
        {9, {"9", "9", "0"}},
        {10, {"A", "10", "0"}},
        {99, {"63", "99", "0"}},
        {100, {"64", "100", "0"}},
        {51200, {"C800", "51200", "100"}},
        {9223372036854775807, {"7FFFFFFFFFFFFFFF", "9223372036854775807", "18014398509481983"}},
        // No position file holds a negative offset; DecToHex reads the digits of its text.
        {-1000, {"3E8", "-1000", "-1"}},
    };
    for (const Case& c : cases) AppendHitRow(list, c.offset, "kw", "2000/1/1");
    // The loop below indexes cases by row, so a different count must stop the test here.
    ASSERT_EQ(list.ListCount(), static_cast<std::int32_t>(std::size(cases)));
    for (std::int32_t r = 0; r < list.ListCount(); ++r) {
        const Case& c = cases[r];
        // The number is the row's position plus one, and the size cell reads "0" until SetRowSize
        // fills it.
        EXPECT_EQ(Row(r), (Cells{std::to_string(r + 1), c.cells[0], c.cells[1], c.cells[2], "0", "kw", "2000/1/1"}));
    }
}

TEST_F(HitListTest, SetRowSizeWritesTheSizeInDecimal) {
    // INT64_MIN has no positive counterpart in 64 bits, so a conversion that simply negates the
    // value would overflow on it.
    const std::int64_t sizes[] = {0, 7, 10, 99, 100, 12345, -1, -100, INT64_MAX, INT64_MIN};
    const char* texts[] = {
        "0", "7", "10", "99", "100", "12345", "-1", "-100", "9223372036854775807", "-9223372036854775808"};
    AppendHitRow(list, 512, "kw", "");
    for (std::size_t k = 0; k < std::size(sizes); ++k) {
        ASSERT_TRUE(SetRowSize(list, 0, sizes[k]));
        EXPECT_EQ(list.SubItem(0, kSizeSubItem), texts[k]);
    }
    // Only row 0 exists, so writing to row 1 must report failure.
    EXPECT_FALSE(SetRowSize(list, 1, 5));
}

// Byte values past 2^63 - 1 make a region that cannot be addressed; 2^54 sectors are
// 2^63 bytes.
TEST_F(HitListTest, RegionIsSectorCellsTimes512In64Bits) {
    // The end must fit as well as the start: sector 18014398509481983 begins at 2^63 - 512, so a
    // length of one sector ends at 2^63 and is refused, while 0 or -1 sectors still fit.
    struct Case {
        Cells subItems;
        bool representable;
        std::int64_t start;
        std::int64_t length;
    } cases[] = {
        {{"", "", "549755813887", "16"}, true, 281474976710144, 8192},
        {{"", "", "10", "-3"}, true, 5120, -1536},
        {{"", "", "10", ""}, true, 5120, 0},
        {{"", "", "10", "abc"}, true, 5120, 0},
        {{"", "", "0010", "0010"}, true, 5120, 5120},
        {{""}, true, 0, 0},
        {{"", "", "18014398509481983", "0"}, true, 9223372036854775296, 0},
        {{"", "", "18014398509481983", "-1"}, true, 9223372036854775296, -512},
        {{"", "", "18014398509481983", "1"}, false, 0, 0},
        {{"", "", "18014398509481984", "0"}, false, 0, 0},
        {{"", "", "0", "18014398509481984"}, false, 0, 0},
        {{"", "", "-18014398509481985", "0"}, false, 0, 0},
    };
    for (const Case& c : cases) {
        list.AddListItem(std::to_string(list.ListCount() + 1));
        // The row given a single cell gets no start or size cell at all, which must read as 0 just
        // as empty text does.
        for (const std::string& s : c.subItems) list.AddListSubItem(s);
    }
    for (std::int32_t r = 0; r < list.ListCount(); ++r) {
        HitRegion region = RowRegion(list, r);
        EXPECT_EQ(region.representable, cases[r].representable) << r;
        // The zeros in the table's unrepresentable cases are fillers and are not compared.
        if (!cases[r].representable) continue;
        EXPECT_EQ(region.start, cases[r].start) << r;
        EXPECT_EQ(region.length, cases[r].length) << r;
    }
    EXPECT_EQ(RowRegion(list, 99).length, 0);  // a missing row reads as 0
}

// With check boxes, as in the window, "序号" holds five digits in its 50 pixels; the row
// numbered 100000 widens it so that its number shows whole, not cut to «100…».
TEST_F(HitListTest, TheNumberColumnWidensWhenTheNumbersOutgrowIt) {
    struct Case {
        std::int32_t rows;
        bool widened;
    } cases[] = {{99999, false}, {100000, true}};
    for (const Case& c : cases) {
        // Each case gets a fresh control, so a column widened by one cannot affect the other.
        FakeControlWindow checkWindow{Size{737, 457}};
        const PropertyBag layout = HeadlessHitListProperties();
        YListView checkList{checkWindow, host, &layout};
        InitHitListColumns(checkList);
        for (std::int32_t row = 0; row < c.rows; ++row) AppendHitRow(checkList, 512 * row, "kw", "");
        EXPECT_EQ(checkList.Header(0).Width > 50, c.widened) << c.rows;
        // Scrolled to the end, the last number is painted; the test canvas gives 6 pixels a digit.
        checkList.Relayout();
        // The count rounds up past the end: 100000 rows take 33334 turns, enough for 100002 rows.
        for (std::int32_t k = 0; k <= c.rows / 3; ++k)  // 3 rows a turn of the wheel
            SendWindowMessage(checkList.hwnd(), WM_MOUSEWHEEL, MakeWheelWParam(-120, 0), MakeLParam(100, 100));
        const std::string last = std::to_string(c.rows);
        bool painted = false;
        // On the last row the start sector is one less than the number, so that cell cannot be
        // mistaken for it.
        for (const auto& draw : checkWindow.Paint().Texts()) {
            if (draw.text != last) continue;
            painted = true;
            EXPECT_GE(draw.rect.right - draw.rect.left, 6 * static_cast<int>(last.size())) << c.rows;
        }
        // Without this, the width check would pass unnoticed if the number were never drawn whole.
        EXPECT_TRUE(painted) << c.rows;
    }
}

TEST_F(HitListTest, FindRowByNumberLooksPastTheInsertionPosition) {
    // The numbers are out of step with the positions, so taking number - 1 as the row would fail:
    // number 3 sits in row 0.
    for (const char* number : {"3", "1", "2"}) list.AddListItem(number);
    EXPECT_EQ(FindRowByNumber(list, 1), 1);
    EXPECT_EQ(FindRowByNumber(list, 2), 2);
    EXPECT_EQ(FindRowByNumber(list, 3), 0);
    EXPECT_EQ(FindRowByNumber(list, 4), -1);
    EXPECT_EQ(FindRowByNumber(list, 0), -1);
}

}  // namespace
}  // namespace k2f::testing
