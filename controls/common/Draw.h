#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "controls/common/Canvas.h"

namespace k2f {

// Rounding used throughout the controls: halves to even, as Basic's CInt/Round.
int RoundHalfEven(double value);

// Colour arithmetic. SplitColor leaves the outputs untouched for colour 0.
void SplitColor(Color color, int& red, int& green, int& blue);
// Each channel a + (b - a) x t, rounded half to even; t above 1 counts as 1.
Color BlendColor(Color a, Color b, float t);

void FillSolid(Canvas& canvas, const Rect& r, Color c);
void FrameSolid(Canvas& canvas, const Rect& r, Color c);
// Horizontal (y1 = y2) fills (x1, y1, x2, y1 + width); vertical (x1 = x2) fills
// (x1, y1, x1 + width, y2); a slanted line fills nothing.
void FillLine(Canvas& canvas, int x1, int y1, int x2, int y2, Color c, int width);
// A pen line; the end pixel is not drawn.
void DrawLine(Canvas& canvas, int x1, int y1, int x2, int y2, Color c, int width);
int MulDivRound(int a, int b, int c);
FontHandle MakeFontHandle(const Font& font, int dotsPerInch = 96);

// Cell and node texts as the controls paint and measure them: a byte that formed no
// character of the code page, and a control character, shows as its hexadecimal code
// between angle brackets («<AA>», «PK<03><04>»), as the captions show them; the stored
// text stays as it is.
void DrawCellText(Canvas& canvas, std::string_view text, const Rect& r, TextFormat format);
Size MeasureCellText(Canvas& canvas, std::string_view text);

void PlotSmooth(Canvas& canvas, float x, float y, Color c);
void PlotArc(Canvas& canvas, float x, float y, float rx, float ry, Color c, float start, float end, float step);
void DrawRoundFrame(Canvas& canvas, int left, int top, int right, int bottom, int rx, int ry, Color c,
                    float step = 3.0f);

enum class ArrowDirection { Up = 1, Down = 2, Left = 3, Right = 4 };
void DrawArrowGlyph(Canvas& canvas, Color c, const Rect& r, ArrowDirection direction, int size, int dx, int dy,
                    int penWidth);

// Banded vertical gradient; steps defaults to the height. False when nothing was drawn.
bool FillGradient(Canvas& canvas, const Rect& r, Color from, Color to, std::optional<int> steps = {});

// The check-box tick: 12 x 12, one row per entry, bit 11 the leftmost pixel; set bits
// are drawn in kCheckGlyphColor, clear bits are transparent.
constexpr int kCheckGlyphSize = 12;
constexpr Color kCheckGlyphColor = Rgb(0, 0, 0);
const std::array<std::uint16_t, kCheckGlyphSize>& CheckGlyphRows();

// The squares a solid pen of penWidth stamps along a line from `from` towards `to`,
// leaving out the end pixel as LineTo does (Bresenham). Each square's top-left corner
// trails the line point by (penWidth - 1) / 2, so a 2-pixel pen covers the point and the
// pixels right of and below it. Canvases that draw pixels themselves fill each square.
template <typename FillSquare>
void ForEachPenSquare(Point from, Point to, int penWidth, FillSquare fill) {
    const int width = penWidth > 1 ? penWidth : 1;
    const int back = (width - 1) / 2;
    const int dx = to.x > from.x ? to.x - from.x : from.x - to.x;
    const int dy = -(to.y > from.y ? to.y - from.y : from.y - to.y);
    const int sx = from.x < to.x ? 1 : -1;
    const int sy = from.y < to.y ? 1 : -1;
    int error = dx + dy;
    int x = from.x;
    int y = from.y;
    while (x != to.x || y != to.y) {
        fill(Rect{x - back, y - back, x - back + width, y - back + width});
        const int twice = 2 * error;
        if (twice >= dy) {
            error += dy;
            x += sx;
        }
        if (twice <= dx) {
            error += dx;
            y += sy;
        }
    }
}

// Restores the canvas' clip when the scope ends.
class ClipScope {
public:
    ClipScope(Canvas& canvas, const Rect& clip) : canvas_(canvas) { canvas_.SetClip(clip); }
    ~ClipScope() { canvas_.ResetClip(); }
    ClipScope(const ClipScope&) = delete;
    ClipScope& operator=(const ClipScope&) = delete;

private:
    Canvas& canvas_;
};

}  // namespace k2f
