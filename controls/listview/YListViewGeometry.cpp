// YListView: where each part of the control stands. The paint and the hit test both take
// their rectangles from here, so that a part is pressed exactly where it is drawn; none of
// these loops over the rows, a row is arithmetic on the scroll position.
#include <algorithm>

#include "controls/common/Draw.h"
#include "controls/listview/YListView.h"

namespace k2f {

// A visible vertical bar stands in the last kBarZone pixels of the client area: its 18
// pixels and the 2 of the control's edge. The content stops a pixel short of that zone,
// the row highlight at its edge.
constexpr int kBarZone = 20;
constexpr int kContentBarRoom = kBarZone - 1;
constexpr int kRowBarRoom = kBarZone;
// Gap between icon grid cells, across and down.
constexpr int kGridGap = 2;

int YListView::ContentBarRoom() { return kContentBarRoom; }

Rect YListView::ContentRect() const {
    const Size client = window_.ClientSize();
    Rect content{relLeft_, relTop_, client.width - relLeft_, client.height - relTop_};
    if (disMode_ == kSmallIconMode || disMode_ == kBigIconMode) {
        content.right = client.width - relLeft_ - kContentBarRoom;
        content.bottom = relTop_ + (rowHeight_ + kGridGap) * gridRowsFit_;
    } else if (bars_.Vertical().Visible) {
        content.right -= kContentBarRoom;
    }
    return content;
}

Rect YListView::HeaderCellRect(std::int32_t column) const {
    int left = relLeft_ - ScrollX();
    for (std::int32_t j = 0; j < column; ++j) left += headers_[static_cast<std::size_t>(j)].Width;
    return {left, relTop_, left + headers_[static_cast<std::size_t>(column)].Width, relTop_ + headerHeight_};
}

std::int32_t YListView::RowTop(std::int32_t item) const {
    const int bodyTop = disMode_ == kReportMode ? relTop_ + headerHeight_ : relTop_;
    return bodyTop + (item - TopRow()) * rowHeight_;
}

Rect YListView::RowBandRect(std::int32_t item) const {
    const Size client = window_.ClientSize();
    Rect band{relLeft_, RowTop(item), client.width - relLeft_, RowTop(item) + rowHeight_};
    // The highlight stays put while the columns scroll, and leaves the check boxes bare.
    if (style_ == 1) band.left += 2 * relItemLeft_ + checkSize_;
    if (bars_.Vertical().Visible) band.right -= kRowBarRoom;
    return band;
}

Rect YListView::CheckBoxRect(std::int32_t item) const {
    const Rect first = HeaderCellRect(0);
    const int left = first.left + relItemLeft_;
    const int top = RoundHalfEven((rowHeight_ - checkSize_) / 2.0) + RowTop(item);
    return {left, top, left + checkSize_, top + checkSize_};
}

Rect YListView::ListRowRect(std::int32_t item) const {
    const Size client = window_.ClientSize();
    Rect row{relLeft_, RowTop(item), client.width - 2, RowTop(item) + rowHeight_};
    if (bars_.Vertical().Visible) row.right -= kRowBarRoom;
    return row;
}

Rect YListView::GridCellRect(std::int32_t item) const {
    const int cellWidth = disMode_ == kBigIconMode ? bigWidth_ : smallWidth_;
    const int columns = std::max(gridColumns_, 1);
    const int row = item / columns - TopRow();
    const int column = item % columns;
    const int left = relLeft_ + column * (cellWidth + kGridGap);
    const int top = relTop_ + row * (rowHeight_ + kGridGap);
    return {left, top, left + cellWidth, top + rowHeight_};
}

bool YListView::InVerticalBarZone(Point p) const {
    return bars_.Vertical().Visible && p.x >= window_.ClientSize().width - kBarZone;
}

bool YListView::InHorizontalBarZone(Point p) const {
    return bars_.Horizontal().Visible && p.y >= window_.ClientSize().height - kBarZone;
}

// The item whose row holds y in report and list modes, among the rows the paint shows: below
// the last of them lie a partial row that is not drawn or, with both bars, the horizontal bar.
std::int32_t YListView::RowItemAt(int y) const {
    const int offset = y - RowTop(TopRow());
    if (rowHeight_ <= 0 || offset < 0 || offset / rowHeight_ >= rowsPerPage_) return -1;
    const int item = TopRow() + offset / rowHeight_;
    return item > ListCount() - 1 ? -1 : item;
}

// The grid cell whose inside holds p; its edges and the gaps hold none.
std::int32_t YListView::GridItemAt(Point p) const {
    if (ListCount() == 0 || gridRows_ <= 0 || gridColumns_ <= 0) return -1;
    const int cellWidth = disMode_ == kSmallIconMode ? smallWidth_ : bigWidth_;
    const int row = (p.y - relTop_) / std::max(1, rowHeight_ + kGridGap);
    const int column = (p.x - relLeft_) / std::max(1, cellWidth + kGridGap);
    if (p.y < relTop_ || p.x < relLeft_ || row >= gridRowsFit_ || column >= gridColumns_) return -1;
    const int item = (TopRow() + row) * gridColumns_ + column;
    const Rect cell = GridCellRect(item);
    if (!(cell.left < p.x && p.x < cell.right && cell.top < p.y && p.y < cell.bottom)) return -1;
    return item > ListCount() - 1 ? -1 : item;
}

}  // namespace k2f
