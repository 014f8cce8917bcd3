#include "platform/qt/Icons.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QConicalGradient>
#include <cstring>
#include <functional>

namespace k2f {
namespace {

// Paints in premultiplied format, which QPainter blends in, then stores straight alpha, the format
// ToQImage expects of an Icon.
IconRef Draw(int size, const std::function<void(QPainter&)>& paint) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        // The inner block ends the painter before the image is converted, so all drawing is
        // finished by then.
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        paint(painter);
    }
    const QImage straight = image.convertToFormat(QImage::Format_ARGB32);
    auto icon = std::make_shared<Icon>();
    icon->width = size;
    icon->height = size;
    icon->pixels.resize(static_cast<std::size_t>(size) * static_cast<std::size_t>(size));
    for (int y = 0; y < size; ++y)
        std::memcpy(&icon->pixels[static_cast<std::size_t>(y) * size], straight.constScanLine(y),
                    static_cast<std::size_t>(size) * 4);
    return icon;
}

// A drive seen slightly from above: a light top face, a darker front with a green lamp.
void PaintHardDisk(QPainter& p) {
    // With a pen one pixel wide, coordinates ending in .5 put an outline on the middle of a pixel,
    // so straight edges stay sharp under antialiasing.
    p.setPen(QPen(QColor(70, 78, 90), 1));
    QLinearGradient top(0, 4, 0, 9);
    top.setColorAt(0, QColor(236, 238, 242));
    top.setColorAt(1, QColor(196, 200, 208));
    QPainterPath topFace;
    topFace.moveTo(3.5, 4.5);
    topFace.lineTo(15.5, 4.5);
    topFace.lineTo(13.5, 9.5);
    topFace.lineTo(0.5, 9.5);
    topFace.closeSubpath();
    p.setBrush(top);
    p.drawPath(topFace);
    QLinearGradient front(0, 9, 0, 14);
    front.setColorAt(0, QColor(150, 156, 168));
    front.setColorAt(1, QColor(104, 110, 122));
    p.setBrush(front);
    p.drawRect(QRectF(0.5, 9.5, 13, 4));
    QPainterPath side;
    side.moveTo(13.5, 9.5);
    side.lineTo(15.5, 4.5);
    side.lineTo(15.5, 8.5);
    side.lineTo(13.5, 13.5);
    side.closeSubpath();
    p.setBrush(QColor(90, 96, 108));
    p.drawPath(side);
    // The lamp comes last, without an outline, because it lies on the front face.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(40, 220, 60));
    p.drawRect(QRectF(10, 11, 2, 1.5));
}

// A silver disc with a rainbow sheen and a clear centre hole.
void PaintOpticalDisc(QPainter& p) {
    const QPointF centre(16, 16);
    QRadialGradient silver(centre, 15);
    silver.setColorAt(0.0, QColor(250, 250, 252));
    silver.setColorAt(1.0, QColor(186, 192, 204));
    p.setPen(QPen(QColor(110, 116, 130), 1));
    p.setBrush(silver);
    // Radius 14.5 plus half the pen makes 15, so the disc spans 1 to 31 of the 32 pixels and its
    // rim is not cut off.
    p.drawEllipse(centre, 14.5, 14.5);
    QConicalGradient sheen(centre, 30);
    // The first and last stops share one colour, so the sheen closes its circle without a seam.
    // Alpha 110 lets the silver show through.
    sheen.setColorAt(0.00, QColor(255, 170, 200, 110));
    sheen.setColorAt(0.25, QColor(170, 220, 255, 110));
    sheen.setColorAt(0.50, QColor(200, 255, 180, 110));
    sheen.setColorAt(0.75, QColor(255, 240, 160, 110));
    sheen.setColorAt(1.00, QColor(255, 170, 200, 110));
    p.setPen(Qt::NoPen);
    p.setBrush(sheen);
    p.drawEllipse(centre, 13, 13);
    p.setPen(QPen(QColor(140, 146, 160), 1));
    p.setBrush(QColor(222, 226, 234));
    p.drawEllipse(centre, 5, 5);
    // Clear mode erases to full transparency whatever the brush colour, leaving a ring between
    // radius 2.5 and 5. It stays set on the painter, so anything drawn after it would erase too.
    p.setCompositionMode(QPainter::CompositionMode_Clear);
    p.setPen(Qt::NoPen);
    p.drawEllipse(centre, 2.5, 2.5);
}

// A platter of sectors in the list's blue with a run of marked sectors being cut out.
void PaintWindowIcon(QPainter& p) {
    QLinearGradient body(0, 1, 0, 31);
    body.setColorAt(0, QColor(144, 216, 250));
    body.setColorAt(1, QColor(56, 152, 198));
    p.setPen(QPen(QColor(40, 110, 150), 1));
    p.setBrush(body);
    p.drawRoundedRect(QRectF(1.5, 1.5, 29, 29), 5, 5);
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(Qt::NoPen);
    for (int row = 0; row < 4; ++row) {
        for (int column = 0; column < 4; ++column) {
            // The run reads on from row to row: columns 1 to 3 of row 1, then columns 0 and 1 of
            // row 2, five cells in all.
            const bool marked = row == 1 && column >= 1;
            const bool markedNext = row == 2 && column <= 1;
            p.setBrush(marked || markedNext ? QColor(255, 160, 40) : QColor(236, 248, 254));
            // Cells of 5 pixels at a step of 6 leave a gap of one pixel; the last column starts at
            // 23 and ends before 28.
            p.drawRect(5 + column * 6, 5 + row * 6, 5, 5);
        }
    }
}

}  // namespace

IconRef WindowIcon() {
    static const IconRef icon = Draw(32, PaintWindowIcon);
    return icon;
}

IconRef HardDiskIcon() {
    static const IconRef icon = Draw(16, PaintHardDisk);
    return icon;
}

IconRef OpticalDriveIcon() {
    static const IconRef icon = Draw(32, PaintOpticalDisc);
    return icon;
}

QImage WindowIconImage(int size) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.scale(size / 32.0, size / 32.0);
        PaintWindowIcon(painter);
    }
    return image.convertToFormat(QImage::Format_ARGB32);
}

QImage ToQImage(const Icon& icon) {
    // Too few pixels for the stated size would make QImage read past the buffer; such an icon
    // gives a null image.
    if (icon.width <= 0 || icon.height <= 0 ||
        icon.pixels.size() < static_cast<std::size_t>(icon.width) * static_cast<std::size_t>(icon.height))
        return {};
    // This QImage constructor only wraps the icon's memory. The copy gives the result its own
    // pixels, so it may outlive the icon.
    return QImage(reinterpret_cast<const uchar*>(icon.pixels.data()), icon.width, icon.height, icon.width * 4,
                  QImage::Format_ARGB32)
        .copy();
}

// Goes through QPixmap, so the QGuiApplication must exist first. An icon that ToQImage rejects
// becomes a null QIcon.
QIcon ToQIcon(const Icon& icon) { return QIcon(QPixmap::fromImage(ToQImage(icon))); }

}  // namespace k2f
