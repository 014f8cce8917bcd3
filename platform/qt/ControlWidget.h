#pragma once
#include <QImage>
#include <QWidget>
#include <functional>
#include <memory>

#include "controls/common/ControlWindow.h"

namespace k2f {

class PromptPopup;

// The window of an owner-drawn control. It registers a window handle (the control
// installs its own procedures on it) and turns Qt's events into the window messages the
// control reads; a paint shows the frame that the control's WM_PAINT produced.
class ControlWidget : public QWidget, public ControlWindow {
    Q_OBJECT
public:
    explicit ControlWidget(QWidget* parent);
    ~ControlWidget() override;

    WindowHandle Handle() const override { return handle_; }
    Size ClientSize() const override;
    void SetClientSize(Size size) override;
    void Invalidate() override;
    std::unique_ptr<Canvas> BeginPaint() override;
    void EndPaint(Canvas& canvas) override;
    std::unique_ptr<Canvas> MeasuringCanvas() override;
    Point CursorPosition() const override;
    Point ClientToScreen(Point p) const override;
    void TrackMouseLeave() override;
    void SetCursor(CursorShape shape) override;
    Size ScreenSize() const override;
    int TaskbarHeight() const override;
    void ShowPopup(const Rect& screenRect, std::function<void(Canvas&)> paint) override;
    void HidePopup() override;

    // The prompt window, for owners and tests that look at it.
    QWidget* Popup() const;

    // Raised after every change of the client size, for the control's resize rule.
    std::function<void()> Resized;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void SendMouse(std::int32_t message, QMouseEvent* event);

    WindowHandle handle_;
    QImage frame_;  // the last picture a WM_PAINT produced
    bool leaveRequested_ = false;
    bool inPaint_ = false;
    PromptPopup* popup_;  // a child of this widget, shown as a top-level tool window
};

// Win32 virtual-key code of a Qt key event; 0 for keys without one.
std::int32_t VirtualKeyOf(int qtKey, Qt::KeyboardModifiers modifiers);

}  // namespace k2f
