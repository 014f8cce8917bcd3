#include <gtest/gtest.h>

#include <string>
#include <vector>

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

// The prompt of a list-mode row shows and sizes the same form: five ASCII characters of
// 6 pixels each and its padding.
TEST(ListEscapedText, ThePromptShowsAnEscapedByteAsItsHexadecimalCode) {
    PropertyBag layout = HitListLayoutWith({{"dismode", 3}, {"style", 0}, {"istooltip", true}});
    ListHarness h{&layout};
    h.list.AddListItem("k\xF4\x8F\xBE\xAA");
    h.Settle();
    h.Move(50, 2 + 10);
    h.clock.Advance(500);
    ASSERT_TRUE(h.window.popupVisible);
    EXPECT_EQ(h.list.PromptLines(), (std::vector<std::string>{"k<AA>"}));
    EXPECT_EQ(h.window.popupRect.Width(), 5 * 6 + 8);
}

}  // namespace
}  // namespace k2f::testing
