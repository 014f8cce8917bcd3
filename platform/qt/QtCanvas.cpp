#include "platform/qt/QtCanvas.h"

#include <QFontMetrics>
#include <QPainter>
#include <QString>
#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "controls/common/Draw.h"

namespace k2f {
namespace {

// qRgb sets the alpha byte to 255, as Format_RGB32 requires of pixels written directly.
QRgb ToQRgb(Color c) { return qRgb(RedOf(c), GreenOf(c), BlueOf(c)); }
Color FromQRgb(QRgb rgb) { return Rgb(qRed(rgb), qGreen(rgb), qBlue(rgb)); }

QString FromUtf8(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// Inclusive limit: a font height of 16 or -16 is drawn aliased, 17 is smoothed.
constexpr int kLargestBitmapTextPixels = 16;

}  // namespace

// A QImage without area is null and cannot be painted on, so 0 by 20 becomes 1 by 20. The clip is
// computed from image_, which must therefore stay declared before clip_.
QtCanvas::QtCanvas(int width, int height, Color background)
    : image_(std::max(width, 1), std::max(height, 1), QImage::Format_RGB32),
      clip_{0, 0, image_.width(), image_.height()} {
    image_.fill(ToQRgb(background));
}

// When r misses the clip the edges come out crossed: 120 to 150 against a clip of 0 to 100 gives
// left 120, right 100. Callers test IsEmpty before using the result.
Rect QtCanvas::Visible(const Rect& r) const {
    return {std::max(r.left, clip_.left), std::max(r.top, clip_.top), std::min(r.right, clip_.right),
            std::min(r.bottom, clip_.bottom)};
}

void QtCanvas::FillRect(const Rect& r, Color c) {
    const Rect v = Visible(r);
    if (v.IsEmpty()) return;
    const QRgb rgb = ToQRgb(c);
    for (int y = v.top; y < v.bottom; ++y) {
        // scanLine detaches the image first if a copy taken from Image() still shares its pixels,
        // so that copy keeps its picture.
        auto* line = reinterpret_cast<QRgb*>(image_.scanLine(y));
        std::fill(line + v.left, line + v.right, rgb);
    }
}

void QtCanvas::FrameRect(const Rect& r, Color c) {
    if (r.IsEmpty()) return;
    // The border lies inside r: for {0, 0, 10, 5} the bottom strip is row 4 and the right strip
    // column 9. Each strip is clipped by itself, so an edge outside the clip is missing, not moved
    // inwards.
    FillRect({r.left, r.top, r.right, r.top + 1}, c);
    FillRect({r.left, r.bottom - 1, r.right, r.bottom}, c);
    FillRect({r.left, r.top, r.left + 1, r.bottom}, c);
    FillRect({r.right - 1, r.top, r.right, r.bottom}, c);
}

Color QtCanvas::GetPixel(int x, int y) const {
    // Reading is bound by the canvas only; pixels outside the clip can be read.
    if (x < 0 || y < 0 || x >= image_.width() || y >= image_.height()) return kInvalidColor;
    return FromQRgb(reinterpret_cast<const QRgb*>(image_.constScanLine(y))[x]);
}

void QtCanvas::SetPixel(int x, int y, Color c) {
    // The clip lies within the image, so this test is the bounds check as well.
    if (!clip_.Contains({x, y})) return;
    reinterpret_cast<QRgb*>(image_.scanLine(y))[x] = ToQRgb(c);
}

void QtCanvas::DrawLine(Point from, Point to, Color c, int penWidth) {
    ForEachPenSquare(from, to, penWidth, [&](const Rect& square) { FillRect(square, c); });
}

void QtCanvas::SetClip(const Rect& r) {
    // A new clip replaces the old one and is not intersected with it.
    clip_ = {std::max(r.left, 0), std::max(r.top, 0), std::min(r.right, image_.width()),
             std::min(r.bottom, image_.height())};
    // Crossed edges are reduced to zeros; drawing then has no effect until the clip is set again
    // or reset.
    if (clip_.IsEmpty()) clip_ = {};
}

void QtCanvas::ResetClip() { clip_ = {0, 0, image_.width(), image_.height()}; }

QFont QtCanvas::ToQFont(const FontHandle& handle) {
    // The face keeps its own name; the substitutions installed at start-up map the
    // Windows Chinese faces onto installed ones.
    QFont font(QString::fromStdString(handle.faceName));
    // The sign of the height is dropped, so -12 and 12 both give 12 pixels. Qt accepts only sizes
    // above zero, hence the minimum of 1.
    font.setPixelSize(std::max(std::abs(handle.height), 1));
    // Qt's weights run from 1 to 1000, so 400 and 700 pass through unchanged.
    font.setWeight(static_cast<QFont::Weight>(std::clamp(handle.weight, 1, 1000)));
    font.setItalic(handle.italic);
    font.setUnderline(handle.underline);
    font.setStrikeOut(handle.strikeOut);
    // At list sizes the Chinese faces carry hand-tuned bitmaps; smoothed outlines of the
    // same faces come out thin and grey, so small text is drawn aliased, as GDI shows it.
    if (std::abs(handle.height) <= kLargestBitmapTextPixels) font.setStyleStrategy(QFont::NoAntialias);
    return font;
}

void QtCanvas::SelectFont(const FontHandle& font) { font_ = ToQFont(font); }

Size QtCanvas::MeasureText(std::string_view text) {
    const QFontMetrics metrics(font_);
    // The height is the font's, not the text's: an empty text measures zero wide but a full line
    // high.
    return {metrics.horizontalAdvance(FromUtf8(text)), metrics.height()};
}

int QtCanvas::TextHeight() { return QFontMetrics(font_).height(); }

void QtCanvas::DrawText(std::string_view text, const Rect& r, TextFormat format) {
    // DrawTextEx without DT_NOCLIP: nothing outside the box.
    const Rect box = Visible(r);
    if (box.IsEmpty() || text.empty()) return;
    const QFontMetrics metrics(font_);
    QString line = FromUtf8(text);
    // Ellipsis and centring use the whole of r, not the clipped box, so the text keeps its shape
    // and place when only part of it is repainted.
    if (format.endEllipsis) line = metrics.elidedText(line, Qt::ElideRight, std::max(r.Width(), 0));
    int x = r.left;
    // A 60-pixel text in a 100-pixel box starts 20 pixels in. One wider than the box gets a
    // negative offset and loses both ends to the clip.
    if (format.horizontal == TextHorizontal::Center) x += (r.Width() - metrics.horizontalAdvance(line)) / 2;
    int y = r.top;
    if (format.centerVertically) y += (r.Height() - metrics.height()) / 2;

    QPainter painter(&image_);
    painter.setClipRect(QRect(box.left, box.top, box.Width(), box.Height()));
    painter.setFont(font_);
    painter.setPen(QColor(ToQRgb(textColor_)));
    // QPainter places text by its baseline, so the ascent is added to the top edge.
    painter.drawText(QPoint(x, y + metrics.ascent()), line);
}

// Here p is the top left corner of the text, and only the clip limits it.
void QtCanvas::DrawTextAt(std::string_view text, Point p) {
    if (text.empty() || clip_.IsEmpty()) return;
    const QFontMetrics metrics(font_);
    QPainter painter(&image_);
    painter.setClipRect(QRect(clip_.left, clip_.top, clip_.Width(), clip_.Height()));
    painter.setFont(font_);
    painter.setPen(QColor(ToQRgb(textColor_)));
    painter.drawText(QPoint(p.x, p.y + metrics.ascent()), FromUtf8(text));
}

void QtCanvas::DrawIcon(const Icon& icon, int x, int y, int size) {
    if (icon.width <= 0 || icon.height <= 0 || size <= 0 || clip_.IsEmpty()) return;
    if (icon.pixels.size() < static_cast<std::size_t>(icon.width) * static_cast<std::size_t>(icon.height)) return;
    // Icon pixels are 0xAARRGGBB without premultiplication: Format_ARGB32 word for word.
    const QImage source(reinterpret_cast<const uchar*>(icon.pixels.data()), icon.width, icon.height, icon.width * 4,
                        QImage::Format_ARGB32);
    QPainter painter(&image_);
    painter.setClipRect(QRect(clip_.left, clip_.top, clip_.Width(), clip_.Height()));
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRect(x, y, size, size), source);
}

// TransparentBlt of the shared glyph: nearest-neighbour stretch, white pixels left out.
void QtCanvas::DrawCheckGlyph(const Rect& r) {
    if (r.IsEmpty()) return;
    const auto& rows = CheckGlyphRows();
    for (int y = r.top; y < r.bottom; ++y) {
        // Maps the target row to a glyph row, rounding down: at twice the glyph's height each row
        // is used twice, and the result stays below kCheckGlyphSize.
        const std::uint16_t row = rows[static_cast<std::size_t>((y - r.top) * kCheckGlyphSize / r.Height())];
        for (int x = r.left; x < r.right; ++x) {
            const int column = (x - r.left) * kCheckGlyphSize / r.Width();
            // The leftmost column is the highest of the row's kCheckGlyphSize bits. Clear bits
            // leave the background alone, and SetPixel applies the clip.
            if (row & (1u << (kCheckGlyphSize - 1 - column))) SetPixel(x, y, kCheckGlyphColor);
        }
    }
}

}  // namespace k2f
