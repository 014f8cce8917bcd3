#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "controls/common/Color.h"
#include "controls/common/ControlWindow.h"
#include "controls/common/Font.h"
#include "controls/common/FrameworkWindow.h"
#include "controls/common/Icon.h"
#include "controls/common/PropertyBag.h"
#include "controls/common/ScrollBar.h"
#include "controls/common/Timer.h"
#include "controls/common/WindowHook.h"
#include "support/HostServices.h"

namespace k2f {

// Owner-drawn tree: one root, any depth, reusable node slots, optional pictures and check
// boxes, its own scroll bars. Nodes are addressed by slot index; the root is 0.
class YTreeView : public SubclassHandler, public FrameworkEventSink {
public:
    struct TreeNode {
        std::int32_t Parent = -1;
        std::string Text;  // empty marks a free slot
        std::vector<std::int32_t> Children;
        bool Expanded = false;
        IconRef NormalIcon;
        IconRef SpreadIcon;
        bool Checked = false;
        std::int32_t ChildCount() const { return static_cast<std::int32_t>(Children.size()); }
    };

    // Thrown by AddItem after its message when the tree cannot take the node: the program
    // ends (the host catches it at the top and exits), as the control requires.
    struct FatalAddError {
        std::string message;
    };

    // Reads the stored properties (null: construction values), then hooks its window.
    YTreeView(ControlWindow& window, TimerService& timers, MessageService& messages, const PropertyBag* stored);
    ~YTreeView() override;
    YTreeView(const YTreeView&) = delete;
    YTreeView& operator=(const YTreeView&) = delete;

    // --- public members ----------------------------------------------------------------
    void AddItem(std::int32_t ParentIndex, const std::string& Item, IconRef NormalIcon = {}, IconRef SpreadIcon = {});
    void RemoveItem(std::int32_t Index);
    void Spread(std::int32_t Index, bool f);
    bool IsChild(std::int32_t iIndex) const;
    bool Selected(std::int32_t iIndex) const;
    void SetItemCheck(std::int32_t iIndex, bool va);
    std::string TreeText(std::int32_t iIndex) const;
    void SetTreeText(std::int32_t iIndex, const std::string& va);
    std::int32_t GetIndex(const std::string& Item) const;
    void FindItem(const std::string& Item);
    std::int32_t pGetItemCnt(std::int32_t Index) const;
    std::int32_t pGetGlideLeft(std::int32_t CurValue) const;
    std::int32_t TreeCnt() const { return static_cast<std::int32_t>(nodes_.size()); }
    std::int32_t HoverIndex() const { return hoverIndex_; }
    std::int32_t FocusIndex() const { return focusIndex_; }
    WindowHandle hwnd() const { return window_.Handle(); }
    void SetIconNormal(IconRef icon) { iconNormal_ = std::move(icon); }
    void SetIconSpread(IconRef icon) { iconSpread_ = std::move(icon); }
    const TreeNode& Node(std::int32_t index) const { return nodes_.at(static_cast<std::size_t>(index)); }

    // --- events -------------------------------------------------------------------------
    std::function<void(const std::string&)> Click;
    std::function<void(const std::string&)> DBClick;
    std::function<void(std::int16_t Button, std::int16_t Shift, float X, float Y)> MouseDown;
    std::function<void(std::int16_t Button, std::int16_t Shift, float X, float Y)> MouseMove;
    std::function<void(std::int16_t Button, std::int16_t Shift, float X, float Y)> MouseUp;

    // Runs the deferred re-layout now (what tmrInit does when it fires).
    void Relayout();
    const ScrollBars& Bars() const { return bars_; }

    // --- window messages --------------------------------------------------------------------
    void zSubclass_Proc(bool bBefore, bool& bHandled, std::int32_t& lReturn, WindowHandle& hwnd,
                        std::int32_t& uMsg, std::int32_t& wParam, std::int32_t& lParam) override;
    void FrameworkMouseDown(std::int16_t button, std::int16_t shift, float x, float y) override;
    void FrameworkMouseMove(std::int16_t button, std::int16_t shift, float x, float y) override;
    void FrameworkMouseUp(std::int16_t button, std::int16_t shift, float x, float y) override;
    void FrameworkKeyDown(std::int32_t, std::int16_t) override {}

    // Properties (relLeft, relTop, IconSize, ItemHeight, colours, ...) are added by the
    // tree's implementation with getter/setter pairs named after the stored keys.

private:
    ControlWindow& window_;
    TimerService& timers_;
    MessageService& messages_;
    std::vector<TreeNode> nodes_;
    std::int32_t freeSlots_ = 0;
    std::int32_t hoverIndex_ = -1;
    std::int32_t focusIndex_ = -1;
    IconRef iconNormal_;
    IconRef iconSpread_;
    ScrollBars bars_;
    Timer tmrInit_;
    WindowHook hook_;
};

}  // namespace k2f
