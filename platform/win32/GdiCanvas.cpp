#include "platform/win32/Win32Api.h"

#include "platform/win32/GdiCanvas.h"

#include <algorithm>
#include <cstdlib>
#include <cwchar>

#include "controls/common/Draw.h"

namespace k2f {
namespace {

// COLORREF is 0x00BBGGRR like Color; the top byte would make it a palette index.
COLORREF ToColorRef(Color c) { return static_cast<COLORREF>(c & 0x00FFFFFFu); }

RECT ToRect(const Rect& r) { return RECT{r.left, r.top, r.right, r.bottom}; }

// One brush per call, deleted at once, as the toolkit's FillSolid does.
void FillWithBrush(HDC dc, const Rect& r, Color c) {
    if (r.IsEmpty()) return;
    const RECT rect = ToRect(r);
    HBRUSH brush = CreateSolidBrush(ToColorRef(c));
    ::FillRect(dc, &rect, brush);
    DeleteObject(brush);
}

Color BlendChannelwise(Color under, Color over, int alpha) {
    const auto mix = [alpha](int a, int b) { return (a * (255 - alpha) + b * alpha + 127) / 255; };
    return Rgb(mix(RedOf(under), RedOf(over)), mix(GreenOf(under), GreenOf(over)), mix(BlueOf(under), BlueOf(over)));
}

}  // namespace

GdiCanvas::GdiCanvas(int width, int height, Color background)
    : width_(std::max(width, 1)), height_(std::max(height, 1)) {
    HDC screen = GetDC(nullptr);
    dc_ = CreateCompatibleDC(screen);
    ReleaseDC(nullptr, screen);
    if (!dc_) return;
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width_;
    info.bmiHeader.biHeight = -height_;  // top-down: row 0 is the top of the picture
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    bitmap_ = CreateDIBSection(dc_, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!bitmap_ || !bits) return;
    replacedBitmap_ = SelectObject(dc_, bitmap_);
    bits_ = static_cast<std::uint32_t*>(bits);
    SetBkMode(dc_, TRANSPARENT);
    FillWithBrush(dc_, {0, 0, width_, height_}, background);
}

GdiCanvas::~GdiCanvas() {
    if (glyphDc_) {
        SelectObject(glyphDc_, replacedGlyphBitmap_);
        DeleteObject(glyphBitmap_);
        DeleteDC(glyphDc_);
    }
    if (dc_) {
        if (font_) {
            SelectObject(dc_, replacedFont_);
            DeleteObject(font_);
        }
        SelectClipRgn(dc_, nullptr);
        if (bits_) SelectObject(dc_, replacedBitmap_);
        DeleteDC(dc_);
    }
    if (bitmap_) DeleteObject(bitmap_);
}

void GdiCanvas::CopyTo(HDC target, int x, int y) const {
    if (IsValid()) BitBlt(target, x, y, width_, height_, dc_, 0, 0, SRCCOPY);
}

const std::uint32_t* GdiCanvas::Bits() const {
    GdiFlush();
    return bits_;
}

bool GdiCanvas::InClip(int x, int y) const {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return false;
    return !hasClip_ || clip_.Contains({x, y});
}

// FillRect would draw an inverted rectangle as its mirror: it fills nothing here.
void GdiCanvas::FillRect(const Rect& r, Color c) {
    if (IsValid()) FillWithBrush(dc_, r, c);
}

void GdiCanvas::FrameRect(const Rect& r, Color c) {
    if (!IsValid() || r.IsEmpty()) return;
    const RECT rect = ToRect(r);
    HBRUSH brush = CreateSolidBrush(ToColorRef(c));
    ::FrameRect(dc_, &rect, brush);
    DeleteObject(brush);
}

// Read from the bitmap itself: GDI's GetPixel fails outside the clip, and the rounded
// frames blend with what lies below wherever they are.
Color GdiCanvas::GetPixel(int x, int y) const {
    if (!IsValid() || x < 0 || y < 0 || x >= width_ || y >= height_) return kInvalidColor;
    const std::uint32_t pixel = Bits()[static_cast<std::size_t>(y) * width_ + x];
    return Rgb(static_cast<int>((pixel >> 16) & 255), static_cast<int>((pixel >> 8) & 255),
               static_cast<int>(pixel & 255));
}

void GdiCanvas::SetPixel(int x, int y, Color c) {
    if (IsValid()) SetPixelV(dc_, x, y, ToColorRef(c));
}

// A 1-pixel pen is MoveToEx and LineTo, which leave out the end pixel. Only straight and
// 45-degree lines take the pen: rasterisers break the ties of other slants differently
// (Wine's and Windows' GDI among them), and wider pens end in round caps whose shape
// differs between GDI versions, while the scroll bars' chevrons are fixed to the pixel.
// Those lines stamp the pen's square along Bresenham's path, as the test canvas does.
void GdiCanvas::DrawLine(Point from, Point to, Color c, int penWidth) {
    if (!IsValid()) return;
    const int dx = std::abs(to.x - from.x);
    const int dy = std::abs(to.y - from.y);
    if (penWidth <= 1 && (dx == 0 || dy == 0 || dx == dy)) {
        HPEN pen = CreatePen(PS_SOLID, 1, ToColorRef(c));
        HGDIOBJ replaced = SelectObject(dc_, pen);
        MoveToEx(dc_, from.x, from.y, nullptr);
        LineTo(dc_, to.x, to.y);
        SelectObject(dc_, replaced);
        DeleteObject(pen);
        return;
    }
    HBRUSH brush = CreateSolidBrush(ToColorRef(c));
    ForEachPenSquare(from, to, penWidth, [&](const Rect& square) {
        const RECT rect = ToRect(square);
        ::FillRect(dc_, &rect, brush);
    });
    DeleteObject(brush);
}

// An empty clip draws nothing; CreateRectRgn alone would turn an inverted one around.
void GdiCanvas::SetClip(const Rect& r) {
    if (!IsValid()) return;
    hasClip_ = true;
    clip_ = r.IsEmpty() ? Rect{} : r;
    HRGN region = CreateRectRgn(clip_.left, clip_.top, clip_.right, clip_.bottom);
    SelectClipRgn(dc_, region);
    DeleteObject(region);
}

void GdiCanvas::ResetClip() {
    if (!IsValid()) return;
    hasClip_ = false;
    clip_ = {};
    SelectClipRgn(dc_, nullptr);
}

void GdiCanvas::SelectFont(const FontHandle& handle) {
    if (!IsValid()) return;
    LOGFONTW logFont{};
    logFont.lfHeight = handle.height;
    logFont.lfWeight = handle.weight;
    logFont.lfItalic = handle.italic ? TRUE : FALSE;
    logFont.lfUnderline = handle.underline ? TRUE : FALSE;
    logFont.lfStrikeOut = handle.strikeOut ? TRUE : FALSE;
    logFont.lfCharSet = static_cast<BYTE>(handle.charSet);
    // A face longer than LOGFONT holds is cut; GDI then matches the nearest face.
    const std::wstring face = WideFromUtf8(handle.faceName);
    wcsncpy(logFont.lfFaceName, face.c_str(), LF_FACESIZE - 1);
    HFONT font = CreateFontIndirectW(&logFont);
    if (!font) return;  // the previous font stays selected
    HGDIOBJ replaced = SelectObject(dc_, font);
    if (font_) {
        DeleteObject(font_);
    } else {
        replacedFont_ = replaced;
    }
    font_ = font;
}

void GdiCanvas::SetTextColor(Color c) {
    if (IsValid()) ::SetTextColor(dc_, ToColorRef(c));
}

Size GdiCanvas::MeasureText(std::string_view text) {
    if (!IsValid()) return {};
    const std::wstring wide = WideFromUtf8(text);
    SIZE extent{};
    GetTextExtentPoint32W(dc_, wide.c_str(), static_cast<int>(wide.size()), &extent);
    if (wide.empty()) extent.cy = TextHeight();
    return {extent.cx, extent.cy};
}

int GdiCanvas::TextHeight() {
    if (!IsValid()) return 0;
    TEXTMETRICW metrics{};
    GetTextMetricsW(dc_, &metrics);
    return metrics.tmHeight;
}

// DrawTextW without DT_NOCLIP: nothing outside the box; no '&' prefixes in list texts.
void GdiCanvas::DrawText(std::string_view text, const Rect& r, TextFormat format) {
    if (!IsValid() || text.empty() || r.IsEmpty()) return;
    std::wstring wide = WideFromUtf8(text);
    UINT flags = DT_SINGLELINE | DT_NOPREFIX;
    if (format.centerVertically) flags |= DT_VCENTER;
    if (format.endEllipsis) flags |= DT_END_ELLIPSIS;
    if (format.horizontal == TextHorizontal::Center) flags |= DT_CENTER;
    RECT rect = ToRect(r);
    DrawTextW(dc_, wide.c_str(), static_cast<int>(wide.size()), &rect, flags);
}

void GdiCanvas::DrawTextAt(std::string_view text, Point p) {
    if (!IsValid() || text.empty()) return;
    const std::wstring wide = WideFromUtf8(text);
    TextOutW(dc_, p.x, p.y, wide.c_str(), static_cast<int>(wide.size()));
}

// The controls' icons are pixel arrays, not icon handles: they are scaled nearest-
// neighbour and blended by their alpha straight into the DIB, as the test canvas does,
// so a picture beside a drive comes out the same on both.
void GdiCanvas::DrawIcon(const Icon& icon, int x, int y, int size) {
    if (!IsValid() || icon.width <= 0 || icon.height <= 0 || size <= 0) return;
    if (icon.pixels.size() < static_cast<std::size_t>(icon.width) * static_cast<std::size_t>(icon.height)) return;
    GdiFlush();
    for (int row = 0; row < size; ++row) {
        for (int column = 0; column < size; ++column) {
            if (!InClip(x + column, y + row)) continue;
            const int sourceX = column * icon.width / size;
            const int sourceY = row * icon.height / size;
            const std::uint32_t argb = icon.pixels[static_cast<std::size_t>(sourceY) * icon.width + sourceX];
            const int alpha = static_cast<int>(argb >> 24);
            if (alpha == 0) continue;
            const Color color = Rgb(static_cast<int>((argb >> 16) & 255), static_cast<int>((argb >> 8) & 255),
                                    static_cast<int>(argb & 255));
            const Color result = alpha == 255 ? color : BlendChannelwise(GetPixel(x + column, y + row), color, alpha);
            bits_[static_cast<std::size_t>(y + row) * width_ + x + column] =
                (static_cast<std::uint32_t>(RedOf(result)) << 16) | (static_cast<std::uint32_t>(GreenOf(result)) << 8) |
                static_cast<std::uint32_t>(BlueOf(result));
        }
    }
}

// The tick is painted once into a 12 x 12 bitmap, dark on white, and stretched into the
// box with white transparent.
void GdiCanvas::DrawCheckGlyph(const Rect& r) {
    if (!IsValid() || r.IsEmpty()) return;
    if (!glyphDc_) {
        glyphDc_ = CreateCompatibleDC(dc_);
        glyphBitmap_ = CreateCompatibleBitmap(dc_, kCheckGlyphSize, kCheckGlyphSize);
        if (!glyphDc_ || !glyphBitmap_) {
            if (glyphBitmap_) DeleteObject(glyphBitmap_);
            if (glyphDc_) DeleteDC(glyphDc_);
            glyphDc_ = nullptr;
            glyphBitmap_ = nullptr;
            return;
        }
        replacedGlyphBitmap_ = SelectObject(glyphDc_, glyphBitmap_);
        FillWithBrush(glyphDc_, {0, 0, kCheckGlyphSize, kCheckGlyphSize}, Rgb(255, 255, 255));
        const auto& rows = CheckGlyphRows();
        for (int y = 0; y < kCheckGlyphSize; ++y)
            for (int x = 0; x < kCheckGlyphSize; ++x)
                if (rows[static_cast<std::size_t>(y)] & (1u << (kCheckGlyphSize - 1 - x)))
                    SetPixelV(glyphDc_, x, y, ToColorRef(kCheckGlyphColor));
    }
    TransparentBlt(dc_, r.left, r.top, r.Width(), r.Height(), glyphDc_, 0, 0, kCheckGlyphSize, kCheckGlyphSize,
                   RGB(255, 255, 255));
}

}  // namespace k2f
