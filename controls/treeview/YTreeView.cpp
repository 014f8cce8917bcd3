// YTreeView: construction, the node slots and the public members that work on them.
#include "controls/treeview/YTreeView.h"

#include <algorithm>
#include <utility>

#include "controls/common/WindowMessages.h"

namespace k2f {
namespace {

constexpr int kRelayoutDelayMs = 100;
constexpr const char* kMessageTitle = "提示";
constexpr const char* kRootMustComeFirst = "第1个元素必须为根结点,其父结点的索引值为-1!";
constexpr const char* kParentMustExist = "添加元素时请确保父结点存在!";
constexpr const char* kFindFailed = "查找失败!";

}  // namespace

YTreeView::YTreeView(ControlWindow& window, TimerService& timers, MessageService& messages,
                     EndProgramFunction endProgram, const PropertyBag* stored)
    : window_(window),
      timers_(timers),
      messages_(messages),
      endProgram_(std::move(endProgram)),
      bars_(window, timers),
      tmrInit_(timers, kRelayoutDelayMs, [this] { Relayout(); }),
      hook_(*this) {
    if (stored != nullptr) {
        ReadProperties(*stored);
    } else {
        ComputeRowsFit();
    }
    HookOwnWindow();
}

YTreeView::~YTreeView() {
    // No message may reach the control once it starts to go away.
    hook_.UnhookAll();
    // The framework procedure reports to this control: give the window back what it had.
    SetWindowProcedure(window_.Handle(), originalProcedure_);
}

void YTreeView::HookOwnWindow() {
    const WindowHandle handle = window_.Handle();
    originalProcedure_ = SetWindowProcedure(handle, MakeFrameworkProcedure(*this));
    hook_.HookWindow(handle);
    for (std::int32_t message : {WM_PAINT, WM_LBUTTONDOWN, WM_RBUTTONDOWN, WM_LBUTTONDBLCLK, WM_MOUSEWHEEL,
                                 WM_MOUSEMOVE, WM_MOUSELEAVE, WM_LBUTTONUP, WM_RBUTTONUP, WM_KILLFOCUS}) {
        hook_.HookMessage(handle, message, HookBefore);
    }
}

void YTreeView::RefuseAdd(const char* message) {
    messages_.ShowMessage(message, kMessageTitle, MessageIcon::None);
    if (endProgram_) endProgram_();
}

void YTreeView::AttachNode(std::int32_t slot, std::int32_t parent, const std::string& text, IconRef normal,
                           IconRef spread) {
    TreeNode& node = nodes_[static_cast<std::size_t>(slot)];
    // A reused slot may have been opened or ticked while free; a new node starts closed and clear.
    node = TreeNode{};
    node.Parent = parent;
    node.Text = text;
    node.NormalIcon = std::move(normal);
    node.SpreadIcon = std::move(spread);
    if (parent >= 0) nodes_[static_cast<std::size_t>(parent)].Children.push_back(slot);
}

// When the tree cannot take the node it shows its message and ends the program through the
// owner's EndProgramFunction, adding nothing: the first node must be the root, any later one
// needs a live parent and a text.
void YTreeView::AddItem(std::int32_t ParentIndex, const std::string& Item, IconRef NormalIcon, IconRef SpreadIcon) {
    if (nodes_.empty()) {
        if (ParentIndex != -1) {
            RefuseAdd(kRootMustComeFirst);
            return;
        }
        if (Item.empty()) {
            RefuseAdd(kParentMustExist);
            return;
        }
        nodes_.emplace_back();
        AttachNode(0, -1, Item, std::move(NormalIcon), std::move(SpreadIcon));
    } else {
        // A free parent would leave the node unreachable, or make a reused slot its own parent;
        // an empty text is what free slots hold, so GetIndex("") would take the node for one.
        if (!IsLive(ParentIndex) || Item.empty()) {
            RefuseAdd(kParentMustExist);
            return;
        }
        if (!freeSlots_.empty()) {
            const std::int32_t slot = *freeSlots_.begin();
            freeSlots_.erase(freeSlots_.begin());
            AttachNode(slot, ParentIndex, Item, std::move(NormalIcon), std::move(SpreadIcon));
        } else {
            nodes_.emplace_back();
            AttachNode(TreeCnt() - 1, ParentIndex, Item, std::move(NormalIcon), std::move(SpreadIcon));
        }
    }
    // A burst of additions re-lays out once, 100 ms after the last of them.
    tmrInit_.Restart();
}

// The walks over nodes keep a stack of their own rather than recursing: a caller may build
// a tree deeper than the call stack.
void YTreeView::ForEachInSubtree(std::int32_t index, const std::function<void(std::int32_t)>& visit) {
    std::vector<std::int32_t> pending{index};
    while (!pending.empty()) {
        const std::int32_t at = pending.back();
        pending.pop_back();
        const std::vector<std::int32_t>& children = nodes_[static_cast<std::size_t>(at)].Children;
        pending.insert(pending.end(), children.begin(), children.end());
        visit(at);
    }
}

void YTreeView::FreeSubtree(std::int32_t index) {
    // Every node of the subtree is met before any is cleared, so no child list is lost.
    std::vector<std::int32_t> subtree;
    ForEachInSubtree(index, [&](std::int32_t at) { subtree.push_back(at); });
    for (std::int32_t at : subtree) {
        nodes_[static_cast<std::size_t>(at)] = TreeNode{};
        freeSlots_.insert(at);
    }
}

void YTreeView::RemoveItem(std::int32_t Index) {
    if (Index < 1 || Index >= TreeCnt() || !IsLive(Index)) return;
    // The tree shrinks: the next re-layout starts again at the top left.
    bars_.Vertical().PendingDelta = -bars_.Vertical().Value;
    bars_.Horizontal().PendingDelta = -bars_.Horizontal().Value;

    TreeNode& parent = nodes_[static_cast<std::size_t>(nodes_[static_cast<std::size_t>(Index)].Parent)];
    auto& siblings = parent.Children;
    siblings.erase(std::remove(siblings.begin(), siblings.end(), Index), siblings.end());
    if (siblings.empty()) parent.Expanded = false;

    FreeSubtree(Index);
    Relayout();
    window_.Invalidate();
}

void YTreeView::Spread(std::int32_t Index, bool f) {
    if (InRange(Index)) nodes_[static_cast<std::size_t>(Index)].Expanded = f;
}

bool YTreeView::IsChild(std::int32_t iIndex) const {
    return InRange(iIndex) && nodes_[static_cast<std::size_t>(iIndex)].Children.empty();
}

bool YTreeView::Selected(std::int32_t iIndex) const {
    return style_ == 1 && InRange(iIndex) && nodes_[static_cast<std::size_t>(iIndex)].Checked;
}

void YTreeView::SetItemCheck(std::int32_t iIndex, bool va) {
    if (!InRange(iIndex)) return;
    ForEachInSubtree(iIndex, [&](std::int32_t at) { nodes_[static_cast<std::size_t>(at)].Checked = va; });
    window_.Invalidate();
}

std::string YTreeView::TreeText(std::int32_t iIndex) const {
    return InRange(iIndex) ? nodes_[static_cast<std::size_t>(iIndex)].Text : std::string();
}

// A free slot keeps its empty text: it is no node, and a text would let searches find it.
void YTreeView::SetTreeText(std::int32_t iIndex, const std::string& va) {
    if (!IsLive(iIndex)) return;
    nodes_[static_cast<std::size_t>(iIndex)].Text = va;
    window_.Invalidate();
}

std::int32_t YTreeView::GetIndex(const std::string& Item) const {
    const auto found =
        std::find_if(nodes_.begin(), nodes_.end(), [&](const TreeNode& node) { return node.Text == Item; });
    return found == nodes_.end() ? -1 : static_cast<std::int32_t>(found - nodes_.begin());
}

// Each descendant reached through open nodes counts one row, and an open node without
// children one more.
std::int32_t YTreeView::pGetItemCnt(std::int32_t Index) const {
    if (!InRange(Index)) return 0;
    const TreeNode& node = nodes_[static_cast<std::size_t>(Index)];
    if (!node.Expanded) return 0;
    if (node.Children.empty()) return 1;  // an open node without children still counts one
    std::int32_t count = 0;
    std::vector<std::int32_t> pending(node.Children.begin(), node.Children.end());
    while (!pending.empty()) {
        const TreeNode& child = nodes_[static_cast<std::size_t>(pending.back())];
        pending.pop_back();
        ++count;
        if (!child.Expanded) continue;
        if (child.Children.empty()) ++count;
        pending.insert(pending.end(), child.Children.begin(), child.Children.end());
    }
    return count;
}

std::int32_t YTreeView::DepthOf(std::int32_t index) const {
    std::int32_t depth = 0;
    for (std::int32_t at = nodes_[static_cast<std::size_t>(index)].Parent; at >= 0;
         at = nodes_[static_cast<std::size_t>(at)].Parent) {
        ++depth;
    }
    return depth;
}

// Without a match: the "查找失败!" message, nothing changes. Only live nodes match: a free
// slot (empty text) lies on no row, so scrolling to it would leave the view before the top.
void YTreeView::FindItem(const std::string& Item) {
    std::int32_t found = -1;
    for (std::int32_t index = 0; index < TreeCnt() && found < 0; ++index) {
        if (IsLive(index) && nodes_[static_cast<std::size_t>(index)].Text == Item) found = index;
    }
    if (found < 0) {
        messages_.ShowMessage(kFindFailed, kMessageTitle, MessageIcon::None);
        return;
    }
    ScrollBarState& vertical = bars_.Vertical();
    ScrollBarState& horizontal = bars_.Horizontal();
    if (found == 0) {
        focusIndex_ = 0;
        vertical.Value = 0;
        horizontal.Value = 0;
        vertical.GlidePos = bars_.ThumbStart(ScrollOrientation::Vertical, 0);
        horizontal.GlidePos = bars_.ThumbStart(ScrollOrientation::Horizontal, 0);
        window_.Invalidate();
        return;
    }

    focusIndex_ = found;
    for (std::int32_t at = nodes_[static_cast<std::size_t>(found)].Parent; at >= 0;
         at = nodes_[static_cast<std::size_t>(at)].Parent) {
        nodes_[static_cast<std::size_t>(at)].Expanded = true;
    }
    nodes_[0].Expanded = true;

    Relayout();
    if (!vertical.Visible) return;
    // The row as the display walk meets it, so collapsed branches before the node count
    // only their own rows.
    const std::int32_t row = RowOfNode(found);
    vertical.Value = std::min(row, vertical.MaxValue);
    vertical.GlidePos = bars_.ThumbStart(ScrollOrientation::Vertical, vertical.Value);

    if (horizontal.Visible) {
        auto measure = MakeMeasuringCanvas();
        const std::int32_t right = IndentOf(DepthOf(found)) + TextWidth(*measure, found) + relLeft_ + iconSize_ + 27;
        const std::int32_t avail = window_.ClientSize().width - relLeft_ - 20;
        horizontal.Value = right == contentWidth_ ? horizontal.MaxValue
                                                  : std::clamp(right - avail, 0, std::max(0, horizontal.MaxValue));
        horizontal.GlidePos = bars_.ThumbStart(ScrollOrientation::Horizontal, horizontal.Value);
    }
    window_.Invalidate();
}

std::int32_t YTreeView::pGetGlideLeft(std::int32_t CurValue) const {
    return bars_.ThumbStart(ScrollOrientation::Horizontal, CurValue);
}

}  // namespace k2f
