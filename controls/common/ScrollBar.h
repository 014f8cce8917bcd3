#pragma once
#include <functional>

#include "controls/common/Canvas.h"
#include "controls/common/ControlWindow.h"
#include "controls/common/Timer.h"

namespace k2f {

enum class ScrollOrientation { Vertical, Horizontal };

// ScrollPart codes.
constexpr int kPartNone = -1;
constexpr int kPartTrack = 0;
constexpr int kPartFirstButton = 1;   // up, left
constexpr int kPartSecondButton = 2;  // down, right
constexpr int kPartThumb = 3;

struct ScrollBarState {
    int PendingDelta = 0;  // added to Value at the owner's next re-layout
    int Value = 0;         // 0 .. MaxValue
    bool Visible = false;
    int MaxValue = 0;
    int GlideLen = 10;  // thumb length, at least 10
    int LastMouse = 0;  // pointer coordinate along the bar
    bool ButtonDown = false;
    bool SkipTick = false;
    bool Dragging = false;
    int GlidePos = 20;  // thumb start (top or left)
    int GrabOffset = 0;
    int DownPart = kPartNone;
    int HoverPart = kPartNone;
};

// The two owner-drawn scroll bars of one control, along the right and bottom edges of
// its client area. The owner keeps its scroll positions in Value (rows vertically,
// pixels horizontally), shows or hides the bars at its re-layout, forwards the mouse,
// and paints them last. Every change that needs a repaint invalidates the window.
class ScrollBars {
public:
    ScrollBars(ControlWindow& window, TimerService& timers);

    ScrollBarState& Bar(ScrollOrientation o) { return o == ScrollOrientation::Vertical ? vertical_ : horizontal_; }
    const ScrollBarState& Bar(ScrollOrientation o) const {
        return o == ScrollOrientation::Vertical ? vertical_ : horizontal_;
    }
    ScrollBarState& Vertical() { return vertical_; }
    ScrollBarState& Horizontal() { return horizontal_; }
    const ScrollBarState& Vertical() const { return vertical_; }
    const ScrollBarState& Horizontal() const { return horizontal_; }

    int SmallStep() const { return 1; }
    int PageStep() const { return 10; }

    // shown x track / total, rounded half to even; 10 or less becomes 10.
    static int ThumbLength(double shown, double track, double total);
    // pGetGlideTop / pGetGlideLeft.
    int ThumbStart(ScrollOrientation o, int value) const;
    int GlideToValue(ScrollOrientation o, int start) const;
    // ScrollPart at a client point (-1 outside the whole bar).
    int HitTestBar(ScrollOrientation o, Point p) const;
    // The same test along the bar only.
    int PartByCoordinate(ScrollOrientation o, int coordinate) const;
    // A visible bar's whole-bar range (inclusive, as the hit test takes it).
    bool InBar(ScrollOrientation o, Point p) const;
    // Painted rectangle of a part (right and bottom exclusive), and its inner face: the
    // part inset by 2; the track has no face.
    Rect PartRect(ScrollOrientation o, int part) const;
    Rect FaceRect(ScrollOrientation o, int part) const;

    // The owner's re-layout: show sets MaxValue and GlideLen, adds PendingDelta to Value,
    // places the thumb and makes the bar visible; hide makes it invisible with Value and
    // PendingDelta 0.
    void Show(ScrollOrientation o, int maxValue, int glideLen);
    void Hide(ScrollOrientation o);

    // WM_LBUTTONDOWN and WM_LBUTTONDBLCLK: presses the first visible bar that contains p
    // (vertical first). True when a bar took the press.
    bool Press(Point p);
    // WM_LBUTTONUP and WM_KILLFOCUS.
    void Release();
    // Mouse move: hover parts, then a drag step for a bar that is being dragged.
    // True when anything changed.
    bool MouseMove(Point p);
    // WM_MOUSELEAVE.
    void ClearHover();
    // WM_MOUSEWHEEL on the vertical bar: 3 positions per message; delta < 0 scrolls down.
    void Wheel(int delta);

    // Vertical bar, then horizontal bar, each only when visible.
    void Paint(Canvas& canvas) const;

    // Runs after every change of a Value made by the bars themselves.
    std::function<void()> onValueChanged;

private:
    void PressBar(ScrollOrientation o, int coordinate);
    void RepeatTick(ScrollOrientation o);
    void StopRepeat(ScrollOrientation o);
    bool DragStep(ScrollOrientation o);
    void PlaceOtherThumb(ScrollOrientation changed);
    void NotifyValueChanged();
    Timer& RepeatTimer(ScrollOrientation o);
    void PaintBar(Canvas& canvas, ScrollOrientation o) const;
    void PaintButton(Canvas& canvas, ScrollOrientation o, int part) const;
    bool BothVisible() const { return vertical_.Visible && horizontal_.Visible; }
    // L: the client height for the vertical bar, the width for the horizontal one.
    int Length(ScrollOrientation o) const;
    // B for the vertical bar, R for the horizontal one: the end of the second button.
    int FarEnd(ScrollOrientation o) const;
    // W - 20 or H - 20: where the bar starts across its length.
    int CrossStart(ScrollOrientation o) const;

    ControlWindow& window_;
    ScrollBarState vertical_;
    ScrollBarState horizontal_;
    Timer verticalRepeat_;    // tmrVLbuttonDown
    Timer horizontalRepeat_;  // tmrHLbuttonDown
};

}  // namespace k2f
