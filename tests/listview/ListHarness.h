#pragma once
#include <initializer_list>
#include <ostream>
#include <string>
#include <vector>

#include "tests/doubles/ManualTimerService.h"
#include "tests/doubles/PixelCanvas.h"
#include "controls/common/WindowMessages.h"
#include "controls/listview/YListView.h"

namespace k2f::testing {

// Table rows print as their names in test output (a test file brings it into its
// unnamed namespace with a using-declaration, where lookup by argument finds it).
template <class Case>
requires requires(const Case& c) { std::string(c.name); }
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// The layout stored for the main window's hit list, keys in lower case as the form file
// keeps them.
inline PropertyBag HitListLayout() {
    PropertyBag bag;
    bag.Set("dismode", 0);
    bag.Set("font", Font{"宋体", 9.0, false, false, false, false, 134});
    bag.SetColor("backcolor", Rgb(255, 255, 255));
    bag.SetColor("forecolor", 0x80000012u);
    bag.Set("ischangeheader", true);
    bag.SetColor("clrlistnormal", Rgb(255, 255, 255));
    bag.SetColor("clrlistframeup", Rgb(70, 190, 247));
    bag.SetColor("clrlistfillup", Rgb(199, 235, 253));
    bag.SetColor("clrlistframefocus", Rgb(63, 171, 222));
    bag.SetColor("clrlistfillfocus", Rgb(144, 216, 250));
    bag.SetColor("clrframe", Rgb(70, 190, 247));
    bag.Set("istooltip", false);
    bag.Set("isdrawfocus", true);
    bag.Set("isdrawhover", true);
    bag.Set("style", 1);
    bag.Set("checksize", 12);
    bag.Set("headerheight", 20);
    bag.Set("relitemleft", 3);
    bag.Set("relitemtop", 3);
    bag.Set("relleft", 2);
    bag.Set("reltop", 2);
    bag.Set("smallwidth", 70);
    bag.Set("bigwidth", 70);
    bag.Set("smalliconsize", 16);
    bag.Set("bigiconsize", 32);
    bag.SetColor("clrcheckboxframe", Rgb(70, 190, 247));
    bag.SetColor("clrheaderup", 0);
    bag.SetColor("clrheaderfromnormal", Rgb(144, 216, 250));
    bag.SetColor("clrheaderto", Rgb(236, 248, 254));
    bag.SetColor("clrheaderslep", Rgb(56, 152, 198));
    bag.SetColor("clrheaderfromup", Rgb(107, 203, 249));
    bag.SetColor("clrheaderfromdown", Rgb(89, 197, 248));
    bag.SetColor("clrheaderframe", Rgb(63, 171, 222));
    bag.SetColor("clriconframeup", Rgb(70, 190, 247));
    bag.SetColor("clriconfillup", Rgb(162, 222, 251));
    bag.SetColor("clriconframefocus", Rgb(56, 152, 198));
    bag.SetColor("clriconfillfocus", Rgb(107, 203, 249));
    bag.Set("sort", false);
    return bag;
}

// The hit list's layout with a few keys changed.
inline PropertyBag HitListLayoutWith(std::initializer_list<std::pair<const char*, PropertyValue>> changes) {
    PropertyBag bag = HitListLayout();
    for (const auto& [key, value] : changes) bag.Set(key, value);
    return bag;
}

// A list control on a test window, driven through its window procedure. The default
// size is the hit list's, 737 x 457 pixels. With the test canvas' 12-pixel font a report
// row is 12 + 2 x 3 = 18 pixels and (457 - 20 - 2 x 2) / 18 = 24 rows fit.
class ListHarness {
public:
    explicit ListHarness(const PropertyBag* stored, Size client = {737, 457})
        : window(client), list(window, clock, stored) {}

    std::int32_t Send(std::int32_t message, std::int32_t wParam, std::int32_t lParam) {
        return SendWindowMessage(list.hwnd(), message, wParam, lParam);
    }
    void Press(int x, int y) { Send(WM_LBUTTONDOWN, MK_LBUTTON, MakeLParam(x, y)); }
    void Release(int x, int y) { Send(WM_LBUTTONUP, 0, MakeLParam(x, y)); }
    void Click(int x, int y) {
        Press(x, y);
        Release(x, y);
    }
    void DoubleClick(int x, int y) { Send(WM_LBUTTONDBLCLK, MK_LBUTTON, MakeLParam(x, y)); }
    void RightRelease(int x, int y) { Send(WM_RBUTTONUP, 0, MakeLParam(x, y)); }
    // Waits out the 30 ms move throttle first, so every call is processed.
    void Move(int x, int y, std::int32_t buttons = 0) {
        clock.Advance(30);
        window.cursor = {x, y};
        Send(WM_MOUSEMOVE, buttons, MakeLParam(x, y));
    }
    void Key(std::int32_t keyCode) { Send(WM_KEYDOWN, keyCode, 0); }
    void Wheel(int delta) { Send(WM_MOUSEWHEEL, MakeWheelWParam(delta, 0), MakeLParam(100, 100)); }

    void AddColumns(std::initializer_list<int> widths) {
        int n = 0;
        for (int width : widths) list.AddHeaderItem("C" + std::to_string(n++), width);
    }
    // Rows "0", "1", ... with sub-items "r.1", "r.2", ...
    void AddRows(int count, int subItems) {
        for (int row = 0; row < count; ++row) {
            list.AddListItem(std::to_string(row));
            for (int k = 1; k <= subItems; ++k) list.AddListSubItem(std::to_string(row) + "." + std::to_string(k));
        }
    }
    // Lets the deferred re-layout run.
    void Settle() { clock.Advance(100); }

    std::vector<std::string> Texts() const {
        std::vector<std::string> texts;
        for (std::int32_t k = 0; k < list.ListCount(); ++k) texts.push_back(list.ListItem(k));
        return texts;
    }

    FakeControlWindow window;
    ManualTimerService clock;
    YListView list;
};

}  // namespace k2f::testing
