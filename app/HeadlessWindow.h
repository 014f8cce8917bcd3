#pragma once
#include "controls/common/ControlWindow.h"
#include "controls/common/PropertyBag.h"

namespace k2f {

// A control window with nothing on screen, for the list control when the program runs
// from the command line: it is a registered window that the control can hook, it never
// paints, and texts are measured with fixed metrics.
class HeadlessControlWindow : public ControlWindow {
public:
    explicit HeadlessControlWindow(Size client = {737, 457});
    ~HeadlessControlWindow() override;
    HeadlessControlWindow(const HeadlessControlWindow&) = delete;
    HeadlessControlWindow& operator=(const HeadlessControlWindow&) = delete;

    WindowHandle Handle() const override { return handle_; }
    Size ClientSize() const override { return client_; }
    void SetClientSize(Size size) override { client_ = size; }
    void Invalidate() override {}
    std::unique_ptr<Canvas> BeginPaint() override;
    void EndPaint(Canvas&) override {}
    std::unique_ptr<Canvas> MeasuringCanvas() override;
    Point CursorPosition() const override { return {-1, -1}; }
    Point ClientToScreen(Point p) const override { return p; }
    void TrackMouseLeave() override {}
    void SetCursor(CursorShape) override {}
    Size ScreenSize() const override { return {1920, 1080}; }
    int TaskbarHeight() const override { return 0; }
    void ShowPopup(const Rect&, std::function<void(Canvas&)>) override {}
    void HidePopup() override {}

private:
    WindowHandle handle_;
    Size client_;
};

// The stored properties that matter for the hit list without a window: report mode and
// check boxes, so rows can be marked.
PropertyBag HeadlessHitListProperties();

}  // namespace k2f
