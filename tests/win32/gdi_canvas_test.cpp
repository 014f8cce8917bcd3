/*
 * Draws the same picture through GDI and through the software test canvas and compares the two
 * pixel by pixel. A case is a name and a function that takes the common Canvas interface, so one
 * function runs on both canvases unchanged. The line cases are built in a loop and the shape cases
 * are listed by hand, and both suites feed the same parameterised test. The tests at the end need
 * no reference picture: they check single pixels read back from a GdiCanvas, read outside a clip,
 * or copied to another canvas.
 */
#include <gtest/gtest.h>

#include <functional>

#include "Pictures.h"
#include "controls/common/Draw.h"
#include "tests/doubles/PixelCanvas.h"
#include "platform/win32/GdiCanvas.h"

namespace k2f {
namespace {

using win32test::Differences;

constexpr Color kWhite = Rgb(255, 255, 255);
constexpr Color kRed = Rgb(255, 0, 0);
constexpr Color kBlue = Rgb(70, 190, 247);
constexpr Color kGreen = Rgb(20, 160, 60);

// One drawing, made on both canvases: GDI must give the test canvas' picture exactly.
struct DrawingCase {
    // Becomes part of the test's name, so gtest needs it unique within its suite and made of
    // letters, digits and underscores only.
    std::string name;
    // Runs twice per case, GDI first, so it must draw the same thing each time and carry nothing
    // over from the first run.
    std::function<void(Canvas&)> draw;
};

// gtest finds this by argument-dependent lookup and prints the case's name; without it a failure
// would show the struct's raw bytes.
void PrintTo(const DrawingCase& c, std::ostream* os) { *os << c.name; }

class GdiCanvasDrawing : public testing::TestWithParam<DrawingCase> {};

TEST_P(GdiCanvasDrawing, GivesTheTestCanvasPicturePixelForPixel) {
    // Size and background must equal the reference's, or pixels that no drawing touches would
    // count as differences. Valid pixels run from (0, 0) to (39, 31).
    GdiCanvas gdi(40, 32, Rgb(250, 248, 240));
    PixelCanvas reference(40, 32, Rgb(250, 248, 240));
    ASSERT_TRUE(gdi.IsValid());
    GetParam().draw(gdi);
    GetParam().draw(reference);
    const auto differences = Differences(gdi, reference);
    // gtest evaluates the streamed message only when the expectation fails, so front() is not
    // called on an empty list.
    EXPECT_TRUE(differences.empty()) << differences.size() << " or more pixels differ, first " << differences.front();
}

// Lines in every direction: LineTo leaves out the end pixel, and the steps of a slanted
// line fall where Bresenham puts them.
std::vector<DrawingCase> LineCases() {
    std::vector<DrawingCase> cases;
    const Point centre{20, 16};
    // Paired by index with the names below: an end added here needs its name at the same place.
    // The last end equals the centre, which makes a line of no length.
    const Point ends[] = {{35, 16}, {5, 16}, {20, 2},  {20, 30}, {30, 26}, {10, 6},  {33, 9}, {7, 22},
                          {24, 30}, {16, 3}, {36, 20}, {3, 12},  {21, 31}, {38, 17}, {20, 16}};
    static const char* const names[] = {"right",
                                        "left",
                                        "up",
                                        "down",
                                        "diagonal_down",
                                        "diagonal_up",
                                        "shallow_up_right",
                                        "shallow_down_left",
                                        "steep_down_right",
                                        "steep_up_left",
                                        "gentle_right",
                                        "gentle_left",
                                        "almost_vertical",
                                        "almost_horizontal",
                                        "single_point"};
    // Three pen widths times fifteen ends give 45 cases; the width in the name, as in "right_pen1"
    // and "right_pen2", keeps the names unique.
    for (int width : {1, 2, 3}) {
        for (std::size_t i = 0; i < std::size(ends); ++i) {
            const Point end = ends[i];
            // Captures by copy, because the drawing runs long after this function's locals are
            // gone.
            cases.push_back({std::string(names[i]) + "_pen" + std::to_string(width),
                             [=](Canvas& c) { c.DrawLine(centre, end, kRed, width); }});
        }
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Lines, GdiCanvasDrawing, testing::ValuesIn(LineCases()),
                         [](const testing::TestParamInfo<DrawingCase>& info) { return info.param.name; });

Icon TwoByTwoIcon() {
    Icon icon;
    icon.width = 2;
    icon.height = 2;
    // Row by row as 0xAARRGGBB, the reverse of Color's channel order. The colours are not
    // premultiplied: the half-clear pixel keeps blue at 255 although its alpha is only 128.
    icon.pixels = {0xFFFF0000u, 0x00000000u, 0x800000FFu, 0xFF10A030u};  // red, clear / half blue, green
    return icon;
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, GdiCanvasDrawing,
    testing::Values(DrawingCase{"fill",
                                [](Canvas& c) {
                                    c.FillRect({3, 4, 17, 9}, kRed);
                                }},
                    DrawingCase{"fill_inverted_and_empty",
                                [](Canvas& c) {
                                    // Corners in the wrong order, then a rectangle with no width
                                    // (left and right both 5): GDI has to treat both as the
                                    // reference does.
                                    c.FillRect({17, 9, 3, 4}, kRed);
                                    c.FillRect({5, 5, 5, 20}, kRed);
                                }},
                    DrawingCase{"fill_past_the_edges",
                                [](Canvas& c) {
                                    c.FillRect({-5, -3, 50, 8}, kBlue);
                                }},
                    DrawingCase{"frame",
                                [](Canvas& c) {
                                    c.FrameRect({2, 3, 30, 20}, kBlue);
                                }},
                    DrawingCase{"frame_one_pixel_wide_and_high",
                                [](Canvas& c) {
                                    // Frames whose opposite edges fall on the same pixels: one
                                    // column (x 4 to 5), then one row (y 4 to 5). The 2 by 2 frame
                                    // after them has no interior.
                                    c.FrameRect({4, 4, 5, 14}, kRed);
                                    c.FrameRect({8, 4, 30, 5}, kRed);
                                    c.FrameRect({8, 8, 10, 10}, kBlue);
                                }},
                    DrawingCase{"pixels",
                                [](Canvas& c) {
                                    c.SetPixel(0, 0, kRed);
                                    c.SetPixel(39, 31, kBlue);
                                    // One step outside on either side. Indexed as y * 40 + x
                                    // without a bounds check, (40, 5) would land on (0, 6) and
                                    // (-1, 5) on (39, 4).
                                    c.SetPixel(40, 5, kRed);
                                    c.SetPixel(-1, 5, kRed);
                                    // Three different channel bytes, so red and blue exchanged
                                    // would show.
                                    c.SetPixel(7, 9, 0x00123456);
                                }},
                    DrawingCase{"clip_limits_fills_frames_pixels_and_lines",
                                [](Canvas& c) {
                                    // Right and bottom are exclusive, so x 5 to 24 and y 6 to 19
                                    // stay drawable. Below, (4, 12) lies just outside and (24, 19)
                                    // is the last pixel inside; the check glyph straddles the
                                    // clip's lower right corner.
                                    c.SetClip({5, 6, 25, 20});
                                    c.FillRect({0, 0, 40, 10}, kRed);
                                    c.FrameRect({2, 2, 30, 30}, kBlue);
                                    c.SetPixel(4, 12, kRed);
                                    c.SetPixel(24, 19, kGreen);
                                    c.DrawLine({0, 15}, {40, 15}, kGreen, 1);
                                    c.DrawLine({0, 17}, {40, 17}, kGreen, 2);
                                    c.DrawCheckGlyph({20, 14, 32, 26});
                                    c.ResetClip();
                                    // Outside the old clip, so it goes missing if ResetClip leaves
                                    // the clip in force.
                                    c.SetPixel(30, 28, kRed);
                                }},
                    DrawingCase{"empty_and_inverted_clip_draw_nothing",
                                [](Canvas& c) {
                                    // The fills cover the whole canvas, so a canvas that took an
                                    // inverted or empty clip for no clip would turn entirely red.
                                    c.SetClip({30, 30, 10, 10});
                                    c.FillRect({0, 0, 40, 32}, kRed);
                                    c.SetClip({8, 8, 8, 20});
                                    c.FillRect({0, 0, 40, 32}, kRed);
                                    c.ResetClip();
                                }},
                    DrawingCase{"check_glyph_natural_size",
                                [](Canvas& c) {
                                    c.DrawCheckGlyph({3, 3, 15, 15});
                                }},
                    DrawingCase{"check_glyph_doubled",
                                [](Canvas& c) {
                                    c.DrawCheckGlyph({10, 2, 34, 26});
                                }},
                    DrawingCase{"check_glyph_on_colour",
                                [](Canvas& c) {
                                    // A coloured ground shows which pixels of its box the glyph
                                    // paints and which it leaves; the frame comes last, over the
                                    // box's border.
                                    c.FillRect({0, 0, 40, 32}, kBlue);
                                    c.DrawCheckGlyph({4, 4, 16, 16});
                                    c.FrameRect({4, 4, 16, 16}, kRed);
                                }},
                    DrawingCase{"icon_scaled_and_blended",
                                [](Canvas& c) {
                                    c.DrawIcon(TwoByTwoIcon(), 2, 2, 2);
                                    c.DrawIcon(TwoByTwoIcon(), 8, 4, 16);
                                }},
                    DrawingCase{"gradient_in_bands",
                                [](Canvas& c) {
                                    FillGradient(c, {0, 0, 40, 20}, Rgb(144, 216, 250), Rgb(236, 248, 254));
                                    FillGradient(c, {0, 20, 40, 30}, kRed, kBlue, 3);
                                }},
                    DrawingCase{"round_frames_blend_their_corners",
                                [](Canvas& c) {
                                    // Must come first: the corners blend with what is already
                                    // there. The first and third frames lie on this blue, the
                                    // second on the canvas' own background.
                                    c.FillRect({0, 0, 20, 32}, kBlue);
                                    DrawRoundFrame(c, 2, 2, 18, 20, 2, 2, kRed);
                                    DrawRoundFrame(c, 20, 2, 39, 30, 8, 8, kGreen);
                                    DrawRoundFrame(c, 4, 22, 16, 30, 4, 3, kWhite);
                                }},
                    DrawingCase{"arrow_glyphs",
                                [](Canvas& c) {
                                    DrawArrowGlyph(c, kRed, {0, 0, 18, 18}, ArrowDirection::Up, 5, 0, 0, 2);
                                    DrawArrowGlyph(c, kRed, {20, 0, 38, 18}, ArrowDirection::Down, 5, 1, 1, 2);
                                    DrawArrowGlyph(c, kBlue, {0, 14, 18, 32}, ArrowDirection::Left, 5, 0, 0, 2);
                                    DrawArrowGlyph(c, kBlue, {20, 14, 38, 32}, ArrowDirection::Right, 4, 0, 0, 1);
                                }}),
    [](const testing::TestParamInfo<DrawingCase>& info) { return info.param.name; });

TEST(GdiCanvas, ReadsItsPixelsBackExactlyAndInvalidOutside) {
    GdiCanvas canvas(4, 3, Rgb(9, 8, 7));
    EXPECT_EQ(canvas.GetPixel(3, 2), Rgb(9, 8, 7));
    canvas.SetPixel(1, 1, 0x00123456);
    EXPECT_EQ(canvas.GetPixel(1, 1), 0x00123456u);
    // Index y * width + x = 5, with no padding between rows of four pixels. Color keeps red in its
    // low byte, so 0x00123456 is red 0x56, green 0x34, blue 0x12, and the DIB stores it as
    // 0x00563412.
    EXPECT_EQ(canvas.Bits()[1 * 4 + 1], 0x00563412u);  // the DIB holds blue in its low byte
    // x equal to the width is the first column outside, and y = -1 the row above the top; both
    // give kInvalidColor instead of a neighbour's pixel.
    EXPECT_EQ(canvas.GetPixel(4, 0), kInvalidColor);
    EXPECT_EQ(canvas.GetPixel(0, -1), kInvalidColor);
}

// Under a clip GDI's own GetPixel fails; the rounded frames read below them everywhere.
TEST(GdiCanvas, ReadsPixelsOutsideTheClip) {
    GdiCanvas canvas(10, 10, kBlue);
    canvas.SetClip({0, 0, 2, 2});
    EXPECT_EQ(canvas.GetPixel(8, 8), kBlue);
}

TEST(GdiCanvas, CopiesItsPictureToAnotherContextInOnePiece) {
    GdiCanvas source(12, 8, kWhite);
    source.FillRect({2, 2, 6, 5}, kRed);
    GdiCanvas target(20, 20, kBlue);
    // Shifts the 12 by 8 picture by (5, 6): the red corner (2, 2) arrives at (7, 8), the first
    // pixel at (5, 6) and the last, (11, 7), at (16, 13). The target's pixel (17, 14) is just past
    // it and must stay blue.
    source.CopyTo(target.Dc(), 5, 6);
    EXPECT_EQ(target.GetPixel(7, 8), kRed);
    EXPECT_EQ(target.GetPixel(5, 6), kWhite);
    EXPECT_EQ(target.GetPixel(16, 13), kWhite);
    EXPECT_EQ(target.GetPixel(17, 14), kBlue);
}

}  // namespace
}  // namespace k2f
