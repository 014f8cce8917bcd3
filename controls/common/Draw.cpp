#include "controls/common/Draw.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cmath>
#include <cstring>
#include <string>

#include "support/CodePage.h"
#include "support/Conversions.h"

namespace k2f {

// nearbyint follows the default rounding mode, round-to-nearest-even. Values beyond the
// int range saturate and NaN gives 0, so a bad input cannot turn into undefined behaviour.
int RoundHalfEven(double value) {
    if (std::isnan(value)) return 0;
    const double rounded = std::nearbyint(value);
    if (rounded >= static_cast<double>(INT_MAX)) return INT_MAX;
    if (rounded <= static_cast<double>(INT_MIN)) return INT_MIN;
    return static_cast<int>(rounded);
}

void SplitColor(Color color, int& red, int& green, int& blue) {
    if (color == 0) return;
    red = static_cast<int>(color & 255);
    green = static_cast<int>((color / 256) & 255);
    blue = static_cast<int>(color / 65536);
}

// The fraction is a 32-bit float, but the channel arithmetic runs in double: the colour
// tables of the controls depend on it. 0.7f lies just below 0.7, so 70 + 185 x 0.7f is
// 199.4999978 and rounds to 199; a product rounded to float first would give 200.
Color BlendColor(Color a, Color b, float t) {
    const double fraction = t > 1.0f ? 1.0 : static_cast<double>(t);
    const auto channel = [fraction](int from, int to) { return RoundHalfEven(from + (to - from) * fraction); };
    return Rgb(channel(RedOf(a), RedOf(b)), channel(GreenOf(a), GreenOf(b)), channel(BlueOf(a), BlueOf(b)));
}

void FillSolid(Canvas& canvas, const Rect& r, Color c) { canvas.FillRect(r, c); }

void FrameSolid(Canvas& canvas, const Rect& r, Color c) { canvas.FrameRect(r, c); }

void FillLine(Canvas& canvas, int x1, int y1, int x2, int y2, Color c, int width) {
    if (y1 == y2) {
        canvas.FillRect({x1, y1, x2, y1 + width}, c);
    } else if (x1 == x2) {
        canvas.FillRect({x1, y1, x1 + width, y2}, c);
    }
}

void DrawLine(Canvas& canvas, int x1, int y1, int x2, int y2, Color c, int width) {
    canvas.DrawLine({x1, y1}, {x2, y2}, c, width);
}

int MulDivRound(int a, int b, int c) {
    if (c == 0) return 0;
    return RoundHalfEven(static_cast<double>(a) * b / c);
}

// The face name is kept whole: the host's fonts have no 32-byte name field to fit.
FontHandle MakeFontHandle(const Font& font, int dotsPerInch) {
    FontHandle handle;
    handle.height = -MulDivRound(RoundHalfEven(font.pointSize), dotsPerInch, 72);
    handle.weight = font.bold ? 700 : 400;
    handle.italic = font.italic;
    handle.underline = font.underline;
    handle.strikeOut = font.strikeout;
    handle.charSet = font.charset;
    handle.faceName = font.face;
    return handle;
}

namespace {

// An escaped byte starts with 0xF4, a C1 control with 0xC2, and C0 controls and DEL are
// single bytes: a text with none of them is shown as it is, uncopied.
bool MayHoldHiddenCharacter(std::string_view text) {
    return std::any_of(text.begin(), text.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7F || byte == 0xC2 || byte == 0xF4;
    });
}

}  // namespace

void DrawCellText(Canvas& canvas, std::string_view text, const Rect& r, TextFormat format) {
    if (!MayHoldHiddenCharacter(text)) {
        canvas.DrawText(text, r, format);
        return;
    }
    canvas.DrawText(VisibleCaption(text), r, format);
}

Size MeasureCellText(Canvas& canvas, std::string_view text) {
    if (!MayHoldHiddenCharacter(text)) return canvas.MeasureText(text);
    return canvas.MeasureText(VisibleCaption(text));
}

// Spreads the colour over the four pixels around (x, y) by their bilinear weights; the
// weights are single-precision, as the look was tuned with them.
void PlotSmooth(Canvas& canvas, float x, float y, Color c) {
    const float x0 = std::floor(x);
    const float y0 = std::floor(y);
    const float fx = x - x0;
    const float fy = y - y0;
    const int px = static_cast<int>(x0);
    const int py = static_cast<int>(y0);
    const struct {
        int x;
        int y;
        float weight;
    } spots[] = {
        {px, py, (1.0f - fx) * (1.0f - fy)},
        {px + 1, py, fx * (1.0f - fy)},
        {px, py + 1, fy * (1.0f - fx)},
        {px + 1, py + 1, fx * fy},
    };
    for (const auto& spot : spots) {
        const Color present = canvas.GetPixel(spot.x, spot.y);
        if (present == kInvalidColor) continue;  // off the canvas: nothing to blend with
        canvas.SetPixel(spot.x, spot.y, BlendColor(present, c, spot.weight));
    }
}

// Angles in degrees, 0 at the top of the ellipse, growing clockwise; (x, y) is the
// top-left corner of the ellipse's bounding box.
void PlotArc(Canvas& canvas, float x, float y, float rx, float ry, Color c, float start, float end, float step) {
    if (!(step > 0.0f)) return;                                 // a step of 0 would never reach the end
    constexpr double kRadiansPerDegree = 0.017453292222222222;  // 3.1415926 / 180
    for (float theta = start; theta <= end; theta += step) {
        const double r = theta * kRadiansPerDegree;
        const auto px = static_cast<float>((static_cast<double>(x) + rx) + rx * std::sin(r));
        const auto py = static_cast<float>((static_cast<double>(y) + ry) - ry * std::cos(r));
        PlotSmooth(canvas, px, py, c);
    }
}

void DrawRoundFrame(Canvas& canvas, int left, int top, int right, int bottom, int rx, int ry, Color c, float step) {
    if (rx <= 1 || ry <= 1 || top >= bottom || left >= right) return;
    // Small corners need few points; the finer given step only pays from radius 8 on.
    const int larger = std::max(rx, ry);
    float angleStep = step;
    if (larger <= 3) {
        angleStep = 22.5f;
    } else if (larger <= 6) {
        angleStep = 10.0f;
    } else if (larger == 7) {
        angleStep = 6.0f;
    }
    const auto frx = static_cast<float>(rx);
    const auto fry = static_cast<float>(ry);
    const auto farLeft = static_cast<float>(right - 2 * rx - 1);
    const auto farTop = static_cast<float>(bottom - 2 * ry - 1);
    const auto fleft = static_cast<float>(left);
    const auto ftop = static_cast<float>(top);
    PlotArc(canvas, fleft, ftop, frx, fry, c, 270.0f, 360.0f, angleStep);
    PlotArc(canvas, farLeft, ftop, frx, fry, c, 0.0f, 90.0f, angleStep);
    PlotArc(canvas, fleft, farTop, frx, fry, c, 180.0f, 270.0f, angleStep);
    PlotArc(canvas, farLeft, farTop, frx, fry, c, 90.0f, 180.0f, angleStep);

    canvas.FillRect({left + rx, top, right - rx - 1, top + 1}, c);
    canvas.FillRect({left + rx, bottom - 1, right - rx - 1, bottom}, c);
    canvas.FillRect({left, top + ry, left + 1, bottom - ry - 1}, c);
    canvas.FillRect({right - 1, top + ry, right, bottom - ry - 1}, c);
}

// A chevron of two strokes from the apex; s is the length of a stroke in pixels.
void DrawArrowGlyph(Canvas& canvas, Color c, const Rect& r, ArrowDirection direction, int size, int dx, int dy,
                    int penWidth) {
    const int s = size;
    if (s <= 2) return;
    const int width = r.Width();
    const int height = r.Height();
    const int arm = s - 1;
    // Centre of the chevron's 2s-1 wide side, and its s deep extent the other way.
    const int acrossX = r.left + (width - (2 * s - 1)) / 2 + arm + dx;
    const int acrossY = r.top + (height - (2 * s - 1)) / 2 + arm + dy;
    Point apex;
    Point ends[2];
    switch (direction) {
        case ArrowDirection::Up:
            apex = {acrossX, r.top + (height - s) / 2 + dy};
            ends[0] = {apex.x + arm, apex.y + arm};
            ends[1] = {apex.x - arm, apex.y + arm};
            break;
        case ArrowDirection::Down:
            apex = {acrossX, r.top + (height - s) / 2 + arm + dy};
            ends[0] = {apex.x + arm, apex.y - arm};
            ends[1] = {apex.x - arm, apex.y - arm};
            break;
        case ArrowDirection::Left:
            apex = {r.left + (width - s) / 2 + dx, acrossY};
            ends[0] = {apex.x + arm, apex.y + arm};
            ends[1] = {apex.x + arm, apex.y - arm};
            break;
        case ArrowDirection::Right:
            apex = {r.left + (width - s) / 2 + arm + dx, acrossY};
            ends[0] = {apex.x - arm, apex.y + arm};
            ends[1] = {apex.x - arm, apex.y - arm};
            break;
        default: return;
    }
    for (const Point& end : ends) canvas.DrawLine(apex, end, c, penWidth);
}

namespace {

// One channel's move per band: the sign of the difference while it is smaller than the
// number of bands, so a small difference still reaches the end colour.
int GradientStep(int from, int to, int steps) {
    if (from == to) return 0;
    const int diff = to - from;
    if (std::abs(diff) < steps) return diff > 0 ? 1 : -1;
    return diff / steps;
}

int StepToward(int value, int step, int end) {
    const int next = value + step;
    return step > 0 ? std::min(next, end) : std::max(next, end);
}

}  // namespace

bool FillGradient(Canvas& canvas, const Rect& r, Color from, Color to, std::optional<int> steps) {
    const int height = r.Height();
    const int width = r.Width();
    const int bands = steps.value_or(height);
    if (width < 1 || height < 1 || bands < 1) return false;
    const int bandHeight = height / bands;
    if (bandHeight == 0) return false;

    int channel[3] = {RedOf(from), GreenOf(from), BlueOf(from)};
    const int end[3] = {RedOf(to), GreenOf(to), BlueOf(to)};
    int step[3];
    for (int i = 0; i < 3; ++i) step[i] = GradientStep(channel[i], end[i], bands);
    const auto advance = [&] {
        for (int i = 0; i < 3; ++i) channel[i] = StepToward(channel[i], step[i], end[i]);
    };

    int top = r.top;
    for (int band = 0; band < bands; ++band) {
        if (band > 0) advance();
        canvas.FillRect({r.left, top, r.right, top + bandHeight}, Rgb(channel[0], channel[1], channel[2]));
        top += bandHeight;
    }
    // The remainder of the division gets one more band, a step further on.
    if (top < r.bottom) {
        advance();
        canvas.FillRect({r.left, top, r.right, r.bottom}, Rgb(channel[0], channel[1], channel[2]));
    }
    return true;
}

const std::array<std::uint16_t, kCheckGlyphSize>& CheckGlyphRows() {
    static constexpr std::array<std::uint16_t, kCheckGlyphSize> rows = {
        0b000000000000,  //
        0b000000000000,  //
        0b000000000110,  //          ##
        0b000000001110,  //         ###
        0b010000011100,  //  #     ###
        0b011000111000,  //  ##   ###
        0b011101110000,  //  ### ###
        0b001111100000,  //   #####
        0b000111000000,  //    ###
        0b000010000000,  //     #
        0b000000000000,  //
        0b000000000000,  //
    };
    return rows;
}

}  // namespace k2f
