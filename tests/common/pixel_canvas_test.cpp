/*
 * Checks an in-memory canvas by drawing on it and reading back single pixels or counts of one
 * colour, so a stray or missing pixel shows up as a wrong total. Shapes and icons land in the
 * pixel array, while texts are only recorded with the font, colour and clip in force when they
 * were drawn. The last test runs a whole paint: the fake window passes WM_PAINT to an installed
 * procedure, which draws between BeginPaint and EndPaint, and Paint returns the frame.
 */
#include <gtest/gtest.h>

#include "controls/common/Draw.h"
#include "tests/doubles/PixelCanvas.h"
#include "controls/common/WindowMessages.h"

namespace k2f {
namespace {

constexpr Color kWhite = Rgb(255, 255, 255);
constexpr Color kInk = Rgb(10, 20, 30);

int CountOf(const PixelCanvas& canvas, Color c) {
    int count = 0;
    for (Color pixel : canvas.Pixels()) count += pixel == c;
    return count;
}

TEST(PixelCanvas, FillsInsideTheClipAndTheCanvasOnly) {
    PixelCanvas canvas(10, 10);
    canvas.FillRect({-5, -5, 3, 3}, kInk);
    // Right and bottom edges are exclusive: of -5 to 2 only 0, 1 and 2 lie on the canvas, so 3 x 3
    // pixels change.
    EXPECT_EQ(CountOf(canvas, kInk), 9);

    canvas.SetClip({5, 5, 7, 10});
    // The clip is 2 wide and 5 high, hence ten pixels. A second colour keeps them apart from the
    // nine above.
    canvas.FillRect({0, 0, 10, 10}, kWhite - 1);
    EXPECT_EQ(CountOf(canvas, kWhite - 1), 10);
    canvas.ResetClip();
    canvas.FillRect({8, 8, 6, 9}, kInk);  // inverted: nothing
    EXPECT_EQ(CountOf(canvas, kInk), 9);
    // Reading outside gives a marker colour instead of failing. Coordinates run from 0 to 9, so 10
    // is already outside.
    EXPECT_EQ(canvas.GetPixel(-1, 0), kInvalidColor);
    EXPECT_EQ(canvas.GetPixel(0, 10), kInvalidColor);
}

TEST(PixelCanvas, FramesAlongTheInsideOfTheRectangle) {
    PixelCanvas canvas(6, 6);
    canvas.FrameRect({1, 1, 5, 4}, kInk);
    EXPECT_EQ(CountOf(canvas, kInk), 10);  // 4 x 3 box: 12 cells, 2 inside
    EXPECT_EQ(canvas.GetPixel(4, 3), kInk);
    EXPECT_EQ(canvas.GetPixel(2, 2), kWhite);
    EXPECT_EQ(canvas.GetPixel(5, 4), kWhite);
}

TEST(PixelCanvas, LinesLeaveOutTheEndPixel) {
    PixelCanvas canvas(8, 8);
    canvas.DrawLine({1, 1}, {5, 1}, kInk, 1);
    EXPECT_EQ(CountOf(canvas, kInk), 4);
    EXPECT_EQ(canvas.GetPixel(5, 1), kWhite);

    PixelCanvas wide(8, 8);
    wide.DrawLine({1, 1}, {1, 4}, kInk, 2);
    EXPECT_EQ(CountOf(wide, kInk), 8);  // points y 1..3, each a 2 x 2 square: rows 1 to 4
    EXPECT_EQ(wide.GetPixel(2, 3), kInk);
}

TEST(PixelCanvas, MeasuresTextsWithFixedMetricsAndRecordsThem) {
    PixelCanvas canvas(100, 40);
    FontHandle font;
    // A negative height asks for that many pixels of character height. Widths here are 6 for a
    // Latin letter and 12 for a Chinese one, counted per character and not per byte.
    font.height = -14;
    canvas.SelectFont(font);
    canvas.SetTextColor(kInk);
    EXPECT_EQ(canvas.MeasureText("ab"), (Size{12, 14}));
    EXPECT_EQ(canvas.MeasureText("偏移"), (Size{24, 14}));
    EXPECT_EQ(canvas.MeasureText("a偏"), (Size{18, 14}));
    EXPECT_EQ(canvas.TextHeight(), 14);

    canvas.SetClip({0, 0, 50, 40});
    canvas.DrawText("序号", {2, 3, 40, 20}, TextFormat{TextHorizontal::Center, true, false});
    canvas.ResetClip();
    canvas.DrawTextAt("0x1F", {5, 6});
    ASSERT_EQ(canvas.Texts().size(), 2u);
    const auto& boxed = canvas.Texts()[0];
    EXPECT_EQ(boxed.text, "序号");
    EXPECT_EQ(boxed.rect, (Rect{2, 3, 40, 20}));
    EXPECT_EQ(boxed.format.horizontal, TextHorizontal::Center);
    EXPECT_FALSE(boxed.format.endEllipsis);
    EXPECT_EQ(boxed.color, kInk);
    EXPECT_EQ(boxed.font, font);
    EXPECT_EQ(boxed.clip, (Rect{0, 0, 50, 40}));
    // Without a box the rectangle comes from the measured size: four letters of 6 make 24, so 5 +
    // 24 = 29 and 6 + 14 = 20.
    EXPECT_EQ(canvas.Texts()[1].rect, (Rect{5, 6, 29, 20}));
    EXPECT_EQ(canvas.Texts()[1].clip, (Rect{0, 0, 100, 40}));
    EXPECT_EQ(CountOf(canvas, kWhite), 100 * 40);  // texts are not rasterised
}

TEST(PixelCanvas, ScalesIconsAndBlendsTheirAlpha) {
    // 2 x 2 icon: opaque red, transparent, half-transparent black, opaque blue.
    Icon icon{2, 2, {0xFFFF0000u, 0x00123456u, 0x80000000u, 0xFF0000FFu}};
    PixelCanvas canvas(6, 6);
    // Size 4 doubles each icon pixel: the first covers x and y 1 to 2, the last 3 to 4.
    canvas.DrawIcon(icon, 1, 1, 4);
    EXPECT_EQ(canvas.GetPixel(1, 1), Rgb(255, 0, 0));
    EXPECT_EQ(canvas.GetPixel(2, 2), Rgb(255, 0, 0));
    // The transparent pixel still has colour bits, which must not show through at alpha 0.
    EXPECT_EQ(canvas.GetPixel(3, 1), kWhite);
    EXPECT_EQ(canvas.GetPixel(1, 3), Rgb(127, 127, 127));  // 255 x 127/255
    EXPECT_EQ(canvas.GetPixel(4, 4), Rgb(0, 0, 255));
    EXPECT_EQ(canvas.GetPixel(5, 5), kWhite);
}

TEST(PixelCanvas, StretchesTheCheckGlyphWithWhiteTransparent) {
    const auto& rows = CheckGlyphRows();
    const Color back = Rgb(200, 0, 0);
    for (int scale : {1, 2}) {
        PixelCanvas canvas(30, 30, back);
        canvas.DrawCheckGlyph({3, 3, 3 + 12 * scale, 3 + 12 * scale});
        for (int y = 0; y < 12 * scale; ++y) {
            for (int x = 0; x < 12 * scale; ++x) {
                // Bit 11 is the leftmost column. At scale 2, x = 5 falls in column 2 and so tests
                // bit 9.
                const bool ink = rows[y / scale] & (1u << (11 - x / scale));
                ASSERT_EQ(canvas.GetPixel(3 + x, 3 + y), ink ? kCheckGlyphColor : back)
                    << "scale " << scale << " at " << x << "," << y;
            }
        }
    }
}

// Draws two pixels on WM_PAINT and answers other messages with 0. It refers to the window without
// owning it, so the window must outlive any call.
class FakeWindowPaint : public WindowProcedure {
public:
    explicit FakeWindowPaint(FakeControlWindow& window) : window_(window) {}
    std::int32_t Call(WindowHandle, std::int32_t message, std::int32_t, std::int32_t) override {
        if (message != WM_PAINT) return 0;
        auto canvas = window_.BeginPaint();
        canvas->FillRect({0, 0, 2, 1}, kInk);
        window_.EndPaint(*canvas);
        return 0;
    }

private:
    FakeControlWindow& window_;
};

TEST(FakeControlWindow, PaintRunsTheWindowProcedureAndKeepsItsFrame) {
    FakeControlWindow window({8, 5});
    const PixelCanvas& blank = window.Paint();  // nothing installed: a blank frame

    SetWindowProcedure(window.Handle(), std::make_shared<FakeWindowPaint>(window));
    const PixelCanvas& frame = window.Paint();
    EXPECT_EQ(frame.Width(), 8);
    EXPECT_EQ(frame.Height(), 5);
    EXPECT_EQ(CountOf(frame, kInk), 2);
    // Paint ran twice, but the call without a procedure is not counted.
    EXPECT_EQ(window.paints, 1);
    EXPECT_EQ(CountOf(blank, kWhite), 40);  // an earlier frame outlives the next paint
}

}  // namespace
}  // namespace k2f
