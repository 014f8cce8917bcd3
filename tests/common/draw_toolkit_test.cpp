#include <gtest/gtest.h>

#include <string>

#include "controls/common/Draw.h"
#include "tests/doubles/PixelCanvas.h"

namespace k2f {
namespace {

constexpr Color kWhite = Rgb(255, 255, 255);
constexpr Color kBlack = Rgb(0, 0, 0);
// Three different channel values, so swapped channels would show as a wrong colour.
constexpr Color kInk = Rgb(10, 20, 30);

// Pixels that differ from the white background.
int InkedPixels(const PixelCanvas& canvas) {
    int count = 0;
    for (Color c : canvas.Pixels()) count += c != kWhite;
    return count;
}

// Checks the whole canvas, inside and outside the rectangle. An empty r therefore means that
// nothing may be drawn. The assertion leaves this helper at the first wrong pixel, but the calling
// test goes on.
void ExpectOnlyRectFilled(const PixelCanvas& canvas, const Rect& r, Color c) {
    for (int y = 0; y < canvas.Height(); ++y) {
        for (int x = 0; x < canvas.Width(); ++x) {
            // The right and bottom edges are outside the rectangle: {1, 2, 2, 3} is the single
            // pixel 1,2.
            const Color expected = r.Contains({x, y}) ? c : kWhite;
            ASSERT_EQ(canvas.GetPixel(x, y), expected) << "at " << x << "," << y;
        }
    }
}

TEST(RoundHalfEven, RoundsHalvesToTheEvenNeighbour) {
    // Plain rounding away from zero would turn 0.5 into 1 and 2.5 into 3. The values close to 2.5
    // show that the even rule applies to exact halves alone.
    const struct {
        double value;
        int expected;
    } cases[] = {{0.5, 0}, {1.5, 2}, {2.5, 2}, {-0.5, 0}, {-1.5, -2}, {2.4999, 2}, {2.5001, 3}, {-2.6, -3}};
    for (const auto& c : cases) EXPECT_EQ(RoundHalfEven(c.value), c.expected) << c.value;
}

TEST(MulDivRound, RoundsTheExactQuotientHalfToEven) {
    EXPECT_EQ(MulDivRound(9, 96, 72), 12);
    EXPECT_EQ(MulDivRound(10, 96, 72), 13);  // 13.33
    EXPECT_EQ(MulDivRound(3, 1, 2), 2);      // 1.5
    EXPECT_EQ(MulDivRound(5, 1, 2), 2);      // 2.5
}

TEST(SplitColor, GivesTheChannelsAndLeavesThemAloneForBlack) {
    // These starting values reveal whether the call wrote anything. For black they must survive,
    // so a caller has to set its variables beforehand.
    int red = 7, green = 8, blue = 9;
    SplitColor(0, red, green, blue);
    EXPECT_EQ(red, 7);
    EXPECT_EQ(green, 8);
    EXPECT_EQ(blue, 9);
    SplitColor(Rgb(1, 2, 3), red, green, blue);
    EXPECT_EQ(red, 1);
    EXPECT_EQ(green, 2);
    EXPECT_EQ(blue, 3);
}

struct BlendCase {
    Color from;
    Color to;
    float fraction;
    Color expected;
};

// GoogleTest finds this by the argument type and prints a failed case as hexadecimal colours
// instead of raw bytes.
void PrintTo(const BlendCase& c, std::ostream* os) {
    *os << std::hex << c.from << " toward " << c.to << " by " << c.fraction;
}

class BlendColorTest : public ::testing::TestWithParam<BlendCase> {};

TEST_P(BlendColorTest, MovesTheFractionOfTheWayTowardTheSecondColour) {
    const BlendCase& c = GetParam();
    EXPECT_EQ(BlendColor(c.from, c.to, c.fraction), c.expected) << std::hex << BlendColor(c.from, c.to, c.fraction);
}

// The scroll bars' colour table: K is the base blended 0.4 toward white.
constexpr Color kBase = Rgb(70, 180, 247);
// Worked out per channel: 70 + 185 x 0.4 = 144, 180 + 75 x 0.4 = 210 and 247 + 8 x 0.4 = 250.2,
// which rounds to 250.
constexpr Color kK = Rgb(144, 210, 250);
INSTANTIATE_TEST_SUITE_P(
    Table, BlendColorTest,
    ::testing::Values(BlendCase{kBase, kWhite, 0.4f, kK}, BlendCase{kK, kWhite, 0.7f, Rgb(222, 241, 253)},
                      BlendCase{kK, kWhite, 0.3f, Rgb(177, 224, 252)}, BlendCase{kK, kWhite, 0.5f, Rgb(200, 232, 252)},
                      BlendCase{kK, kWhite, 0.2f, Rgb(166, 219, 251)}, BlendCase{kK, kBlack, 0.3f, Rgb(101, 147, 175)},
                      BlendCase{kK, kBlack, 0.2f, Rgb(115, 168, 200)}, BlendCase{kK, kBlack, 0.35f, Rgb(94, 137, 163)},
                      // 0.7f is a little below 0.7: 70 + 185 x 0.7f = 199.49999...
                      BlendCase{Rgb(70, 0, 0), Rgb(255, 0, 0), 0.7f, Rgb(199, 0, 0)},
                      BlendCase{kBase, kWhite, 1.5f, kWhite}, BlendCase{kBase, kWhite, 0.0f, kBase}));

TEST(FillLine, FillsHorizontalAndVerticalLinesAndNothingSlanted) {
    // The end point is left out along the line, and the width grows to one side: from 1,2 to 5,2
    // with width 2 the columns 1 to 4 of rows 2 and 3 are filled. Of the three cases, the slanted
    // line has an empty rectangle and must leave the canvas white.
    const struct {
        int x1, y1, x2, y2, width;
        Rect filled;
    } cases[] = {
        {1, 2, 5, 2, 2, {1, 2, 5, 4}},
        {3, 1, 3, 6, 1, {3, 1, 4, 6}},
        {1, 1, 5, 4, 1, {}},
    };
    for (const auto& c : cases) {
        PixelCanvas canvas(8, 8);
        FillLine(canvas, c.x1, c.y1, c.x2, c.y2, kInk, c.width);
        ExpectOnlyRectFilled(canvas, c.filled, kInk);
    }
}

TEST(PlotSmooth, SpreadsTheColourByBilinearWeights) {
    PixelCanvas whole(4, 4);
    // A whole coordinate puts all the weight on one pixel, so no neighbour is tinted.
    PlotSmooth(whole, 1.0f, 2.0f, kBlack);
    ExpectOnlyRectFilled(whole, {1, 2, 2, 3}, kBlack);

    PixelCanvas half(4, 4);
    PlotSmooth(half, 0.5f, 0.5f, kBlack);
    // A quarter of black over white: 255 x 0.75 = 191.25.
    ExpectOnlyRectFilled(half, {0, 0, 2, 2}, Rgb(191, 191, 191));
}

class RoundFrameTest : public ::testing::Test {
protected:
    PixelCanvas canvas{18, 18};
};

TEST_F(RoundFrameTest, DrawsStraightSidesAndSoftCorners) {
    DrawRoundFrame(canvas, 0, 0, 18, 18, 2, 2, kBlack);
    // The box is 18 wide and high, so its last column and row are 17. The points 2,0 and 14,0 test
    // the straight top side close to where the corners take over.
    for (Point side : {Point{8, 0}, Point{0, 8}, Point{17, 8}, Point{8, 17}, Point{2, 0}, Point{14, 0}})
        EXPECT_EQ(canvas.GetPixel(side.x, side.y), kBlack) << side.x << "," << side.y;
    // Each outer corner pixel only gets the 45-degree arc point, at 2 - sqrt(2) from both
    // edges: a weight of (sqrt(2) - 1)^2 = 0.1716 of black.
    for (Point corner : {Point{0, 0}, Point{17, 0}, Point{0, 17}, Point{17, 17}})
        EXPECT_EQ(canvas.GetPixel(corner.x, corner.y), Rgb(211, 211, 211)) << corner.x << "," << corner.y;
    EXPECT_EQ(canvas.GetPixel(8, 8), kWhite);  // the inside is not filled
    // One pixel in from the left side is still white, so the side is one pixel thick.
    EXPECT_EQ(canvas.GetPixel(1, 8), kWhite);
}

TEST_F(RoundFrameTest, DrawsNothingForRadiusOneOrAnEmptyBox) {
    // The four calls share one canvas, so a single count at the end covers them all. A 1 in the
    // last of the two radius arguments is enough to stop the drawing, as is a box with equal top
    // and bottom or equal left and right.
    DrawRoundFrame(canvas, 0, 0, 18, 18, 1, 1, kBlack);
    DrawRoundFrame(canvas, 0, 0, 18, 18, 5, 1, kBlack);
    DrawRoundFrame(canvas, 0, 10, 18, 10, 2, 2, kBlack);
    DrawRoundFrame(canvas, 10, 0, 10, 18, 2, 2, kBlack);
    EXPECT_EQ(InkedPixels(canvas), 0);
}

TEST(DrawArrowGlyph, PlacesTheApexAndStrokesForEachDirection) {
    const Rect button{10, 20, 28, 38};  // an 18 x 18 scroll button
    const struct {
        ArrowDirection direction;
        Point apex;
        // Both strokes start at the apex and run diagonally, four steps to the end given here. For
        // Up, the right stroke inks 18,26 to 21,29 and stops before 22,30.
        Point ends[2];
    } cases[] = {
        {ArrowDirection::Up, {18, 26}, {{22, 30}, {14, 30}}},
        {ArrowDirection::Down, {18, 30}, {{22, 26}, {14, 26}}},
        {ArrowDirection::Left, {16, 28}, {{20, 32}, {20, 24}}},
        {ArrowDirection::Right, {20, 28}, {{16, 32}, {16, 24}}},
    };
    for (const auto& c : cases) {
        PixelCanvas canvas(40, 40);
        DrawArrowGlyph(canvas, kInk, button, c.direction, 5, 0, 0, 1);
        EXPECT_EQ(canvas.GetPixel(c.apex.x, c.apex.y), kInk) << static_cast<int>(c.direction);
        for (Point end : c.ends) {
            // Three steps along the diagonal are inked; the end pixel is left out, as LineTo does.
            const int sx = end.x > c.apex.x ? 1 : -1;
            const int sy = end.y > c.apex.y ? 1 : -1;
            EXPECT_EQ(canvas.GetPixel(c.apex.x + 3 * sx, c.apex.y + 3 * sy), kInk) << static_cast<int>(c.direction);
            EXPECT_EQ(canvas.GetPixel(end.x, end.y), kWhite) << static_cast<int>(c.direction);
        }
        EXPECT_EQ(InkedPixels(canvas), 7) << static_cast<int>(c.direction);  // 4 per stroke, apex shared
    }
}

TEST(DrawArrowGlyph, ShiftsByTheOffsetAndSkipsTinySizes) {
    PixelCanvas shifted(40, 40);
    // The offset 1,1 moves the apex of the Up arrow from 18,26 to 19,27, and the old place must
    // stay white.
    DrawArrowGlyph(shifted, kInk, {10, 20, 28, 38}, ArrowDirection::Up, 5, 1, 1, 2);
    EXPECT_EQ(shifted.GetPixel(19, 27), kInk);
    EXPECT_EQ(shifted.GetPixel(18, 26), kWhite);

    PixelCanvas tiny(40, 40);
    DrawArrowGlyph(tiny, kInk, {10, 20, 28, 38}, ArrowDirection::Up, 2, 0, 0, 1);
    // A direction outside the four drawn above is ignored, just as size 2 is in the call before
    // it.
    DrawArrowGlyph(tiny, kInk, {10, 20, 28, 38}, static_cast<ArrowDirection>(5), 5, 0, 0, 1);
    EXPECT_EQ(InkedPixels(tiny), 0);
}

class GradientTest : public ::testing::Test {
protected:
    // The colour of each row at column 0.
    std::vector<Color> Rows(int height) const {
        std::vector<Color> rows;
        for (int y = 0; y < height; ++y) rows.push_back(canvas.GetPixel(0, y));
        return rows;
    }
    PixelCanvas canvas{6, 12};
};

TEST_F(GradientTest, TenPixelsInThreeStepsGiveThreeBandsOfThreeAndAFourthOfOne) {
    // 10 / 3 gives bands 3 rows high and leaves one row over, which becomes the fourth band. Its
    // red is 3 x 33 = 99, so the end colour's 100 is not reached exactly.
    ASSERT_TRUE(FillGradient(canvas, {0, 0, 4, 10}, Rgb(0, 0, 0), Rgb(100, 60, 30), 3));
    // Steps 100/3 = 33, 20 and 10 per band; the last band takes one step more.
    const Color a = Rgb(0, 0, 0), b = Rgb(33, 20, 10), c = Rgb(66, 40, 20), d = Rgb(99, 60, 30);
    EXPECT_EQ(Rows(11), (std::vector<Color>{a, a, a, b, b, b, c, c, c, d, kWhite}));
    // The rectangle is 4 wide: column 3 is its last and column 4 is background.
    EXPECT_EQ(canvas.GetPixel(3, 5), b);
    EXPECT_EQ(canvas.GetPixel(4, 5), kWhite);
}

TEST_F(GradientTest, SmallDifferencesStepByOneAndStopAtTheEndColour) {
    // Five one-pixel bands: red 0 -> 2 moves by 1 and stays at 2; blue 200 -> 190 by -2.
    ASSERT_TRUE(FillGradient(canvas, {0, 0, 6, 5}, Rgb(0, 0, 200), Rgb(2, 0, 190)));
    EXPECT_EQ(Rows(5),
              (std::vector<Color>{Rgb(0, 0, 200), Rgb(1, 0, 198), Rgb(2, 0, 196), Rgb(2, 0, 194), Rgb(2, 0, 192)}));
}

TEST_F(GradientTest, DrawsNothingWhenABandWouldBeEmpty) {
    // Four rows in five steps would make each band 4 / 5 = 0 rows high. The next two calls have no
    // width and no height. All three report false.
    EXPECT_FALSE(FillGradient(canvas, {0, 0, 6, 4}, kBlack, kInk, 5));
    EXPECT_FALSE(FillGradient(canvas, {0, 0, 0, 4}, kBlack, kInk));
    EXPECT_FALSE(FillGradient(canvas, {0, 4, 6, 4}, kBlack, kInk));
    EXPECT_EQ(InkedPixels(canvas), 0);
}

TEST(MakeFontHandle, ConvertsRoundedPointsToPixelsAndCopiesTheStyle) {
    const struct {
        double points;
        int dpi;
        int height;
    } cases[] = {{9.0, 96, -12}, {10.5, 96, -13}, {11.5, 96, -16}, {9.0, 120, -15}};
    for (const auto& c : cases) {
        Font font;
        font.pointSize = c.points;
        EXPECT_EQ(MakeFontHandle(font, c.dpi).height, c.height) << c.points << " pt at " << c.dpi;
    }

    Font styled{"微软雅黑", 9.0, true, true, true, true, 0};
    const FontHandle handle = MakeFontHandle(styled);
    EXPECT_EQ(handle.weight, 700);
    EXPECT_TRUE(handle.italic && handle.underline && handle.strikeOut);
    EXPECT_EQ(handle.charSet, 0);
    EXPECT_EQ(handle.faceName, "微软雅黑");
    // A default font is not bold and gets the normal weight 400, against 700 above.
    EXPECT_EQ(MakeFontHandle(Font{}).weight, 400);
}

// The test canvas measures an ASCII character 6 pixels wide and any other 12.
TEST(CellText, ShowsEscapedBytesAsHexadecimalAndMeasuresWhatItShows) {
    const struct {
        std::string text;
        std::string shown;
        int width;
    } cases[] = {
        {"abc", "abc", 18},
        {"数据", "数据", 24},
        {"\xF4\x8F\xBE\xAA", "<AA>", 24},  // U+10FFAA, the byte 0xAA
        {"a\xF4\x8F\xBC\x80中\xF4\x8F\xBF\xBF", "a<00>中<FF>", 6 + 24 + 12 + 24},
        {"\xF4\x8F\xBB\xBF", "\xF4\x8F\xBB\xBF", 12},  // plane 16 below the escapes
    };
    for (const auto& c : cases) {
        PixelCanvas canvas(40, 20);
        const Rect box{1, 2, 30, 18};
        DrawCellText(canvas, c.text, box, TextFormat{TextHorizontal::Center, true, false});
        ASSERT_EQ(canvas.Texts().size(), 1u);
        EXPECT_EQ(canvas.Texts()[0].text, c.shown);
        EXPECT_EQ(canvas.Texts()[0].rect, box);
        EXPECT_EQ(canvas.Texts()[0].format.horizontal, TextHorizontal::Center);
        EXPECT_EQ(MeasureCellText(canvas, c.text).width, c.width) << c.shown;
    }
}

}  // namespace
}  // namespace k2f
