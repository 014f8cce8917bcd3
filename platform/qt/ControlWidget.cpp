#include "platform/qt/ControlWidget.h"

#include <QCursor>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QWheelEvent>
#include <algorithm>
#include <utility>

#include "controls/common/WindowMessages.h"
#include "platform/qt/QtCanvas.h"

namespace k2f {

// The prompt: a frameless, topmost tool window that the control paints itself.
class PromptPopup : public QWidget {
public:
    // The popup must not take the focus: the control would lose it, and focusOutEvent would send
    // it WM_KILLFOCUS just because a prompt appeared.
    explicit PromptPopup(QWidget* owner)
        : QWidget(owner, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
        setAttribute(Qt::WA_ShowWithoutActivating);
        setFocusPolicy(Qt::NoFocus);
    }
    // Set by ShowPopup and kept after HidePopup until the next one replaces it, so whatever it
    // captures must stay valid as long as the popup can be painted.
    std::function<void(Canvas&)> paint;

protected:
    void paintEvent(QPaintEvent*) override {
        QtCanvas canvas(width(), height());
        if (paint) paint(canvas);
        QPainter(this).drawImage(0, 0, canvas.Image());
    }
};

namespace {

// Takes the buttons held after the event, so on a release the released button's flag is already
// gone, as in Win32. Alt has no flag here.
std::int32_t MouseKeyFlags(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers) {
    std::int32_t flags = 0;
    if (buttons & Qt::LeftButton) flags |= MK_LBUTTON;
    if (buttons & Qt::RightButton) flags |= MK_RBUTTON;
    if (buttons & Qt::MiddleButton) flags |= MK_MBUTTON;
    if (modifiers & Qt::ShiftModifier) flags |= MK_SHIFT;
    if (modifiers & Qt::ControlModifier) flags |= MK_CONTROL;
    return flags;
}

// Goes out as the lParam of WM_KEYDOWN, where Win32 itself would put the repeat count and scan
// code.
std::int32_t ShiftMask(Qt::KeyboardModifiers modifiers) {
    std::int32_t mask = 0;
    if (modifiers & Qt::ShiftModifier) mask |= kShiftMask;
    if (modifiers & Qt::ControlModifier) mask |= kCtrlMask;
    if (modifiers & Qt::AltModifier) mask |= kAltMask;
    return mask;
}

QScreen* ScreenOf(const QWidget& widget) {
    QScreen* screen = widget.screen();
    return screen ? screen : QGuiApplication::primaryScreen();
}

}  // namespace

std::int32_t VirtualKeyOf(int key, Qt::KeyboardModifiers modifiers) {
    if (key >= Qt::Key_A && key <= Qt::Key_Z) return 'A' + (key - Qt::Key_A);
    const bool keypad = (modifiers & Qt::KeypadModifier) != 0;
    if (key >= Qt::Key_0 && key <= Qt::Key_9) return (keypad ? 0x60 : '0') + (key - Qt::Key_0);
    if (key >= Qt::Key_F1 && key <= Qt::Key_F24) return 0x70 + (key - Qt::Key_F1);
    switch (key) {
        case Qt::Key_Backspace: return 0x08;
        case Qt::Key_Tab:
        case Qt::Key_Backtab: return 0x09;
        case Qt::Key_Return:
        case Qt::Key_Enter: return VK_RETURN;
        case Qt::Key_Shift: return 0x10;
        case Qt::Key_Control: return 0x11;
        case Qt::Key_Alt: return 0x12;
        case Qt::Key_Pause: return 0x13;
        case Qt::Key_CapsLock: return 0x14;
        case Qt::Key_Escape: return VK_ESCAPE;
        case Qt::Key_Space: return 0x20;
        case Qt::Key_PageUp: return 0x21;
        case Qt::Key_PageDown: return 0x22;
        case Qt::Key_End: return 0x23;
        case Qt::Key_Home: return 0x24;
        case Qt::Key_Left: return VK_LEFT;
        case Qt::Key_Up: return VK_UP;
        case Qt::Key_Right: return VK_RIGHT;
        case Qt::Key_Down: return VK_DOWN;
        case Qt::Key_Insert: return 0x2D;
        case Qt::Key_Delete: return 0x2E;
        case Qt::Key_Asterisk: return keypad ? 0x6A : 0x38;  // '*' is Shift+8 off the keypad
        case Qt::Key_Plus: return keypad ? 0x6B : 0xBB;      // VK_ADD / VK_OEM_PLUS
        case Qt::Key_Equal: return 0xBB;
        case Qt::Key_Minus: return keypad ? 0x6D : 0xBD;  // VK_SUBTRACT / VK_OEM_MINUS
        case Qt::Key_Underscore: return 0xBD;
        case Qt::Key_Period: return keypad ? 0x6E : 0xBE;  // VK_DECIMAL / VK_OEM_PERIOD
        case Qt::Key_Greater: return 0xBE;
        case Qt::Key_Slash: return keypad ? 0x6F : 0xBF;  // VK_DIVIDE / VK_OEM_2
        case Qt::Key_Question: return 0xBF;
        case Qt::Key_Comma:
        case Qt::Key_Less: return 0xBC;
        case Qt::Key_Semicolon:
        case Qt::Key_Colon: return 0xBA;
        default: return 0;
    }
}

ControlWidget::ControlWidget(QWidget* parent)
    : QWidget(parent), handle_(RegisterWindow(nullptr)), popup_(new PromptPopup(this)) {
    // Without tracking, Qt reports moves only while a button is held, and the control would get no
    // WM_MOUSEMOVE for plain hovering.
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    // Every pixel comes from the control's frame; Qt need not clear behind it.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

ControlWidget::~ControlWidget() { UnregisterWindow(handle_); }

Size ControlWidget::ClientSize() const { return {width(), height()}; }

void ControlWidget::SetClientSize(Size size) { resize(std::max(size.width, 0), std::max(size.height, 0)); }

// Only schedules a repaint; Qt merges several calls into one paintEvent, so WM_PAINT comes later
// and not from within this call.
void ControlWidget::Invalidate() { update(); }

std::unique_ptr<Canvas> ControlWidget::BeginPaint() { return std::make_unique<QtCanvas>(width(), height()); }

// Takes only canvases of the kind BeginPaint makes; another kind is dropped and the last frame
// stays.
void ControlWidget::EndPaint(Canvas& canvas) {
    const auto* qtCanvas = dynamic_cast<const QtCanvas*>(&canvas);
    if (!qtCanvas) return;
    frame_ = qtCanvas->Image();
    // During paintEvent the frame is drawn as soon as the message returns. Asking for an update
    // there would bring another WM_PAINT, which would end here again, and the widget would repaint
    // without end. A frame painted outside paintEvent does need the update to be shown.
    if (!inPaint_) update();
}

std::unique_ptr<Canvas> ControlWidget::MeasuringCanvas() { return std::make_unique<QtCanvas>(1, 1); }

// Relative to the client area, so a pointer left of or above it gives negative values.
Point ControlWidget::CursorPosition() const {
    const QPoint p = mapFromGlobal(QCursor::pos(ScreenOf(*this)));
    return {p.x(), p.y()};
}

Point ControlWidget::ClientToScreen(Point p) const {
    const QPoint global = mapToGlobal(QPoint(p.x, p.y));
    return {global.x(), global.y()};
}

// Only sets a flag, so repeated calls before the pointer leaves still bring one message; for the
// next leave the control must ask again.
void ControlWidget::TrackMouseLeave() { leaveRequested_ = true; }

void ControlWidget::SetCursor(CursorShape shape) {
    setCursor(shape == CursorShape::SizeWestEast ? Qt::SizeHorCursor : Qt::ArrowCursor);
}

Size ControlWidget::ScreenSize() const {
    const QRect screen = ScreenOf(*this)->geometry();
    return {screen.width(), screen.height()};
}

int ControlWidget::TaskbarHeight() const {
    const QScreen* screen = ScreenOf(*this);
    // Compares bottom edges only: on a screen 1080 high with a 40 pixel bar below, 1079 - 1039 =
    // 40. A bar at the top or the side gives 0.
    return std::max(screen->geometry().bottom() - screen->availableGeometry().bottom(), 0);
}

void ControlWidget::ShowPopup(const Rect& screenRect, std::function<void(Canvas&)> paint) {
    // The paint function is in place before the popup can be shown. The size is kept at 1 or more,
    // since an empty rectangle would give a canvas without pixels.
    popup_->paint = std::move(paint);
    popup_->setGeometry(screenRect.left, screenRect.top, std::max(screenRect.Width(), 1),
                        std::max(screenRect.Height(), 1));
    popup_->show();
    popup_->raise();
    // show() does nothing for a popup already visible, so this is what brings a new paint
    // function's picture to the screen.
    popup_->update();
}

void ControlWidget::HidePopup() { popup_->hide(); }

QWidget* ControlWidget::Popup() const { return popup_; }

void ControlWidget::paintEvent(QPaintEvent*) {
    inPaint_ = true;
    // The handler runs to its end before this returns, so a frame it stores through EndPaint is
    // the one drawn below. If it stores none, the previous frame is drawn again.
    SendWindowMessage(handle_, WM_PAINT, 0, 0);
    inPaint_ = false;
    QPainter painter(this);
    // Before the first frame the background is filled by hand, because the opaque paint attribute
    // keeps Qt from doing it.
    if (frame_.isNull()) {
        painter.fillRect(rect(), palette().window());
        return;
    }
    painter.drawImage(0, 0, frame_);
}

void ControlWidget::SendMouse(std::int32_t message, QMouseEvent* event) {
    const QPoint p = event->position().toPoint();
    SendWindowMessage(handle_, message, MouseKeyFlags(event->buttons(), event->modifiers()), MakeLParam(p.x(), p.y()));
}

void ControlWidget::mousePressEvent(QMouseEvent* event) {
    switch (event->button()) {
        case Qt::LeftButton: SendMouse(WM_LBUTTONDOWN, event); break;
        case Qt::RightButton: SendMouse(WM_RBUTTONDOWN, event); break;
        case Qt::MiddleButton: SendMouse(WM_MBUTTONDOWN, event); break;
        default: break;
    }
}

void ControlWidget::mouseReleaseEvent(QMouseEvent* event) {
    switch (event->button()) {
        case Qt::LeftButton: SendMouse(WM_LBUTTONUP, event); break;
        case Qt::RightButton: SendMouse(WM_RBUTTONUP, event); break;
        case Qt::MiddleButton: SendMouse(WM_MBUTTONUP, event); break;
        default: break;
    }
}

// Qt reports the second press of a double click here, where a window with double
// clicks enabled receives WM_xBUTTONDBLCLK instead of a second WM_xBUTTONDOWN.
void ControlWidget::mouseDoubleClickEvent(QMouseEvent* event) {
    switch (event->button()) {
        case Qt::LeftButton: SendMouse(WM_LBUTTONDBLCLK, event); break;
        case Qt::RightButton: SendMouse(WM_RBUTTONDBLCLK, event); break;
        case Qt::MiddleButton: SendMouse(WM_MBUTTONDOWN, event); break;
        default: break;
    }
}

void ControlWidget::mouseMoveEvent(QMouseEvent* event) { SendMouse(WM_MOUSEMOVE, event); }

// One WM_MOUSELEAVE per TrackMouseLeave request, as TME_LEAVE delivers it.
void ControlWidget::leaveEvent(QEvent*) {
    if (!leaveRequested_) return;
    // Cleared before sending, so that a request made while the control handles the message is kept
    // for the next leave.
    leaveRequested_ = false;
    SendWindowMessage(handle_, WM_MOUSELEAVE, 0, 0);
}

// WM_MOUSEWHEEL carries the pointer in screen coordinates.
void ControlWidget::wheelEvent(QWheelEvent* event) {
    const int delta = event->angleDelta().y();
    if (delta == 0) {
        event->ignore();
        return;
    }
    const QPoint global = event->globalPosition().toPoint();
    SendWindowMessage(handle_, WM_MOUSEWHEEL,
                      MakeWheelWParam(delta, MouseKeyFlags(event->buttons(), event->modifiers())),
                      MakeLParam(global.x(), global.y()));
    event->accept();
}

void ControlWidget::keyPressEvent(QKeyEvent* event) {
    const std::int32_t key = VirtualKeyOf(event->key(), event->modifiers());
    if (key == 0) {
        // The base class ignores the key, so it travels on to the parent. Keys with a code are
        // accepted below whether or not the control uses them, so Enter and Escape do not reach
        // the parent from here.
        QWidget::keyPressEvent(event);
        return;
    }
    SendWindowMessage(handle_, WM_KEYDOWN, key, ShiftMask(event->modifiers()));
    event->accept();
}

void ControlWidget::focusOutEvent(QFocusEvent* event) {
    SendWindowMessage(handle_, WM_KILLFOCUS, 0, 0);
    QWidget::focusOutEvent(event);
}

void ControlWidget::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // No message is sent for a new size; the owner's hook, if set, is told instead. ClientSize
    // already gives the new size by then, and a hook that sets yet another size can lead back
    // here.
    if (Resized) Resized();
}

}  // namespace k2f
