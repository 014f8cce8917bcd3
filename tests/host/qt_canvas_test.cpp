/*
 * Checks QtCanvas by drawing on small canvases and reading the pixels back. Most tests draw one
 * shape and then compare two figures: InkBox, the bounds of what differs from the background, and
 * CountPixels, the number of pixels in an exact colour. Together they pin down position and area
 * without stored pictures. Rectangles leave out their right and bottom edges throughout. The text
 * tests share a fixture with a selected font and allow a few pixels of slack, because glyph shapes
 * depend on the font in use.
 */
#include <gtest/gtest.h>

#include <QFont>

#include "platform/qt/QtCanvas.h"

namespace k2f {
namespace {

// White is also what the tests expect of a canvas made without a background colour.
constexpr Color kWhite = Rgb(255, 255, 255);
constexpr Color kRed = Rgb(255, 0, 0);
constexpr Color kInk = Rgb(0, 0, 0);

// Pixels of the canvas that differ from the background, as a bounding box.
Rect InkBox(const QtCanvas& canvas, Color background) {
    // Starts inside out, so the first differing pixel sets all four sides. A canvas with no ink
    // returns this start value: {12, 12, 0, 0} for a 12 by 12 canvas, which the single_point line
    // case relies on.
    Rect box{canvas.Width(), canvas.Height(), 0, 0};
    for (int y = 0; y < canvas.Height(); ++y) {
        for (int x = 0; x < canvas.Width(); ++x) {
            if (canvas.GetPixel(x, y) == background) continue;
            box.left = std::min(box.left, x);
            box.top = std::min(box.top, y);
            // One past the pixel, to keep the right and bottom edges exclusive.
            box.right = std::max(box.right, x + 1);
            box.bottom = std::max(box.bottom, y + 1);
        }
    }
    return box;
}

// Counts exact matches only, so a pixel blended at a smoothed edge is not included.
int CountPixels(const QtCanvas& canvas, Color color) {
    int count = 0;
    for (int y = 0; y < canvas.Height(); ++y)
        for (int x = 0; x < canvas.Width(); ++x) count += canvas.GetPixel(x, y) == color;
    return count;
}

TEST(QtCanvas, PixelsRoundTripExactlyAndOutsideReadsInvalid) {
    QtCanvas canvas(4, 3, Rgb(9, 8, 7));
    EXPECT_EQ(canvas.GetPixel(3, 2), Rgb(9, 8, 7));
    // Color keeps red in the low byte: this value is red 0x56, green 0x34, blue 0x12. The image
    // holds the same pixel as 0x563412, and the mask below drops its alpha byte.
    canvas.SetPixel(1, 1, 0x00123456);
    EXPECT_EQ(canvas.GetPixel(1, 1), 0x00123456u);
    EXPECT_EQ(canvas.Image().pixel(1, 1) & 0xFFFFFF, 0x563412u);  // QRgb holds red high
    canvas.SetPixel(4, 0, kRed);                                  // outside: ignored, no crash
    EXPECT_EQ(canvas.GetPixel(4, 0), kInvalidColor);
    EXPECT_EQ(canvas.GetPixel(-1, 0), kInvalidColor);
}

TEST(QtCanvas, FillRectExcludesRightAndBottomAndIgnoresInvertedRects) {
    QtCanvas canvas(8, 8);
    canvas.FillRect({2, 3, 5, 6}, kRed);
    EXPECT_EQ(InkBox(canvas, kWhite), (Rect{2, 3, 5, 6}));
    // Columns 2 to 4 by rows 3 to 5, so 3 * 3 pixels.
    EXPECT_EQ(CountPixels(canvas, kRed), 9);
    // The first rectangle has its right edge left of its left edge. The second is well formed but
    // ends at column 0, which is excluded, so it lies wholly off the canvas.
    canvas.FillRect({6, 6, 4, 7}, kInk);
    canvas.FillRect({-5, -5, 0, 8}, kInk);
    EXPECT_EQ(CountPixels(canvas, kInk), 0);
}

TEST(QtCanvas, FrameRectDrawsOnePixelInsideTheRectangle) {
    QtCanvas canvas(8, 8);
    canvas.FrameRect({1, 1, 6, 5}, kRed);
    EXPECT_EQ(InkBox(canvas, kWhite), (Rect{1, 1, 6, 5}));
    // The rectangle is 5 wide and 4 high: two full rows of 5, plus the 2 remaining pixels of each
    // side, make 14. The corners are not counted twice.
    EXPECT_EQ(CountPixels(canvas, kRed), 2 * 5 + 2 * 2);
    EXPECT_EQ(canvas.GetPixel(2, 2), kWhite);
    EXPECT_EQ(canvas.GetPixel(5, 4), kRed);
}

// One line to draw and what it should leave behind. The name becomes part of the test's name, so
// it must be unique and hold only letters, digits and underscores.
struct LineCase {
    const char* name;
    Point from;
    Point to;
    int penWidth;
    int expectedPixels;
    Rect expectedBox;
};

class QtCanvasLine : public testing::TestWithParam<LineCase> {};

// LineTo leaves out the end point, so a line from a to b followed by one from b to c
// never paints b twice.
TEST_P(QtCanvasLine, LeavesOutTheEndPixel) {
    const LineCase& c = GetParam();
    QtCanvas canvas(12, 12);
    canvas.DrawLine(c.from, c.to, kRed, c.penWidth);
    EXPECT_EQ(CountPixels(canvas, kRed), c.expectedPixels);
    EXPECT_EQ(InkBox(canvas, kWhite), c.expectedBox);
}

// The direction matters: leftwards from 5 to 1 paints columns 5, 4, 3 and 2, so its box is {2, 2,
// 6, 3}. With the two pixel pen the expected box reaches column 6, the end point's own column: 5
// columns by 2 rows give 10 pixels.
INSTANTIATE_TEST_SUITE_P(Lines, QtCanvasLine,
                         testing::Values(LineCase{"rightwards", {1, 2}, {5, 2}, 1, 4, {1, 2, 5, 3}},
                                         LineCase{"leftwards", {5, 2}, {1, 2}, 1, 4, {2, 2, 6, 3}},
                                         LineCase{"downwards", {3, 1}, {3, 6}, 1, 5, {3, 1, 4, 6}},
                                         LineCase{"diagonal", {0, 0}, {3, 3}, 1, 3, {0, 0, 3, 3}},
                                         LineCase{"up_and_right", {2, 9}, {6, 5}, 1, 4, {2, 6, 6, 10}},
                                         LineCase{"single_point", {4, 4}, {4, 4}, 1, 0, {12, 12, 0, 0}},
                                         LineCase{"two_pixel_pen", {2, 5}, {6, 5}, 2, 10, {2, 5, 7, 7}}),
                         [](const testing::TestParamInfo<LineCase>& info) { return std::string(info.param.name); });

TEST(QtCanvas, ClipLimitsFillsPixelsAndLinesUntilReset) {
    QtCanvas canvas(10, 10);
    canvas.SetClip({2, 2, 5, 6});
    // The fill covers the whole canvas, yet only the clip's 3 by 4 pixels may turn red. The pixel
    // at (7, 7) and the line on row 8 fall outside the clip and must leave no trace.
    canvas.FillRect({0, 0, 10, 10}, kRed);
    canvas.SetPixel(7, 7, kInk);
    canvas.DrawLine({0, 8}, {10, 8}, kInk, 1);
    EXPECT_EQ(InkBox(canvas, kWhite), (Rect{2, 2, 5, 6}));
    EXPECT_EQ(CountPixels(canvas, kRed), 12);
    canvas.ResetClip();
    canvas.SetPixel(7, 7, kInk);
    EXPECT_EQ(canvas.GetPixel(7, 7), kInk);
}

// A clip that misses the canvas must not be taken for no clip at all: all 36 pixels stay white.
TEST(QtCanvas, ClipOutsideTheCanvasDrawsNothing) {
    QtCanvas canvas(6, 6);
    canvas.SetClip({10, 10, 20, 20});
    canvas.FillRect({0, 0, 6, 6}, kRed);
    canvas.DrawCheckGlyph({0, 0, 6, 6});
    canvas.DrawText("abc", {0, 0, 6, 6}, {});
    EXPECT_EQ(CountPixels(canvas, kWhite), 36);
}

// The glyph is dark on white; stretched with white transparent, the background shows
// wherever the glyph is white, and every glyph pixel becomes a whole block.
TEST(QtCanvas, CheckGlyphStretchesTheTickAndKeepsTheBackground) {
    QtCanvas natural(12, 12, kRed);
    natural.DrawCheckGlyph({0, 0, 12, 12});
    // The size of the tick is measured here rather than written down, and the doubled glyph is
    // checked against it.
    const int tick = CountPixels(natural, kInk);
    EXPECT_GT(tick, 10);
    EXPECT_EQ(CountPixels(natural, kRed), 144 - tick);  // no white left: white is transparent
    EXPECT_EQ(natural.GetPixel(0, 0), kRed);

    QtCanvas doubled(30, 30, kRed);
    doubled.DrawCheckGlyph({3, 3, 27, 27});
    // The target is 24 pixels square, twice the natural 12, so each dark pixel becomes a 2 by 2
    // block.
    EXPECT_EQ(CountPixels(doubled, kInk), 4 * tick);
    const Rect box = InkBox(doubled, kRed);
    EXPECT_GE(box.left, 3);
    EXPECT_GE(box.top, 3);
    EXPECT_LE(box.right, 27);
    EXPECT_LE(box.bottom, 27);
    // Samples the lower right pixel of each block: glyph pixel (5, 4) is looked up at (14, 12).
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 12; ++x)
            ASSERT_EQ(doubled.GetPixel(3 + 2 * x + 1, 3 + 2 * y + 1), natural.GetPixel(x, y)) << x << "," << y;
}

TEST(QtCanvas, FontHandleBecomesAQtFontOfThatPixelHeight) {
    FontHandle handle;
    // A negative height gives the character height in pixels, so -16 becomes a pixel size of 16.
    handle.height = -16;
    handle.weight = 700;
    handle.italic = true;
    handle.underline = true;
    handle.faceName = "DejaVu Sans";
    const QFont font = QtCanvas::ToQFont(handle);
    EXPECT_EQ(font.pixelSize(), 16);
    EXPECT_EQ(font.weight(), QFont::Bold);
    EXPECT_TRUE(font.italic());
    EXPECT_TRUE(font.underline());
    EXPECT_FALSE(font.strikeOut());
    EXPECT_EQ(font.family().toStdString(), "DejaVu Sans");
}

class QtCanvasText : public testing::Test {
protected:
    QtCanvasText() : canvas(120, 40) {
        FontHandle font;
        font.height = -14;
        font.faceName = "DejaVu Sans";
        // The font is selected before a test measures or draws, since both use the canvas's
        // current font.
        canvas.SelectFont(font);
        canvas.SetTextColor(kInk);
    }
    QtCanvas canvas;
};

TEST_F(QtCanvasText, MeasuresWidthByTextAndHeightByFont) {
    const Size one = canvas.MeasureText("W");
    const Size three = canvas.MeasureText("WWW");
    EXPECT_GT(one.width, 0);
    // One pixel of slack leaves room for rounding of the advance widths.
    EXPECT_NEAR(three.width, 3 * one.width, 1);
    EXPECT_EQ(one.height, canvas.TextHeight());
    EXPECT_GE(canvas.TextHeight(), 14);
    EXPECT_EQ(canvas.MeasureText("").width, 0);
}

TEST_F(QtCanvasText, DrawTextStaysInsideItsBox) {
    const Rect box{10, 5, 40, 25};
    for (const bool ellipsis : {true, false}) {
        // Wipes the ink of the previous pass, which would otherwise be measured again.
        canvas.FillRect({0, 0, 120, 40}, kWhite);
        TextFormat format;
        format.endEllipsis = ellipsis;
        canvas.DrawText("a long text that does not fit", box, format);
        const Rect ink = InkBox(canvas, kWhite);
        // Needed before the bounds: with no ink the box is {120, 40, 0, 0}, which would pass all
        // four comparisons below.
        EXPECT_FALSE(ink.IsEmpty());
        EXPECT_GE(ink.left, box.left);
        EXPECT_GE(ink.top, box.top);
        EXPECT_LE(ink.right, box.right);
        EXPECT_LE(ink.bottom, box.bottom);
    }
}

TEST_F(QtCanvasText, CentresHorizontallyAndVertically) {
    const Rect box{0, 0, 120, 40};
    TextFormat format;
    format.horizontal = TextHorizontal::Center;
    canvas.DrawText("HH", box, format);
    const Rect ink = InkBox(canvas, kWhite);
    // Compares the left margin with the right one, then the top with the bottom. Only the
    // horizontal setting is changed above, so vertical centring is what a default TextFormat is
    // expected to give.
    EXPECT_NEAR(ink.left, box.right - ink.right, 2);
    EXPECT_NEAR(ink.top, box.bottom - ink.bottom, 3);
}

TEST_F(QtCanvasText, DrawTextAtPutsTheTopLeftCornerAtThePoint) {
    canvas.DrawTextAt("H", {30, 10});
    const Rect ink = InkBox(canvas, kWhite);
    EXPECT_GE(ink.left, 30);
    // The few pixels allowed cover the blank space a font may leave before the letter.
    EXPECT_LE(ink.left, 33);
    EXPECT_GE(ink.top, 10);
    EXPECT_LE(ink.bottom, 10 + canvas.TextHeight());
}

TEST(QtCanvas, DrawIconScalesToTheSquareAndBlendsTransparency) {
    Icon icon;
    icon.width = 2;
    icon.height = 2;
    // Icon pixels run row by row with alpha in the high byte, then red, green and blue, unlike
    // Color, which has red lowest.
    icon.pixels = {0xFFFF0000u, 0x00000000u, 0xFF0000FFu, 0xFF0000FFu};  // red, clear / blue, blue
    QtCanvas same(4, 4, Rgb(0, 255, 0));
    same.DrawIcon(icon, 1, 1, 2);
    EXPECT_EQ(same.GetPixel(1, 1), kRed);
    EXPECT_EQ(same.GetPixel(2, 1), Rgb(0, 255, 0));
    EXPECT_EQ(same.GetPixel(1, 2), Rgb(0, 0, 255));
    EXPECT_EQ(same.GetPixel(3, 3), Rgb(0, 255, 0));

    Icon solid;
    solid.width = 16;
    solid.height = 16;
    solid.pixels.assign(256, 0xFF102030u);
    QtCanvas scaled(40, 40);
    scaled.DrawIcon(solid, 4, 4, 32);
    EXPECT_EQ(InkBox(scaled, kWhite), (Rect{4, 4, 36, 36}));
    // A solid icon doubled from 16 to 32 must keep its exact colour up to the edges, so a blended
    // border pixel would lower the count.
    EXPECT_EQ(CountPixels(scaled, Rgb(0x10, 0x20, 0x30)), 32 * 32);
}

}  // namespace
}  // namespace k2f
