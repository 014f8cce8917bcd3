// YTreeView: the stored properties, their setters and the disk dialog's stored layout.
#include "controls/treeview/YTreeView.h"

namespace k2f {
namespace {

constexpr int kMinimumSidePixels = 50;
constexpr int kResetSidePixels = 750 / 15;  // 750 twips at 15 twips a pixel

std::int32_t StoredColor(Color c) { return static_cast<std::int32_t>(c); }

}  // namespace

// Keys missing from a form read as the defaults of forms saved before they existed, which
// differ from the values of a newly made control.
void YTreeView::ReadProperties(const PropertyBag& bag) {
    font_ = bag.ReadFont("Font", font_);
    backColor_ = static_cast<Color>(bag.ReadInt("BackColor", StoredColor(backColor_)));
    foreColor_ = static_cast<Color>(bag.ReadInt("ForeColor", StoredColor(foreColor_)));
    clrFrame_ = static_cast<Color>(bag.ReadInt("clrFrame", StoredColor(Rgb(179, 214, 255))));
    clrFocus_ = static_cast<Color>(bag.ReadInt("clrFocus", StoredColor(Rgb(129, 164, 205))));
    clrUp_ = static_cast<Color>(bag.ReadInt("clrUp", StoredColor(Rgb(165, 195, 231))));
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
    clrCheckBoxFrame_ = static_cast<Color>(bag.ReadInt("clrCheckBoxFrame", 0));
}

void YTreeView::WriteProperties(PropertyBag& bag) const {
    bag.Set("Font", font_);
    bag.Set("BackColor", StoredColor(backColor_));
    bag.Set("ForeColor", StoredColor(foreColor_));
    bag.Set("clrFrame", StoredColor(clrFrame_));
    bag.Set("clrFocus", StoredColor(clrFocus_));
    bag.Set("clrUp", StoredColor(clrUp_));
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
    bag.Set("clrCheckBoxFrame", StoredColor(clrCheckBoxFrame_));
    bag.Set("ItemHeight", itemHeight_);
}

void YTreeView::SetrelLeft(std::int32_t value) {
    if (value < 1) return;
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
    if (value < 0) return;
    relNodeTop_ = value;
    window_.Invalidate();
}

void YTreeView::SetrelNodeLeft(std::int32_t value) {
    if (value < 0) return;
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
    bag.Set("BackColor", StoredColor(Rgb(255, 255, 255)));
    bag.Set("ForeColor", StoredColor(SystemColor(kColorButtonText)));
    bag.Set("clrFrame", StoredColor(Rgb(70, 190, 247)));
    bag.Set("clrFocus", StoredColor(Rgb(56, 152, 198)));
    bag.Set("clrUp", StoredColor(Rgb(107, 203, 249)));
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
    bag.Set("clrCheckBoxFrame", StoredColor(Rgb(70, 190, 247)));
    bag.Set("ItemHeight", 18);
    return bag;
}

}  // namespace k2f
