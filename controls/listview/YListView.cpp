// YListView: construction, the data model and the public members.
#include "controls/listview/YListView.h"

#include <algorithm>
#include <utility>

#include "controls/common/Draw.h"
#include "controls/common/WindowMessages.h"

namespace k2f {
namespace {

constexpr int kRelayoutDelayMs = 100;
constexpr int kPromptDelayMs = 500;
constexpr int kMinimumClientPixels = 50;
// Changes that follow one made in an unchanged tick without reading the clock.
constexpr std::int32_t kUnreadChanges = 1023;
// The longest a burst of changes keeps putting its re-layout off.
constexpr std::uint32_t kLongestDeferralMs = 500;

// The messages the control reads from its own window, in the order they are hooked.
constexpr std::int32_t kHookedMessages[] = {
    WM_PAINT,     WM_LBUTTONDOWN, WM_RBUTTONDOWN, WM_LBUTTONDBLCLK, WM_MOUSEWHEEL,
    WM_MOUSEMOVE, WM_MOUSELEAVE,  WM_LBUTTONUP,   WM_RBUTTONUP,     WM_KILLFOCUS,
};

}  // namespace

YListView::YListView(ControlWindow& window, TimerService& timers, const PropertyBag* stored)
    : window_(window),
      timers_(timers),
      bars_(window, timers),
      tmrInit_(timers, kRelayoutDelayMs, [this] { Relayout(); }),
      tmrPrompt_(timers, kPromptDelayMs, [this] { OnPromptTick(); }),
      hook_(*this) {
    SetConstructionValues();
    OnResize();
    if (stored != nullptr) {
        LoadProperties(*stored);
    } else {
        // Without a designer a new control runs at once, so it needs its row metrics now.
        RecomputeRowMetrics();
    }
    HookOwnWindow();
}

YListView::~YListView() {
    // No message may reach a control that is going away.
    hook_.UnhookAll();
    tmrInit_.SetEnabled(false);
    tmrPrompt_.SetEnabled(false);
    if (baseProcedure_) SetWindowProcedure(window_.Handle(), windowProcedure_);
    window_.HidePopup();
}

void YListView::HookOwnWindow() {
    // The framework's procedure goes under the hook, so MouseDown and the key-down
    // notification follow the control's own handling of the same message.
    const WindowHandle handle = window_.Handle();
    baseProcedure_ = MakeFrameworkProcedure(*this);
    windowProcedure_ = SetWindowProcedure(handle, baseProcedure_);
    hook_.HookWindow(handle);
    for (std::int32_t message : kHookedMessages) hook_.HookMessage(handle, message, HookBefore);
}

void YListView::OnResize() {
    Size size = window_.ClientSize();
    const Size before = size;
    if (size.width < kMinimumClientPixels) size.width = kMinimumClientPixels;
    if (size.height < kMinimumClientPixels) size.height = kMinimumClientPixels;
    if (size != before) window_.SetClientSize(size);
    // A window that grows shows more rows: the rows that fit follow the new height.
    RecomputeRowMetrics();
    ScheduleRelayout();
}

void YListView::ScheduleRelayout() {
    // A large load changes cells millions of times a second. Within one millisecond tick a
    // restart would give the same due time, and reading the clock for every cell costs
    // more than the cell: after a change that finds the tick unchanged, the next
    // kUnreadChanges changes count as made at that tick and do not read it.
    if (unreadChanges_ > 0 && tmrInit_.Enabled()) {
        --unreadChanges_;
        return;
    }
    const std::uint32_t now = timers_.TickCount();
    if (tmrInit_.Enabled() && now == initRestartTick_) {
        unreadChanges_ = kUnreadChanges;
        return;
    }
    unreadChanges_ = 0;
    if (!tmrInit_.Enabled()) {
        burstStartTick_ = now;
    } else if (now - burstStartTick_ >= kLongestDeferralMs) {
        // A load of millions of rows is one long burst: it is laid out (and painted) while it
        // goes on, each time the deferral has run this long, instead of only at its end.
        return;
    }
    initRestartTick_ = now;
    tmrInit_.Restart();
}

void YListView::AddHeaderItem(std::string_view sText, std::int32_t iWidth, IconRef SmallIcon, IconRef BigIcon) {
    headers_.push_back(HeaderEntry{std::string(sText), iWidth, std::move(SmallIcon), std::move(BigIcon)});
    ScheduleRelayout();
}

void YListView::AddListItem(std::string_view sText, IconRef SmallIcon, IconRef BigIcon) {
    const std::size_t stored = cells_.RowCount();
    // Room first, so that running out of memory leaves no half-added item.
    if (!order_.empty() && order_.size() == order_.capacity()) order_.reserve(order_.size() + order_.size() / 2);
    rowFlags_.prepare_push();
    cells_.AddRow(sText);
    rowFlags_.push_back(0);
    if (!order_.empty()) order_.push_back(static_cast<std::uint32_t>(stored));
    if (SmallIcon || BigIcon) SetCellIcons(stored, 0, std::move(SmallIcon), std::move(BigIcon));
    if (fitsFirstColumn_) FitFirstColumn(sText);
    ScheduleRelayout();
}

void YListView::AddListRow(std::span<const std::string_view> texts) {
    if (texts.empty()) return;
    const std::size_t stored = cells_.RowCount();
    if (!order_.empty() && order_.size() == order_.capacity()) order_.reserve(order_.size() + order_.size() / 2);
    rowFlags_.prepare_push();
    cells_.AddRow(texts);
    rowFlags_.push_back(0);
    if (!order_.empty()) order_.push_back(static_cast<std::uint32_t>(stored));
    if (fitsFirstColumn_) FitFirstColumn(texts[0]);
    ScheduleRelayout();
}

void YListView::AddListSubItem(std::string_view sSubItem, IconRef SmallIcon, IconRef BigIcon) {
    if (ListCount() == 0) return;
    if (!order_.empty()) MakeLastItemLastStored();
    cells_.AddCell(sSubItem);
    if (SmallIcon || BigIcon) {
        const std::size_t stored = cells_.RowCount() - 1;
        SetCellIcons(stored, cells_.CellCount(stored) - 1, std::move(SmallIcon), std::move(BigIcon));
    }
    ScheduleRelayout();
}

void YListView::MakeLastItemLastStored() { MakeItemLastStored(ListCount() - 1); }

void YListView::MakeItemLastStored(std::int32_t index) {
    // Only the last row of the store can grow; an item that stands elsewhere (after a sort, a
    // removal, or any item but the last) has its cells copied to the end (the old ones are
    // left unused).
    const std::size_t from = StoredRow(index);
    if (from + 1 == cells_.RowCount()) return;
    if (order_.empty()) {
        std::vector<std::uint32_t> order(static_cast<std::size_t>(ListCount()));
        for (std::size_t k = 0; k < order.size(); ++k) order[k] = static_cast<std::uint32_t>(k);
        order_ = std::move(order);
    }
    const std::size_t to = cells_.RowCount();
    const std::size_t count = cells_.CellCount(from);
    rowFlags_.prepare_push();
    cells_.AddRow(cells_.Text(from, 0));
    for (std::size_t k = 1; k < count; ++k) cells_.AddCell(cells_.Text(from, k));
    rowFlags_.push_back(rowFlags_[from]);
    if ((rowFlags_[from] & kIconFlag) != 0) {
        for (std::size_t k = 0; k < count; ++k) {
            auto found = icons_.find(cells_.CellIndex(from, k));
            if (found == icons_.end()) continue;
            CellIcons icons = std::move(found->second);
            icons_.erase(found);
            icons_[cells_.CellIndex(to, k)] = std::move(icons);
        }
    }
    order_[static_cast<std::size_t>(index)] = static_cast<std::uint32_t>(to);
}

void YListView::SetListSubItem(std::int32_t Index, std::int32_t i, std::string_view sSubItem) {
    if (Index < 0 || Index >= ListCount() || i < 0) return;
    if (i < SubCountOf(Index)) {
        cells_.SetText(StoredRow(Index), static_cast<std::size_t>(i) + 1, sSubItem);
    } else {
        MakeItemLastStored(Index);
        while (SubCountOf(Index) < i) cells_.AddCell("");
        cells_.AddCell(sSubItem);
    }
    ScheduleRelayout();
}

void YListView::FitFirstColumn(std::string_view text) {
    // Measured only when a text is longer than any before: a running number grows a digit
    // at each power of ten, so ten million rows measure seven times.
    if (text.size() <= widestFirstText_ || headers_.empty()) return;
    widestFirstText_ = text.size();
    std::unique_ptr<Canvas> measure = window_.MeasuringCanvas();
    if (!measure) return;
    measure->SelectFont(MakeFontHandle(font_));
    // The text starts after the check box and the item spacing, as the paint places it,
    // and keeps two pixels clear of the column's separator.
    const int checkRoom = style_ == 1 ? checkSize_ + relItemLeft_ : 0;
    const int needed = checkRoom + relItemLeft_ + measure->MeasureText(text).width + 2;
    HeaderEntry& first = headers_.front();
    if (needed > first.Width) first.Width = needed;
}

void YListView::SetCellIcons(std::size_t storedRow, std::size_t cell, IconRef smallIcon, IconRef bigIcon) {
    rowFlags_[storedRow] |= kIconFlag;
    icons_[cells_.CellIndex(storedRow, cell)] = CellIcons{std::move(smallIcon), std::move(bigIcon)};
}

const IconRef& YListView::CellIcon(std::int32_t index, std::size_t cell, bool big) const {
    static const IconRef kNoIcon;
    const std::size_t stored = StoredRow(index);
    if ((rowFlags_[stored] & kIconFlag) == 0) return kNoIcon;
    auto found = icons_.find(cells_.CellIndex(stored, cell));
    if (found == icons_.end()) return kNoIcon;
    return big ? found->second.big : found->second.small;
}

void YListView::SetChecked(std::int32_t index, bool value) {
    std::uint8_t& flags = rowFlags_[StoredRow(index)];
    flags = value ? (flags | kCheckedFlag) : (flags & ~kCheckedFlag);
}

void YListView::ModListSubItem(std::int32_t Index, std::int32_t i, std::string_view sSubItem) {
    const bool replaces = ListCount() > 0 && ColumnCount() > 0 && Index >= 0 && Index <= ListCount() - 1 && i >= 0 &&
                          i <= ColumnCount() && disMode_ == kReportMode;
    if (replaces) {
        if (i >= SubCountOf(Index)) {
            throw std::out_of_range("ModListSubItem: item " + std::to_string(Index) + " holds no sub-item " +
                                    std::to_string(i));
        }
        cells_.SetText(StoredRow(Index), static_cast<std::size_t>(i) + 1, sSubItem);
    }
    ScheduleRelayout();
}

void YListView::RemoveListItem(std::int32_t index) {
    if (ListCount() < 1 || index < 0 || index > ListCount() - 1) return;
    if (ListCount() == 1) {
        cells_.Clear();
        rowFlags_.clear();
        icons_ = {};
        std::vector<std::uint32_t>().swap(order_);
    } else if (order_.empty() && index == ListCount() - 1) {
        // The last row in insertion order leaves the store itself: nothing to allocate, as
        // when a load drops the row it was building when memory ran out.
        const std::size_t stored = cells_.RowCount() - 1;
        for (std::size_t k = 0; k < cells_.CellCount(stored); ++k) icons_.erase(cells_.CellIndex(stored, k));
        cells_.RemoveLastRow();
        rowFlags_.shrink_to(stored);
        ScrollBarState& vertical = bars_.Vertical();
        if (vertical.Visible) vertical.PendingDelta = std::max(vertical.PendingDelta - 1, -vertical.Value);
    } else {
        // The item's cells stay in the store unused; the display order forgets them.
        if (order_.empty()) {
            order_.resize(cells_.RowCount());
            for (std::size_t k = 0; k < order_.size(); ++k) order_[k] = static_cast<std::uint32_t>(k);
        }
        order_.erase(order_.begin() + index);
        ScrollBarState& vertical = bars_.Vertical();
        // The view moves up one row at the re-layout, but never above the first row.
        if (vertical.Visible) vertical.PendingDelta = std::max(vertical.PendingDelta - 1, -vertical.Value);
    }
    Relayout();
}

void YListView::Clear() {
    headers_ = {};
    sortRules_.clear();
    cells_.Clear();
    rowFlags_.clear();
    icons_ = {};
    std::vector<std::uint32_t>().swap(order_);
    widestFirstText_ = 0;
    bars_.Hide(ScrollOrientation::Vertical);
    bars_.Hide(ScrollOrientation::Horizontal);
    hoverHeader_ = -1;
    hoverIndex_ = -1;
    listIndex_ = 0;
    tickAnchor_ = -1;
}

void YListView::SetItemState(std::int32_t iIndex, bool CurValue) {
    if (style_ != 1 || iIndex < 0 || iIndex > ListCount() - 1) return;
    SetChecked(iIndex, CurValue);
    Repaint();
}

void YListView::SetItemStates(const std::function<bool(std::int32_t index, bool checked)>& state) {
    if (style_ != 1) return;
    const std::int32_t count = ListCount();
    for (std::int32_t k = 0; k < count; ++k) SetChecked(k, state(k, IsChecked(k)));
    Repaint();
}

std::string YListView::HeaderItem(std::int32_t Index) const {
    if (Index < 0 || Index >= ColumnCount()) {
        throw std::out_of_range("HeaderItem: no column " + std::to_string(Index));
    }
    return headers_[static_cast<std::size_t>(Index)].Text;
}

std::string YListView::ListItem(std::int32_t Index) const { return std::string(ListItemView(Index)); }

std::string_view YListView::ListItemView(std::int32_t Index) const {
    if (Index < 0 || Index >= ListCount()) throw std::out_of_range("ListItem: no item " + std::to_string(Index));
    return ItemText(Index);
}

std::string_view YListView::SubItemView(std::int32_t Index, std::int32_t i) const {
    if (disMode_ != kReportMode || Index < 0 || Index >= ListCount()) return {};
    if (i < 0 || i >= SubCountOf(Index)) return {};
    return cells_.Text(StoredRow(Index), static_cast<std::size_t>(i) + 1);
}

void YListView::RowTextViews(std::int32_t Index, std::span<std::string_view> texts) const {
    if (texts.empty()) return;
    const ListCells::RowView row = RowTexts(Index);
    for (std::size_t k = 0; k < texts.size(); ++k) texts[k] = row(k);
}

YListView::ItemView YListView::Item(std::int32_t index) const {
    if (index < 0 || index >= ListCount()) throw std::out_of_range("Item: no item " + std::to_string(index));
    return ItemView{ItemText(index), IsChecked(index), SubCountOf(index)};
}

bool YListView::Selected(std::int32_t iIndex) const {
    if (style_ != 1 || iIndex < 0 || iIndex > ListCount() - 1) return false;
    return IsChecked(iIndex);
}

std::int32_t YListView::pGetGlideLeft(std::int32_t CurValue) const {
    return bars_.ThumbStart(ScrollOrientation::Horizontal, CurValue);
}

}  // namespace k2f
