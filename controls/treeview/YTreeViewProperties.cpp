// YTreeView: the stored properties, their setters and the disk dialog's stored layout.
#include "controls/treeview/YTreeView.h"

namespace k2f {
namespace {

constexpr int kMinimumSidePixels = 50;
// Spacings past the 16-bit coordinates of a mouse message are refused: no pointer could reach
// what lies beyond them, and the layout's sums of pixels would overflow.
constexpr std::int32_t kLargestSpacingPixels = 32767;
constexpr int kResetSidePixels = 750 / 15;  // 750 twips at 15 twips a pixel

}  // namespace

// Keys missing from a form read as the defaults of forms saved before they existed, which
// differ from the values of a newly made control.
void YTreeView::ReadProperties(const PropertyBag& bag) {
    font_ = bag.ReadFont("Font", font_);
    backColor_ = bag.ReadColor("BackColor", backColor_);
    foreColor_ = bag.ReadColor("ForeColor", foreColor_);
    clrFrame_ = bag.ReadColor("clrFrame", Rgb(179, 214, 255));
    clrFocus_ = bag.ReadColor("clrFocus", Rgb(129, 164, 205));
    clrUp_ = bag.ReadColor("clrUp", Rgb(165, 195, 231));
    isDrawFocus_ = bag.ReadBool("IsDrawFocus", false);
    relLeft_ = bag.ReadInt("relLeft", 2);
    relTop_ = bag.ReadInt("relTop", 2);
    relItemTop_ = bag.ReadInt("relItemTop", 3);
    iconSize_ = bag.ReadInt("IconSize", 16);
    relNodeLeft_ = bag.ReadInt("relNodeLeft", 19);
    relNodeTop_ = bag.ReadInt("relNodeTop", 0);
    isDrawHover_ = bag.ReadBool("IsDrawHover", false);
    style_ = bag.ReadInt("Style", 0);
    checkSize_ = bag.ReadInt("CheckSize", 12);
    itemHeight_ = bag.ReadInt("ItemHeight", 20);
    ComputeRowsFit();
    clrCheckBoxFrame_ = bag.ReadColor("clrCheckBoxFrame", 0);
}

void YTreeView::WriteProperties(PropertyBag& bag) const {
    bag.Set("Font", font_);
    bag.SetColor("BackColor", backColor_);
    bag.SetColor("ForeColor", foreColor_);
    bag.SetColor("clrFrame", clrFrame_);
    bag.SetColor("clrFocus", clrFocus_);
    bag.SetColor("clrUp", clrUp_);
    bag.Set("IsDrawFocus", isDrawFocus_);
    bag.Set("IconSize", iconSize_);
    bag.Set("relLeft", relLeft_);
    bag.Set("relTop", relTop_);
    bag.Set("relItemTop", relItemTop_);
    bag.Set("relNodeLeft", relNodeLeft_);
    bag.Set("relNodeTop", relNodeTop_);
    bag.Set("IsDrawHover", isDrawHover_);
    bag.Set("Style", style_);
    bag.Set("CheckSize", checkSize_);
    bag.SetColor("clrCheckBoxFrame", clrCheckBoxFrame_);
    bag.Set("ItemHeight", itemHeight_);
}

void YTreeView::SetrelLeft(std::int32_t value) {
    if (value < 1 || value > kLargestSpacingPixels) return;
    relLeft_ = value;
    window_.Invalidate();
}

// Layout sizes that fix RowsFit, and the font, change only while a form is designed; the
// running program keeps what the form stored.
void YTreeView::SetrelTop(std::int32_t) {}
void YTreeView::SetIconSize(std::int32_t) {}
void YTreeView::SetrelItemTop(std::int32_t) {}
void YTreeView::SetItemHeight(std::int32_t) {}
void YTreeView::SetCheckSize(std::int32_t) {}
void YTreeView::SetFont(const Font&) {}

void YTreeView::SetclrFrame(Color value) {
    clrFrame_ = value;
    window_.Invalidate();
}

void YTreeView::SetclrFocus(Color value) {
    clrFocus_ = value;
    window_.Invalidate();
}

void YTreeView::SetclrUp(Color value) {
    clrUp_ = value;
    window_.Invalidate();
}

void YTreeView::SetclrCheckBoxFrame(Color value) {
    clrCheckBoxFrame_ = value;
    window_.Invalidate();
}

void YTreeView::SetBackColor(Color value) {
    backColor_ = value;
    window_.Invalidate();
}

void YTreeView::SetForeColor(Color value) {
    foreColor_ = value;
    window_.Invalidate();
}

void YTreeView::SetrelNodeTop(std::int32_t value) {
    if (value < 0 || value > kLargestSpacingPixels) return;
    relNodeTop_ = value;
    window_.Invalidate();
}

void YTreeView::SetrelNodeLeft(std::int32_t value) {
    if (value < 0 || value > kLargestSpacingPixels) return;
    relNodeLeft_ = value;
    window_.Invalidate();
}

void YTreeView::OnResize() {
    Size size = window_.ClientSize();
    const Size before = size;
    if (size.width < kMinimumSidePixels) size.width = kResetSidePixels;
    if (size.height < kMinimumSidePixels) size.height = kResetSidePixels;
    if (size != before) window_.SetClientSize(size);
}

PropertyBag SelectDiskTreeProperties() {
    PropertyBag bag;
    bag.Set("Font", Font{"宋体", 9.0, false, false, false, false, 134});
    bag.SetColor("BackColor", Rgb(255, 255, 255));
    bag.SetColor("ForeColor", SystemColor(kColorButtonText));
    bag.SetColor("clrFrame", Rgb(70, 190, 247));
    bag.SetColor("clrFocus", Rgb(56, 152, 198));
    bag.SetColor("clrUp", Rgb(107, 203, 249));
    bag.Set("IsDrawFocus", true);
    bag.Set("IconSize", 16);
    bag.Set("relLeft", 2);
    bag.Set("relTop", 2);
    bag.Set("relItemTop", 3);
    bag.Set("relNodeLeft", 12);
    bag.Set("relNodeTop", 0);
    bag.Set("IsDrawHover", true);
    bag.Set("Style", 0);
    bag.Set("CheckSize", 12);
    bag.SetColor("clrCheckBoxFrame", Rgb(70, 190, 247));
    bag.Set("ItemHeight", 18);
    return bag;
}

}  // namespace k2f
