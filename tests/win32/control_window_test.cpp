// The child window of a control, with real Win32 messages: what reaches the window handle
// the controls hook, the paint's way to the screen, the leave tracking, the resize, the
// prompt window; and the host's timers, layout resources and DPI arithmetic.
#include "platform/win32/Win32Api.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <memory>
#include <vector>

#include "Pictures.h"
#include "controls/common/WindowProcedure.h"
#include "platform/win32/Dpi.h"
#include "platform/win32/Win32ControlWindow.h"
#include "platform/win32/Win32Layout.h"
#include "platform/win32/Win32TimerService.h"

namespace k2f {
namespace {

struct Received {
    std::int32_t message;
    std::int32_t wParam;
    std::int32_t lParam;
    friend bool operator==(const Received&, const Received&) = default;
};

void PrintTo(const Received& r, std::ostream* os) {
    *os << "{0x" << std::hex << r.message << ", 0x" << r.wParam << ", 0x" << r.lParam << "}";
}

// What the control's hook would see: every message sent to the window handle.
class Recorder : public WindowProcedure {
public:
    std::int32_t Call(WindowHandle, std::int32_t message, std::int32_t wParam, std::int32_t lParam) override {
        received.push_back({message, wParam, lParam});
        return 0;
    }
    std::vector<Received> received;
};

// Runs the thread's messages for up to `ms` milliseconds, or until done says so.
template <typename Done>
void PumpUntil(Done done, DWORD ms) {
    const DWORD start = GetTickCount();
    MSG msg;
    while (!done() && GetTickCount() - start < ms) {
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
        Sleep(1);
    }
}

class ControlWindowMessages : public testing::Test {
protected:
    ControlWindowMessages() : control(top, {10, 20, 110, 80}) { SetWindowProcedure(control.Handle(), recorder); }
    HWND top = win32test::TestTopWindow();
    Win32ControlWindow control;
    std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
};

struct MessageCase {
    const char* name;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    Received expected;
};

void PrintTo(const MessageCase& c, std::ostream* os) { *os << c.name; }

class ControlWindowTranslation : public ControlWindowMessages, public testing::WithParamInterface<MessageCase> {};

// Mouse messages keep their point and key flags; a key press carries the Shift mask of
// the moment in lParam, as the controls' framework procedure reads it.
TEST_P(ControlWindowTranslation, HandsTheMessageToTheControlsWindowHandle) {
    const MessageCase& c = GetParam();
    SendMessageW(control.Window(), c.message, c.wParam, c.lParam);
    ASSERT_FALSE(recorder->received.empty());
    EXPECT_EQ(recorder->received.back(), c.expected);
}

constexpr LPARAM At(int x, int y) { return static_cast<LPARAM>(MAKELPARAM(x, y)); }

INSTANTIATE_TEST_SUITE_P(
    Messages, ControlWindowTranslation,
    testing::Values(
        MessageCase{"left_down",
                    WM_LBUTTONDOWN,
                    MK_LBUTTON | MK_SHIFT,
                    At(5, 7),
                    {WM_LBUTTONDOWN, MK_LBUTTON | MK_SHIFT, MAKELPARAM(5, 7)}},
        MessageCase{"left_up", WM_LBUTTONUP, 0, At(99, 59), {WM_LBUTTONUP, 0, MAKELPARAM(99, 59)}},
        MessageCase{"left_double_click",
                    WM_LBUTTONDBLCLK,
                    MK_LBUTTON,
                    At(1, 2),
                    {WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(1, 2)}},
        MessageCase{"right_down", WM_RBUTTONDOWN, MK_RBUTTON, At(3, 4), {WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(3, 4)}},
        MessageCase{"right_up", WM_RBUTTONUP, 0, At(3, 4), {WM_RBUTTONUP, 0, MAKELPARAM(3, 4)}},
        MessageCase{"move_while_dragging",
                    WM_MOUSEMOVE,
                    MK_LBUTTON,
                    At(-4, 70),
                    {WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(-4, 70)}},
        MessageCase{"wheel_in_screen_coordinates",
                    WM_MOUSEWHEEL,
                    MAKEWPARAM(MK_CONTROL, static_cast<WORD>(-120)),
                    At(700, 500),
                    {WM_MOUSEWHEEL, static_cast<std::int32_t>(MAKEWPARAM(MK_CONTROL, 0xFF88)), MAKELPARAM(700, 500)}},
        MessageCase{"key_down_without_shift", WM_KEYDOWN, VK_DOWN, 0x00500001, {WM_KEYDOWN, VK_DOWN, 0}},
        MessageCase{"kill_focus", WM_KILLFOCUS, 0, 0, {WM_KILLFOCUS, 0, 0}}),
    [](const testing::TestParamInfo<MessageCase>& info) { return std::string(info.param.name); });

// The Shift mask is the keyboard's state when the key arrives: Shift and Ctrl held.
TEST_F(ControlWindowMessages, AKeyCarriesTheShiftMaskOfTheKeysHeld) {
    BYTE keys[256] = {};
    GetKeyboardState(keys);
    BYTE held[256];
    std::copy(std::begin(keys), std::end(keys), std::begin(held));
    held[VK_SHIFT] = 0x80;
    held[VK_CONTROL] = 0x80;
    SetKeyboardState(held);
    SendMessageW(control.Window(), WM_KEYDOWN, VK_RIGHT, 0x014D0001);
    SetKeyboardState(keys);
    ASSERT_FALSE(recorder->received.empty());
    EXPECT_EQ(recorder->received.back(), (Received{WM_KEYDOWN, VK_RIGHT, 1 | 2}));
}

// A press takes the keyboard and the mouse; the mouse goes back when the last button is up.
TEST_F(ControlWindowMessages, APressTakesTheKeyboardAndTheMouseUntilTheButtonsAreUp) {
    SetFocus(top);
    SendMessageW(control.Window(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
    EXPECT_EQ(GetFocus(), control.Window());
    EXPECT_EQ(GetCapture(), control.Window());
    SendMessageW(control.Window(), WM_RBUTTONDOWN, MK_LBUTTON | MK_RBUTTON, MAKELPARAM(5, 5));
    SendMessageW(control.Window(), WM_RBUTTONUP, MK_LBUTTON, MAKELPARAM(5, 5));
    EXPECT_EQ(GetCapture(), control.Window());
    SendMessageW(control.Window(), WM_LBUTTONUP, 0, MAKELPARAM(300, -40));
    EXPECT_EQ(GetCapture(), nullptr);
    EXPECT_EQ(recorder->received.back(), (Received{WM_LBUTTONUP, 0, static_cast<std::int32_t>(MAKELPARAM(300, -40))}));
}

// TrackMouseEvent asks the system for WM_MOUSELEAVE: it reaches the control once the
// pointer has left the window.
TEST_F(ControlWindowMessages, PassesOnTheLeaveItAskedFor) {
    const Point inside = control.ClientToScreen({30, 40});
    SetCursorPos(inside.x, inside.y);
    control.TrackMouseLeave();
    const Point outside = control.ClientToScreen({200, 150});
    SetCursorPos(outside.x, outside.y);
    const auto left = [&] {
        for (const Received& r : recorder->received)
            if (r.message == WM_MOUSELEAVE) return true;
        return false;
    };
    PumpUntil(left, 2000);
    EXPECT_TRUE(left());
}

// The control draws into the memory canvas; the paint shows it in the window and keeps
// the picture for a look.
TEST_F(ControlWindowMessages, PaintCopiesTheControlsPictureToTheWindow) {
    struct Painter : WindowProcedure {
        explicit Painter(Win32ControlWindow& w) : window(w) {}
        std::int32_t Call(WindowHandle, std::int32_t message, std::int32_t, std::int32_t) override {
            if (message != WM_PAINT) return 0;
            auto canvas = window.BeginPaint();
            canvas->FillRect({0, 0, 100, 60}, Rgb(10, 200, 30));
            canvas->FillRect({4, 5, 8, 9}, Rgb(250, 0, 0));
            window.EndPaint(*canvas);
            return 0;
        }
        Win32ControlWindow& window;
    };
    SetWindowProcedure(control.Handle(), std::make_shared<Painter>(control));
    RedrawWindow(control.Window(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    ASSERT_NE(control.LastFrame(), nullptr);
    EXPECT_EQ(control.LastFrame()->Width(), 100);
    EXPECT_EQ(control.LastFrame()->Height(), 60);
    EXPECT_EQ(control.LastFrame()->GetPixel(5, 6), Rgb(250, 0, 0));
    HDC dc = GetDC(control.Window());
    EXPECT_EQ(GetPixel(dc, 5, 6), RGB(250, 0, 0));
    EXPECT_EQ(GetPixel(dc, 50, 30), RGB(10, 200, 30));
    ReleaseDC(control.Window(), dc);
}

// A window destroyed with its parent before the control lets go of it is forgotten, so
// the control never reaches a handle that may since name another window.
TEST(ControlWindow, ForgetsAWindowDestroyedWithItsParent) {
    HWND parent = CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE, 0, 0, 200, 100, win32test::TestTopWindow(),
                                  nullptr, GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(parent, nullptr);
    Win32ControlWindow control(parent, {0, 0, 50, 40});
    control.ShowPopup({300, 300, 340, 320}, [](Canvas&) {});
    ASSERT_NE(control.Window(), nullptr);
    HWND popup = control.PopupWindow();
    DestroyWindow(parent);
    EXPECT_EQ(control.Window(), nullptr);
    EXPECT_EQ(control.PopupWindow(), nullptr);
    EXPECT_FALSE(IsWindow(popup));  // belongs to the top-level window, but goes with the control's
    EXPECT_EQ(control.ClientSize(), (Size{0, 0}));
    control.Invalidate();
    control.TrackMouseLeave();
}

// Before its control draws, the window shows white, never what lay below it.
TEST_F(ControlWindowMessages, AWindowWhoseControlDrawsNothingShowsWhite) {
    HDC dc = GetDC(control.Window());
    RECT all{0, 0, 100, 60};
    HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
    FillRect(dc, &all, red);
    DeleteObject(red);
    RedrawWindow(control.Window(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    EXPECT_EQ(GetPixel(dc, 50, 30), RGB(255, 255, 255));
    ReleaseDC(control.Window(), dc);
    ASSERT_FALSE(recorder->received.empty());
    EXPECT_EQ(recorder->received.back().message, WM_PAINT);
    EXPECT_EQ(control.LastFrame(), nullptr);
}

TEST_F(ControlWindowMessages, ResizingReportsTheNewClientSize) {
    Size seen;
    control.Resized = [&] { seen = control.ClientSize(); };
    control.SetClientSize({150, 90});
    EXPECT_EQ(seen, (Size{150, 90}));
    EXPECT_EQ(control.ClientSize(), (Size{150, 90}));
}

TEST_F(ControlWindowMessages, PointsMapToTheScreenThroughTheParent) {
    POINT origin{10, 20};
    ClientToScreen(top, &origin);
    EXPECT_EQ(control.ClientToScreen({3, 4}), (k2f::Point{origin.x + 3, origin.y + 4}));
}

// The prompt is a topmost tool window that does not take the activation from the form.
TEST_F(ControlWindowMessages, PromptShowsAtItsScreenRectangleAndHidesAgain) {
    bool painted = false;
    control.ShowPopup({200, 150, 320, 170}, [&](Canvas& canvas) {
        painted = canvas.Width() == 120 && canvas.Height() == 20;
        canvas.FillRect({0, 0, 120, 20}, Rgb(255, 255, 225));
    });
    HWND popup = control.PopupWindow();
    ASSERT_NE(popup, nullptr);
    UpdateWindow(popup);
    RECT where{};
    GetWindowRect(popup, &where);
    EXPECT_TRUE(IsWindowVisible(popup));
    EXPECT_EQ(where.left, 200);
    EXPECT_EQ(where.top, 150);
    EXPECT_EQ(where.right - where.left, 120);
    EXPECT_EQ(where.bottom - where.top, 20);
    EXPECT_TRUE(GetWindowLongW(popup, GWL_EXSTYLE) & WS_EX_TOPMOST);
    EXPECT_TRUE(GetWindowLongW(popup, GWL_EXSTYLE) & WS_EX_NOACTIVATE);
    EXPECT_TRUE(painted);
    control.HidePopup();
    EXPECT_FALSE(IsWindowVisible(popup));
}

TEST(Win32TimerService, RepeatsUntilStoppedFromItsOwnCallback) {
    Win32TimerService timers;
    int ticks = 0;
    int id = 0;
    id = timers.StartTimer(10, [&] {
        if (++ticks == 3) timers.StopTimer(id);
    });
    ASSERT_GT(id, 0);
    PumpUntil([&] { return ticks >= 3; }, 2000);
    PumpUntil([] { return false; }, 60);
    EXPECT_EQ(ticks, 3);
}

TEST(Win32TimerService, AStoppedTimerNeverFiresAndIdsAreNotReused) {
    Win32TimerService timers;
    bool fired = false;
    const int first = timers.StartTimer(1, [&] { fired = true; });
    timers.StopTimer(first);
    timers.StopTimer(first);  // twice: harmless
    int later = 0;
    const int second = timers.StartTimer(5, [&] { ++later; });
    EXPECT_NE(first, second);
    PumpUntil([&] { return later > 0; }, 2000);
    EXPECT_FALSE(fired);
    EXPECT_GT(later, 0);
}

// The layouts inside the program are the files of forms/: the hit list's keys in their
// saved order, the tree's stored look.
TEST(LayoutResource, HoldsTheStoredLayoutsOfBothForms) {
    std::vector<std::string> errors;
    const PropertyBag list = LoadLayoutResource("FORM1", "YListView1", &errors);
    const PropertyBag tree = LoadLayoutResource("SELECTDISK", "YTreeView1", &errors);
    EXPECT_TRUE(errors.empty()) << errors.front();
    ASSERT_FALSE(list.Keys().empty());
    EXPECT_EQ(list.Keys().front(), "font");
    EXPECT_EQ(list.Keys().back(), "sort");
    EXPECT_EQ(list.ReadFont("Font", {}).face, "宋体");
    EXPECT_EQ(list.ReadColor("clrFrame", 0), Rgb(70, 190, 247));
    EXPECT_EQ(tree.ReadInt("ItemHeight", 0), 18);
    EXPECT_TRUE(LoadLayoutResource("FORM1", "YTreeView1").Keys().empty());  // another form's control

    struct Expected {
        const char* resource;
        const char* form;
        const char* caption;
        Size client;
        std::size_t objects;
    };
    const Expected forms[] = {{"FORM1", "Form1", "Kestrand2File  0.4 （金秋版）", {769, 517}, 5},
                              {"SELECTDISK", "selectDisk", "Select Disk", {385, 411}, 3},
                              {"FRMABOUT", "frmAbout", "使用提示", {382, 431}, 4}};
    for (const Expected& expected : forms) {
        const FormLayout form = LoadFormResource(expected.resource, expected.form, &errors);
        EXPECT_TRUE(errors.empty()) << expected.resource << ": " << errors.front();
        EXPECT_EQ(form.caption, expected.caption);
        EXPECT_EQ(form.ClientPixels(), expected.client) << expected.resource;
        EXPECT_EQ(form.objects.size(), expected.objects) << expected.resource;
    }
    // At 150 % the hit list keeps its place in twips and grows by half.
    const FormLayout form1 = LoadFormResource("FORM1", "Form1");
    const FormObject* placed = form1.Find("YListView1");
    ASSERT_NE(placed, nullptr);
    EXPECT_EQ(placed->Pixels(144), (Rect{12, 24, 12 + 1105, 24 + 685}));
}

TEST(LayoutResource, AMissingOneGivesNothingAndSaysWhich) {
    std::vector<std::string> errors;
    EXPECT_TRUE(LoadLayoutResource("NOSUCHFORM", "YListView1", &errors).Keys().empty());
    EXPECT_TRUE(LoadFormResource("NOSUCHFORM", "Form1", &errors).objects.empty());
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_NE(errors[0].find("NOSUCHFORM"), std::string::npos);
}

struct ScaleCase {
    int pixels;
    int dpi;
    int expected;
};

class DpiScale : public testing::TestWithParam<ScaleCase> {};

// 96 DPI is 100 %; halves round away from zero, as MulDiv rounds.
TEST_P(DpiScale, ScalesPixelsOf96Dpi) {
    EXPECT_EQ(ScaleForDpi(GetParam().pixels, GetParam().dpi), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Percent, DpiScale,
                         testing::Values(ScaleCase{18, 96, 18}, ScaleCase{18, 120, 23}, ScaleCase{18, 144, 27},
                                         ScaleCase{19, 144, 29}, ScaleCase{12, 192, 24}, ScaleCase{737, 144, 1106},
                                         ScaleCase{0, 144, 0}));

TEST(Dpi, AWindowAndTheScreenHaveADpi) {
    HWND top = win32test::TestTopWindow();
    EXPECT_GE(DpiOfWindow(top), 96);
    EXPECT_GE(DpiOfWindow(nullptr), 96);
    Win32ControlWindow control(top, {0, 0, 10, 10});
    EXPECT_EQ(control.Dpi(), DpiOfWindow(top));
}

}  // namespace
}  // namespace k2f
