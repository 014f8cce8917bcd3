#pragma once
#include <QFont>
#include <QImage>

#include "controls/common/Canvas.h"

namespace k2f {

// The controls' canvas on a QImage. Rectangles, frames, pixels and pen lines are written
// straight into the pixels so that they come out exactly as GDI draws them (aliased,
// right and bottom exclusive, no end pixel on lines); texts and icons go through QPainter.
class QtCanvas : public Canvas {
public:
    QtCanvas(int width, int height, Color background = Rgb(255, 255, 255));

    const QImage& Image() const { return image_; }

    int Width() const override { return image_.width(); }
    int Height() const override { return image_.height(); }
    void FillRect(const Rect& r, Color c) override;
    void FrameRect(const Rect& r, Color c) override;
    Color GetPixel(int x, int y) const override;
    void SetPixel(int x, int y, Color c) override;
    void DrawLine(Point from, Point to, Color c, int penWidth) override;
    void SetClip(const Rect& r) override;
    void ResetClip() override;
    void SelectFont(const FontHandle& font) override;
    void SetTextColor(Color c) override { textColor_ = c; }
    Size MeasureText(std::string_view text) override;
    int TextHeight() override;
    void DrawText(std::string_view text, const Rect& r, TextFormat format) override;
    void DrawTextAt(std::string_view text, Point p) override;
    void DrawIcon(const Icon& icon, int x, int y, int size) override;
    void DrawCheckGlyph(const Rect& r) override;

    // The Qt font a FontHandle stands for (face, pixel height, weight, style).
    static QFont ToQFont(const FontHandle& font);

private:
    // The part of r that may be drawn: inside the canvas and the clip.
    Rect Visible(const Rect& r) const;

    QImage image_;
    Rect clip_;  // always inside the canvas; the whole canvas without a clip
    QFont font_;
    Color textColor_ = 0;
};

}  // namespace k2f
