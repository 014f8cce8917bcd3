/*
 * Sends made-up messages to a registered window and compares what comes back, without a real
 * window system. In the hook tests the control and the procedure below it write to one shared log,
 * so a single comparison shows who was called, in what order and with which values. A test must
 * call HookWindow before HookMessage, as messages are registered per hooked window. The last test
 * leaves the hook out and checks which generic events the framework's procedure raises from raw
 * messages.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "controls/common/FrameworkWindow.h"
#include "controls/common/WindowHook.h"
#include "controls/common/WindowMessages.h"

namespace k2f {
namespace {

// Every call in the order it happened: "before 15", "base 15 w=3", "after 15 r=7".
using Log = std::vector<std::string>;

// Stands at the bottom of the chain. Its fixed result of 7 lets a test tell from the returned
// number who had the last word: 7 is this procedure alone, 107 means an after-call added its 100.
class BaseProcedure : public WindowProcedure {
public:
    explicit BaseProcedure(Log& log) : log_(log) {}
    std::int32_t Call(WindowHandle, std::int32_t message, std::int32_t wParam, std::int32_t) override {
        log_.push_back("base " + std::to_string(message) + " w=" + std::to_string(wParam));
        return 7;
    }

private:
    Log& log_;
};

class RecordingControl : public SubclassHandler {
public:
    explicit RecordingControl(Log& log) : log_(log) {}
    // Logs first and changes afterwards, so an entry shows the message and result as they came in.
    // The changes go out through the reference parameters, which is how the hook learns of a
    // consumed message, a new wParam or a new result.
    void zSubclass_Proc(bool bBefore, bool& bHandled, std::int32_t& lReturn, WindowHandle&, std::int32_t& uMsg,
                        std::int32_t& wParam, std::int32_t&) override {
        log_.push_back((bBefore ? "before " : "after ") + std::to_string(uMsg) + " r=" + std::to_string(lReturn));
        if (bBefore && uMsg == consumed) {
            bHandled = true;
            lReturn = 42;
        }
        if (bBefore) wParam += addToWParam;
        if (!bBefore) lReturn += 100;
        if (onCall) onCall();
    }
    // No test sends message -2, so nothing is consumed until a test sets this.
    std::int32_t consumed = -2;
    std::int32_t addToWParam = 0;
    // Runs last in both the before-call and the after-call; left empty, it is skipped.
    std::function<void()> onCall;

private:
    Log& log_;
};

class WindowHookTest : public ::testing::Test {
protected:
    // The fields are built in the order of their declaration: log before the procedure that writes
    // to it, base before the window registered with it, control before the hook that refers to it.
    // The destructor's body runs before the fields end, so the window is unregistered while the
    // hook still exists.
    WindowHookTest() : base(std::make_shared<BaseProcedure>(log)), window(RegisterWindow(base)) {}
    ~WindowHookTest() override { UnregisterWindow(window); }

    std::int32_t Send(std::int32_t message, std::int32_t wParam = 0) {
        return SendWindowMessage(window, message, wParam, 0);
    }

    Log log;
    WindowProcedureRef base;
    WindowHandle window;
    RecordingControl control{log};
    WindowHook hook{control};
};

TEST_F(WindowHookTest, CallsTheControlBeforeAndAfterThePreviousProcedure) {
    hook.HookWindow(window);
    hook.HookMessage(window, WM_PAINT, HookBefore | HookAfter);
    hook.HookMessage(window, WM_MOUSEMOVE, HookAfter);

    // 7 from the procedure plus 100 from the after-call. The mouse move is registered for after
    // only and logs no before entry; the key press is not registered, so its 7 comes back
    // unchanged.
    EXPECT_EQ(Send(WM_PAINT, 3), 107);  // the after-call's result is the procedure's result
    EXPECT_EQ(Send(WM_MOUSEMOVE), 107);
    EXPECT_EQ(Send(WM_KEYDOWN), 7);
    EXPECT_EQ(log,
              (Log{"before 15 r=0", "base 15 w=3", "after 15 r=7", "base 512 w=0", "after 512 r=7", "base 256 w=0"}));
}

TEST_F(WindowHookTest, AConsumedMessageSkipsThePreviousProcedureAndTheAfterCall) {
    hook.HookWindow(window);
    hook.HookMessage(window, WM_PAINT, HookBefore | HookAfter);
    control.consumed = WM_PAINT;
    // 42 and not 142, since the after-call that would add 100 is left out.
    EXPECT_EQ(Send(WM_PAINT), 42);
    EXPECT_EQ(log, (Log{"before 15 r=0"}));
}

TEST_F(WindowHookTest, ABeforeCallCanChangeWhatThePreviousProcedureReceives) {
    hook.HookWindow(window);
    hook.HookMessage(window, WM_LBUTTONDOWN, HookBefore);
    control.addToWParam = 5;
    // The control raises wParam from 1 to 6 by reference, and the base entry shows the 6.
    Send(WM_LBUTTONDOWN, 1);
    EXPECT_EQ(log, (Log{"before 513 r=0", "base 513 w=6"}));
}

TEST_F(WindowHookTest, AMessageRegisteredTwiceIsHandledOnce) {
    hook.HookWindow(window);
    hook.HookMessage(window, WM_PAINT, HookBefore);
    hook.HookMessage(window, WM_PAINT, HookBefore);
    Send(WM_PAINT);
    EXPECT_EQ(log, (Log{"before 15 r=0", "base 15 w=0"}));
}

TEST_F(WindowHookTest, AllMessagesReachTheControlUntilTheListIsEmptied) {
    hook.HookWindow(window);
    hook.HookMessage(window, HookAllMessages, HookBefore);
    Send(WM_KEYDOWN);
    // 4660 in decimal, a number that is not registered anywhere by itself.
    Send(0x1234);
    hook.UnhookMessage(window, HookAllMessages, HookBefore);
    Send(WM_KEYDOWN);
    EXPECT_EQ(log, (Log{"before 256 r=0", "base 256 w=0", "before 4660 r=0", "base 4660 w=0", "base 256 w=0"}));
}

TEST_F(WindowHookTest, AnUnhookedMessageNoLongerReachesTheControl) {
    hook.HookWindow(window);
    hook.HookMessage(window, WM_PAINT, HookBefore);
    hook.HookMessage(window, WM_MOUSEMOVE, HookBefore);
    // Takes out the earlier of two entries, so the later one has to keep working with a freed
    // entry before it.
    hook.UnhookMessage(window, WM_PAINT, HookBefore);
    Send(WM_PAINT);
    Send(0);  // the freed entry matches no message
    Send(WM_MOUSEMOVE);
    hook.HookMessage(window, WM_KEYDOWN, HookBefore);
    Send(WM_KEYDOWN);
    EXPECT_EQ(log,
              (Log{"base 15 w=0", "base 0 w=0", "before 512 r=0", "base 512 w=0", "before 256 r=0", "base 256 w=0"}));
}

TEST_F(WindowHookTest, UnhookingRestoresThePreviousProcedureAndFreesTheRecord) {
    // Both windows share one base procedure, so the same comparison serves for either.
    const WindowHandle second = RegisterWindow(base);
    EXPECT_EQ(hook.HookWindow(window), 0);
    EXPECT_EQ(hook.HookWindow(second), 1);
    EXPECT_NE(GetWindowProcedure(window), base);
    hook.HookMessage(window, WM_PAINT, HookBefore);

    // The second window stays hooked as record 1, so the next HookWindow shows whether record 0 is
    // used again: it returns 0, not 2.
    hook.UnhookWindow(window);
    EXPECT_EQ(GetWindowProcedure(window), base);
    Send(WM_PAINT);
    EXPECT_EQ(log, (Log{"base 15 w=0"}));
    EXPECT_EQ(hook.HookWindow(window), 0);  // the freed record comes first

    hook.UnhookAll();
    EXPECT_EQ(GetWindowProcedure(window), base);
    EXPECT_EQ(GetWindowProcedure(second), base);
    UnregisterWindow(second);
}

TEST_F(WindowHookTest, UnhookAllWithoutAHookedWindowDoesNothing) {
    hook.UnhookAll();
    hook.UnhookWindow(window);
    EXPECT_EQ(GetWindowProcedure(window), base);
    // Unhooking a window that was never hooked is harmless, but registering a message for one
    // throws.
    EXPECT_THROW(hook.HookMessage(window, WM_PAINT, HookBefore), std::out_of_range);
}

TEST_F(WindowHookTest, TheControlsHookIsUndoneWhenItEnds) {
    {
        Log otherLog;
        RecordingControl other(otherLog);
        // Declared last, so it ends first, while the control it refers to and that control's log
        // still exist. Nothing unhooks the window explicitly; the hook's destructor has to do it.
        WindowHook shortLived(other);
        shortLived.HookWindow(window);
    }
    EXPECT_EQ(GetWindowProcedure(window), base);
}

TEST_F(WindowHookTest, AProcedureLeftInAChainOnlyPassesMessagesOnAfterUnhooking) {
    hook.HookWindow(window);
    hook.HookMessage(window, WM_PAINT, HookBefore);
    // Taken while the hook is in place, because after unhooking the window gives back base and our
    // procedure can no longer be reached through it.
    const WindowProcedureRef ours = GetWindowProcedure(window);
    hook.UnhookWindow(window);
    // Someone who subclassed after us still holds our procedure as their previous one.
    EXPECT_EQ(CallWindowProcedure(ours, window, WM_PAINT, 0, 0), 7);
    EXPECT_EQ(log, (Log{"base 15 w=0"}));
}

TEST_F(WindowHookTest, AControlThatUnhooksWhileHandlingStillPassesTheMessageOn) {
    hook.HookWindow(window);
    hook.HookMessage(window, WM_KILLFOCUS, HookBefore | HookAfter);
    // Takes the hook away in the middle of the before-call. The message still reaches base, but
    // the after-call registered for it is gone, so the result is 7 and not 107.
    control.onCall = [this] { hook.UnhookAll(); };
    EXPECT_EQ(Send(WM_KILLFOCUS), 7);
    EXPECT_EQ(log, (Log{"before 8 r=0", "base 8 w=0"}));
    EXPECT_EQ(GetWindowProcedure(window), base);
}

// The framework's own procedure below the hook: it turns what the hook passes on into
// the generic events, so a control's press handling comes before the owner's MouseDown.
class EventLog : public FrameworkEventSink {
public:
    void FrameworkMouseDown(std::int16_t button, std::int16_t shift, float x, float y) override {
        Add("down", button, shift, x, y);
    }
    void FrameworkMouseMove(std::int16_t button, std::int16_t shift, float x, float y) override {
        Add("move", button, shift, x, y);
    }
    void FrameworkMouseUp(std::int16_t button, std::int16_t shift, float x, float y) override {
        Add("up", button, shift, x, y);
    }
    void FrameworkKeyDown(std::int32_t keyCode, std::int16_t shift) override {
        events.push_back("key " + std::to_string(keyCode) + " " + std::to_string(shift));
    }
    Log events;

private:
    void Add(const char* what, int button, int shift, float x, float y) {
        // Coordinates are cut to whole numbers to keep the expected texts short; the test sends
        // whole numbers only.
        events.push_back(std::string(what) + " " + std::to_string(button) + " " + std::to_string(shift) + " " +
                         std::to_string(static_cast<int>(x)) + "," + std::to_string(static_cast<int>(y)));
    }
};

TEST(FrameworkProcedure, RaisesTheGenericEventsFromRawMessages) {
    EventLog sink;
    const WindowHandle window = RegisterWindow(MakeFrameworkProcedure(sink));
    const struct {
        std::int32_t message;
        std::int32_t wParam;
        std::int32_t lParam;
    } messages[] = {
        {WM_LBUTTONDOWN, MK_LBUTTON | MK_SHIFT, MakeLParam(10, 20)},
        {WM_RBUTTONDOWN, MK_RBUTTON | MK_CONTROL, MakeLParam(-3, 4)},
        {WM_MBUTTONDOWN, MK_MBUTTON | MK_SHIFT | MK_CONTROL, MakeLParam(1, -2)},
        {WM_MOUSEMOVE, MK_LBUTTON | MK_RBUTTON | MK_MBUTTON, MakeLParam(5, 6)},
        {WM_MOUSEMOVE, 0, MakeLParam(7, 8)},
        {WM_LBUTTONDBLCLK, MK_LBUTTON, MakeLParam(5, 6)},  // raises nothing
        {WM_LBUTTONUP, 0, MakeLParam(5, 6)},
        {WM_RBUTTONUP, MK_SHIFT, MakeLParam(5, 6)},
        {WM_MBUTTONUP, 0, MakeLParam(5, 6)},
        {WM_KEYDOWN, VK_DOWN, kShiftMask | kCtrlMask},
        {WM_MOUSEWHEEL, MakeWheelWParam(-120, 0), MakeLParam(5, 6)},  // raises nothing
    };
    for (const auto& m : messages) SendWindowMessage(window, m.message, m.wParam, m.lParam);
    // Eleven messages give nine events. Buttons count 1 for left, 2 for right and 4 for middle,
    // and a move adds up those held: 1 + 2 + 4 = 7. Shift counts 1 and Ctrl 2, so both give 3. The
    // -3 and -2 show that coordinates keep their sign on the way through lParam.
    EXPECT_EQ(sink.events, (Log{"down 1 1 10,20", "down 2 2 -3,4", "down 4 3 1,-2", "move 7 0 5,6", "move 0 0 7,8",
                                "up 1 0 5,6", "up 2 1 5,6", "up 4 0 5,6", "key 40 3"}));
    UnregisterWindow(window);
}

}  // namespace
}  // namespace k2f
