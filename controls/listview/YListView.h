#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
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
#include "controls/listview/ListCells.h"

namespace k2f {

// Owner-drawn list control: a header of columns and rows of cells with optional check
// boxes, four display modes, its own scroll bars, header-click sorting and column resizing.
// Indexes are 0-based. The hit list of the main window is one instance in report mode.
//
// The members live in one file per concern: YListView.cpp (data and public members),
// YListViewLayout.cpp (layout and paint), YListViewInput.cpp (mouse and keys),
// YListViewSort.cpp, YListViewProperties.cpp and YListViewPrompt.cpp.
class YListView : public SubclassHandler, public FrameworkEventSink {
public:
    struct HeaderEntry {
        std::string Text;
        std::int32_t Width = 0;
        IconRef SmallIcon;
        IconRef BigIcon;
    };
    // What Item gives of one row: a view of its first text, valid until the list changes.
    struct ItemView {
        std::string_view Text;
        bool Checked = false;
        std::int32_t subCount = 0;
        std::int32_t SubCount() const { return subCount; }
    };

    // DisMode values.
    static constexpr std::int32_t kReportMode = 0;
    static constexpr std::int32_t kSmallIconMode = 1;
    static constexpr std::int32_t kBigIconMode = 2;
    static constexpr std::int32_t kListMode = 3;

    // Reads the stored properties (a null bag: a new control, construction values only),
    // then hooks its window.
    YListView(ControlWindow& window, TimerService& timers, const PropertyBag* stored);
    ~YListView() override;
    YListView(const YListView&) = delete;
    YListView& operator=(const YListView&) = delete;

    // --- data and public members -------------------------------------------------------
    // Texts are copied in; a view may point into the list itself.
    void AddHeaderItem(std::string_view sText, std::int32_t iWidth, IconRef SmallIcon = {}, IconRef BigIcon = {});
    void AddListItem(std::string_view sText, IconRef SmallIcon = {}, IconRef BigIcon = {});
    void AddListSubItem(std::string_view sSubItem, IconRef SmallIcon = {}, IconRef BigIcon = {});
    // AddListItem(texts[0]) and AddListSubItem of each later text, without icons, as one
    // step: a list filled by the million rows pays for one call a row. All or nothing
    // when memory runs out; an empty span adds nothing.
    void AddListRow(std::span<const std::string_view> texts);
    // Throws std::out_of_range when the item holds no sub-item i (the replace conditions held).
    void ModListSubItem(std::int32_t Index, std::int32_t i, std::string_view sSubItem);
    // Sets sub-item i of an item, adding empty sub-items before it where the item holds
    // fewer: the texts of a column added after the rows. Nothing for an item or a sub-item
    // that does not exist; std::bad_alloc leaves the item as it was.
    void SetListSubItem(std::int32_t Index, std::int32_t i, std::string_view sSubItem);
    void RemoveListItem(std::int32_t index);
    void Clear();
    void SetItemState(std::int32_t iIndex, bool CurValue);
    // SetItemState for many items with one repaint: `state` gives each item's new check
    // mark from its index and its mark now. Nothing happens unless Style is 1.
    void SetItemStates(const std::function<bool(std::int32_t index, bool checked)>& state);
    // Throw std::out_of_range for an index outside the array.
    std::string HeaderItem(std::int32_t Index) const;
    std::string ListItem(std::int32_t Index) const;
    // Empty for another mode, a missing item or a missing sub-item.
    std::string SubItem(std::int32_t Index, std::int32_t i) const { return std::string(SubItemView(Index, i)); }
    // ListItem and SubItem without a copy: views valid until the list next changes.
    std::string_view ListItemView(std::int32_t Index) const;
    std::string_view SubItemView(std::int32_t Index, std::int32_t i) const;
    // ListItemView(Index) into texts[0] and SubItemView(Index, k) into texts[k + 1], for a
    // whole row at once (writing a file of millions of rows). Index must be an item.
    void RowTextViews(std::int32_t Index, std::span<std::string_view> texts) const;
    // The same texts one at a time: RowTexts(Index)(k) is texts[k] of RowTextViews, without
    // gathering the row first. Index must be an item; the views hold until the list changes.
    ListCells::RowView RowTexts(std::int32_t Index) const {
        // Other modes show no sub-items.
        return cells_.Row(StoredRow(Index), disMode_ == kReportMode ? static_cast<std::size_t>(-1) : 1);
    }

    std::int32_t ListCount() const {
        return static_cast<std::int32_t>(order_.empty() ? cells_.RowCount() : order_.size());
    }
    std::int32_t ListColumn() const { return ColumnCount() - 1; }
    std::int32_t ColumnCount() const { return static_cast<std::int32_t>(headers_.size()); }
    std::int32_t ListIndex() const { return listIndex_; }
    std::int32_t HoverIndex() const { return hoverIndex_; }
    std::int32_t HoverHeader() const { return hoverHeader_; }
    WindowHandle hwnd() const { return window_.Handle(); }
    bool Selected(std::int32_t iIndex) const;
    // Thumb start of the horizontal bar for a scroll value.
    std::int32_t pGetGlideLeft(std::int32_t CurValue) const;

    // UserControl_Resize: a client dimension below 50 pixels is set back to 50.
    void OnResize();

    // The column under a client point in report mode, wherever the point is on the header
    // or below it, by the geometry the hit test uses: -1 outside the margins, on a column
    // edge, past the last column, on a visible scroll bar and in the other modes.
    std::int32_t ColumnAt(std::int32_t x, std::int32_t y) const;

    // While on, the first column widens as items are added, so that each item's text shows
    // whole beside its check box (a running number outgrows its column at 100,000 rows).
    // Never narrows it. Off at construction.
    bool FitsFirstColumn() const { return fitsFirstColumn_; }
    void SetFitsFirstColumn(bool value) { fitsFirstColumn_ = value; }

    // How a header click orders one column. A list that knows what its columns hold gives
    // each a rule; without one a column sorts by Compare, as any list of the control does.
    // Under a rule the sort is stable: rows with equal keys keep their stored order (the
    // order they were added in).
    struct ColumnSortRule {
        enum class Kind {
            Compare,  // Compare's order, unstable: the control's own rule
            Text,     // Compare's order of the cell texts, stable
            Value,    // by `key` of each cell: ascending on the click on which numbers ascend
        };
        Kind kind = Kind::Compare;
        // For Value: an unsigned key whose order is the cells' order; none for a cell that
        // holds no value, and such rows follow the others in Compare's order of their texts.
        std::optional<std::uint64_t> (*key)(std::string_view text) = nullptr;
    };
    // Until the columns are next removed (Clear).
    void SetColumnSortRule(std::int32_t column, ColumnSortRule rule);

    // The stored pixel metrics read again at run time (the font, check box, header, row
    // and icon sizes and offsets), for a window moved to a screen of another DPI; the
    // stored look otherwise takes them at construction only.
    void ReadPixelMetrics(const PropertyBag& bag);
    // Every column's width times numerator / denominator, rounded: the same columns at another DPI.
    void ScaleColumnWidths(int numerator, int denominator);

    // --- events, raised synchronously -----------------------------------------------------
    std::function<void(const std::string&)> HeaderClick;
    std::function<void(const std::string&)> HeaderDBClick;
    std::function<void(const std::string&)> ItemClick;
    std::function<void(const std::string&)> ItemDBClick;
    std::function<void(std::int16_t Button, std::int16_t Shift, float X, float Y)> MouseDown;
    std::function<void(std::int16_t Button, std::int16_t Shift, float X, float Y)> MouseMove;
    std::function<void(std::int16_t Button, std::int16_t Shift, float X, float Y)> MouseUp;
    // The keys moved the focus to another item (arrows, PageUp, PageDown, Home, End): its
    // first text, as ItemClick gives it for a press.
    std::function<void(const std::string&)> ItemFocus;
    // The key-down notification, after the control's own key handling.
    std::function<void(std::int32_t KeyCode, std::int16_t Shift)> KeyDown;
    // A header-click sort ran out of memory: the rows keep their order. HeaderClick follows.
    std::function<void()> SortFailed;

    // --- properties (YListViewProperties.cpp) -----------------------------------------------
    // There is no designer: the control always runs in run mode, so the setters that act
    // only at design time (Style, CheckSize, relTop, relItemTop, SmallIconSize, BigIconSize,
    // SmallWidth, BigWidth) never change anything; stored values arrive through the bag.
    std::int32_t DisMode() const { return disMode_; }
    void SetDisMode(std::int32_t value);
    const Font& GetFont() const { return font_; }
    void SetFont(const Font& value);
    Color BackColor() const { return backColor_; }
    void SetBackColor(Color value);
    Color ForeColor() const { return foreColor_; }
    void SetForeColor(Color value);
    bool Sort() const { return sort_; }
    void SetSort(bool value) { sort_ = value; }
    std::int32_t Style() const { return style_; }
    void SetStyle(std::int32_t value);

    bool IsChangeHeader() const { return isChangeHeader_; }
    void SetIsChangeHeader(bool value) { isChangeHeader_ = value; }
    bool IsToolTip() const { return isToolTip_; }
    void SetIsToolTip(bool value) { isToolTip_ = value; }
    bool IsDrawFocus() const { return isDrawFocus_; }
    void SetIsDrawFocus(bool value) { isDrawFocus_ = value; }
    bool IsDrawHover() const { return isDrawHover_; }
    void SetIsDrawHover(bool value) { isDrawHover_ = value; }

    std::int32_t CheckSize() const { return checkSize_; }
    void SetCheckSize(std::int32_t value);
    std::int32_t HeaderHeight() const { return headerHeight_; }
    void SetHeaderHeight(std::int32_t value);
    std::int32_t relItemLeft() const { return relItemLeft_; }
    void SetrelItemLeft(std::int32_t value);
    std::int32_t relItemTop() const { return relItemTop_; }
    void SetrelItemTop(std::int32_t value);
    std::int32_t relLeft() const { return relLeft_; }
    void SetrelLeft(std::int32_t value);
    std::int32_t relTop() const { return relTop_; }
    void SetrelTop(std::int32_t value);
    std::int32_t SmallWidth() const { return smallWidth_; }
    void SetSmallWidth(std::int32_t value);
    std::int32_t BigWidth() const { return bigWidth_; }
    void SetBigWidth(std::int32_t value);
    // SmallIconSize has a setter only; SaveProperties shows its value.
    void SetSmallIconSize(std::int32_t value);
    std::int32_t BigIconSize() const { return bigIconSize_; }
    void SetBigIconSize(std::int32_t value);

    // Colour properties: any value is stored, then the control repaints.
    Color clrFrame() const { return colors_.frame; }
    void SetclrFrame(Color value) { SetColor(colors_.frame, value); }
    Color clrListNormal() const { return colors_.listNormal; }
    void SetclrListNormal(Color value) { SetColor(colors_.listNormal, value); }
    Color clrListFrameUp() const { return colors_.listFrameUp; }
    void SetclrListFrameUp(Color value) { SetColor(colors_.listFrameUp, value); }
    Color clrListFillUp() const { return colors_.listFillUp; }
    void SetclrListFillUp(Color value) { SetColor(colors_.listFillUp, value); }
    Color clrListFrameFocus() const { return colors_.listFrameFocus; }
    void SetclrListFrameFocus(Color value) { SetColor(colors_.listFrameFocus, value); }
    Color clrListFillFocus() const { return colors_.listFillFocus; }
    void SetclrListFillFocus(Color value) { SetColor(colors_.listFillFocus, value); }
    Color clrCheckBoxFrame() const { return colors_.checkBoxFrame; }
    void SetclrCheckBoxFrame(Color value) { SetColor(colors_.checkBoxFrame, value); }
    Color clrHeaderUp() const { return colors_.headerUp; }
    void SetclrHeaderUp(Color value) { SetColor(colors_.headerUp, value); }
    Color clrHeaderFromNormal() const { return colors_.headerFromNormal; }
    void SetclrHeaderFromNormal(Color value) { SetColor(colors_.headerFromNormal, value); }
    Color clrHeaderFromUp() const { return colors_.headerFromUp; }
    void SetclrHeaderFromUp(Color value) { SetColor(colors_.headerFromUp, value); }
    Color clrHeaderFromDown() const { return colors_.headerFromDown; }
    void SetclrHeaderFromDown(Color value) { SetColor(colors_.headerFromDown, value); }
    Color clrHeaderTo() const { return colors_.headerTo; }
    void SetclrHeaderTo(Color value) { SetColor(colors_.headerTo, value); }
    Color clrHeaderSlep() const { return colors_.headerSlep; }
    void SetclrHeaderSlep(Color value) { SetColor(colors_.headerSlep, value); }
    Color clrHeaderFrame() const { return colors_.headerFrame; }
    void SetclrHeaderFrame(Color value) { SetColor(colors_.headerFrame, value); }
    Color clrIconFrameUp() const { return colors_.iconFrameUp; }
    void SetclrIconFrameUp(Color value) { SetColor(colors_.iconFrameUp, value); }
    Color clrIconFillUp() const { return colors_.iconFillUp; }
    void SetclrIconFillUp(Color value) { SetColor(colors_.iconFillUp, value); }
    Color clrIconFrameFocus() const { return colors_.iconFrameFocus; }
    void SetclrIconFrameFocus(Color value) { SetColor(colors_.iconFrameFocus, value); }
    Color clrIconFillFocus() const { return colors_.iconFillFocus; }
    void SetclrIconFillFocus(Color value) { SetColor(colors_.iconFillFocus, value); }

    // Writes every key of the stored layout, defaults included.
    void SaveProperties(PropertyBag& bag) const;

    // --- layout and state read by the owner and tests -------------------------------------
    std::int32_t RowHeight() const { return rowHeight_; }
    std::int32_t RowsPerPage() const { return rowsPerPage_; }
    std::int32_t GridColumns() const { return gridColumns_; }
    std::int32_t GridRowsFit() const { return gridRowsFit_; }
    std::int32_t GridRows() const { return gridRows_; }
    std::int32_t TopRow() const { return bars_.Vertical().Value; }
    std::int32_t ScrollX() const { return bars_.Horizontal().Value; }
    const ScrollBars& Bars() const { return bars_; }
    std::int32_t SortDirection() const { return sortDirection_; }
    const HeaderEntry& Header(std::int32_t column) const { return headers_.at(static_cast<std::size_t>(column)); }
    // Throws std::out_of_range for an index outside the list.
    ItemView Item(std::int32_t index) const;
    // Sum of the column widths plus relLeft.
    std::int32_t ContentWidth() const;
    bool ColumnDragActive() const { return columnDrag_.active; }

    // Runs the deferred re-layout now (what tmrInit does when it fires).
    void Relayout();

    // The sort order of two cell texts: -1, 0 or +1. Two numbers compare by value (+1 when
    // p is the smaller), any other pair by the code-page codes of the first differing
    // character (+1 when p's is the greater, double-byte characters above single bytes).
    static int Compare(std::string_view p, std::string_view q);

    // The prompt's lines for a text: split where the measured width reaches `limit`
    // pixels and at each CR LF.
    static std::vector<std::string> SplitPromptLines(std::string_view text, int limit, Canvas& measure);
    const std::vector<std::string>& PromptLines() const { return promptLines_; }

    // --- window messages --------------------------------------------------------------------
    void zSubclass_Proc(bool bBefore, bool& bHandled, std::int32_t& lReturn, WindowHandle& hwnd, std::int32_t& uMsg,
                        std::int32_t& wParam, std::int32_t& lParam) override;
    void FrameworkMouseDown(std::int16_t button, std::int16_t shift, float x, float y) override;
    void FrameworkMouseMove(std::int16_t button, std::int16_t shift, float x, float y) override;
    void FrameworkMouseUp(std::int16_t button, std::int16_t shift, float x, float y) override;
    void FrameworkKeyDown(std::int32_t keyCode, std::int16_t shift) override;

private:
    struct Colors {
        Color frame = 0;
        Color listNormal = 0;
        Color listFrameUp = 0;
        Color listFillUp = 0;
        Color listFrameFocus = 0;
        Color listFillFocus = 0;
        Color checkBoxFrame = 0;
        Color headerUp = 0;
        Color headerFromNormal = 0;
        Color headerFromUp = 0;
        Color headerFromDown = 0;
        Color headerTo = 0;
        Color headerSlep = 0;
        Color headerFrame = 0;
        Color iconFrameUp = 0;
        Color iconFillUp = 0;
        Color iconFrameFocus = 0;
        Color iconFillFocus = 0;
    };
    // What a point hits; -1 for none in each field. In report mode `column` is the column
    // under the point on the header and below it; `header` is that column on the header.
    struct HitResult {
        std::int32_t column = -1;
        std::int32_t header = -1;
        std::int32_t divider = -1;
        std::int32_t item = -1;
    };
    struct ColumnDragState {
        bool active = false;
        std::int32_t startX = 0;
        std::int32_t startWidth = 0;
        std::int32_t column = -1;
    };

    // YListView.cpp
    void ScheduleRelayout();  // restart tmrInit
    void HookOwnWindow();
    // Rows as the store holds them (in the order they were added) behind the display order.
    std::size_t StoredRow(std::int32_t index) const {
        return order_.empty() ? static_cast<std::size_t>(index) : order_[static_cast<std::size_t>(index)];
    }
    std::string_view ItemText(std::int32_t index) const { return cells_.Text(StoredRow(index), 0); }
    std::int32_t SubCountOf(std::int32_t index) const {
        return static_cast<std::int32_t>(cells_.CellCount(StoredRow(index))) - 1;
    }
    bool IsChecked(std::int32_t index) const { return (rowFlags_[StoredRow(index)] & kCheckedFlag) != 0; }
    void SetChecked(std::int32_t index, bool value);
    // The icons of cell `cell` of a row (0 the item, k + 1 sub-item k); none for most rows.
    const IconRef& CellIcon(std::int32_t index, std::size_t cell, bool big) const;
    void SetCellIcons(std::size_t storedRow, std::size_t cell, IconRef smallIcon, IconRef bigIcon);
    // Moves the last item to the end of the store, where cells can be added to it.
    void MakeLastItemLastStored();
    void MakeItemLastStored(std::int32_t index);
    void FitFirstColumn(std::string_view text);
    // YListViewProperties.cpp
    void SetConstructionValues();
    void LoadProperties(const PropertyBag& bag);
    void SetColor(Color& field, Color value);
    void RecomputeRowMetrics();
    void Repaint() { window_.Invalidate(); }
    // YListViewLayout.cpp
    int TextHeightOfA();
    void Paint();
    void PaintPicture(Canvas& canvas);
    bool PaintReport(Canvas& canvas);
    bool PaintList(Canvas& canvas);
    bool PaintGrid(Canvas& canvas);
    void PaintHeaderCell(Canvas& canvas, std::int32_t column, const Rect& cell);
    void PaintCell(Canvas& canvas, std::string_view text, const IconRef& smallIcon, const IconRef& bigIcon,
                   std::int32_t left, std::int32_t right, std::int32_t top, std::int32_t bottom);
    void PaintRowHighlight(Canvas& canvas, const Rect& r, std::int32_t item, bool reportColors);
    std::int32_t LastVisibleRow() const;
    // YListViewInput.cpp
    HitResult HitTest(Point p) const;
    // YListViewGeometry.cpp: the rectangles that the paint draws and the hit test finds.
    static int ContentBarRoom();                     // what a visible vertical bar takes from the content
    Rect ContentRect() const;                        // the clip of the header, rows and cells
    Rect HeaderCellRect(std::int32_t column) const;  // report mode, scrolled with the columns
    std::int32_t RowTop(std::int32_t item) const;    // report and list modes, by the scroll position
    Rect RowBandRect(std::int32_t item) const;       // a report row's highlight
    Rect CheckBoxRect(std::int32_t item) const;
    Rect ListRowRect(std::int32_t item) const;   // list mode
    Rect GridCellRect(std::int32_t item) const;  // the icon modes
    bool InVerticalBarZone(Point p) const;       // a visible bar's zone takes the press
    bool InHorizontalBarZone(Point p) const;
    std::int32_t RowItemAt(int y) const;     // -1 below the rows shown
    std::int32_t GridItemAt(Point p) const;  // -1 on edges and gaps
    void OnLeftButtonDown(Point p, bool shift);
    void OnLeftButtonDoubleClick(Point p);
    void OnRelease();
    void OnRightButtonUp(Point p);
    void OnMouseMove(Point p);
    void OnMouseLeave();
    void OnMouseWheel(std::int32_t wParam);
    void DragColumn(Point p);
    void PressScrollBars(Point p);
    void OnKey(std::int32_t keyCode);
    void TickRange(std::int32_t to);
    void FollowGrid();
    // YListViewSort.cpp
    // False, with the order unchanged, when the sort ran out of memory.
    bool SortItems(std::int32_t column, std::int32_t direction);
    // Throws std::bad_alloc before it changes anything.
    void SortItemsOrThrow(std::int32_t column, std::int32_t direction);
    void SortByRule(std::int32_t column, std::int32_t direction, const ColumnSortRule& rule);
    void TakeOrder(std::vector<std::uint32_t> order);
    void ReadPixelFields(const PropertyBag& bag);
    // YListViewPrompt.cpp
    void RestartPrompt();
    void OnPromptTick();
    void ShowPrompt(std::int32_t item);
    void HidePrompt();

    ControlWindow& window_;
    TimerService& timers_;
    WindowProcedureRef baseProcedure_;    // the framework procedure installed under the hook
    WindowProcedureRef windowProcedure_;  // what the window ran before the control came
    struct CellIcons {
        IconRef small;
        IconRef big;
    };
    static constexpr std::uint8_t kCheckedFlag = 1;
    static constexpr std::uint8_t kIconFlag = 2;  // the row has an icon in icons_

    std::vector<HeaderEntry> headers_;
    ListCells cells_;
    PagedArray<std::uint8_t> rowFlags_;                 // per stored row
    std::unordered_map<std::size_t, CellIcons> icons_;  // by ListCells::CellIndex
    std::vector<std::uint32_t> order_;                  // stored row of each item; empty: in order
    std::map<std::int32_t, ColumnSortRule> sortRules_;  // by column; none: Compare
    std::int64_t tickAnchor_ = -1;                      // stored row a click last ticked; a Shift click ticks from it
    bool fitsFirstColumn_ = false;
    std::size_t widestFirstText_ = 0;  // bytes of the longest first text fitted
    std::int32_t listIndex_ = -1;
    std::int32_t hoverIndex_ = -1;
    std::int32_t hoverHeader_ = -1;
    std::int32_t pressedHeader_ = -1;  // drawn pressed while the left button holds it
    std::int32_t rowHeight_ = 22;
    std::int32_t rowsPerPage_ = 0;
    std::int32_t fitRows_ = 0;  // the fitting-row count; re-layout may show one row fewer
    std::int32_t gridColumns_ = 0;
    std::int32_t gridRowsFit_ = 0;
    std::int32_t gridRows_ = 0;
    std::int32_t sortDirection_ = 0;
    ColumnDragState columnDrag_;
    bool moveTicked_ = false;
    std::uint32_t lastMoveTick_ = 0;

    std::int32_t disMode_ = 0;
    std::int32_t style_ = 0;
    bool sort_ = false;
    bool isChangeHeader_ = true;
    bool isToolTip_ = false;
    bool isDrawFocus_ = true;
    bool isDrawHover_ = true;
    std::int32_t checkSize_ = 12;
    std::int32_t headerHeight_ = 20;
    std::int32_t relItemLeft_ = 3;
    std::int32_t relItemTop_ = 3;
    std::int32_t relLeft_ = 2;
    std::int32_t relTop_ = 2;
    std::int32_t smallWidth_ = 70;
    std::int32_t bigWidth_ = 70;
    std::int32_t smallIconSize_ = 16;
    std::int32_t bigIconSize_ = 32;
    Font font_;
    Color backColor_ = Rgb(255, 255, 255);
    Color foreColor_ = SystemColor(kColorButtonText);
    Colors colors_;

    std::vector<std::string> promptLines_;

    ScrollBars bars_;
    Timer tmrInit_;
    std::uint32_t initRestartTick_ = 0;
    std::int32_t unreadChanges_ = 0;    // changes still to come before the clock is read again
    std::uint32_t burstStartTick_ = 0;  // when tmrInit was started after it last ran
    Timer tmrPrompt_;
    WindowHook hook_;
};

}  // namespace k2f
