#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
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

namespace k2f {

// Owner-drawn list control: a header of columns and rows of cells with optional check
// boxes, four display modes, its own scroll bars, header-click sorting and column resizing.
// Indexes are 0-based. The hit list of the main window is one instance in report mode.
class YListView : public SubclassHandler, public FrameworkEventSink {
public:
    struct HeaderEntry {
        std::string Text;
        std::int32_t Width = 0;
        IconRef SmallIcon;
        IconRef BigIcon;
    };
    struct ListEntry {
        std::string Text;
        std::vector<std::string> SubTexts;
        std::vector<IconRef> SubSmallIcons;
        std::vector<IconRef> SubBigIcons;
        IconRef SmallIcon;
        IconRef BigIcon;
        bool Checked = false;
        std::int32_t SubCount() const { return static_cast<std::int32_t>(SubTexts.size()); }
    };

    // Reads the stored properties (a null bag: a new control, construction values only),
    // then hooks its window.
    YListView(ControlWindow& window, TimerService& timers, const PropertyBag* stored);
    ~YListView() override;
    YListView(const YListView&) = delete;
    YListView& operator=(const YListView&) = delete;

    // --- data and public members -------------------------------------------------------
    void AddHeaderItem(const std::string& sText, std::int32_t iWidth, IconRef SmallIcon = {}, IconRef BigIcon = {});
    void AddListItem(const std::string& sText, IconRef SmallIcon = {}, IconRef BigIcon = {});
    void AddListSubItem(const std::string& sSubItem, IconRef SmallIcon = {}, IconRef BigIcon = {});
    // Throws std::out_of_range when the item holds no sub-item i (the replace conditions held).
    void ModListSubItem(std::int32_t Index, std::int32_t i, const std::string& sSubItem);
    void RemoveListItem(std::int32_t index);
    void Clear();
    void SetItemState(std::int32_t iIndex, bool CurValue);
    // Throw std::out_of_range for an index outside the array.
    std::string HeaderItem(std::int32_t Index) const;
    std::string ListItem(std::int32_t Index) const;
    // Empty for another mode, a missing item or a missing sub-item.
    std::string SubItem(std::int32_t Index, std::int32_t i) const;

    std::int32_t ListCount() const { return static_cast<std::int32_t>(items_.size()); }
    std::int32_t ListColumn() const { return ColumnCount() - 1; }
    std::int32_t ColumnCount() const { return static_cast<std::int32_t>(headers_.size()); }
    std::int32_t ListIndex() const { return listIndex_; }
    std::int32_t HoverIndex() const { return hoverIndex_; }
    std::int32_t HoverHeader() const { return hoverHeader_; }
    WindowHandle hwnd() const { return window_.Handle(); }
    bool Selected(std::int32_t iIndex) const;

    // --- events, raised synchronously -----------------------------------------------------
    std::function<void(const std::string&)> HeaderClick;
    std::function<void(const std::string&)> HeaderDBClick;
    std::function<void(const std::string&)> ItemClick;
    std::function<void(const std::string&)> ItemDBClick;
    std::function<void(std::int16_t Button, std::int16_t Shift, float X, float Y)> MouseDown;
    std::function<void(std::int16_t Button, std::int16_t Shift, float X, float Y)> MouseMove;
    std::function<void(std::int16_t Button, std::int16_t Shift, float X, float Y)> MouseUp;
    // The key-down notification, after the control's own key handling.
    std::function<void(std::int32_t KeyCode, std::int16_t Shift)> KeyDown;

    // --- properties ------------------------------------------------------------------------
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
    // The remaining properties of the stored layout; see YListViewProperties.cpp.
    // (added by the listview implementation)

    // --- layout and state read by the owner and tests -------------------------------------
    std::int32_t RowHeight() const { return rowHeight_; }
    std::int32_t RowsPerPage() const { return rowsPerPage_; }
    std::int32_t TopRow() const { return bars_.Vertical().Value; }
    std::int32_t ScrollX() const { return bars_.Horizontal().Value; }
    const ScrollBars& Bars() const { return bars_; }
    std::int32_t SortDirection() const { return sortDirection_; }
    const HeaderEntry& Header(std::int32_t column) const { return headers_.at(static_cast<std::size_t>(column)); }
    const ListEntry& Item(std::int32_t index) const { return items_.at(static_cast<std::size_t>(index)); }

    // Runs the deferred re-layout now (what tmrInit does when it fires).
    void Relayout();

    // --- window messages --------------------------------------------------------------------
    void zSubclass_Proc(bool bBefore, bool& bHandled, std::int32_t& lReturn, WindowHandle& hwnd,
                        std::int32_t& uMsg, std::int32_t& wParam, std::int32_t& lParam) override;
    void FrameworkMouseDown(std::int16_t button, std::int16_t shift, float x, float y) override;
    void FrameworkMouseMove(std::int16_t button, std::int16_t shift, float x, float y) override;
    void FrameworkMouseUp(std::int16_t button, std::int16_t shift, float x, float y) override;
    void FrameworkKeyDown(std::int32_t keyCode, std::int16_t shift) override;

private:
    void ScheduleRelayout();  // restart tmrInit

    ControlWindow& window_;
    TimerService& timers_;
    std::vector<HeaderEntry> headers_;
    std::vector<ListEntry> items_;
    std::int32_t listIndex_ = -1;
    std::int32_t hoverIndex_ = -1;
    std::int32_t hoverHeader_ = -1;
    std::int32_t rowHeight_ = 22;
    std::int32_t rowsPerPage_ = 0;
    std::int32_t sortDirection_ = 0;
    std::int32_t disMode_ = 0;
    std::int32_t style_ = 0;
    bool sort_ = false;
    Font font_;
    Color backColor_ = Rgb(255, 255, 255);
    Color foreColor_ = SystemColor(kColorButtonText);
    ScrollBars bars_;
    Timer tmrInit_;
    WindowHook hook_;
};

}  // namespace k2f
