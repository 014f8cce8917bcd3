// YListView: the stored look and behaviour properties, their setters and their storage.
#include <algorithm>
#include <cmath>

#include "controls/common/Draw.h"
#include "controls/listview/YListView.h"

namespace k2f {
namespace {

// Fills the list view's appearance fields from built-in colours or a property bag, writes them
// back to a bag, and changes single fields at run time. Row height and rows per page are not
// stored: they are derived from display mode, font, spacing, icon sizes and client height, so code
// that changes one of those inputs has to recompute them before laying out again. The run-time
// setters check ranges where they have limits and then repaint or lay out, while loading writes
// the fields directly and leaves layout and painting to its caller.
constexpr Color kWhite = Rgb(255, 255, 255);
constexpr Color kBlack = Rgb(0, 0, 0);
// Every construction colour is a shade of this blue.
constexpr Color kBaseColor = Rgb(70, 190, 247);

}  // namespace

// Writes the colour fields without a repaint. A later LoadProperties replaces every one of them,
// and a colour absent from the bag then gets that method's own default, not the shade set here: a
// missing clrFrame gives Rgb(179, 214, 255), not the base blue.
void YListView::SetConstructionValues() {
    Colors& c = colors_;
    c.frame = kBaseColor;
    c.listFrameUp = kBaseColor;
    c.iconFrameUp = kBaseColor;
    c.checkBoxFrame = kBaseColor;
    c.listNormal = kWhite;
    c.listFillUp = BlendColor(kBaseColor, kWhite, 0.7f);
    c.listFillFocus = BlendColor(kBaseColor, kWhite, 0.4f);
    c.headerFromNormal = BlendColor(kBaseColor, kWhite, 0.4f);
    c.iconFillUp = BlendColor(kBaseColor, kWhite, 0.5f);
    c.headerFromUp = BlendColor(kBaseColor, kWhite, 0.2f);
    c.iconFillFocus = BlendColor(kBaseColor, kWhite, 0.2f);
    c.headerFromDown = BlendColor(kBaseColor, kWhite, 0.1f);
    c.headerTo = BlendColor(kBaseColor, kWhite, 0.9f);
    c.listFrameFocus = BlendColor(kBaseColor, kBlack, 0.1f);
    c.headerFrame = BlendColor(kBaseColor, kBlack, 0.1f);
    c.headerSlep = BlendColor(kBaseColor, kBlack, 0.2f);
    c.iconFrameFocus = BlendColor(kBaseColor, kBlack, 0.2f);
    c.headerUp = 0;
}

// A missing entry resets its field to the fixed default rather than keeping the current value.
// disMode_ and font_ must already be set, because the closing recomputation derives the row height
// from them.
void YListView::ReadPixelFields(const PropertyBag& bag) {
    checkSize_ = bag.ReadInt("CheckSize", 12);
    headerHeight_ = bag.ReadInt("HeaderHeight", 24);
    relItemLeft_ = bag.ReadInt("relItemLeft", 3);
    relItemTop_ = bag.ReadInt("relItemTop", 3);
    relLeft_ = bag.ReadInt("relLeft", 2);
    relTop_ = bag.ReadInt("relTop", 2);
    smallWidth_ = bag.ReadInt("SmallWidth", 70);
    bigWidth_ = bag.ReadInt("BigWidth", 70);
    smallIconSize_ = bag.ReadInt("SmallIconSize", 16);
    bigIconSize_ = bag.ReadInt("BigIconSize", 32);
    RecomputeRowMetrics();
}

// Refreshes only the font and the pixel sizes, leaving colours, flags and display mode alone. A
// missing font keeps the current one, whereas a missing size falls back to its default.
void YListView::ReadPixelMetrics(const PropertyBag& bag) {
    font_ = bag.ReadFont("Font", font_);
    ReadPixelFields(bag);
    Relayout();
    Repaint();
}

void YListView::ScaleColumnWidths(int numerator, int denominator) {
    // A zero denominator would divide by zero below; a ratio that is not positive leaves the
    // widths as they are.
    if (numerator <= 0 || denominator <= 0) return;
    // Adding half the denominator rounds to nearest, and the 64-bit product keeps a large width
    // from overflowing. Width 70 scaled by 5/4 gives (350 + 2) / 4 = 88.
    for (HeaderEntry& header : headers_)
        header.Width = static_cast<std::int32_t>(
            (static_cast<std::int64_t>(header.Width) * numerator + denominator / 2) / denominator);
    Relayout();
    Repaint();
}

// Values go straight into the fields: stored layouts are taken as they are, without the
// setters' limits (a stored Style 1 holds whatever DisMode says).
void YListView::LoadProperties(const PropertyBag& bag) {
    Colors& c = colors_;
    // A mode outside the range SetDisMode accepts is kept too; RecomputeRowMetrics then uses its
    // default row height and fits no rows.
    disMode_ = bag.ReadInt("DisMode", 0);
    font_ = bag.ReadFont("Font", font_);
    backColor_ = bag.ReadColor("BackColor", backColor_);
    foreColor_ = bag.ReadColor("ForeColor", foreColor_);
    isChangeHeader_ = bag.ReadBool("IsChangeHeader", false);
    c.listNormal = bag.ReadColor("clrListNormal", kWhite);
    c.listFrameUp = bag.ReadColor("clrListFrameUp", Rgb(159, 194, 235));
    c.listFillUp = bag.ReadColor("clrListFillUp", Rgb(129, 164, 205));
    c.listFrameFocus = bag.ReadColor("clrListFrameFocus", 0);
    c.listFillFocus = bag.ReadColor("clrListFillFocus", 0);
    c.frame = bag.ReadColor("clrFrame", Rgb(179, 214, 255));
    isToolTip_ = bag.ReadBool("IsToolTip", false);
    isDrawFocus_ = bag.ReadBool("IsDrawFocus", false);
    isDrawHover_ = bag.ReadBool("IsDrawHover", false);
    style_ = bag.ReadInt("Style", 0);
    // Must come after DisMode and Font are read, since it ends by computing the row metrics from
    // both.
    ReadPixelFields(bag);
    c.checkBoxFrame = bag.ReadColor("clrCheckBoxFrame", 0);
    c.headerUp = bag.ReadColor("clrHeaderUp", Rgb(159, 194, 235));
    c.headerFromNormal = bag.ReadColor("clrHeaderFromNormal", 0);
    c.headerTo = bag.ReadColor("clrHeaderTo", 0);
    c.headerSlep = bag.ReadColor("clrHeaderSlep", Rgb(179, 214, 255));
    c.headerFromUp = bag.ReadColor("clrHeaderFromUp", 0);
    c.headerFromDown = bag.ReadColor("clrHeaderFromDown", 0);
    c.headerFrame = bag.ReadColor("clrHeaderFrame", 0);
    c.iconFrameUp = bag.ReadColor("clrIconFrameUp", 0);
    c.iconFillUp = bag.ReadColor("clrIconFillUp", 0);
    c.iconFrameFocus = bag.ReadColor("clrIconFrameFocus", 0);
    c.iconFillFocus = bag.ReadColor("clrIconFillFocus", 0);
    sort_ = bag.ReadBool("Sort", false);
}

// Writes the same names that LoadProperties reads, so a property added to one must be added to the
// other. Values equal to their defaults are written as well, which keeps a saved layout
// independent of the defaults.
void YListView::SaveProperties(PropertyBag& bag) const {
    const Colors& c = colors_;
    auto color = [](Color value) { return PropertyValue(static_cast<std::int32_t>(value)); };
    bag.Set("Font", font_);
    bag.Set("BackColor", color(backColor_));
    bag.Set("ForeColor", color(foreColor_));
    bag.Set("DisMode", disMode_);
    bag.Set("IsChangeHeader", isChangeHeader_);
    bag.Set("clrHeaderSlep", color(c.headerSlep));
    bag.Set("clrHeaderUp", color(c.headerUp));
    bag.Set("clrListNormal", color(c.listNormal));
    bag.Set("clrListFrameUp", color(c.listFrameUp));
    bag.Set("clrListFillUp", color(c.listFillUp));
    bag.Set("IsDrawFocus", isDrawFocus_);
    bag.Set("IsDrawHover", isDrawHover_);
    bag.Set("IsToolTip", isToolTip_);
    bag.Set("clrFrame", color(c.frame));
    bag.Set("Style", style_);
    bag.Set("CheckSize", checkSize_);
    bag.Set("HeaderHeight", headerHeight_);
    bag.Set("SmallWidth", smallWidth_);
    bag.Set("BigWidth", bigWidth_);
    bag.Set("SmallIconSize", smallIconSize_);
    bag.Set("BigIconSize", bigIconSize_);
    bag.Set("relItemLeft", relItemLeft_);
    bag.Set("relItemTop", relItemTop_);
    bag.Set("relLeft", relLeft_);
    bag.Set("relTop", relTop_);
    bag.Set("clrCheckBoxFrame", color(c.checkBoxFrame));
    bag.Set("clrHeaderFromNormal", color(c.headerFromNormal));
    bag.Set("clrHeaderTo", color(c.headerTo));
    bag.Set("clrHeaderFromUp", color(c.headerFromUp));
    bag.Set("clrHeaderFromDown", color(c.headerFromDown));
    bag.Set("clrHeaderFrame", color(c.headerFrame));
    bag.Set("clrIconFrameUp", color(c.iconFrameUp));
    bag.Set("clrIconFillUp", color(c.iconFillUp));
    bag.Set("clrIconFrameFocus", color(c.iconFrameFocus));
    bag.Set("clrIconFillFocus", color(c.iconFillFocus));
    bag.Set("clrListFrameFocus", color(c.listFrameFocus));
    bag.Set("clrListFillFocus", color(c.listFillFocus));
    bag.Set("Sort", sort_);
}

// With text height 12, relItemTop_ 3 and icon sizes 16 and 32, a row is 18 high in report mode, 12
// + 32 + 9 = 53 in big icon mode, and 16 + 6 = 22 otherwise.
void YListView::RecomputeRowMetrics() {
    const double textHeight = TextHeightOfA();
    double rowHeight = 0;
    switch (disMode_) {
        case kReportMode: rowHeight = textHeight + 2.0 * relItemTop_; break;
        case kBigIconMode: rowHeight = textHeight + bigIconSize_ + 3.0 * relItemTop_; break;
        default: rowHeight = std::max<double>(smallIconSize_, textHeight) + 2.0 * relItemTop_; break;
    }
    rowHeight_ = RoundHalfEven(rowHeight);
    const Size client = window_.ClientSize();
    // Stays 0 in big icon mode, so no rows per page are counted there. In report mode a client
    // height of 300, a header of 24 and relTop_ 2 leave 272; rows of 18 then give 15, as a partial
    // row does not count.
    int room = 0;
    if (disMode_ == kReportMode) {
        room = client.height - headerHeight_ - 2 * relTop_;
    } else if (disMode_ == kListMode) {
        room = client.height - 2 * relTop_;
    }
    // A row height of 0 (a zero-height font with no spacing) fits no rows rather than failing.
    rowsPerPage_ = room > 0 && rowHeight_ > 0 ? room / rowHeight_ : 0;
    fitRows_ = rowsPerPage_;
}

// The caller passes the colour field itself by reference. Colours play no part in the row metrics,
// so a repaint is enough.
void YListView::SetColor(Color& field, Color value) {
    field = value;
    Repaint();
}

void YListView::SetDisMode(std::int32_t value) {
    if (value < kReportMode || value > kListMode) return;
    disMode_ = value;
    // The indexes are cleared even when the mode is unchanged; -1 stands for no item.
    hoverHeader_ = -1;
    hoverIndex_ = -1;
    listIndex_ = -1;
    bars_.Hide(ScrollOrientation::Vertical);
    bars_.Hide(ScrollOrientation::Horizontal);
    // Runs before Relayout so that the row height already matches the new mode.
    RecomputeRowMetrics();
    Relayout();
}

void YListView::SetFont(const Font& value) {
    font_ = value;
    RecomputeRowMetrics();
    Relayout();
}

// Values below 1 are ignored. The header takes room from the rows in report mode, so the rows per
// page must be recomputed.
void YListView::SetHeaderHeight(std::int32_t value) {
    if (value < 1) return;
    headerHeight_ = value;
    RecomputeRowMetrics();
    Relayout();
}

void YListView::SetBackColor(Color value) {
    backColor_ = value;
    Repaint();
}

void YListView::SetForeColor(Color value) {
    foreColor_ = value;
    Repaint();
}

// The horizontal offset does not enter RecomputeRowMetrics, unlike relItemTop_, so nothing is
// recomputed. The minimum of 1 applies here only; a loaded 0 stays.
void YListView::SetrelItemLeft(std::int32_t value) {
    if (value < 1) return;
    relItemLeft_ = value;
    Repaint();
}

void YListView::SetrelLeft(std::int32_t value) {
    if (value < 1) return;
    relLeft_ = value;
    Repaint();
}

// The setters below act only in a designer, which this program does not have.
void YListView::SetStyle(std::int32_t) {}
void YListView::SetCheckSize(std::int32_t) {}
// relItemTop_ gets its value in ReadPixelFields, which recomputes the row height; a working setter
// would have to do the same.
void YListView::SetrelItemTop(std::int32_t) {}
void YListView::SetrelTop(std::int32_t) {}
void YListView::SetSmallWidth(std::int32_t) {}
void YListView::SetBigWidth(std::int32_t) {}
void YListView::SetSmallIconSize(std::int32_t) {}
void YListView::SetBigIconSize(std::int32_t) {}

}  // namespace k2f
