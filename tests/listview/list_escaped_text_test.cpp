#include <gtest/gtest.h>

#include <string>

#include "tests/listview/ListHarness.h"

namespace k2f::testing {
namespace {

// A byte that formed no character of the code page (U+10FF00 + the byte) paints as its
// hexadecimal code in every display mode, and the cell keeps the text it holds.
TEST(ListEscapedText, CellsPaintAnEscapedByteAsItsHexadecimalCode) {
    const std::string keyword = "k\xF4\x8F\xBE\xAA";
    for (const int mode : {YListView::kReportMode, YListView::kSmallIconMode, YListView::kBigIconMode, YListView::kListMode}) {
        PropertyBag layout = HitListLayout();
        ListHarness h{&layout};
        h.list.SetDisMode(mode);
        h.AddColumns({50, 80});
        h.list.AddListItem(keyword);
        h.list.AddListSubItem(keyword);
        h.Settle();
        int shown = 0;
        for (const auto& draw : h.window.Paint().Texts()) {
            EXPECT_EQ(draw.text.find('\xF4'), std::string::npos) << mode;
            shown += draw.text == "k<AA>";
        }
        EXPECT_EQ(shown, mode == YListView::kReportMode ? 2 : 1) << mode;  // the report shows the sub-item too
        EXPECT_EQ(h.list.ListItem(0), keyword);
    }
}

}  // namespace
}  // namespace k2f::testing
