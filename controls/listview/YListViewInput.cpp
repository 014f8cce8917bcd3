// YListView: the hit test, mouse and wheel messages, keys, and the events they raise.
#include <algorithm>

#include "controls/common/WindowMessages.h"
#include "controls/listview/YListView.h"

namespace k2f {
namespace {

// Turns window messages and framework keys into changes of focus, ticks, hover, column widths,
// sort order and scroll position, and raises the matching events. Mouse points pass through
// HitTest, which names the divider, header, column or item beneath them, and the handlers act on
// that answer. A press may start a column drag or a header press, which later moves and paints
// read until OnRelease or OnMouseLeave ends it. Focus and ticks change before ItemClick is raised,
// and captions are copied first, because a handler may change the list.
constexpr std::uint32_t kMoveThrottleMs = 30;
constexpr int kDividerReach = 7;  // pixels either side of a column edge
constexpr int kMinimumColumnWidth = 20;
constexpr int kKeyScrollPixels = 5;

// The low bound wins when the range is empty: Clamp(5, 0, -1) gives 0.
std::int32_t Clamp(std::int32_t value, std::int32_t low, std::int32_t high) {
    return std::max(low, std::min(value, high));
}

// The low word is the x of the client point; the high word a signed y.
Point PointFromLParam(std::int32_t lParam) {
    return Point{static_cast<int>(static_cast<std::uint32_t>(lParam) & 0xFFFFu), YFromLParam(lParam)};
}

}  // namespace

// Acts only on the call made before default processing. Only WM_PAINT sets bHandled and lReturn;
// the other cases leave both as the caller passed them.
void YListView::zSubclass_Proc(bool bBefore, bool& bHandled, std::int32_t& lReturn, WindowHandle&, std::int32_t& uMsg,
                               std::int32_t& wParam, std::int32_t& lParam) {
    if (!bBefore) return;
    switch (uMsg) {
        case WM_PAINT:
            Paint();
            bHandled = true;
            lReturn = 0;
            break;
        case WM_LBUTTONDOWN: OnLeftButtonDown(PointFromLParam(lParam), (wParam & MK_SHIFT) != 0); break;
        case WM_LBUTTONDBLCLK: OnLeftButtonDoubleClick(PointFromLParam(lParam)); break;
        // Losing the focus ends a press or a column drag just as letting go of the button does.
        case WM_LBUTTONUP:
        case WM_KILLFOCUS: OnRelease(); break;
        case WM_RBUTTONUP: OnRightButtonUp(PointFromLParam(lParam)); break;
        case WM_MOUSEMOVE: {
            Point p = PointFromLParam(lParam);
            // PointFromLParam leaves x unsigned, so a move 5 pixels left of the client area
            // arrives as 65531; this turns it back into -5, which a column drag needs.
            if (p.x > 60000) p.x -= 65536;
            OnMouseMove(p);
            break;
        }
        case WM_MOUSELEAVE: OnMouseLeave(); break;
        case WM_MOUSEWHEEL: OnMouseWheel(wParam); break;
        default: break;  // WM_RBUTTONDOWN passes through untouched
    }
}

// Fields that nothing matches keep their initial value, which the callers test as -1. Rectangles
// come from the geometry methods, so scrolling is already accounted for.
YListView::HitResult YListView::HitTest(Point p) const {
    HitResult hit;
    const Size client = window_.ClientSize();
    const int x = p.x;
    const int y = p.y;
    if (!(relLeft_ < x && x < client.width - relLeft_ && relTop_ < y && y < client.height - relTop_)) return hit;
    // The bar is drawn over whatever runs on beneath it, header cells and grid cells too:
    // a press on its arrows must scroll, not sort, resize a column or pick a hidden cell.
    if (InVerticalBarZone(p)) return hit;
    if (disMode_ == kReportMode) {
        if (headers_.empty()) return hit;
        const bool inHeader = y < relTop_ + headerHeight_;
        // A divider is caught strictly within 7 pixels of a column's right edge: for an edge at
        // 100, x from 94 to 106. The loop stops at the column holding x, so at 104 the first
        // column has already set the divider before the second sets hit.column. The first divider
        // found is kept.
        for (std::int32_t i = 0; i < ColumnCount(); ++i) {
            const Rect cell = HeaderCellRect(i);
            if (inHeader && hit.divider == -1 && cell.right - kDividerReach < x && x < cell.right + kDividerReach)
                hit.divider = i;
            if (cell.left < x && x < cell.right) {
                hit.column = i;
                break;
            }
        }
        if (inHeader) {
            hit.header = hit.column;
        } else {
            // The row depends on y alone, so a press to the right of the last column still finds
            // its item.
            hit.item = RowItemAt(y);
        }
    } else if (disMode_ == kListMode) {
        if (ListCount() > 0) hit.item = RowItemAt(y);
    } else {
        hit.item = GridItemAt(p);
    }
    return hit;
}

std::int32_t YListView::ColumnAt(std::int32_t x, std::int32_t y) const {
    if (disMode_ != kReportMode) return -1;
    // The horizontal bar lies over the cells; a press there is on the bar.
    if (InHorizontalBarZone(Point{x, y})) return -1;
    return HitTest(Point{x, y}).column;
}

// In report mode a divider comes before a header cell, and a header before a row. The scroll bars
// get the point last, after the events, so they see the list as the handlers left it.
void YListView::OnLeftButtonDown(Point p, bool shift) {
    const HitResult hit = HitTest(p);
    if (disMode_ == kReportMode) {
        if (isChangeHeader_ && hit.divider != -1) {
            // The starting x and width are kept, so that DragColumn works from the press and not
            // from the previous move.
            columnDrag_ =
                ColumnDragState{true, p.x, headers_[static_cast<std::size_t>(hit.divider)].Width, hit.divider};
        } else if (hit.header == -1) {
            if (hit.item != -1) {
                // A shift click leaves the anchor alone, so further shift clicks reach out from
                // the same row.
                if (style_ == 1 && shift && tickAnchor_ >= 0) {
                    TickRange(hit.item);
                } else if (style_ == 1) {
                    SetChecked(hit.item, !IsChecked(hit.item));
                    // The anchor is a stored row, not a position on screen, so it survives a sort.
                    // Unticking a row clears it, and the next shift click then toggles like a
                    // plain one.
                    tickAnchor_ = IsChecked(hit.item) ? static_cast<std::int64_t>(StoredRow(hit.item)) : -1;
                }
                listIndex_ = hit.item;
                const std::string text(ItemText(hit.item));
                if (ItemClick) ItemClick(text);
            }
        } else {
            if (sort_) {
                if (sortDirection_ == 0) sortDirection_ = 1;
                // Moves in the next 30 ms are ignored: the sort may take a while.
                lastMoveTick_ = timers_.TickCount();
                moveTicked_ = true;
                // The direction flips only after a successful sort: the first click sorts with 1
                // and stores -1 for the next. All columns share it, so a click on another header
                // carries on with the stored direction.
                if (SortItems(hit.header, sortDirection_)) {
                    sortDirection_ = -sortDirection_;
                } else if (SortFailed) {
                    SortFailed();  // the next click tries the same direction again
                }
            }
            pressedHeader_ = hit.header;
            const std::string caption = headers_[static_cast<std::size_t>(hit.header)].Text;
            if (HeaderClick) HeaderClick(caption);
        }
    } else if (hit.item != -1) {
        listIndex_ = hit.item;
        const std::string text(ItemText(hit.item));
        if (ItemClick) ItemClick(text);
    }
    PressScrollBars(p);
    Repaint();
}

// Ticks every item from the one a click last ticked to `to`, both included, wherever a
// sort has put the first; the marks of the others stay.
void YListView::TickRange(std::int32_t to) {
    const std::int32_t count = ListCount();
    std::int32_t from = -1;
    // The anchor must be searched for, as a sort may have moved it. If it now shows at 7 and the
    // click is on 3, rows 3 to 7 are ticked.
    for (std::int32_t k = 0; k < count && from < 0; ++k)
        if (static_cast<std::int64_t>(StoredRow(k)) == tickAnchor_) from = k;
    if (from < 0) from = to;  // the anchor's row has gone
    for (std::int32_t k = std::min(from, to); k <= std::max(from, to); ++k) SetChecked(k, true);
}

// Windows sends this message in place of the second button press, so the bars must be pressed here
// too, or every other quick click on an arrow would be lost.
void YListView::OnLeftButtonDoubleClick(Point p) {
    const HitResult hit = HitTest(p);
    if (disMode_ == kReportMode && hit.header != -1) {
        const std::string caption = headers_[static_cast<std::size_t>(hit.header)].Text;
        if (HeaderDBClick) HeaderDBClick(caption);
    } else if (hit.item != -1) {
        const std::string text(ItemText(hit.item));
        if (ItemDBClick) ItemDBClick(text);
    }
    PressScrollBars(p);
    Repaint();
}

void YListView::PressScrollBars(Point p) {
    // An event handler may have cleared the list; the bars then are hidden and take nothing.
    bars_.Press(p);
}

void YListView::OnRelease() {
    bars_.Release();
    columnDrag_.active = false;
    pressedHeader_ = -1;
    Repaint();
}

// Moves the focus to the item under the pointer but raises no event and changes no tick.
void YListView::OnRightButtonUp(Point p) {
    const HitResult hit = HitTest(p);
    if (hit.item != -1) listIndex_ = hit.item;
    Repaint();
}

void YListView::OnMouseMove(Point p) {
    const std::uint32_t now = timers_.TickCount();
    // The unsigned difference stays right when the tick counter wraps: from 0xFFFFFFF0 to 0x10 is
    // 32 ms. moveTicked_ lets the first move through, when there is no earlier tick to compare
    // with.
    if (moveTicked_ && now - lastMoveTick_ < kMoveThrottleMs) return;
    lastMoveTick_ = now;
    moveTicked_ = true;
    // Windows drops leave tracking once it has sent WM_MOUSELEAVE, so it is requested again on
    // each handled move.
    window_.TrackMouseLeave();

    const HitResult hit = HitTest(p);
    if (disMode_ != kReportMode) {
        if (hit.item != hoverIndex_) {
            hoverIndex_ = hit.item;
            Repaint();
            // Restarted even when the pointer has left all items; the tick then finds no item and
            // hides the prompt.
            if (isToolTip_) RestartPrompt();
        }
    } else {
        if (columnDrag_.active) {
            window_.SetCursor(CursorShape::SizeWestEast);
            DragColumn(p);
        } else {
            window_.SetCursor(isChangeHeader_ && hit.divider != -1 ? CursorShape::SizeWestEast : CursorShape::Arrow);
        }
        if (hit.header != hoverHeader_ || hit.item != hoverIndex_) {
            hoverHeader_ = hit.header;
            hoverIndex_ = hit.item;
            Repaint();
        }
    }
    bars_.MouseMove(p);
}

void YListView::DragColumn(Point p) {
    const auto column = static_cast<std::size_t>(columnDrag_.column);
    if (column >= headers_.size()) {
        columnDrag_.active = false;  // the columns went away under the drag
        return;
    }
    const int before = ContentWidth();
    // A column 80 wide, pressed at x 200 and dragged to 130, would come to 10 and is held at 20.
    headers_[column].Width = std::max(kMinimumColumnWidth, columnDrag_.startWidth + (p.x - columnDrag_.startX));
    const int shrink = before - ContentWidth();
    if (shrink > 0) {
        // Keep the view from scrolling past its right end.
        ScrollBarState& horizontal = bars_.Horizontal();
        // The step back never exceeds the current position: a shrink of 30 gives -30 at position
        // 50 but -10 at position 10. It must be set before Relayout shows the bar with its new
        // range.
        horizontal.PendingDelta = horizontal.Value < shrink ? -horizontal.Value : -shrink;
    }
    Relayout();
}

// Also ends a column drag and a header press. A prompt tick still due finds hoverIndex_ at -1 and
// shows nothing.
void YListView::OnMouseLeave() {
    hoverHeader_ = -1;
    hoverIndex_ = -1;
    bars_.ClearHover();
    columnDrag_.active = false;
    pressedHeader_ = -1;
    HidePrompt();
    Repaint();
}

void YListView::OnMouseWheel(std::int32_t wParam) {
    if (ListCount() == 0 || !bars_.Vertical().Visible) return;
    bars_.Wheel(WheelDeltaFromWParam(wParam));  // repaints
}

// The control handles the key first, so a KeyDown handler sees the focus already moved.
void YListView::FrameworkKeyDown(std::int32_t keyCode, std::int16_t shift) {
    OnKey(keyCode);
    if (KeyDown) KeyDown(keyCode, shift);
}

void YListView::OnKey(std::int32_t keyCode) {
    const int count = ListCount();
    if (count == 0) return;
    ScrollBarState& vertical = bars_.Vertical();
    ScrollBarState& horizontal = bars_.Horizontal();
    const bool rows = disMode_ == kReportMode || disMode_ == kListMode;
    // Out of range targets stop at the ends: Page Up by 10 from row 3 gives 0, and a focus left at
    // 50 in a list of 10 comes back to 9.
    auto focus = [&](int index) { listIndex_ = Clamp(index, 0, count - 1); };

    if (keyCode == VK_RETURN) {
        // The focus may point past the end after rows were removed: nothing to click then.
        if (listIndex_ < 0 || listIndex_ > count - 1) return;
        // Read once before the event, since a handler could change style_. Enter toggles and
        // raises ItemClick; Space below only toggles.
        const bool toggles = style_ == 1;
        if (toggles) SetChecked(listIndex_, !IsChecked(listIndex_));
        const std::string text(ItemText(listIndex_));
        if (ItemClick) ItemClick(text);
        if (toggles) Repaint();
        return;
    }
    if (keyCode == VK_SPACE) {
        if (listIndex_ < 0 || listIndex_ > count - 1 || style_ != 1) return;
        SetChecked(listIndex_, !IsChecked(listIndex_));
        Repaint();
        return;
    }
    const bool pages = keyCode == VK_PRIOR || keyCode == VK_NEXT || keyCode == VK_HOME || keyCode == VK_END;
    if (keyCode != VK_UP && keyCode != VK_DOWN && keyCode != VK_LEFT && keyCode != VK_RIGHT && !pages) return;

    const std::int32_t before = listIndex_;
    const bool sideways = keyCode == VK_LEFT || keyCode == VK_RIGHT;
    if (rows) {
        const int page = std::max(rowsPerPage_, 1);
        if (keyCode == VK_UP) {
            focus(listIndex_ - 1);
        } else if (keyCode == VK_DOWN) {
            focus(listIndex_ + 1);
        } else if (keyCode == VK_PRIOR) {
            focus(listIndex_ - page);
        } else if (keyCode == VK_NEXT) {
            focus(listIndex_ + page);
        } else if (keyCode == VK_HOME) {
            focus(0);
        } else if (keyCode == VK_END) {
            focus(count - 1);
        } else if (horizontal.Visible) {
            horizontal.Value += keyCode == VK_LEFT ? -kKeyScrollPixels : kKeyScrollPixels;
        }
        // The focused row stays in view.
        if (vertical.Visible && !sideways) {
            // Scrolls just far enough: with rows 5 to 14 in view, focus on 15 moves the top to 6,
            // and focus on 4 moves it to 4.
            if (listIndex_ < vertical.Value) vertical.Value = listIndex_;
            if (listIndex_ > vertical.Value + rowsPerPage_ - 1) vertical.Value = listIndex_ - rowsPerPage_ + 1;
        }
    } else {
        const int step = sideways ? 1 : std::max(gridColumns_, 1);
        if (keyCode == VK_HOME) {
            focus(0);
        } else if (keyCode == VK_END) {
            focus(count - 1);
        } else {
            // With 4 columns and 3 rows in view, Down moves 4 items, Page Down 12 and Right 1.
            const int page = keyCode == VK_PRIOR || keyCode == VK_NEXT ? std::max(gridRowsFit_, 1) * step : step;
            focus(listIndex_ + (keyCode == VK_UP || keyCode == VK_LEFT || keyCode == VK_PRIOR ? -page : page));
        }
        FollowGrid();
    }
    vertical.Value = Clamp(vertical.Value, 0, vertical.MaxValue);
    // GlidePos is worked out from Value, so it must follow the clamp above.
    vertical.GlidePos = bars_.ThumbStart(ScrollOrientation::Vertical, vertical.Value);
    if (sideways) {
        horizontal.Value = Clamp(horizontal.Value, 0, horizontal.MaxValue);
        horizontal.GlidePos = bars_.ThumbStart(ScrollOrientation::Horizontal, horizontal.Value);
    }
    Repaint();
    // Raised last, and only on a real change: Home on the first item raises nothing.
    if (listIndex_ != before && ItemFocus) ItemFocus(std::string(ItemText(listIndex_)));
}

void YListView::FollowGrid() {
    if (gridColumns_ < 1) return;
    const int row = listIndex_ / gridColumns_;
    if (row >= gridRowsFit_ - 1) bars_.Vertical().Value = row - gridRowsFit_ + 1;
}

// This and the next two methods only pass the event on; the control's own mouse work hangs on the
// messages in zSubclass_Proc.
void YListView::FrameworkMouseDown(std::int16_t button, std::int16_t shift, float x, float y) {
    if (MouseDown) MouseDown(button, shift, x, y);
}

void YListView::FrameworkMouseMove(std::int16_t button, std::int16_t shift, float x, float y) {
    if (MouseMove) MouseMove(button, shift, x, y);
}

void YListView::FrameworkMouseUp(std::int16_t button, std::int16_t shift, float x, float y) {
    if (MouseUp) MouseUp(button, shift, x, y);
}

}  // namespace k2f
