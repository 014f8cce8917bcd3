/*
 * Draws into a pixel array in memory and records text calls instead of rasterising them, so
 * painted output can be inspected without a screen. Shapes, icons and the check glyph all reach
 * the pixels through SetPixel, which drops whatever lies outside the canvas or the current clip.
 * The fake window hands out such canvases: Paint sends WM_PAINT, EndPaint copies the finished
 * canvas, and KeepFrame makes that copy the last frame while holding on to the earlier ones.
 */
#include "tests/doubles/PixelCanvas.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "controls/common/Draw.h"
#include "controls/common/WindowMessages.h"

namespace k2f {
namespace {

// UTF-8 lead bytes only: continuation bytes (10xxxxxx) belong to the character before.
int TextWidth(std::string_view text) {
    int width = 0;
    for (unsigned char byte : text) {
        if ((byte & 0xC0) == 0x80) continue;
        // ASCII counts 6 and any other character 12, whatever the font: "A修" is four bytes but
        // measures 6 + 12 = 18.
        width += byte < 0x80 ? 6 : 12;
    }
    return width;
}

Color BlendChannelwise(Color under, Color over, int alpha) {
    // Adding 127 rounds to the nearest value: 10 under 20 at alpha 100 gives 3677 / 255 = 14,
    // where plain division would give 13.
    const auto mix = [alpha](int a, int b) { return (a * (255 - alpha) + b * alpha + 127) / 255; };
    return Rgb(mix(RedOf(under), RedOf(over)), mix(GreenOf(under), GreenOf(over)), mix(BlueOf(under), BlueOf(over)));
}

}  // namespace

// Negative sizes become 0. The pixel count uses the clamped members, so width_ and height_ must be
// declared before pixels_.
PixelCanvas::PixelCanvas(int width, int height, Color background)
    : width_(std::max(width, 0)),
      height_(std::max(height, 0)),
      pixels_(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_), background) {}

bool PixelCanvas::Visible(int x, int y) const {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return false;
    return !hasClip_ || clip_.Contains({x, y});
}

void PixelCanvas::FillRect(const Rect& r, Color c) {
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x) SetPixel(x, y, c);
}

void PixelCanvas::FrameRect(const Rect& r, Color c) {
    // Without this, a rectangle of zero width would still get its one-pixel left and right edges.
    if (r.IsEmpty()) return;
    FillRect({r.left, r.top, r.right, r.top + 1}, c);
    FillRect({r.left, r.bottom - 1, r.right, r.bottom}, c);
    FillRect({r.left, r.top, r.left + 1, r.bottom}, c);
    FillRect({r.right - 1, r.top, r.right, r.bottom}, c);
}

// Ignores the clip, unlike SetPixel; only a point off the canvas gives kInvalidColor.
Color PixelCanvas::GetPixel(int x, int y) const {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return kInvalidColor;
    return pixels_[static_cast<std::size_t>(y) * width_ + x];
}

void PixelCanvas::SetPixel(int x, int y, Color c) {
    if (Visible(x, y)) pixels_[static_cast<std::size_t>(y) * width_ + x] = c;
}

void PixelCanvas::DrawLine(Point from, Point to, Color c, int penWidth) {
    ForEachPenSquare(from, to, penWidth, [&](const Rect& square) { FillRect(square, c); });
}

// Replaces the clip before it; the two are not intersected.
void PixelCanvas::SetClip(const Rect& r) {
    hasClip_ = true;
    clip_ = r;
}

void PixelCanvas::ResetClip() {
    hasClip_ = false;
    clip_ = {};
}

Size PixelCanvas::MeasureText(std::string_view text) { return {TextWidth(text), TextHeight()}; }

int PixelCanvas::TextHeight() { return std::abs(font_.height); }

// Leaves the pixels untouched. Colour, font and clip are stored with the text because later calls
// may change them.
void PixelCanvas::DrawText(std::string_view text, const Rect& r, TextFormat format) {
    texts_.push_back({std::string(text), r, format, textColor_, font_, CurrentClip()});
}

void PixelCanvas::DrawTextAt(std::string_view text, Point p) {
    const Size extent = MeasureText(text);
    TextFormat format;
    // The rectangle is exactly the measured extent at p, so centring and ellipsis are turned off.
    format.centerVertically = false;
    format.endEllipsis = false;
    texts_.push_back({std::string(text),
                      {p.x, p.y, p.x + extent.width, p.y + extent.height},
                      format,
                      textColor_,
                      font_,
                      CurrentClip()});
}

Rect PixelCanvas::CurrentClip() const { return hasClip_ ? clip_ : Rect{0, 0, width_, height_}; }

// Nearest-neighbour scaling of the icon into size x size, alpha-blended over the canvas.
void PixelCanvas::DrawIcon(const Icon& icon, int x, int y, int size) {
    if (icon.width <= 0 || icon.height <= 0 || size <= 0) return;
    // A pixel buffer shorter than width x height would be read past its end below.
    if (icon.pixels.size() < static_cast<std::size_t>(icon.width) * static_cast<std::size_t>(icon.height)) return;
    for (int row = 0; row < size; ++row) {
        for (int column = 0; column < size; ++column) {
            // Rounds down, so the index stays below the icon's width: 16 pixels drawn at size 20
            // map column 5 to 4 and column 19 to 15.
            const int sourceX = column * icon.width / size;
            const int sourceY = row * icon.height / size;
            const std::uint32_t argb = icon.pixels[static_cast<std::size_t>(sourceY) * icon.width + sourceX];
            const int alpha = static_cast<int>(argb >> 24);
            // Checking visibility first also ensures that the GetPixel used for blending reads a
            // real pixel, not kInvalidColor.
            if (alpha == 0 || !Visible(x + column, y + row)) continue;
            const Color color = Rgb(static_cast<int>((argb >> 16) & 255), static_cast<int>((argb >> 8) & 255),
                                    static_cast<int>(argb & 255));
            SetPixel(x + column, y + row,
                     alpha == 255 ? color : BlendChannelwise(GetPixel(x + column, y + row), color, alpha));
        }
    }
}

void PixelCanvas::DrawCheckGlyph(const Rect& r) {
    if (r.IsEmpty()) return;
    const auto& rows = CheckGlyphRows();
    for (int y = r.top; y < r.bottom; ++y) {
        const int sourceY = (y - r.top) * kCheckGlyphSize / r.Height();
        for (int x = r.left; x < r.right; ++x) {
            const int sourceX = (x - r.left) * kCheckGlyphSize / r.Width();
            // The highest of the kCheckGlyphSize bits is the leftmost column, hence the reversed
            // shift.
            if (rows[sourceY] & (1u << (kCheckGlyphSize - 1 - sourceX))) SetPixel(x, y, kCheckGlyphColor);
        }
    }
}

FakeControlWindow::FakeControlWindow(Size client) : handle_(RegisterWindow(nullptr)), client_(client) {}

FakeControlWindow::~FakeControlWindow() { UnregisterWindow(handle_); }

std::unique_ptr<Canvas> FakeControlWindow::BeginPaint() {
    return std::make_unique<PixelCanvas>(client_.width, client_.height);
}

void FakeControlWindow::EndPaint(Canvas& canvas) {
    ++paints;
    // The frame is a copy because the canvas belongs to whoever called BeginPaint. A canvas of
    // another type is counted as a paint but leaves no frame.
    if (auto* frame = dynamic_cast<PixelCanvas*>(&canvas)) KeepFrame(std::make_unique<PixelCanvas>(*frame));
}

void FakeControlWindow::KeepFrame(std::unique_ptr<PixelCanvas> frame) {
    // Only the pointer moves, so a frame that Paint returned by reference keeps its address when a
    // newer one arrives.
    if (lastFrame) earlierFrames_.push_back(std::move(lastFrame));
    lastFrame = std::move(frame);
}

std::unique_ptr<Canvas> FakeControlWindow::MeasuringCanvas() { return std::make_unique<PixelCanvas>(1, 1); }

void FakeControlWindow::ShowPopup(const Rect& screenRect, std::function<void(Canvas&)> paint) {
    popupVisible = true;
    popupRect = screenRect;
    // The popup's canvas starts at 0,0 whatever its screen position, and is painted once, right
    // here.
    popupFrame = std::make_unique<PixelCanvas>(screenRect.Width(), screenRect.Height());
    if (paint) paint(*popupFrame);
}

// popupRect and popupFrame keep their last values after hiding.
void FakeControlWindow::HidePopup() { popupVisible = false; }

// A window whose procedure draws nothing still yields a frame, blank in the client size.
const PixelCanvas& FakeControlWindow::Paint() {
    const int paintsBefore = paints;
    SendWindowMessage(handle_, WM_PAINT, 0, 0);
    // An unchanged count means EndPaint was not reached; the blank frame stops an older one from
    // being returned as this paint's result.
    if (paints == paintsBefore) KeepFrame(std::make_unique<PixelCanvas>(client_.width, client_.height));
    return *lastFrame;
}

}  // namespace k2f
