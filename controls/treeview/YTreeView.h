#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "controls/common/Color.h"
#include "controls/common/ControlWindow.h"
#include "controls/common/Font.h"
#include "controls/common/FrameworkWindow.h"
#include "controls/common/Geometry.h"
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
        std::string Text;  // empty in a free slot (a live node may have an empty text too)
        std::vector<std::int32_t> Children;
        bool Expanded = false;
        IconRef NormalIcon;
        IconRef SpreadIcon;
        bool Checked = false;
        std::int32_t ChildCount() const { return static_cast<std::int32_t>(Children.size()); }
    };

    // Ends the whole program, the way the owner's host ends it. AddItem calls it after its
    // message when the tree cannot take a node; nothing is thrown, because the call may come
    // from a handler of a window event, which no exception may leave. Should it return (a
    // test's stand-in) or be empty, the addition is dropped and the tree stays as it was.
    using EndProgramFunction = std::function<void()>;

    // Reads the stored properties (null: construction values), then hooks its window.
    YTreeView(ControlWindow& window, TimerService& timers, MessageService& messages, EndProgramFunction endProgram,
              const PropertyBag* stored);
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
    void zSubclass_Proc(bool bBefore, bool& bHandled, std::int32_t& lReturn, WindowHandle& hwnd, std::int32_t& uMsg,
                        std::int32_t& wParam, std::int32_t& lParam) override;
    void FrameworkMouseDown(std::int16_t button, std::int16_t shift, float x, float y) override;
    void FrameworkMouseMove(std::int16_t button, std::int16_t shift, float x, float y) override;
    void FrameworkMouseUp(std::int16_t button, std::int16_t shift, float x, float y) override;
    void FrameworkKeyDown(std::int32_t, std::int16_t) override {}

    // --- properties (stored keys of the same names) -------------------------------------
    // The control always runs inside a live program: setters marked "designer" keep the
    // stored value; the others ignore values outside their range.
    std::int32_t relLeft() const { return relLeft_; }
    void SetrelLeft(std::int32_t value);  // 1 to 32767, repaints
    std::int32_t relTop() const { return relTop_; }
    void SetrelTop(std::int32_t value);  // designer
    std::int32_t IconSize() const { return iconSize_; }
    void SetIconSize(std::int32_t value);  // designer
    std::int32_t relItemTop() const { return relItemTop_; }
    void SetrelItemTop(std::int32_t value);  // designer
    bool IsDrawHover() const { return isDrawHover_; }
    void SetIsDrawHover(bool value) { isDrawHover_ = value; }
    bool IsDrawFocus() const { return isDrawFocus_; }
    void SetIsDrawFocus(bool value) { isDrawFocus_ = value; }
    Color clrFrame() const { return clrFrame_; }
    void SetclrFrame(Color value);
    Color clrFocus() const { return clrFocus_; }
    void SetclrFocus(Color value);
    Color clrUp() const { return clrUp_; }
    void SetclrUp(Color value);
    Color clrCheckBoxFrame() const { return clrCheckBoxFrame_; }
    void SetclrCheckBoxFrame(Color value);
    std::int32_t ItemHeight() const { return itemHeight_; }
    void SetItemHeight(std::int32_t value);  // designer
    std::int32_t Style() const { return style_; }
    void SetStyle(std::int32_t value) { style_ = value; }
    std::int32_t CheckSize() const { return checkSize_; }
    void SetCheckSize(std::int32_t value);  // designer, and only with Style 1
    const Font& GetFont() const { return font_; }
    void SetFont(const Font& value);  // designer
    Color BackColor() const { return backColor_; }
    void SetBackColor(Color value);
    Color ForeColor() const { return foreColor_; }
    void SetForeColor(Color value);
    std::int32_t relNodeTop() const { return relNodeTop_; }
    void SetrelNodeTop(std::int32_t value);  // 0 to 32767, repaints; RowsFit stays
    std::int32_t relNodeLeft() const { return relNodeLeft_; }
    void SetrelNodeLeft(std::int32_t value);  // 0 to 32767, repaints

    // Saves every property under its key, in the order forms hold them.
    void WriteProperties(PropertyBag& bag) const;

    // The host's resize notification: a side below 50 pixels goes back to 750 twips.
    void OnResize();

    // --- layout, as the last re-layout left it ------------------------------------------------
    std::int32_t VisibleRows() const { return visibleRows_; }
    std::int32_t ContentWidth() const { return contentWidth_; }
    std::int32_t RowsFit() const { return rowsFit_; }
    std::int32_t RowsShown() const { return rowsShown_; }

    // The node under a client point and the part of its row there; index -1 for none.
    struct TreeHit {
        std::int32_t index = -1;
        bool OnGlyph = false;
        bool OnCheck = false;
        bool OnText = false;
    };
    TreeHit HitTest(Point p) const;

private:
    struct RowPlace {
        std::int32_t node;
        std::int32_t row;    // display row, 0 = the root
        std::int32_t depth;  // 0 = the root
    };
    // The one walk over the displayed rows: pre-order over expanded nodes, visiting display
    // rows from `first` on; stops when visit returns false.
    void WalkRows(std::int32_t first, const std::function<bool(const RowPlace&)>& visit) const;
    std::int32_t RowOfNode(std::int32_t node) const;  // -1 when not displayed
    std::int32_t DepthOf(std::int32_t node) const;

    bool InRange(std::int32_t index) const { return index >= 0 && index < TreeCnt(); }
    bool IsLive(std::int32_t index) const { return InRange(index) && !freeSlots_.contains(index); }
    void RefuseAdd(const char* message);
    void AttachNode(std::int32_t slot, std::int32_t parent, const std::string& text, IconRef normal, IconRef spread);
    // The node and all its descendants, opened or not; visit may change a node but not the
    // shape of the tree.
    void ForEachInSubtree(std::int32_t node, const std::function<void(std::int32_t)>& visit);
    void FreeSubtree(std::int32_t node);

    // Layout and painting.
    std::int32_t Pitch() const { return itemHeight_ + relNodeTop_; }
    void ComputeRowsFit();
    std::int32_t MeasureContentWidth(Canvas& measure) const;
    std::int32_t TextWidth(Canvas& measure, std::int32_t node) const;
    std::unique_ptr<Canvas> MakeMeasuringCanvas() const;
    const IconRef* PictureOf(const TreeNode& node) const;  // null when the row has none
    std::int32_t IndentOf(std::int32_t depth) const;       // relNodeLeft per level
    std::int32_t RowLeft(std::int32_t depth) const;
    void Paint();
    void PaintRow(Canvas& canvas, const RowPlace& place);
    void PaintCheckBox(Canvas& canvas, const TreeNode& node, int& x, int y) const;
    void PaintGlyph(Canvas& canvas, const TreeNode& node, int x, int y) const;
    void PaintPicture(Canvas& canvas, const TreeNode& node, int x, int y) const;
    void PaintHighlight(Canvas& canvas, const Rect& box, Color c) const;
    Rect TextBox(Canvas& canvas, const TreeNode& node, int x, int y) const;
    std::optional<Color> HighlightOf(std::int32_t node) const;

    // Input.
    TreeHit HitAndRemember(Point p);
    void OnMouseMove(Point p);
    void OnMouseLeave();
    void OnLeftButtonDown(Point p);
    void OnLeftButtonDoubleClick(Point p);
    void OnRightButtonUp(Point p);
    void OnWheel(std::int32_t wParam);
    void ToggleBranch(std::int32_t node);

    void ReadProperties(const PropertyBag& bag);
    void HookOwnWindow();

    ControlWindow& window_;
    TimerService& timers_;
    MessageService& messages_;
    EndProgramFunction endProgram_;
    std::vector<TreeNode> nodes_;
    // The slots that removals freed, lowest first. Kept apart from the texts: a live node may
    // be given an empty text, and must not then be taken for a free slot.
    std::set<std::int32_t> freeSlots_;
    std::int32_t hoverIndex_ = -1;
    std::int32_t focusIndex_ = -1;
    IconRef iconNormal_;
    IconRef iconSpread_;

    std::int32_t relLeft_ = 2;
    std::int32_t relTop_ = 2;
    std::int32_t relItemTop_ = 3;  // stored and saved; the tree's layout does not use it
    std::int32_t relNodeTop_ = 0;
    std::int32_t relNodeLeft_ = 12;
    std::int32_t checkSize_ = 12;
    std::int32_t iconSize_ = 16;
    std::int32_t itemHeight_ = 18;
    bool isDrawHover_ = true;
    bool isDrawFocus_ = true;
    std::int32_t style_ = 0;
    Color clrFrame_ = Rgb(70, 190, 247);
    Color clrFocus_ = Rgb(56, 152, 198);
    Color clrUp_ = Rgb(107, 203, 249);
    Color clrCheckBoxFrame_ = Rgb(70, 190, 247);
    Color backColor_ = Rgb(255, 255, 255);
    Color foreColor_ = SystemColor(kColorButtonText);
    Font font_;

    std::int32_t rowsFit_ = 0;
    std::int32_t rowsShown_ = 0;
    std::int32_t visibleRows_ = 0;
    std::int32_t contentWidth_ = 0;

    std::int32_t hoverTextIndex_ = -1;
    bool onText_ = false;  // the last hit test found the pointer on a node's text
    std::uint32_t lastMoveTick_ = 0;

    WindowProcedureRef originalProcedure_;  // the window's procedure before the control took it
    ScrollBars bars_;
    Timer tmrInit_;
    WindowHook hook_;
};

// The stored layout of the disk dialog's tree YTreeView1.
PropertyBag SelectDiskTreeProperties();

}  // namespace k2f
