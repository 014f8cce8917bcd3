// YListView: construction, the data model and the public members.
#include "controls/listview/YListView.h"

#include <algorithm>
#include <utility>

#include "controls/common/WindowMessages.h"

namespace k2f {
namespace {

constexpr int kRelayoutDelayMs = 100;
constexpr int kPromptDelayMs = 500;
constexpr int kMinimumClientPixels = 50;

// The messages the control reads from its own window, in the order they are hooked.
constexpr std::int32_t kHookedMessages[] = {
    WM_PAINT,     WM_LBUTTONDOWN,  WM_RBUTTONDOWN, WM_LBUTTONDBLCLK, WM_MOUSEWHEEL,
    WM_MOUSEMOVE, WM_MOUSELEAVE,   WM_LBUTTONUP,   WM_RBUTTONUP,     WM_KILLFOCUS,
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
}

void YListView::ScheduleRelayout() {
    // Loading a hit list appends a quarter of a million rows seven calls each: within the
    // same millisecond tick a restart would give the same due time, so it is skipped.
    const std::uint32_t now = timers_.TickCount();
    if (tmrInit_.Enabled() && now == initRestartTick_) return;
    initRestartTick_ = now;
    tmrInit_.Restart();
}

void YListView::AddHeaderItem(const std::string& sText, std::int32_t iWidth, IconRef SmallIcon, IconRef BigIcon) {
    headers_.push_back(HeaderEntry{sText, iWidth, std::move(SmallIcon), std::move(BigIcon)});
    ScheduleRelayout();
}

void YListView::AddListItem(const std::string& sText, IconRef SmallIcon, IconRef BigIcon) {
    ListEntry entry;
    entry.Text = sText;
    // Rows get one sub-item per further column: one allocation instead of a doubling series.
    if (ColumnCount() > 1) entry.SubTexts.reserve(static_cast<std::size_t>(ColumnCount() - 1));
    entry.SmallIcon = std::move(SmallIcon);
    entry.BigIcon = std::move(BigIcon);
    items_.push_back(std::move(entry));
    ScheduleRelayout();
}

void YListView::AddListSubItem(const std::string& sSubItem, IconRef SmallIcon, IconRef BigIcon) {
    if (items_.empty()) return;
    ListEntry& last = items_.back();
    last.SubTexts.push_back(sSubItem);
    const std::size_t count = last.SubTexts.size();
    if (SmallIcon || !last.SubSmallIcons.empty()) {
        last.SubSmallIcons.resize(count);
        last.SubSmallIcons.back() = std::move(SmallIcon);
    }
    if (BigIcon || !last.SubBigIcons.empty()) {
        last.SubBigIcons.resize(count);
        last.SubBigIcons.back() = std::move(BigIcon);
    }
    ScheduleRelayout();
}

void YListView::ModListSubItem(std::int32_t Index, std::int32_t i, const std::string& sSubItem) {
    const bool replaces = ListCount() > 0 && ColumnCount() > 0 && Index >= 0 && Index <= ListCount() - 1 &&
                          i >= 0 && i <= ColumnCount() && disMode_ == kReportMode;
    if (replaces) {
        ListEntry& item = items_[static_cast<std::size_t>(Index)];
        if (i >= item.SubCount()) {
            throw std::out_of_range("ModListSubItem: item " + std::to_string(Index) + " holds no sub-item " +
                                    std::to_string(i));
        }
        item.SubTexts[static_cast<std::size_t>(i)] = sSubItem;
    }
    ScheduleRelayout();
}

void YListView::RemoveListItem(std::int32_t index) {
    if (ListCount() < 1 || index < 0 || index > ListCount() - 1) return;
    items_.erase(items_.begin() + index);
    if (items_.empty()) {
        items_ = {};
    } else {
        ScrollBarState& vertical = bars_.Vertical();
        // The view moves up one row at the re-layout, but never above the first row.
        if (vertical.Visible) vertical.PendingDelta = std::max(vertical.PendingDelta - 1, -vertical.Value);
    }
    Relayout();
}

void YListView::Clear() {
    headers_ = {};
    items_ = {};
    bars_.Hide(ScrollOrientation::Vertical);
    bars_.Hide(ScrollOrientation::Horizontal);
    hoverHeader_ = -1;
    hoverIndex_ = -1;
    listIndex_ = 0;
}

void YListView::SetItemState(std::int32_t iIndex, bool CurValue) {
    if (style_ != 1 || iIndex < 0 || iIndex > ListCount() - 1) return;
    items_[static_cast<std::size_t>(iIndex)].Checked = CurValue;
    Repaint();
}

std::string YListView::HeaderItem(std::int32_t Index) const {
    if (Index < 0 || Index >= ColumnCount()) {
        throw std::out_of_range("HeaderItem: no column " + std::to_string(Index));
    }
    return headers_[static_cast<std::size_t>(Index)].Text;
}

std::string YListView::ListItem(std::int32_t Index) const {
    if (Index < 0 || Index >= ListCount()) throw std::out_of_range("ListItem: no item " + std::to_string(Index));
    return items_[static_cast<std::size_t>(Index)].Text;
}

std::string YListView::SubItem(std::int32_t Index, std::int32_t i) const {
    if (disMode_ != kReportMode || Index < 0 || Index >= ListCount()) return {};
    const ListEntry& item = items_[static_cast<std::size_t>(Index)];
    if (i < 0 || i >= item.SubCount()) return {};
    return item.SubTexts[static_cast<std::size_t>(i)];
}

bool YListView::Selected(std::int32_t iIndex) const {
    if (style_ != 1 || iIndex < 0 || iIndex > ListCount() - 1) return false;
    return items_[static_cast<std::size_t>(iIndex)].Checked;
}

std::int32_t YListView::pGetGlideLeft(std::int32_t CurValue) const {
    return bars_.ThumbStart(ScrollOrientation::Horizontal, CurValue);
}

}  // namespace k2f
