#pragma once
#include <cstdint>
#include <functional>
#include <memory>

#include "controls/common/ControlWindow.h"
#include "controls/common/Geometry.h"
#include "platform/win32/GdiCanvas.h"

struct HWND__;

namespace k2f {

// The window of an owner-drawn control: a real Win32 child window whose messages reach
// the control through its window handle, so the control's WindowHook sees WM_PAINT, the
// mouse, the wheel, WM_MOUSELEAVE (asked for with TrackMouseEvent), keys and focus as
// the system sends them. A paint draws into a GdiCanvas and copies it with one BitBlt.
class Win32ControlWindow : public ControlWindow {
public:
    // A visible child of parent at rect (client pixels of parent), or no window at all
    // when CreateWindowExW fails (Window() is null and the control draws nowhere).
    Win32ControlWindow(HWND__* parent, const Rect& rect, int controlId = 0);
    ~Win32ControlWindow() override;
    Win32ControlWindow(const Win32ControlWindow&) = delete;
    Win32ControlWindow& operator=(const Win32ControlWindow&) = delete;

    HWND__* Window() const { return window_; }
    // The DPI of the window's monitor, for the controls' pixel metrics.
    int Dpi() const;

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

    // The memory bitmap of the last paint, as the control drew it; null before the first.
    const GdiCanvas* LastFrame() const { return lastFrame_.get(); }
    HWND__* PopupWindow() const { return popup_; }

    // Raised after every change of the client size, for the control's resize rule.
    std::function<void()> Resized;

    // For the window procedures.
    std::intptr_t OnMessage(unsigned message, std::uintptr_t wParam, std::intptr_t lParam);
    void PaintPopup();

private:
    HWND__* window_ = nullptr;
    HWND__* popup_ = nullptr;
    WindowHandle handle_;
    std::unique_ptr<GdiCanvas> lastFrame_;
    std::function<void(Canvas&)> popupPaint_;
    CursorShape cursor_ = CursorShape::Arrow;
    bool leaveRequested_ = false;
    bool inPaint_ = false;
    int paints_ = 0;
    void* paintDc_ = nullptr;  // the HDC of the WM_PAINT in progress
};

}  // namespace k2f
