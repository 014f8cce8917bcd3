#pragma once
#include <functional>
#include <memory>

#include "controls/common/Canvas.h"
#include "controls/common/Geometry.h"
#include "controls/common/WindowProcedure.h"

namespace k2f {

enum class CursorShape { Arrow, SizeWestEast };

// What an owner-drawn control needs of its own window. The host implements it on a
// widget; tests implement it on a PixelCanvas with a scripted pointer.
class ControlWindow {
public:
    virtual ~ControlWindow() = default;

    virtual WindowHandle Handle() const = 0;
    virtual Size ClientSize() const = 0;
    virtual void SetClientSize(Size size) = 0;
    // InvalidateRect(whole window, erase): a WM_PAINT follows later.
    virtual void Invalidate() = 0;

    // A memory canvas of the client size for one paint, and its copy to the window in one piece.
    virtual std::unique_ptr<Canvas> BeginPaint() = 0;
    virtual void EndPaint(Canvas& canvas) = 0;
    // A canvas for measuring texts outside a paint (text widths in layouts).
    virtual std::unique_ptr<Canvas> MeasuringCanvas() = 0;

    // GetCursorPos + ScreenToClient.
    virtual Point CursorPosition() const = 0;
    virtual Point ClientToScreen(Point p) const = 0;
    // TrackMouseEvent(TME_LEAVE): a WM_MOUSELEAVE comes when the pointer leaves.
    virtual void TrackMouseLeave() = 0;
    virtual void SetCursor(CursorShape shape) = 0;

    virtual Size ScreenSize() const = 0;
    // Height of the task bar at the bottom of the screen; 0 when there is none.
    virtual int TaskbarHeight() const = 0;

    // The control's prompt window: a top-level, topmost tool window at a screen rectangle,
    // painted by `paint` on its own canvas; hidden again it becomes the control's child.
    virtual void ShowPopup(const Rect& screenRect, std::function<void(Canvas&)> paint) = 0;
    virtual void HidePopup() = 0;
};

}  // namespace k2f
