#pragma once
#include <cstdint>
#include <string_view>

#include "controls/common/Canvas.h"

// GDI's handle types, so that users of the canvas need not include windows.h.
struct HDC__;
struct HBITMAP__;
struct HFONT__;

namespace k2f {

// The controls' canvas on GDI: a memory device context holding a 32-bit top-down DIB
// section of the canvas size. Fills, frames, pixels and thin lines are GDI's own calls
// and come out exactly as the test canvas draws them (right and bottom exclusive, no end
// pixel on lines); texts are DrawTextW in a font from CreateFontIndirectW; the check
// glyph is a TransparentBlt. The picture reaches a window with one BitBlt (CopyTo).
class GdiCanvas : public Canvas {
public:
    GdiCanvas(int width, int height, Color background = Rgb(255, 255, 255));
    ~GdiCanvas() override;
    GdiCanvas(const GdiCanvas&) = delete;
    GdiCanvas& operator=(const GdiCanvas&) = delete;

    // False when the context or its bitmap could not be made; such a canvas draws nothing.
    bool IsValid() const { return bits_ != nullptr; }
    HDC__* Dc() const { return dc_; }
    // BitBlt of the whole canvas to (x, y) of target, SRCCOPY.
    void CopyTo(HDC__* target, int x, int y) const;
    // The DIB's pixels, row by row from the top, 0x00RRGGBB (BGRA bytes), after GdiFlush.
    const std::uint32_t* Bits() const;

    int Width() const override { return width_; }
    int Height() const override { return height_; }
    void FillRect(const Rect& r, Color c) override;
    void FrameRect(const Rect& r, Color c) override;
    Color GetPixel(int x, int y) const override;
    void SetPixel(int x, int y, Color c) override;
    void DrawLine(Point from, Point to, Color c, int penWidth) override;
    void SetClip(const Rect& r) override;
    void ResetClip() override;
    void SelectFont(const FontHandle& font) override;
    void SetTextColor(Color c) override;
    Size MeasureText(std::string_view text) override;
    int TextHeight() override;
    void DrawText(std::string_view text, const Rect& r, TextFormat format) override;
    void DrawTextAt(std::string_view text, Point p) override;
    void DrawIcon(const Icon& icon, int x, int y, int size) override;
    void DrawCheckGlyph(const Rect& r) override;

private:
    bool InClip(int x, int y) const;

    int width_;
    int height_;
    HDC__* dc_ = nullptr;
    HBITMAP__* bitmap_ = nullptr;
    void* replacedBitmap_ = nullptr;
    std::uint32_t* bits_ = nullptr;
    HFONT__* font_ = nullptr;
    void* replacedFont_ = nullptr;
    HDC__* glyphDc_ = nullptr;  // the 12 x 12 tick, made at the first check box
    HBITMAP__* glyphBitmap_ = nullptr;
    void* replacedGlyphBitmap_ = nullptr;
    bool hasClip_ = false;
    Rect clip_;
};

}  // namespace k2f
