// YTreeView: the walk over the displayed rows, the re-layout (row counts, content width,
// scroll bars) and painting.
#include "controls/treeview/YTreeView.h"

#include <algorithm>

#include "controls/common/Draw.h"

namespace k2f {
namespace {

constexpr int kGlyphSize = 11;
constexpr int kGlyphColumn = 15;  // glyph plus its gap before the picture or text
constexpr int kPictureGap = 4;
constexpr int kTextPadding = 8;
const Color kWhite = Rgb(255, 255, 255);

int FloorHalf(int value) { return value >= 0 ? value / 2 : -((1 - value) / 2); }

}  // namespace

// Depth first with a stack of its own, one entry per open level, as a tree may be deeper
// than the call stack. The rows above `first` are counted, not visited.
void YTreeView::WalkRows(std::int32_t first, const std::function<bool(const RowPlace&)>& visit) const {
    if (nodes_.empty()) return;
    first = std::max(first, 0);
    if (first == 0 && !visit(RowPlace{0, 0, 0})) return;
    if (!nodes_[0].Expanded) return;
    struct Level {
        const std::vector<std::int32_t>* children;
        std::size_t next;
    };
    std::vector<Level> open{Level{&nodes_[0].Children, 0}};
    std::int32_t row = 1;
    while (!open.empty()) {
        Level& level = open.back();
        if (level.next == level.children->size()) {
            open.pop_back();
            continue;
        }
        const std::int32_t index = (*level.children)[level.next++];
        const auto depth = static_cast<std::int32_t>(open.size());
        if (row >= first && !visit(RowPlace{index, row, depth})) return;
        ++row;
        const TreeNode& node = nodes_[static_cast<std::size_t>(index)];
        if (node.Expanded && !node.Children.empty()) open.push_back(Level{&node.Children, 0});
    }
}

std::int32_t YTreeView::RowOfNode(std::int32_t index) const {
    std::int32_t found = -1;
    WalkRows(0, [&](const RowPlace& place) {
        if (place.node != index) return true;
        found = place.row;
        return false;
    });
    return found;
}

void YTreeView::ComputeRowsFit() {
    // A layout with a zero pitch would otherwise divide by zero; it fits no row.
    const std::int32_t pitch = Pitch();
    rowsFit_ = pitch > 0 ? (window_.ClientSize().height - 2 * relTop_) / pitch : 0;
}

std::unique_ptr<Canvas> YTreeView::MakeMeasuringCanvas() const {
    auto canvas = window_.MeasuringCanvas();
    canvas->SelectFont(MakeFontHandle(font_));
    return canvas;
}

std::int32_t YTreeView::TextWidth(Canvas& measure, std::int32_t index) const {
    return MeasureCellText(measure, nodes_[static_cast<std::size_t>(index)].Text).width;
}

// Deep rows of a wide indentation would lie beyond what a pixel position can hold: they all
// start at the farthest one.
std::int32_t YTreeView::IndentOf(std::int32_t depth) const {
    constexpr std::int64_t kFarthestIndent = std::int64_t{1} << 29;  // leaves room for the text and margins
    return static_cast<std::int32_t>(std::min(std::int64_t{relNodeLeft_} * depth, kFarthestIndent));
}

std::int32_t YTreeView::RowLeft(std::int32_t depth) const {
    return relLeft_ - bars_.Horizontal().Value + IndentOf(depth);
}

std::int32_t YTreeView::MeasureContentWidth(Canvas& measure) const {
    if (nodes_.empty()) return 0;
    const std::int32_t pad = relLeft_ + 19 + iconSize_ + 8;
    if (!nodes_[0].Expanded) return TextWidth(measure, 0) + pad;
    std::int32_t widest = 0;
    WalkRows(1, [&](const RowPlace& place) {
        widest = std::max(widest, TextWidth(measure, place.node) + pad + IndentOf(place.depth));
        return true;
    });
    return widest;
}

void YTreeView::Relayout() {
    tmrInit_.SetEnabled(false);
    const Size client = window_.ClientSize();
    const int W = client.width;
    const int H = client.height;

    visibleRows_ = 0;
    if (!nodes_.empty()) {
        visibleRows_ = 1;
        if (nodes_[0].Expanded) {
            for (std::int32_t child : nodes_[0].Children) visibleRows_ += 1 + pGetItemCnt(child);
        }
    }
    {
        auto measure = MakeMeasuringCanvas();
        contentWidth_ = MeasureContentWidth(*measure);
    }

    ScrollBarState& vertical = bars_.Vertical();
    ScrollBarState& horizontal = bars_.Horizontal();
    const std::int32_t avail = W - 18 - relLeft_ - 2;  // as if the vertical bar were there
    const auto hideVertical = [&] {
        bars_.Hide(ScrollOrientation::Vertical);
        vertical.Value = 0;
        vertical.PendingDelta = 0;
    };
    const auto hideHorizontal = [&] {
        bars_.Hide(ScrollOrientation::Horizontal);
        horizontal.Value = 0;
        horizontal.PendingDelta = 0;
    };

    if (avail < contentWidth_) {
        if (rowsFit_ - 1 < visibleRows_) {
            // Both bars: the thumbs are placed on the shortened tracks, so both count as shown first.
            rowsShown_ = rowsFit_ - 1;
            vertical.Visible = true;
            horizontal.Visible = true;
            bars_.Show(ScrollOrientation::Vertical, visibleRows_ - (rowsFit_ - 1),
                       ScrollBars::ThumbLength(rowsFit_ - 1, H - 59, visibleRows_));
            bars_.Show(ScrollOrientation::Horizontal, contentWidth_ - avail,
                       ScrollBars::ThumbLength(avail, W - 59, contentWidth_));
        } else {
            rowsShown_ = rowsFit_ - 1;
            hideVertical();
            bars_.Show(ScrollOrientation::Horizontal, contentWidth_ - avail,
                       ScrollBars::ThumbLength(avail, W - 40, contentWidth_));
        }
    } else {
        rowsShown_ = rowsFit_;
        hideHorizontal();
        if (rowsFit_ >= visibleRows_) {
            hideVertical();
        } else {
            bars_.Show(ScrollOrientation::Vertical, visibleRows_ - rowsFit_,
                       ScrollBars::ThumbLength(rowsFit_, H - 40, visibleRows_));
        }
    }
    window_.Invalidate();
}

// --- painting ----------------------------------------------------------------------------------

const IconRef* YTreeView::PictureOf(const TreeNode& node) const {
    if (node.NormalIcon && node.SpreadIcon) return node.Expanded ? &node.SpreadIcon : &node.NormalIcon;
    if (iconNormal_ && iconSpread_) return node.Expanded ? &iconSpread_ : &iconNormal_;
    return nullptr;
}

void YTreeView::Paint() {
    auto canvas = window_.BeginPaint();
    if (!canvas) return;
    canvas->SetTextColor(TranslateColor(foreColor_));
    canvas->SelectFont(MakeFontHandle(font_));

    const int W = canvas->Width();
    const int H = canvas->Height();
    FillSolid(*canvas, Rect{0, 0, W, H}, TranslateColor(backColor_));
    FrameSolid(*canvas, Rect{0, 0, W, H}, clrFrame_);

    if (visibleRows_ > 0) {
        {
            const int right = bars_.Vertical().Visible ? W - relLeft_ - 19 : W - relLeft_;
            ClipScope clip(*canvas, Rect{2, relTop_, right, H - relTop_});
            const std::int32_t top = bars_.Vertical().Value;
            WalkRows(top, [&](const RowPlace& place) {
                if (place.row - top >= rowsShown_) return false;
                PaintRow(*canvas, place);
                return true;
            });
        }
        bars_.Paint(*canvas);
    }
    window_.EndPaint(*canvas);
}

void YTreeView::PaintRow(Canvas& canvas, const RowPlace& place) {
    const TreeNode& node = nodes_[static_cast<std::size_t>(place.node)];
    int x = RowLeft(place.depth);
    const int y = relTop_ + (place.row - bars_.Vertical().Value) * Pitch();

    PaintCheckBox(canvas, node, x, y);
    PaintGlyph(canvas, node, x, y);
    PaintPicture(canvas, node, x, y);
    const Rect box = TextBox(canvas, node, x, y);
    if (const auto color = HighlightOf(place.node)) PaintHighlight(canvas, box, *color);
    DrawCellText(canvas, node.Text, box, TextFormat{TextHorizontal::Center, true, false});
}

// Only with Style 1; moves x past the box.
void YTreeView::PaintCheckBox(Canvas& canvas, const TreeNode& node, int& x, int y) const {
    if (style_ != 1) return;
    const double top = y + (itemHeight_ - checkSize_) / 2.0;
    const Rect box{x, RoundHalfEven(top), x + checkSize_, RoundHalfEven(top + checkSize_)};
    if (node.Checked) canvas.DrawCheckGlyph(Rect{box.left, box.top, box.left + checkSize_, box.top + checkSize_});
    FrameSolid(canvas, box, clrCheckBoxFrame_);
    x += checkSize_ + 3;
}

// A rounded square with a minus, and a plus while the branch is closed.
void YTreeView::PaintGlyph(Canvas& canvas, const TreeNode& node, int x, int y) const {
    if (node.Children.empty()) return;
    const int top = y + FloorHalf(itemHeight_ - kGlyphSize);
    DrawRoundFrame(canvas, x, top, x + kGlyphSize, top + kGlyphSize, 2, 2, clrFrame_);
    FillLine(canvas, x + 2, top + 5, x + 9, top + 5, clrFrame_, 1);
    if (!node.Expanded) FillLine(canvas, x + 5, top + 2, x + 5, top + 9, clrFrame_, 1);
}

// A leaf's picture takes the place a parent's glyph would have.
void YTreeView::PaintPicture(Canvas& canvas, const TreeNode& node, int x, int y) const {
    const IconRef* picture = PictureOf(node);
    if (picture == nullptr) return;
    const int left = node.Children.empty() ? x : x + kGlyphColumn;
    const int top = y + FloorHalf(itemHeight_ - iconSize_);
    canvas.DrawIcon(**picture, left, top, iconSize_);
}

Rect YTreeView::TextBox(Canvas& canvas, const TreeNode& node, int x, int y) const {
    int left = x;
    if (!node.Children.empty()) left += kGlyphColumn;
    if (PictureOf(node) != nullptr) left += iconSize_ + kPictureGap;
    const int width = MeasureCellText(canvas, node.Text).width + kTextPadding;
    return Rect{left, y + 2, left + width, y + itemHeight_ - 2};
}

// Focus wins over hover; hover shows only while the pointer is on the node's text.
std::optional<Color> YTreeView::HighlightOf(std::int32_t index) const {
    if (index == focusIndex_ && isDrawFocus_) return clrFocus_;
    if (index == hoverIndex_ && isDrawHover_ && onText_) return clrUp_;
    return std::nullopt;
}

// A rounded box, lighter in its upper half than in its lower half.
void YTreeView::PaintHighlight(Canvas& canvas, const Rect& box, Color c) const {
    const Color upper = BlendColor(c, kWhite, 0.7f);
    const Color lower = BlendColor(c, kWhite, 0.5f);
    const int half = (box.bottom - box.top) / 2;
    DrawRoundFrame(canvas, box.left, box.top, box.right, box.bottom, 2, 2, c);
    FillLine(canvas, box.left + 2, box.top + 1, box.right - 2, box.top + 1, upper, 1);
    FillSolid(canvas, Rect{box.left + 1, box.top + 2, box.right - 1, box.top + half}, upper);
    FillSolid(canvas, Rect{box.left + 1, box.top + half, box.right - 1, box.bottom - 2}, lower);
    FillLine(canvas, box.left + 2, box.bottom - 2, box.right - 2, box.bottom - 2, lower, 1);
}

}  // namespace k2f
