#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/listview/ListHarness.h"

namespace k2f::testing {
namespace {

struct ShownCase {
    const char* name;
    std::string text;   // the cell as the list holds it
    std::string shown;  // as it paints
};

// A byte that formed no character of the code page (U+10FF00 + the byte), and control
// characters (a keyword of the ZIP signature, a line break), paint as their hexadecimal
// codes, as the captions show them; the cells keep the texts they hold.
const ShownCase kShownCases[] = {
    {"an escaped byte", "k\xF4\x8F\xBE\xAA", "k<AA>"},
    {"the ZIP signature", "PK\x03\x04", "PK<03><04>"},
    {"a line break and a C1 control", "a\r\nb\xC2\x85", "a<0D><0A>b<85>"},
    {"a lone carriage return", "a\rb", "a<0D>b"},
    {"Chinese stays", "中\xC2\xA0", "中\xC2\xA0"},
};

TEST(ListEscapedText, CellsPaintEscapedBytesAndControlCharactersAsTheirCodes) {
    for (const ShownCase& c : kShownCases) {
        for (const int mode :
             {YListView::kReportMode, YListView::kSmallIconMode, YListView::kBigIconMode, YListView::kListMode}) {
            PropertyBag layout = HitListLayout();
            ListHarness h{&layout};
            h.list.SetDisMode(mode);
            h.AddColumns({50, 80});
            h.list.AddListItem(c.text);
            h.list.AddListSubItem(c.text);
            h.Settle();
            int shown = 0;
            for (const auto& draw : h.window.Paint().Texts()) shown += draw.text == c.shown;
            EXPECT_EQ(shown, mode == YListView::kReportMode ? 2 : 1)
                << c.name << ", mode " << mode;  // the report shows the sub-item too
            EXPECT_EQ(h.list.ListItem(0), c.text) << c.name;
        }
    }
}

// The prompt of a list-mode row shows and sizes the same form: ASCII characters of
// 6 pixels each and its padding.
TEST(ListEscapedText, ThePromptShowsWhatTheRowPaints) {
    for (const ShownCase& c : kShownCases) {
        // Chinese has the font's width; a CR LF breaks the prompt's line.
        if (c.shown.starts_with("中") || c.text.find("\r\n") != std::string::npos) continue;
        PropertyBag layout = HitListLayoutWith({{"dismode", 3}, {"style", 0}, {"istooltip", true}});
        ListHarness h{&layout};
        h.list.AddListItem(c.text);
        h.Settle();
        h.Move(50, 2 + 10);
        h.clock.Advance(500);
        ASSERT_TRUE(h.window.popupVisible) << c.name;
        EXPECT_EQ(h.list.PromptLines(), (std::vector<std::string>{c.shown})) << c.name;
        EXPECT_EQ(h.window.popupRect.Width(), static_cast<int>(c.shown.size()) * 6 + 8) << c.name;
    }
}

}  // namespace
}  // namespace k2f::testing
