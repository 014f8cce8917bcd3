/*
 * Checks how a Qt widget translates Qt events into Windows-style messages and shows what a control
 * paints. The fixture installs a recorder as the widget's window procedure; the tests send
 * synthetic events and compare the recorded message, wParam and lParam with what Windows would
 * send. Paint messages are recorded too but left out of the input comparisons, as they depend on
 * when Qt repaints. The paint test draws from inside WM_PAINT between BeginPaint and EndPaint,
 * while the popup gets its picture from a callback.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QFocusEvent>
#include <QMouseEvent>
#include <QTest>
#include <QWheelEvent>
#include <vector>

#include "controls/common/WindowMessages.h"
#include "platform/qt/ControlWidget.h"
#include "platform/qt/QtCanvas.h"

namespace k2f {
namespace {

// One recorded call without its window handle. The defaulted comparison covers all three fields,
// which lets whole vectors be compared with EXPECT_EQ.
struct Message {
    std::int32_t message;
    std::int32_t wParam;
    std::int32_t lParam;
    friend bool operator==(const Message&, const Message&) = default;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// Message; without it a failure would print raw bytes.
void PrintTo(const Message& m, std::ostream* os) {
    *os << "{0x" << std::hex << m.message << ", 0x" << m.wParam << ", 0x" << m.lParam << std::dec << "}";
}

// Stands where the control's procedures would: records every message it is sent.
class RecordingProcedure : public WindowProcedure {
public:
    // Records first and then runs onPaint, so the message is on the list even while the callback
    // draws. An unset onPaint is skipped, since calling an empty std::function throws.
    std::int32_t Call(WindowHandle, std::int32_t message, std::int32_t wParam, std::int32_t lParam) override {
        messages.push_back({message, wParam, lParam});
        if (message == WM_PAINT && onPaint) onPaint();
        return 0;
    }
    // Copies the messages in order of arrival without WM_PAINT, so a repaint between two events
    // does not disturb the expected lists.
    std::vector<Message> Input() const {
        std::vector<Message> input;
        for (const Message& m : messages)
            if (m.message != WM_PAINT) input.push_back(m);
        return input;
    }
    std::vector<Message> messages;
    std::function<void()> onPaint;
};

class ControlWidgetTest : public testing::Test {
protected:
    ControlWidgetTest() : widget(nullptr), recorder(std::make_shared<RecordingProcedure>()) {
        widget.resize(200, 100);
        // The fixture keeps its own shared pointer to the recorder, through which the tests read
        // what the procedure received.
        SetWindowProcedure(widget.Handle(), recorder);
    }
    // Delivers a hand-built event synchronously. `button` is the one that caused the event and
    // `buttons` those held during it; a move therefore passes NoButton first, even in a drag.
    void SendMouse(QEvent::Type type, QPoint p, Qt::MouseButton button, Qt::MouseButtons buttons,
                   Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QMouseEvent event(type, p, widget.mapToGlobal(p), button, buttons, modifiers);
        QApplication::sendEvent(&widget, &event);
    }

    ControlWidget widget;
    std::shared_ptr<RecordingProcedure> recorder;
};

TEST_F(ControlWidgetTest, RegistersAWindowOfItsOwn) {
    ControlWidget other(nullptr);
    EXPECT_TRUE(IsWindow(widget.Handle()));
    EXPECT_NE(widget.Handle(), other.Handle());
    // Without mouse tracking Qt sends moves only while a button is held, and hovering would go
    // unseen.
    EXPECT_TRUE(widget.hasMouseTracking());
}

TEST_F(ControlWidgetTest, ClicksBecomeButtonMessagesWithPointAndFlags) {
    QTest::mouseClick(&widget, Qt::LeftButton, Qt::NoModifier, QPoint(12, 34));
    QTest::mouseClick(&widget, Qt::RightButton, Qt::ShiftModifier, QPoint(150, 7));
    QTest::mouseClick(&widget, Qt::LeftButton, Qt::ControlModifier, QPoint(1, 2));
    // Each click gives a down and an up. The flags describe the state after the event: the down
    // includes its own button, the up no longer does, and Shift or Ctrl stays in both.
    const std::vector<Message> expected = {
        {WM_LBUTTONDOWN, MK_LBUTTON, MakeLParam(12, 34)},
        {WM_LBUTTONUP, 0, MakeLParam(12, 34)},
        {WM_RBUTTONDOWN, MK_RBUTTON | MK_SHIFT, MakeLParam(150, 7)},
        {WM_RBUTTONUP, MK_SHIFT, MakeLParam(150, 7)},
        {WM_LBUTTONDOWN, MK_LBUTTON | MK_CONTROL, MakeLParam(1, 2)},
        {WM_LBUTTONUP, MK_CONTROL, MakeLParam(1, 2)},
    };
    EXPECT_EQ(recorder->Input(), expected);
}

// Windows sends down, up, double click, up: the second press arrives as WM_LBUTTONDBLCLK.
TEST_F(ControlWidgetTest, DoubleClickReplacesTheSecondPress) {
    QTest::mouseClick(&widget, Qt::LeftButton, Qt::NoModifier, QPoint(5, 6));
    // Supplies just the double click event; the press and release before it come from mouseClick,
    // and the last release has to be sent separately.
    QTest::mouseDClick(&widget, Qt::LeftButton, Qt::NoModifier, QPoint(5, 6));
    QTest::mouseRelease(&widget, Qt::LeftButton, Qt::NoModifier, QPoint(5, 6));
    const std::vector<Message> expected = {
        {WM_LBUTTONDOWN, MK_LBUTTON, MakeLParam(5, 6)},
        {WM_LBUTTONUP, 0, MakeLParam(5, 6)},
        {WM_LBUTTONDBLCLK, MK_LBUTTON, MakeLParam(5, 6)},
        {WM_LBUTTONUP, 0, MakeLParam(5, 6)},
    };
    EXPECT_EQ(recorder->Input(), expected);
}

TEST_F(ControlWidgetTest, MovesCarryHeldButtonsAndSignedPoints) {
    SendMouse(QEvent::MouseMove, QPoint(40, 50), Qt::NoButton, Qt::NoButton);
    SendMouse(QEvent::MouseMove, QPoint(-3, 120), Qt::NoButton, Qt::LeftButton);  // dragged outside
    ASSERT_EQ(recorder->Input().size(), 2u);
    EXPECT_EQ(recorder->Input()[0], (Message{WM_MOUSEMOVE, 0, MakeLParam(40, 50)}));
    const Message dragged = recorder->Input()[1];
    EXPECT_EQ(dragged.wParam, MK_LBUTTON);
    // The coordinates are 16-bit halves of lParam: -3 is stored as 0xFFFD and must be
    // sign-extended, or it would read back as 65533. The y of 120 lies below the 100 pixel high
    // widget.
    EXPECT_EQ(XFromLParam(dragged.lParam), -3);
    EXPECT_EQ(YFromLParam(dragged.lParam), 120);
}

// A leave without a request is dropped. Two requests before a leave count as one, and the first
// leave uses it up, so the four calls at the end yield a single message.
TEST_F(ControlWidgetTest, LeaveIsReportedOncePerTrackingRequest) {
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&widget, &leave);
    EXPECT_TRUE(recorder->Input().empty());
    widget.TrackMouseLeave();
    widget.TrackMouseLeave();
    QApplication::sendEvent(&widget, &leave);
    QApplication::sendEvent(&widget, &leave);
    EXPECT_EQ(recorder->Input(), (std::vector<Message>{{WM_MOUSELEAVE, 0, 0}}));
}

TEST_F(ControlWidgetTest, WheelPutsTheDeltaInTheHighWord) {
    for (const int delta : {120, -120, -240}) {
        const QPointF local(20, 30);
        // The empty point is the pixel delta; the wheel step travels in the angle delta, whose y
        // is the vertical wheel.
        QWheelEvent wheel(local, widget.mapToGlobal(local), QPoint(), QPoint(0, delta), Qt::NoButton,
                          Qt::ControlModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(&widget, &wheel);
    }
    const auto input = recorder->Input();
    ASSERT_EQ(input.size(), 3u);
    EXPECT_EQ(input[0].message, WM_MOUSEWHEEL);
    EXPECT_EQ(WheelDeltaFromWParam(input[0].wParam), 120);
    EXPECT_EQ(WheelDeltaFromWParam(input[1].wParam), -120);
    EXPECT_EQ(WheelDeltaFromWParam(input[2].wParam), -240);
    // The low word keeps the key flags beside the delta: -120 with Ctrl gives 0xFF880008, whose
    // high word 0xFF88 is -120 as a signed 16-bit value.
    EXPECT_EQ(input[1].wParam & 0xFFFF, MK_CONTROL);
    const QPoint global = widget.mapToGlobal(QPoint(20, 30));
    EXPECT_EQ(input[1].lParam, MakeLParam(global.x(), global.y()));  // screen coordinates
}

TEST_F(ControlWidgetTest, LosingFocusSendsKillFocus) {
    QFocusEvent out(QEvent::FocusOut, Qt::MouseFocusReason);
    QApplication::sendEvent(&widget, &out);
    EXPECT_EQ(recorder->Input(), (std::vector<Message>{{WM_KILLFOCUS, 0, 0}}));
}

// One key press and the message expected for it: virtualKey is the wParam and shiftMask the lParam
// of WM_KEYDOWN.
struct KeyCase {
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    std::int32_t virtualKey;
    std::int32_t shiftMask;
};

class ControlWidgetKeys : public ControlWidgetTest, public testing::WithParamInterface<KeyCase> {};

TEST_P(ControlWidgetKeys, KeyDownCarriesTheVirtualKeyAndTheShiftMask) {
    const KeyCase& c = GetParam();
    QTest::keyPress(&widget, c.key, c.modifiers);
    // QTest presses the modifier keys first; like Windows, those reach the control too.
    const auto input = recorder->Input();
    // Guards back() below, which is undefined on an empty vector.
    ASSERT_FALSE(input.empty());
    EXPECT_EQ(input.back(), (Message{WM_KEYDOWN, c.virtualKey, c.shiftMask}));
    // Looks at everything before the tested key. Alt+Shift+Right, for instance, has modifier
    // presses ahead of VK_RIGHT; `i + 1 < size` leaves out that last entry.
    for (std::size_t i = 0; i + 1 < input.size(); ++i) {
        EXPECT_EQ(input[i].message, WM_KEYDOWN);
        EXPECT_TRUE(input[i].wParam >= 0x10 && input[i].wParam <= 0x12) << input[i].wParam;  // Shift, Ctrl, Alt
    }
}

// Qt uses the same key value for both 7 keys, so KeypadModifier alone separates '7' from 0x67.
// That modifier adds nothing to the shift mask, and both Return and Enter become VK_RETURN.
INSTANTIATE_TEST_SUITE_P(
    Keys, ControlWidgetKeys,
    testing::Values(KeyCase{Qt::Key_Down, Qt::NoModifier, VK_DOWN, 0},
                    KeyCase{Qt::Key_Up, Qt::ShiftModifier, VK_UP, kShiftMask},
                    KeyCase{Qt::Key_Left, Qt::ControlModifier, VK_LEFT, kCtrlMask},
                    KeyCase{Qt::Key_Right, Qt::AltModifier | Qt::ShiftModifier, VK_RIGHT, kShiftMask | kAltMask},
                    KeyCase{Qt::Key_Return, Qt::NoModifier, VK_RETURN, 0},
                    KeyCase{Qt::Key_Enter, Qt::KeypadModifier, VK_RETURN, 0},
                    KeyCase{Qt::Key_Escape, Qt::NoModifier, VK_ESCAPE, 0}, KeyCase{Qt::Key_A, Qt::NoModifier, 'A', 0},
                    KeyCase{Qt::Key_S, Qt::ShiftModifier, 'S', kShiftMask}, KeyCase{Qt::Key_7, Qt::NoModifier, '7', 0},
                    KeyCase{Qt::Key_7, Qt::KeypadModifier, 0x67, 0},     // VK_NUMPAD7
                    KeyCase{Qt::Key_Plus, Qt::KeypadModifier, 0x6B, 0},  // VK_ADD
                    KeyCase{Qt::Key_Minus, Qt::NoModifier, 0xBD, 0},     // VK_OEM_MINUS
                    KeyCase{Qt::Key_F5, Qt::NoModifier, 0x74, 0}, KeyCase{Qt::Key_Delete, Qt::NoModifier, 0x2E, 0}));

TEST_F(ControlWidgetTest, KeysWithoutAVirtualKeySendNothing) {
    QTest::keyPress(&widget, Qt::Key_VolumeUp);
    EXPECT_TRUE(recorder->Input().empty());
}

// The frame the control produces in WM_PAINT is what the window shows.
TEST_F(ControlWidgetTest, PaintShowsTheFrameTheControlDrewInOnePiece) {
    int paints = 0;
    recorder->onPaint = [&] {
        ++paints;
        auto canvas = widget.BeginPaint();
        EXPECT_EQ(canvas->Width(), 200);
        EXPECT_EQ(canvas->Height(), 100);
        canvas->FillRect({0, 0, 200, 100}, Rgb(10, 20, 30));
        // The rectangle is left, top, right, bottom with the right and bottom edges excluded: it
        // fills x 50 to 59, so the pixel at x = 60 below is still background.
        canvas->FillRect({50, 40, 60, 50}, Rgb(250, 0, 0));
        widget.EndPaint(*canvas);
    };
    // grab() renders the widget without it being shown and may paint more than once, hence the "at
    // least one" check.
    const QImage shot = widget.grab().toImage();
    EXPECT_GE(paints, 1);
    EXPECT_EQ(shot.pixelColor(0, 0), QColor(10, 20, 30));
    EXPECT_EQ(shot.pixelColor(55, 45), QColor(250, 0, 0));
    EXPECT_EQ(shot.pixelColor(60, 45), QColor(10, 20, 30));
}

TEST_F(ControlWidgetTest, PopupIsATopmostToolWindowPaintedByTheControl) {
    widget.ShowPopup({300, 200, 340, 230}, [](Canvas& canvas) {
        canvas.FillRect({0, 0, canvas.Width(), canvas.Height()}, Rgb(254, 254, 225));
        canvas.FrameRect({0, 0, canvas.Width(), canvas.Height()}, Rgb(0, 0, 0));
    });
    QWidget* popup = widget.Popup();
    ASSERT_TRUE(popup->isVisible());
    EXPECT_TRUE(popup->isWindow());
    EXPECT_TRUE(popup->windowFlags() & Qt::WindowStaysOnTopHint);
    // Window types are values sharing bits, not single flags, so the type is masked out and
    // compared whole.
    EXPECT_EQ((popup->windowFlags() & Qt::WindowType_Mask), Qt::ToolTip);
    // Right and bottom turn into a size here: 340 - 300 = 40 wide and 230 - 200 = 30 high.
    EXPECT_EQ(popup->geometry(), QRect(300, 200, 40, 30));
    const QImage shot = popup->grab().toImage();
    EXPECT_EQ(shot.pixelColor(0, 0), QColor(0, 0, 0));
    EXPECT_EQ(shot.pixelColor(20, 15), QColor(254, 254, 225));
    // Hiding must keep the popup widget alive, as the pointer taken earlier is used again below.
    widget.HidePopup();
    EXPECT_FALSE(popup->isVisible());
}

TEST_F(ControlWidgetTest, CursorShapeFollowsTheControl) {
    widget.SetCursor(CursorShape::SizeWestEast);
    EXPECT_EQ(widget.cursor().shape(), Qt::SizeHorCursor);
    widget.SetCursor(CursorShape::Arrow);
    EXPECT_EQ(widget.cursor().shape(), Qt::ArrowCursor);
}

}  // namespace
}  // namespace k2f
