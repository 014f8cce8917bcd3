#include "controls/common/ScrollBar.h"

#include <algorithm>

#include "controls/common/Draw.h"

namespace k2f {
namespace {

constexpr ScrollOrientation kVertical = ScrollOrientation::Vertical;
constexpr ScrollOrientation kHorizontal = ScrollOrientation::Horizontal;
// Applies to the press itself; the repeats that follow move by SmallStep in both directions.
constexpr int kHorizontalPressStep = 5;  // a click on a left/right arrow moves 5 pixels
constexpr int kRepeatIntervalMs = 100;
constexpr int kWheelStep = 3;

struct BarColors {
    Color background;  // buttons' background and the track
    Color faceNormal;
    Color faceHover;
    Color facePressed;  // pressed button, dragged thumb
    Color frame;
    Color arrowNormal;
    Color arrowHover;
    Color arrowPressed;
};

const BarColors& Colors() {
    static const BarColors colors = [] {
        const Color white = Rgb(255, 255, 255);
        const Color black = Rgb(0, 0, 0);
        const Color k = BlendColor(Rgb(70, 180, 247), white, 0.4f);
        return BarColors{BlendColor(k, white, 0.7f),
                         BlendColor(k, white, 0.3f),
                         BlendColor(k, white, 0.5f),
                         BlendColor(k, white, 0.2f),
                         k,
                         BlendColor(k, black, 0.3f),
                         BlendColor(k, black, 0.2f),
                         BlendColor(k, black, 0.35f)};
    }();
    return colors;
}

Rect Inset(const Rect& r, int by) { return {r.left + by, r.top + by, r.right - by, r.bottom - by}; }

// Picks the coordinate that runs along the bar, which lets one set of formulas serve both
// orientations.
int Along(ScrollOrientation o, Point p) { return o == kVertical ? p.y : p.x; }

}  // namespace

// The tick callbacks hold this, so the object must stay at its address; the Timer members, which
// cannot be copied or moved, enforce that. No timer runs until a press.
ScrollBars::ScrollBars(ControlWindow& window, TimerService& timers)
    : window_(window),
      verticalRepeat_(timers, kRepeatIntervalMs, [this] { RepeatTick(kVertical); }),
      horizontalRepeat_(timers, kRepeatIntervalMs, [this] { RepeatTick(kHorizontal); }) {}

// ---- geometry -------------------------------------------------------------------------

int ScrollBars::Length(ScrollOrientation o) const {
    const Size client = window_.ClientSize();
    return o == kVertical ? client.height : client.width;
}

// The far end of a bar: it stops 20 pixels short of the edge when the other bar takes
// the corner, else 2.
int ScrollBars::FarEnd(ScrollOrientation o) const {
    // The 20 equals the other bar's strip, 18 pixels of bar plus a 2-pixel margin, so the two bars
    // do not overlap in the corner.
    const ScrollOrientation other = o == kVertical ? kHorizontal : kVertical;
    return Length(o) - (Bar(other).Visible ? 20 : 2);
}

int ScrollBars::CrossStart(ScrollOrientation o) const {
    const Size client = window_.ClientSize();
    return (o == kVertical ? client.width : client.height) - 20;
}

// With 10 rows shown of 100 and a track of 160, the thumb is 16 long. The negated test also sends
// a NaN total to the minimum, and a total of 0 never reaches the division.
int ScrollBars::ThumbLength(double shown, double track, double total) {
    if (!(total > 0.0)) return 10;
    const int length = RoundHalfEven(shown * track / total);
    return length < 11 ? 10 : length;
}

// The last value puts the thumb flush against the second button, whatever the
// proportional formula would round to.
int ScrollBars::ThumbStart(ScrollOrientation o, int value) const {
    const ScrollBarState& bar = Bar(o);
    // The reserve is the room kept after the thumb: the second button's 18 pixels plus the gap
    // behind it, 2 alone or 20 beside the other bar. For a length of 200, a thumb of 40 and
    // MaxValue 100 on a lone bar, the free travel is 120, so value 50 gives 80 and value 100 gives
    // 140, where the thumb ends at 180 and the button begins.
    const int reserve = BothVisible() ? 38 : 20;
    if (value == 0) return 20;
    if (value == bar.MaxValue) return Length(o) - bar.GlideLen - reserve;
    // Reached only by a nonzero value on a bar without range; it keeps the division below from
    // dividing by zero.
    if (bar.MaxValue == 0) return 20;
    const double track = Length(o) - bar.GlideLen - (reserve + 20);
    return RoundHalfEven(20.0 + value * track / bar.MaxValue);
}

// The inverse of ThumbStart, with the same reserve, so the two must change together. With its
// numbers, start 80 gives 60 * 100 / 120 = 50. Both ends are answered exactly, so a thumb pushed
// to a stop yields 0 or MaxValue without rounding.
int ScrollBars::GlideToValue(ScrollOrientation o, int start) const {
    const ScrollBarState& bar = Bar(o);
    const int reserve = BothVisible() ? 38 : 20;
    if (start <= 20) return 0;
    // From here on the track is at least one pixel long, so the division is safe.
    if (start >= Length(o) - bar.GlideLen - reserve) return bar.MaxValue;
    const double track = Length(o) - bar.GlideLen - (reserve + 20);
    return RoundHalfEven((start - 20) * static_cast<double>(bar.MaxValue) / track);
}

bool ScrollBars::InBar(ScrollOrientation o, Point p) const {
    if (!Bar(o).Visible) return false;
    const int cross = o == kVertical ? p.x : p.y;
    const int along = Along(o, p);
    const int crossStart = CrossStart(o);
    // Both ends are inclusive, while painted rectangles exclude their right and bottom. In a
    // client 200 wide, the vertical bar takes hits from x 180 to 198 and paints 180 to 197.
    return cross >= crossStart && cross <= crossStart + 18 && along >= 2 && along <= FarEnd(o);
}

int ScrollBars::HitTestBar(ScrollOrientation o, Point p) const {
    return InBar(o, p) ? PartByCoordinate(o, Along(o, p)) : kPartNone;
}

// Looks only along the bar, so any coordinate up to 20 is the first button, even a negative one;
// callers check InBar first. The thumb test excludes its first pixel, which counts as track, and
// PressBar and RepeatTick page back for it through their "coordinate <= start" branch.
int ScrollBars::PartByCoordinate(ScrollOrientation o, int coordinate) const {
    const ScrollBarState& bar = Bar(o);
    const int farEnd = FarEnd(o);
    if (coordinate <= 20) return kPartFirstButton;
    if (coordinate >= farEnd - 18 && coordinate <= farEnd) return kPartSecondButton;
    if (coordinate > bar.GlidePos && coordinate < bar.GlidePos + bar.GlideLen) return kPartThumb;
    return kPartTrack;
}

// Built from the along-the-bar span [start, end) and the bar's 18-pixel cross span.
Rect ScrollBars::PartRect(ScrollOrientation o, int part) const {
    const ScrollBarState& bar = Bar(o);
    const int farEnd = FarEnd(o);
    int start = 0;
    int end = 0;
    switch (part) {
        case kPartFirstButton: start = 2, end = 20; break;
        case kPartSecondButton: start = farEnd - 18, end = farEnd; break;
        case kPartTrack: start = 20, end = farEnd - 18; break;
        case kPartThumb: start = bar.GlidePos, end = bar.GlidePos + bar.GlideLen; break;
        default: return {};
    }
    const int crossStart = CrossStart(o);
    if (o == kVertical) return {crossStart, start, crossStart + 18, end};
    return {start, crossStart, end, crossStart + 18};
}

Rect ScrollBars::FaceRect(ScrollOrientation o, int part) const {
    return part == kPartTrack ? Rect{} : Inset(PartRect(o, part), 2);
}

// ---- re-layout ------------------------------------------------------------------------

void ScrollBars::Show(ScrollOrientation o, int maxValue, int glideLen) {
    ScrollBarState& bar = Bar(o);
    // Visibility, range and thumb length must be set before the thumbs are placed, because
    // ThumbStart reads all three. The pending delta is added without a clamp, so the owner must
    // choose one that keeps Value within 0 to maxValue.
    bar.Visible = true;
    bar.MaxValue = maxValue;
    bar.GlideLen = glideLen;
    bar.Value += bar.PendingDelta;
    bar.PendingDelta = 0;
    PlaceOtherThumb(o);
    bar.GlidePos = ThumbStart(o, bar.Value);
}

// A hidden bar is back at 0, so an adjustment asked for its old position no longer
// applies: kept, it would put the view before its start when the bar shows again.
void ScrollBars::Hide(ScrollOrientation o) {
    ScrollBarState& bar = Bar(o);
    bar.Visible = false;
    bar.Value = 0;
    bar.PendingDelta = 0;
    PlaceOtherThumb(o);
}

// Showing or hiding one bar moves the other's far end, so the other thumb is placed
// again: owners lay the bars out one after the other, and the first thumb would keep a
// position for the old far end. A thumb being dragged stays under the pointer.
void ScrollBars::PlaceOtherThumb(ScrollOrientation changed) {
    const ScrollOrientation other = changed == kVertical ? kHorizontal : kVertical;
    ScrollBarState& bar = Bar(other);
    if (bar.Visible && !bar.Dragging) bar.GlidePos = ThumbStart(other, bar.Value);
}

// ---- input ----------------------------------------------------------------------------

Timer& ScrollBars::RepeatTimer(ScrollOrientation o) { return o == kVertical ? verticalRepeat_ : horizontalRepeat_; }

bool ScrollBars::Press(Point p) {
    for (ScrollOrientation o : {kVertical, kHorizontal}) {
        if (InBar(o, p)) {
            PressBar(o, Along(o, p));
            return true;
        }
    }
    return false;
}

void ScrollBars::PressBar(ScrollOrientation o, int coordinate) {
    ScrollBarState& bar = Bar(o);
    bar.ButtonDown = true;
    // Starting the timer begins a full interval, and the skipped tick adds a second one, so a
    // short click makes a single step.
    bar.SkipTick = true;
    RepeatTimer(o).SetEnabled(true);
    bar.LastMouse = coordinate;
    bar.DownPart = PartByCoordinate(o, coordinate);

    const int before = bar.Value;
    const int step = o == kVertical ? SmallStep() : kHorizontalPressStep;
    switch (bar.DownPart) {
        case kPartFirstButton: bar.Value -= step; break;
        case kPartSecondButton: bar.Value += step; break;
        case kPartTrack: {
            // Computed from Value, not read from GlidePos, since a drag can leave the thumb
            // between two value positions. A press that falls within the computed thumb then pages
            // neither way.
            const int start = ThumbStart(o, bar.Value);
            if (coordinate <= start) {
                bar.Value -= PageStep();
            } else if (coordinate >= start + bar.GlideLen) {
                bar.Value += PageStep();
            }
            break;
        }
        case kPartThumb:
            bar.Dragging = true;
            // A press at 95 on a thumb starting at 80 stores 15. DragStep uses it to find the
            // pointer position at which a pinned thumb may move again. Value has not changed, so
            // this returns without notifying.
            bar.GrabOffset = coordinate - ThumbStart(o, bar.Value);
            window_.Invalidate();
            return;
        default: break;
    }
    // std::clamp needs its upper bound to be no less than the lower, hence the max with 0. A press
    // at either end leaves Value as it was and sends no notification.
    bar.Value = std::clamp(bar.Value, 0, std::max(bar.MaxValue, 0));
    if (bar.Value != before) {
        bar.GlidePos = ThumbStart(o, bar.Value);
        NotifyValueChanged();
    }
    window_.Invalidate();
}

// Clearing ButtonDown also makes the part paint as released. Only a new press starts the repeat
// again.
void ScrollBars::StopRepeat(ScrollOrientation o) {
    Bar(o).ButtonDown = false;
    RepeatTimer(o).SetEnabled(false);
}

// Every 100 ms while a button or the track is held. The first tick after the press only
// clears SkipTick, so the first repeat comes 200 ms after the press. Leaving the bar or
// the pressed part ends the repeat for good.
void ScrollBars::RepeatTick(ScrollOrientation o) {
    ScrollBarState& bar = Bar(o);
    // A thumb press starts the timer too; its ticks do nothing until Release stops them.
    if (bar.Dragging) return;
    // A tick carries no mouse message, so the pointer is asked for afresh.
    const Point pointer = window_.CursorPosition();
    if (!InBar(o, pointer)) {
        bar.HoverPart = kPartNone;
        StopRepeat(o);
        window_.Invalidate();
        return;
    }
    bar.HoverPart = HitTestBar(o, pointer);
    if (bar.SkipTick) {
        bar.SkipTick = false;
        return;
    }
    const int coordinate = Along(o, pointer);
    // Also ends paging when the thumb has come under the pointer, as the part there is then the
    // thumb and no longer the track.
    if (PartByCoordinate(o, coordinate) != bar.DownPart) {
        StopRepeat(o);
        window_.Invalidate();
        return;
    }

    const int before = bar.Value;
    bool reachedPointer = false;
    switch (bar.DownPart) {
        case kPartFirstButton: bar.Value -= SmallStep(); break;
        case kPartSecondButton: bar.Value += SmallStep(); break;
        case kPartTrack: {
            // Page toward the pointer; stop once the thumb covers or passes it.
            const int start = ThumbStart(o, bar.Value);
            // With length 200, thumb 40, MaxValue 100 and Value 50, the thumb spans 80 to 120. For
            // a pointer at 135, one page gives Value 60 and a span of 92 to 132, so paging goes
            // on; the next gives 70 and 104 to 144, which covers the pointer and ends the repeat.
            if (start < coordinate && coordinate >= start + bar.GlideLen) {
                bar.Value += PageStep();
                reachedPointer = coordinate < ThumbStart(o, bar.Value) + bar.GlideLen;
            } else if (coordinate <= start) {
                bar.Value -= PageStep();
                reachedPointer = ThumbStart(o, bar.Value) < coordinate;
            }
            break;
        }
        default: break;
    }
    // The page may have overshot: 95 plus 10 becomes 100 for a MaxValue of 100. Comparing with the
    // earlier Value afterwards keeps a bar held at its end from notifying on each tick.
    if (bar.Value < 1) bar.Value = 0;
    if (bar.Value >= bar.MaxValue) bar.Value = bar.MaxValue;
    if (bar.Value != before) {
        bar.GlidePos = ThumbStart(o, bar.Value);
        window_.Invalidate();
        NotifyValueChanged();
    }
    if (reachedPointer) StopRepeat(o);
}

// Handles both bars without a position, because the button may come up, or the focus may go, with
// the pointer anywhere. Calling it with nothing held is harmless and causes no repaint.
void ScrollBars::Release() {
    bool changed = false;
    for (ScrollOrientation o : {kVertical, kHorizontal}) {
        ScrollBarState& bar = Bar(o);
        changed = changed || bar.ButtonDown || bar.Dragging;
        bar.ButtonDown = false;
        bar.Dragging = false;
        RepeatTimer(o).SetEnabled(false);
    }
    if (changed) window_.Invalidate();
}

bool ScrollBars::MouseMove(Point p) {
    bool changed = false;
    for (ScrollOrientation o : {kVertical, kHorizontal}) {
        ScrollBarState& bar = Bar(o);
        if (!bar.Visible) continue;
        const int part = HitTestBar(o, p);
        if (part != bar.HoverPart) {
            bar.HoverPart = part;
            window_.Invalidate();
            changed = true;
        }
        // DragStep stands first in the condition; after a hover change the short circuit would
        // otherwise skip the drag.
        if (bar.ButtonDown && bar.Dragging) changed = DragStep(o) || changed;
    }
    return changed;
}

// Moves the thumb by the pointer's travel since the last step. Pinned at either end, the
// thumb waits until the pointer comes back to the point where it grabbed the thumb.
bool ScrollBars::DragStep(ScrollOrientation o) {
    ScrollBarState& bar = Bar(o);
    const int coordinate = Along(o, window_.CursorPosition());
    if (coordinate == bar.LastMouse) return false;
    const int reserve = BothVisible() ? 38 : 20;
    // The thumb start that ThumbStart gives for MaxValue, so a drag and a step stop at the same
    // pixel.
    const int farthest = Length(o) - bar.GlideLen - reserve;
    const int wanted = bar.GlidePos + (coordinate - bar.LastMouse);
    const int oldPos = bar.GlidePos;
    const int oldValue = bar.Value;
    if (wanted > farthest || wanted < 20) {
        bar.GlidePos = wanted > farthest ? farthest : 20;
        // Take a thumb of 40 grabbed 15 in, on a 200-pixel lone bar. A pointer at 190 pins it at
        // 140 and sets LastMouse to 155, so coming back to 180 still asks for 165 and stays
        // pinned, while 150 asks for 135 and moves it.
        bar.LastMouse = bar.GrabOffset + bar.GlidePos;
    } else {
        bar.GlidePos = wanted;
        bar.LastMouse = coordinate;
    }
    bar.Value = GlideToValue(o, bar.GlidePos);
    // With more pixels than values the thumb can move while Value stays; that needs a repaint but
    // no notification.
    if (bar.Value == oldValue && bar.GlidePos == oldPos) return false;
    window_.Invalidate();
    if (bar.Value != oldValue) NotifyValueChanged();
    return true;
}

// Touches only the highlight; a drag or a held button carries on after the pointer leaves.
void ScrollBars::ClearHover() {
    bool changed = false;
    for (ScrollBarState* bar : {&vertical_, &horizontal_}) {
        changed = changed || bar->HoverPart != kPartNone;
        bar->HoverPart = kPartNone;
    }
    if (changed) window_.Invalidate();
}

void ScrollBars::Wheel(int delta) {
    ScrollBarState& bar = vertical_;
    if (!bar.Visible) return;
    const int before = bar.Value;
    // Only the sign of delta counts, and 0 is taken as upward. From 98 of 100, a downward message
    // stops at 100.
    bar.Value = delta < 0 ? std::min(bar.Value + kWheelStep, bar.MaxValue) : std::max(bar.Value - kWheelStep, 0);
    bar.GlidePos = ThumbStart(kVertical, bar.Value);
    window_.Invalidate();
    if (bar.Value != before) NotifyValueChanged();
}

void ScrollBars::NotifyValueChanged() {
    // Calling an empty std::function throws, so an owner may leave the callback unset.
    if (onValueChanged) onValueChanged();
}

// ---- painting -------------------------------------------------------------------------

void ScrollBars::Paint(Canvas& canvas) const {
    for (ScrollOrientation o : {kVertical, kHorizontal}) {
        if (Bar(o).Visible) PaintBar(canvas, o);
    }
}

// A pressed button stays pressed while the pointer wanders off it, until the release.
void ScrollBars::PaintButton(Canvas& canvas, ScrollOrientation o, int part) const {
    const ScrollBarState& bar = Bar(o);
    const BarColors& colors = Colors();
    // DownPart keeps its value after the release, so ButtonDown has to be tested with it.
    const bool pressed = bar.ButtonDown && bar.DownPart == part;
    const bool hover = !pressed && bar.HoverPart == part;
    const Rect button = PartRect(o, part);
    canvas.FillRect(button, colors.background);
    DrawRoundFrame(canvas, button.left, button.top, button.right, button.bottom, 2, 2, colors.frame);
    canvas.FillRect(FaceRect(o, part), pressed ? colors.facePressed : hover ? colors.faceHover : colors.faceNormal);
    ArrowDirection direction;
    if (o == kVertical) {
        direction = part == kPartFirstButton ? ArrowDirection::Up : ArrowDirection::Down;
    } else {
        direction = part == kPartFirstButton ? ArrowDirection::Left : ArrowDirection::Right;
    }
    const Color arrow = pressed ? colors.arrowPressed : hover ? colors.arrowHover : colors.arrowNormal;
    const int shift = pressed ? 1 : 0;
    DrawArrowGlyph(canvas, arrow, button, direction, 5, shift, shift, 2);
}

void ScrollBars::PaintBar(Canvas& canvas, ScrollOrientation o) const {
    const ScrollBarState& bar = Bar(o);
    const BarColors& colors = Colors();
    PaintButton(canvas, o, kPartFirstButton);
    PaintButton(canvas, o, kPartSecondButton);
    canvas.FillRect(PartRect(o, kPartTrack), colors.background);
    const Rect thumb = PartRect(o, kPartThumb);
    DrawRoundFrame(canvas, thumb.left, thumb.top, thumb.right, thumb.bottom, 2, 2, colors.frame);
    const Color face = bar.Dragging                  ? colors.facePressed
                       : bar.HoverPart == kPartThumb ? colors.faceHover
                                                     : colors.faceNormal;
    canvas.FillRect(FaceRect(o, kPartThumb), face);
}

}  // namespace k2f
