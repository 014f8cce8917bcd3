// YTreeView: hit testing and the window messages of the mouse.
#include "controls/treeview/YTreeView.h"

#include <algorithm>

#include "controls/common/WindowMessages.h"

namespace k2f {
namespace {

constexpr std::uint32_t kMoveIntervalMs = 30;

// Raises an event through a copy of its handler: the handler may replace or clear itself,
// and what it captured must live until it returns.
template <typename Handler, typename... Args>
void Raise(const Handler& handler, const Args&... args) {
    if (!handler) return;
    const Handler running = handler;
    running(args...);
}

}  // namespace

YTreeView::TreeHit YTreeView::HitTest(Point p) const {
    TreeHit hit;
    const Size client = window_.ClientSize();
    const int bottom = bars_.Horizontal().Visible ? client.height - relTop_ - 18 : client.height - relTop_;
    if (!(relLeft_ < p.x && p.x < client.width - relLeft_ - 19 && relTop_ < p.y && p.y < bottom)) return hit;

    // Rows are open at both edges, so the relNodeTop gap between two rows hits nothing.
    const std::int32_t pitch = Pitch();
    if (pitch <= 0) return hit;
    const std::int32_t offset = p.y - relTop_;
    const std::int32_t screenRow = offset / pitch;
    const std::int32_t inRow = offset - screenRow * pitch;
    if (inRow <= 0 || inRow >= itemHeight_ || screenRow > visibleRows_ - 1) return hit;
    // Painting stops after RowsShown rows: the strip below them shows no row, so a click
    // there must not pick the unseen node of the next row.
    if (screenRow >= rowsShown_) return hit;

    const std::int32_t wanted = screenRow + bars_.Vertical().Value;
    std::int32_t depth = 0;
    WalkRows(wanted, [&](const RowPlace& place) {
        if (place.row == wanted) {
            hit.index = place.node;
            depth = place.depth;
        }
        return false;
    });
    if (hit.index < 0) return hit;

    const TreeNode& node = nodes_[static_cast<std::size_t>(hit.index)];
    const bool leaf = node.Children.empty();
    const bool picture = PictureOf(node) != nullptr;
    std::int32_t extent;
    if (style_ != 0) {
        extent = checkSize_ + (leaf ? 11 : 26) + (picture ? iconSize_ + 4 : 0);
    } else {
        extent = (leaf ? 8 : 23) + (picture ? iconSize_ + 4 : 0);
    }
    const int a = RowLeft(depth);
    auto measure = MakeMeasuringCanvas();
    const int t = TextWidth(*measure, hit.index);
    if (a < p.x && p.x < a + t + extent) {
        if (style_ != 0) {
            hit.OnCheck = p.x < a + checkSize_;
            hit.OnGlyph = a + checkSize_ + 3 < p.x && p.x < a + checkSize_ + 14;
        } else {
            hit.OnGlyph = p.x < a + 11;
        }
        hit.OnText = p.x > a + extent - 8;
    }
    return hit;
}

YTreeView::TreeHit YTreeView::HitAndRemember(Point p) {
    const TreeHit hit = HitTest(p);
    onText_ = hit.OnText;
    return hit;
}

void YTreeView::zSubclass_Proc(bool bBefore, bool& bHandled, std::int32_t& lReturn, WindowHandle& hwnd,
                               std::int32_t& uMsg, std::int32_t& wParam, std::int32_t& lParam) {
    if (!bBefore) return;
    const Point p{XFromLParam(lParam), YFromLParam(lParam)};
    switch (uMsg) {
        case WM_PAINT:
            Paint();
            bHandled = true;
            lReturn = 0;
            break;
        case WM_MOUSEMOVE: OnMouseMove(p); break;
        case WM_MOUSELEAVE: OnMouseLeave(); break;
        case WM_LBUTTONDOWN: OnLeftButtonDown(p); break;
        case WM_LBUTTONDBLCLK: OnLeftButtonDoubleClick(p); break;
        case WM_LBUTTONUP:
        case WM_KILLFOCUS:
            bars_.Release();
            window_.Invalidate();
            break;
        case WM_RBUTTONUP: OnRightButtonUp(p); break;
        case WM_MOUSEWHEEL: OnWheel(wParam); break;
        default: break;  // WM_RBUTTONDOWN and the rest go on to the framework untouched
    }
}

void YTreeView::OnMouseMove(Point p) {
    const std::uint32_t now = timers_.TickCount();
    if (now - lastMoveTick_ < kMoveIntervalMs) return;
    lastMoveTick_ = now;
    if (visibleRows_ == 0) return;

    window_.TrackMouseLeave();
    const bool wasOnText = onText_;
    const TreeHit hit = HitAndRemember(p);
    if (hit.index != hoverIndex_) {
        hoverIndex_ = hit.index;
        window_.Invalidate();
    } else if (hoverIndex_ >= 0 && hit.OnText != wasOnText) {
        // The hover highlight follows the pointer onto and off the same node's text.
        window_.Invalidate();
    }
    if (hit.OnText && hoverIndex_ != hoverTextIndex_) {
        hoverTextIndex_ = hoverIndex_;
        window_.Invalidate();
    }
    bars_.MouseMove(p);
}

void YTreeView::OnMouseLeave() {
    hoverIndex_ = -1;
    hoverTextIndex_ = -1;
    bars_.ClearHover();
    window_.Invalidate();
}

// Opens or closes a branch. Closing while scrolled pulls the view back by no more than the
// rows and pixels that went away, so the rows above stay where they were.
void YTreeView::ToggleBranch(std::int32_t index) {
    TreeNode& node = nodes_[static_cast<std::size_t>(index)];
    const std::int32_t rowsBefore = pGetItemCnt(index);
    const std::int32_t widthBefore = contentWidth_;
    if (!node.Children.empty()) node.Expanded = !node.Expanded;
    if (!node.Expanded && !node.Children.empty()) {
        ScrollBarState& vertical = bars_.Vertical();
        ScrollBarState& horizontal = bars_.Horizontal();
        if (vertical.Value > 0) vertical.PendingDelta = -std::min(vertical.Value, rowsBefore);
        if (horizontal.Value > 0) {
            auto measure = MakeMeasuringCanvas();
            const std::int32_t widthAfter = MeasureContentWidth(*measure);
            if (widthAfter < widthBefore)
                horizontal.PendingDelta = -std::min(horizontal.Value, widthBefore - widthAfter);
        }
    }
    Relayout();
}

void YTreeView::OnLeftButtonDown(Point p) {
    const TreeHit hit = HitAndRemember(p);
    bool raiseClick = false;
    if (hit.index >= 0) {
        if (hit.OnGlyph) {
            ToggleBranch(hit.index);
        } else {
            if (style_ == 1 && hit.OnCheck)
                SetItemCheck(hit.index, !nodes_[static_cast<std::size_t>(hit.index)].Checked);
            if (hit.OnText) {
                focusIndex_ = hit.index;
                raiseClick = nodes_[static_cast<std::size_t>(hit.index)].Children.empty();
            }
        }
    }
    bars_.Press(p);
    window_.Invalidate();
    // Raised last, so that an owner reacting to it finds the control's state complete. The
    // owner gets a copy: its handler may remove, rename or add nodes, which would change or
    // free the node's own text under it.
    if (raiseClick) {
        const std::string text = nodes_[static_cast<std::size_t>(hit.index)].Text;
        Raise(Click, text);
    }
}

// A double click never opens or closes a branch: its first press already did, on the glyph.
void YTreeView::OnLeftButtonDoubleClick(Point p) {
    const TreeHit hit = HitAndRemember(p);
    const bool raise = hit.index >= 0 && nodes_[static_cast<std::size_t>(hit.index)].Children.empty();
    bars_.Press(p);
    window_.Invalidate();
    if (raise) {
        const std::string text = nodes_[static_cast<std::size_t>(hit.index)].Text;  // a copy, as for Click
        Raise(DBClick, text);
    }
}

void YTreeView::OnRightButtonUp(Point p) {
    const TreeHit hit = HitAndRemember(p);
    if (hit.index < 0 || !hit.OnText) return;
    focusIndex_ = hit.index;
    window_.Invalidate();
}

void YTreeView::OnWheel(std::int32_t wParam) {
    if (visibleRows_ <= 0 || !bars_.Vertical().Visible) return;
    bars_.Wheel(WheelDeltaFromWParam(wParam));
    window_.Invalidate();
}

void YTreeView::FrameworkMouseDown(std::int16_t button, std::int16_t shift, float x, float y) {
    Raise(MouseDown, button, shift, x, y);
}

void YTreeView::FrameworkMouseMove(std::int16_t button, std::int16_t shift, float x, float y) {
    Raise(MouseMove, button, shift, x, y);
}

void YTreeView::FrameworkMouseUp(std::int16_t button, std::int16_t shift, float x, float y) {
    Raise(MouseUp, button, shift, x, y);
}

}  // namespace k2f
