#pragma once
#include <string_view>

#include "controls/common/Color.h"
#include "controls/common/Font.h"
#include "controls/common/Geometry.h"
#include "controls/common/Icon.h"

namespace k2f {

enum class TextHorizontal { Left, Center };

// DrawTextEx flags the controls use: always one line; vertical centring and the end
// ellipsis can be switched off for TextOut-like drawing.
struct TextFormat {
    TextHorizontal horizontal = TextHorizontal::Left;
    bool centerVertically = true;
    bool endEllipsis = true;
};

// The subset of GDI that the controls paint with. Every drawing call respects the clip
// rectangle; coordinates outside the canvas are ignored. Texts are UTF-8.
class Canvas {
public:
    virtual ~Canvas() = default;

    virtual int Width() const = 0;
    virtual int Height() const = 0;

    // FillRect: an empty or inverted rectangle fills nothing.
    virtual void FillRect(const Rect& r, Color c) = 0;
    // FrameRect: a 1-pixel outline along the inside of r.
    virtual void FrameRect(const Rect& r, Color c) = 0;
    // GetPixel gives kInvalidColor outside the canvas.
    virtual Color GetPixel(int x, int y) const = 0;
    virtual void SetPixel(int x, int y, Color c) = 0;
    // A solid pen line from `from` to `to`; like LineTo, the end pixel is not drawn.
    virtual void DrawLine(Point from, Point to, Color c, int penWidth) = 0;

    virtual void SetClip(const Rect& r) = 0;
    virtual void ResetClip() = 0;

    virtual void SelectFont(const FontHandle& font) = 0;
    virtual void SetTextColor(Color c) = 0;
    // Extent of a one-line text in the selected font (GetTextExtentPoint32).
    virtual Size MeasureText(std::string_view text) = 0;
    // tmHeight of the selected font.
    virtual int TextHeight() = 0;
    // One line of text inside r (DrawTextEx with DT_SINGLELINE and the given format).
    virtual void DrawText(std::string_view text, const Rect& r, TextFormat format) = 0;
    // TextOut: the text's top-left corner at p, no clipping to a box.
    virtual void DrawTextAt(std::string_view text, Point p) = 0;

    // DrawIconEx with DI_NORMAL at size x size.
    virtual void DrawIcon(const Icon& icon, int x, int y, int size) = 0;
    // The 12 x 12 dark tick on white, stretched into r with white transparent (TransparentBlt).
    virtual void DrawCheckGlyph(const Rect& r) = 0;
};

}  // namespace k2f
