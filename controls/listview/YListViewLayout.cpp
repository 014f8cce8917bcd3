// YListView: derived sizes, the re-layout that decides the scroll bars, and the paint.
#include <algorithm>

#include "controls/common/Draw.h"
#include "controls/common/WindowMessages.h"
#include "controls/listview/YListView.h"

namespace k2f {
namespace {

// Gap between icon grid cells, across and down (the same as the geometry's).
constexpr int kGridGap = 2;
// Text start after a small icon in report cells, whatever SmallIconSize says.
constexpr int kReportSmallIconAdvance = 18;

// (room - size) / 2 + origin, rounded half to even.
int Centred(int origin, int room, int size) { return RoundHalfEven((room - size) / 2.0) + origin; }

}  // namespace

// Selects the control's font before measuring, since the result depends on it. Returns 0 when no
// measuring canvas can be had, so a caller must be ready for a zero height.
int YListView::TextHeightOfA() {
    std::unique_ptr<Canvas> measure = window_.MeasuringCanvas();
    if (!measure) return 0;
    measure->SelectFont(MakeFontHandle(font_));
    return measure->MeasureText("a").height;
}

// Counts the left inset once and then every column, whatever the scroll position. With an inset of
// 1 and columns of 100 and 150 the result is 251.
std::int32_t YListView::ContentWidth() const {
    std::int32_t width = relLeft_;
    for (const HeaderEntry& header : headers_) width += header.Width;
    return width;
}

// Decides for the current mode which scroll bars show, with what range and thumb, and how many
// rows or cells fit. It must run after a change of column widths, as DragColumn does. With no
// columns in report mode, or no items in the others, it returns before touching the bars or
// invalidating the window.
void YListView::Relayout() {
    tmrInit_.SetEnabled(false);
    const Size client = window_.ClientSize();
    const int count = ListCount();
    const auto vertical = ScrollOrientation::Vertical;
    const auto horizontal = ScrollOrientation::Horizontal;

    if (disMode_ == kReportMode) {
        if (headers_.empty()) return;
        // Room for the vertical bar is taken off whether or not it shows. The horizontal choice
        // therefore does not depend on the vertical one, and the two cannot go round in circles.
        const int visibleWidth = client.width - relLeft_ - ContentBarRoom();
        const int contentWidth = ContentWidth();
        const int fit = fitRows_;
        if (contentWidth <= visibleWidth) {
            rowsPerPage_ = fit;
            bars_.Hide(horizontal);
            if (fit >= count) {
                bars_.Hide(vertical);
            } else {
                // The range is the number of rows that do not fit: 25 rows with 10 in view give
                // 15, and scrolled to 15 the view holds rows 15 to 24.
                bars_.Show(vertical, count - fit, ScrollBars::ThumbLength(fit, client.height - 40, count));
            }
        } else if (fit - 1 >= count) {
            // The horizontal bar costs one row. If 10 rows fit, 9 items still need no vertical
            // bar, because the row it covers is empty; with 10 items both bars are shown.
            rowsPerPage_ = fit;
            bars_.Hide(vertical);
            bars_.Show(horizontal, contentWidth - visibleWidth,
                       ScrollBars::ThumbLength(visibleWidth, client.width - 40, contentWidth));
        } else {
            // With both bars one row fewer is in view: 10 items where 10 would fit give 9 per page
            // and a range of 1. The tracks are 19 pixels shorter than with a single bar, the same
            // width that ContentBarRoom returns.
            rowsPerPage_ = fit - 1;
            bars_.Show(vertical, count - (fit - 1), ScrollBars::ThumbLength(fit - 1, client.height - 59, count));
            bars_.Show(horizontal, contentWidth - visibleWidth,
                       ScrollBars::ThumbLength(visibleWidth, client.width - 59, contentWidth));
        }
    } else if (disMode_ == kListMode) {
        if (count == 0) return;
        // List mode has no columns to scroll, and it uses rowsPerPage_ as it stands; only the
        // report branch sets it here.
        bars_.Hide(horizontal);
        if (rowsPerPage_ < count) {
            bars_.Show(vertical, count - rowsPerPage_,
                       ScrollBars::ThumbLength(rowsPerPage_, client.height - 40, count));
        } else {
            bars_.Hide(vertical);
        }
    } else {
        if (count == 0) return;
        const int cellWidth = disMode_ == kSmallIconMode ? smallWidth_ : bigWidth_;
        // Stored sizes are not checked: a cell or row of no height must not divide by zero.
        gridColumns_ = (client.width - 2 * relLeft_) / std::max(1, cellWidth + kGridGap);
        // A control narrower than one cell still shows one column, cut off at the right.
        if (gridColumns_ < 1) gridColumns_ = 1;
        // Counts whole rows only: a height of 200, a top inset of 1 and rows of 64 give 198 / 66 =
        // 3. ContentRect clips the grid to this many rows, and PaintGrid and GridItemAt keep to
        // the same number.
        gridRowsFit_ = std::max(0, (client.height - 2 * relTop_) / std::max(1, rowHeight_ + kGridGap));
        // Rounds up so that a part-filled row counts: 10 items in 4 columns give 13 / 4 = 3.
        gridRows_ = (count + gridColumns_ - 1) / gridColumns_;
        bars_.Hide(horizontal);
        if (gridRowsFit_ >= gridRows_) {
            bars_.Hide(vertical);
        } else {
            bars_.Show(vertical, gridRows_ - gridRowsFit_,
                       ScrollBars::ThumbLength(gridRowsFit_, client.height - 40, gridRows_));
        }
    }
    window_.Invalidate();
}

// Inclusive. With row 5 on top, 10 rows a page and 12 items it is min(14, 11) = 11. For an empty
// list it is -1, so the paint loops do not run.
std::int32_t YListView::LastVisibleRow() const { return std::min(TopRow() + rowsPerPage_ - 1, ListCount() - 1); }

// The font and text colour are set here because PaintPicture sets neither before it draws.
void YListView::Paint() {
    std::unique_ptr<Canvas> canvas = window_.BeginPaint();
    if (!canvas) return;
    canvas->SelectFont(MakeFontHandle(font_));
    canvas->SetTextColor(TranslateColor(foreColor_));
    PaintPicture(*canvas);
    window_.EndPaint(*canvas);
}

// Paints from back to front: background, frame, content, bars. The bars are left out when the
// mode's painter reports that it had nothing to draw; a report with columns but no rows still
// counts as drawn.
void YListView::PaintPicture(Canvas& canvas) {
    const Size client = window_.ClientSize();
    const Rect whole{0, 0, client.width, client.height};
    FillSolid(canvas, whole, TranslateColor(backColor_));
    FrameSolid(canvas, whole, colors_.frame);

    const Rect content = ContentRect();
    bool drewContent = false;
    {
        // The clip must end with this block, because the bars stand partly outside the content
        // rectangle and would otherwise be cut off.
        ClipScope clip(canvas, content);
        switch (disMode_) {
            case kReportMode: drewContent = PaintReport(canvas); break;
            case kListMode: drewContent = PaintList(canvas); break;
            default: drewContent = PaintGrid(canvas); break;
        }
    }
    if (drewContent) bars_.Paint(canvas);
}

// The focus wins over the hover when both fall on the same row. isDrawHover_ only governs report
// rows; list and icon items show the hover regardless. A plain row is filled in report mode only,
// elsewhere the background shows through.
void YListView::PaintRowHighlight(Canvas& canvas, const Rect& r, std::int32_t item, bool reportColors) {
    const Colors& c = colors_;
    if (isDrawFocus_ && item == listIndex_) {
        FillSolid(canvas, r, reportColors ? c.listFillFocus : c.iconFillFocus);
        FrameSolid(canvas, r, reportColors ? c.listFrameFocus : c.iconFrameFocus);
    } else if (item == hoverIndex_ && (isDrawHover_ || !reportColors)) {
        FillSolid(canvas, r, reportColors ? c.listFillUp : c.iconFillUp);
        FrameSolid(canvas, r, reportColors ? c.listFrameUp : c.iconFrameUp);
    } else if (reportColors) {
        FillSolid(canvas, r, c.listNormal);
    }
}

bool YListView::PaintReport(Canvas& canvas) {
    if (headers_.empty()) return false;
    const int first = TopRow();
    const int last = LastVisibleRow();
    // The bands span all columns, so they must be painted before any cell; painted later they
    // would cover the text.
    for (int k = first; k <= last; ++k) PaintRowHighlight(canvas, RowBandRect(k), k, true);

    for (std::int32_t j = 0; j < ColumnCount(); ++j) {
        const Rect cell = HeaderCellRect(j);
        PaintHeaderCell(canvas, j, cell);
        for (int k = first; k <= last; ++k) {
            const int top = RowTop(k);
            const int bottom = top + rowHeight_;
            if (j == 0) {
                int textLeft = cell.left;
                if (style_ == 1) {
                    const Rect box = CheckBoxRect(k);
                    if (IsChecked(k)) canvas.DrawCheckGlyph(box);
                    FrameSolid(canvas, box, colors_.checkBoxFrame);
                    // PaintCell adds relItemLeft_ once more. With a cell at 0, an inset of 4 and a
                    // box of 13, the box spans 4 to 17, this gives 17, and the icon or text starts
                    // at 21.
                    textLeft = cell.left + checkSize_ + relItemLeft_;
                }
                PaintCell(canvas, ItemText(k), CellIcon(k, 0, false), CellIcon(k, 0, true), textLeft, cell.right, top,
                          bottom);
            } else if (SubCountOf(k) > j - 1) {
                // Column j needs at least j sub-items, so a shorter row leaves its later cells
                // blank. The text is looked up by stored row, as k is a position in the sorted
                // view.
                const auto c = static_cast<std::size_t>(j);
                PaintCell(canvas, cells_.Text(StoredRow(k), c), CellIcon(k, c, false), CellIcon(k, c, true), cell.left,
                          cell.right, top, bottom);
            }
        }
    }
    return true;
}

void YListView::PaintHeaderCell(Canvas& canvas, std::int32_t column, const Rect& cell) {
    const Colors& c = colors_;
    const bool firstColumn = column == 0;
    const bool lastColumn = column == ColumnCount() - 1 && !firstColumn;
    Color top = c.headerFromNormal;
    // The pressed colour needs the pointer to be on the pressed header; over another one the plain
    // hover colour is used.
    if (column == hoverHeader_) top = column == pressedHeader_ ? c.headerFromDown : c.headerFromUp;
    FillGradient(canvas, cell, top, c.headerTo);
    FillLine(canvas, cell.left, cell.top, cell.right, cell.top, c.headerFrame, 1);
    FillLine(canvas, cell.left, cell.bottom, cell.right, cell.bottom, c.headerFrame, 1);
    if (firstColumn) FillLine(canvas, cell.left, cell.top, cell.left, cell.bottom, c.headerFrame, 1);
    if (lastColumn) FillLine(canvas, cell.right - 1, cell.top, cell.right - 1, cell.bottom, c.headerFrame, 1);
    if (column != ColumnCount() - 1) {
        FillLine(canvas, cell.right - 1, cell.top + 3, cell.right - 1, cell.bottom - 3, c.headerSlep, 1);
    }

    const HeaderEntry& header = headers_[static_cast<std::size_t>(column)];
    // The small icon is preferred, and the size below must follow the same choice. With an inset
    // of 4 and a size of 16 the icon spans 4 to 20 and the text starts at 24.
    const Icon* icon = header.SmallIcon ? header.SmallIcon.get() : header.BigIcon.get();
    int textLeft = cell.left + relItemLeft_;
    if (icon != nullptr) {
        const int size = header.SmallIcon ? smallIconSize_ : bigIconSize_;
        canvas.DrawIcon(*icon, cell.left + relItemLeft_, Centred(cell.top, headerHeight_, size), size);
        textLeft = cell.left + 2 * relItemLeft_ + size;
    }
    canvas.DrawText(header.Text, Rect{textLeft, cell.top, cell.right, cell.bottom}, TextFormat{});
}

// Draws one report cell with at most one icon, the small one if there is one. Without an icon the
// text moves left into its place, so texts in a column line up only where the rows have the same
// kind of icon.
void YListView::PaintCell(Canvas& canvas, std::string_view text, const IconRef& smallIcon, const IconRef& bigIcon,
                          std::int32_t left, std::int32_t right, std::int32_t top, std::int32_t bottom) {
    const int iconLeft = left + relItemLeft_;
    int textLeft = iconLeft;
    if (smallIcon) {
        canvas.DrawIcon(*smallIcon, iconLeft, Centred(top, bottom - top, smallIconSize_), smallIconSize_);
        textLeft = iconLeft + kReportSmallIconAdvance;
    } else if (bigIcon) {
        canvas.DrawIcon(*bigIcon, iconLeft, Centred(top, bottom - top, bigIconSize_), bigIconSize_);
        textLeft = iconLeft + bigIconSize_ + 2;
    }
    DrawCellText(canvas, text, Rect{textLeft, top, right, bottom}, TextFormat{});
}

bool YListView::PaintList(Canvas& canvas) {
    if (ListCount() == 0) return false;
    const int first = TopRow();
    const int last = LastVisibleRow();
    for (int k = first; k <= last; ++k) {
        const IconRef& smallIcon = CellIcon(k, 0, false);
        const Rect row = ListRowRect(k);
        PaintRowHighlight(canvas, row, k, false);
        // Without an icon the text sits 4 pixels in, whatever relItemLeft_ is.
        int textLeft = row.left + 4;
        if (smallIcon) {
            canvas.DrawIcon(*smallIcon, row.left + relItemLeft_, Centred(row.top, rowHeight_, smallIconSize_),
                            smallIconSize_);
            textLeft = row.left + 2 * relItemLeft_ + smallIconSize_;
        }
        DrawCellText(canvas, ItemText(k), Rect{textLeft, row.top, row.right, row.bottom}, TextFormat{});
    }
    return true;
}

bool YListView::PaintGrid(Canvas& canvas) {
    // gridColumns_ is worked out by Relayout, and there is no grid to draw until it holds at least
    // one column.
    if (ListCount() == 0 || gridColumns_ < 1) return false;
    const bool big = disMode_ == kBigIconMode;
    const int count = ListCount();
    const int firstRow = TopRow();
    const int lastRow = std::min(firstRow + gridRowsFit_ - 1, gridRows_);
    for (int r = firstRow; r <= lastRow; ++r) {
        for (int c = 0; c < gridColumns_; ++c) {
            const int k = r * gridColumns_ + c;
            // Ends a part-filled last row: with 10 items in 4 columns, row 2 stops after its
            // second cell.
            if (k >= count) break;
            const IconRef& smallIcon = CellIcon(k, 0, false);
            const IconRef& bigIcon = CellIcon(k, 0, true);
            const Rect cell = GridCellRect(k);
            PaintRowHighlight(canvas, cell, k, false);
            if (big) {
                if (bigIcon) {
                    canvas.DrawIcon(*bigIcon, Centred(cell.left, bigWidth_, bigIconSize_), cell.top + relItemTop_,
                                    bigIconSize_);
                }
                // The text starts below the icon's place even when the item has no icon, so
                // captions in a row stay level. Small cells below keep the icon's width free in
                // the same way.
                TextFormat centred;
                centred.horizontal = TextHorizontal::Center;
                DrawCellText(canvas, ItemText(k),
                             Rect{cell.left, cell.top + relItemTop_ + bigIconSize_, cell.right, cell.bottom}, centred);
            } else {
                if (smallIcon) {
                    canvas.DrawIcon(*smallIcon, cell.left + relItemLeft_, Centred(cell.top, rowHeight_, smallIconSize_),
                                    smallIconSize_);
                }
                DrawCellText(canvas, ItemText(k),
                             Rect{cell.left + 2 * relItemLeft_ + smallIconSize_, cell.top, cell.right, cell.bottom},
                             TextFormat{});
            }
        }
    }
    return true;
}

}  // namespace k2f
