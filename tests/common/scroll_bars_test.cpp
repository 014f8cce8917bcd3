/*
 * Drives a pair of scroll bars through a fake window, a hand-advanced timer and a pixel canvas, so
 * that geometry, input, repeat timing and drawing can be checked without a real window. A bar's
 * value is set first, then Show lays it out and derives the thumb position from that value.
 * Presses, timer ticks, drags and the wheel change the value and the thumb together. The two bars
 * share the client area, so showing or hiding one moves the other. The expected numbers follow
 * from the fixture's 200 x 300 client.
 */
#include <gtest/gtest.h>

#include "tests/doubles/ManualTimerService.h"
#include "tests/doubles/PixelCanvas.h"
#include "controls/common/ScrollBar.h"

namespace k2f {
namespace {

constexpr auto V = ScrollOrientation::Vertical;
constexpr auto H = ScrollOrientation::Horizontal;

// A 200 x 300 client. The vertical bar alone runs along x 180..198, y 2..298; its thumb
// track is 300 - 30 - 40 = 230 pixels for a 30-pixel thumb and 100 positions, so the
// thumb starts at 20 + 2.3 x value.
class ScrollBarsTest : public ::testing::Test {
protected:
    // The members are already built when this body runs, so the callback can be attached here; it
    // lets the tests count notifications apart from the value itself.
    ScrollBarsTest() {
        bars.onValueChanged = [this] { ++valueChanges; };
    }

    // Value is set before Show because Show computes GlidePos from it; in the other order the
    // thumb would stay where the old value put it.
    void ShowVertical(int value, int maxValue = 100, int glideLen = 30) {
        bars.Vertical().Value = value;
        bars.Show(V, maxValue, glideLen);
    }
    // The window's cursor is moved along with the event because the repeat ticks look at the
    // cursor, not at the point that was pressed.
    void PressAt(Point p) {
        window.cursor = p;
        bars.Press(p);
    }
    void MoveTo(Point p) {
        window.cursor = p;
        bars.MouseMove(p);
    }

    // The window and the timers come before the bars because members are built in this order and
    // destroyed in reverse, so the bars, which are given both, go first.
    FakeControlWindow window{{200, 300}};
    ManualTimerService timers;
    ScrollBars bars{window, timers};
    int valueChanges = 0;
};

TEST_F(ScrollBarsTest, StartsHiddenWithNothingPressedOrHovered) {
    for (auto o : {V, H}) {
        const ScrollBarState& bar = bars.Bar(o);
        EXPECT_FALSE(bar.Visible || bar.ButtonDown || bar.Dragging || bar.SkipTick);
        EXPECT_EQ(bar.HoverPart, kPartNone);
        EXPECT_EQ(bar.DownPart, kPartNone);
    }
    // This point would lie on the vertical track if the bar were shown; the false result means
    // that the press was not taken.
    EXPECT_FALSE(bars.Press({190, 100}));
}

// The length is shown x track / total, rounded with halves to even and then raised to at least 10:
// 21 x 50 / 100 = 10.5 gives 10, while 23 x 50 / 100 = 11.5 gives 12.
TEST(ScrollBarsThumbLength, IsProportionalButNeverBelowTen) {
    const struct {
        double shown, track, total;
        int expected;
    } cases[] = {{10, 260, 100, 26}, {4, 260, 100, 10}, {11, 100, 100, 11},
                 {21, 50, 100, 10},  {23, 50, 100, 12}, {1, 260, 100000, 10}};
    for (const auto& c : cases)
        EXPECT_EQ(ScrollBars::ThumbLength(c.shown, c.track, c.total), c.expected) << c.shown << "/" << c.total;
}

TEST_F(ScrollBarsTest, ThumbStartFollowsTheValueAndTheLastValueSitsOnTheSecondButton) {
    ShowVertical(0);
    const struct {
        int value;
        int start;
    } alone[] = {{0, 20}, {10, 43}, {15, 54} /* 54.5 to even */, {50, 135}, {99, 248}, {100, 250}};
    for (const auto& c : alone) EXPECT_EQ(bars.ThumbStart(V, c.value), c.start) << c.value;
    // At the maximum the thumb ends at 250 + 30 = 280, exactly the top of the down button, so
    // neither a gap nor an overlap is left.
    EXPECT_EQ(bars.ThumbStart(V, 100) + 30, bars.PartRect(V, kPartSecondButton).top);

    // With the horizontal bar too, the track is 300 - 30 - 58 = 212 and the end 18 higher.
    bars.Show(H, 50, 40);
    // The shorter track gives 20 + 212 x 50 / 100 = 126, and at the maximum 232 + 30 = 262 is the
    // button's new top.
    EXPECT_EQ(bars.ThumbStart(V, 50), 126);
    EXPECT_EQ(bars.ThumbStart(V, 100), 232);
    EXPECT_EQ(bars.ThumbStart(V, 100) + 30, bars.PartRect(V, kPartSecondButton).top);
    // Horizontal: 200 - 40 - 58 = 102 pixels for 50 positions; the end at 200 - 40 - 38.
    EXPECT_EQ(bars.ThumbStart(H, 25), 71);
    EXPECT_EQ(bars.ThumbStart(H, 50), 122);
    EXPECT_EQ(bars.ThumbStart(H, 50) + 40, bars.PartRect(H, kPartSecondButton).left);
}

// The value is (start - 20) x 100 / 230, rounded and held within 0..100: a start of 32 gives 5.2,
// so 5, and 249 gives 99.6, so 100. Starts outside the track, such as -5 and 400, give the nearest
// end.
TEST_F(ScrollBarsTest, GlideToValueInvertsTheThumbStart) {
    ShowVertical(0);
    const struct {
        int start;
        int value;
    } cases[] = {{-5, 0}, {20, 0}, {32, 5}, {43, 10}, {135, 50}, {249, 100}, {250, 100}, {400, 100}};
    for (const auto& c : cases) EXPECT_EQ(bars.GlideToValue(V, c.start), c.value) << c.start;
}

// The bar's outer edges, 180 and 198 across and 2 and 298 along, belong to it. Where areas meet,
// the button takes the shared pixel: y 20 is the up button although the thumb starts there. The
// thumb's end, y 50, already counts as track.
TEST_F(ScrollBarsTest, HitTestFindsButtonsThumbAndTrack) {
    ShowVertical(0);  // thumb 20..50
    const struct {
        Point p;
        int part;
    } cases[] = {{{179, 100}, kPartNone},         {{199, 100}, kPartNone},         {{190, 1}, kPartNone},
                 {{190, 299}, kPartNone},         {{180, 2}, kPartFirstButton},    {{198, 20}, kPartFirstButton},
                 {{190, 280}, kPartSecondButton}, {{190, 298}, kPartSecondButton}, {{190, 21}, kPartThumb},
                 {{190, 49}, kPartThumb},         {{190, 50}, kPartTrack},         {{190, 279}, kPartTrack}};
    for (const auto& c : cases) EXPECT_EQ(bars.HitTestBar(V, c.p), c.part) << c.p.x << "," << c.p.y;
    EXPECT_EQ(bars.HitTestBar(H, {100, 290}), kPartNone);  // hidden
}

// With both bars shown the vertical one ends at y 280 and the horizontal one at x 180, so a point
// past both limits hits nothing and its press is refused.
TEST_F(ScrollBarsTest, TheCornerBelongsToNeitherBarWhenBothShow) {
    ShowVertical(0);
    bars.Show(H, 50, 40);
    EXPECT_EQ(bars.HitTestBar(V, {190, 285}), kPartNone);
    EXPECT_EQ(bars.HitTestBar(H, {190, 285}), kPartNone);
    EXPECT_EQ(bars.HitTestBar(V, {190, 270}), kPartSecondButton);
    EXPECT_EQ(bars.HitTestBar(H, {170, 285}), kPartSecondButton);
    EXPECT_FALSE(bars.Press({190, 285}));
}

TEST_F(ScrollBarsTest, ReLayoutAppliesThePendingDeltaAndHidingResetsTheValue) {
    bars.Vertical().Value = 5;
    bars.Vertical().PendingDelta = 3;
    bars.Show(V, 100, 30);
    EXPECT_EQ(bars.Vertical().Value, 8);
    // The delta is cleared once it is applied; otherwise the next layout would add it again.
    EXPECT_EQ(bars.Vertical().PendingDelta, 0);
    EXPECT_EQ(bars.Vertical().GlidePos, bars.ThumbStart(V, 8));
    // A delta still waiting when the bar is hidden must not survive into the next Show, which has
    // to start from 0.
    bars.Vertical().PendingDelta = -8;  // asked for, then the bar goes
    bars.Hide(V);
    EXPECT_FALSE(bars.Vertical().Visible);
    EXPECT_EQ(bars.Vertical().Value, 0);
    bars.Show(V, 100, 30);
    EXPECT_EQ(bars.Vertical().Value, 0);
}

// Showing or hiding the horizontal bar lays out the vertical one again, so its thumb keeps value
// 100 while its end moves between 250 and 232.
TEST_F(ScrollBarsTest, TheFirstThumbMovesWhenTheSecondBarAppearsOrGoes) {
    ShowVertical(100);
    EXPECT_EQ(bars.Vertical().GlidePos, 250);
    bars.Show(H, 50, 40);
    EXPECT_EQ(bars.Vertical().GlidePos, 232);
    bars.Hide(H);
    EXPECT_EQ(bars.Vertical().GlidePos, 250);
}

// One press: the bar's value beforehand, the point pressed, the value expected right after it, and
// whether the press starts a drag.
struct PressCase {
    ScrollOrientation bar;
    int value;
    Point at;
    int expectedValue;
    bool dragging;
};

class ScrollBarsPressTest : public ScrollBarsTest, public ::testing::WithParamInterface<PressCase> {};

// A vertical arrow steps by 1, a horizontal arrow by 5 and the track by 10, each held within
// 0..100: a horizontal 3 less 5 gives 0, and a vertical 95 plus 10 gives 100. The thumb's first
// pixel counts as track before it, so with the thumb at 43..73 a press at 43 pages from 10 to 0.
TEST_P(ScrollBarsPressTest, ActsAtOnceByThePartPressed) {
    const PressCase& c = GetParam();
    bars.Bar(c.bar).Value = c.value;
    bars.Show(c.bar, 100, 30);
    // Taken after Show, so that the comparison below sees just the redraw requested by the press.
    const int invalidations = window.invalidations;
    PressAt(c.at);
    const ScrollBarState& bar = bars.Bar(c.bar);
    EXPECT_EQ(bar.Value, c.expectedValue);
    EXPECT_EQ(bar.GlidePos, bars.ThumbStart(c.bar, c.expectedValue));
    EXPECT_EQ(bar.Dragging, c.dragging);
    EXPECT_TRUE(bar.ButtonDown);
    EXPECT_GT(window.invalidations, invalidations);
    // A press that leaves the value alone, such as an arrow at its limit or a grab of the thumb,
    // notifies nobody.
    EXPECT_EQ(valueChanges, c.expectedValue != c.value ? 1 : 0);
}

// Vertical thumb at value 10: 43..73. Horizontal bar along y 280..298, x 2..198, with
// the same 230-pixel track.
INSTANTIATE_TEST_SUITE_P(
    Parts, ScrollBarsPressTest,
    ::testing::Values(PressCase{V, 5, {190, 10}, 4, false}, PressCase{V, 5, {190, 290}, 6, false},
                      PressCase{V, 0, {190, 10}, 0, false}, PressCase{V, 100, {190, 290}, 100, false},
                      PressCase{H, 12, {10, 290}, 7, false}, PressCase{H, 12, {190, 290}, 17, false},
                      PressCase{H, 3, {10, 290}, 0, false}, PressCase{V, 10, {190, 200}, 20, false},
                      PressCase{V, 10, {190, 43}, 0, false}, PressCase{V, 95, {190, 30}, 85, false},
                      PressCase{V, 95, {190, 276}, 100, false}, PressCase{V, 10, {190, 60}, 10, true}));

TEST_F(ScrollBarsTest, PressingTheThumbRemembersWhereItWasGrabbed) {
    ShowVertical(10);
    PressAt({190, 60});
    // The offset is the pointer less the thumb's start, 60 - 43 = 17; dragging keeps this
    // distance.
    EXPECT_EQ(bars.Vertical().GrabOffset, 17);
    EXPECT_EQ(bars.Vertical().LastMouse, 60);
    EXPECT_EQ(bars.Vertical().DownPart, kPartThumb);
}

// The timer ticks every 100 ms and the first tick is used up by SkipTick, which makes the initial
// delay 200 ms. Release must also stop the timer, not just leave it ticking without effect.
TEST_F(ScrollBarsTest, HoldingAnArrowRepeatsFrom200MsThenEvery100Ms) {
    ShowVertical(0);
    PressAt({190, 290});
    EXPECT_EQ(bars.Vertical().Value, 1);
    timers.Advance(199);
    EXPECT_EQ(bars.Vertical().Value, 1);
    timers.Advance(1);
    EXPECT_EQ(bars.Vertical().Value, 2);
    timers.Advance(100);
    EXPECT_EQ(bars.Vertical().Value, 3);
    bars.Release();
    timers.Advance(500);
    EXPECT_EQ(bars.Vertical().Value, 3);
    EXPECT_EQ(timers.RunningCount(), 0);
}

// The press itself moves by 5, but the ticks at 200 and 300 ms add 1 each: 5, 6, 7.
TEST_F(ScrollBarsTest, HorizontalArrowsRepeatBySmallSteps) {
    bars.Show(H, 100, 30);
    PressAt({190, 290});
    EXPECT_EQ(bars.Horizontal().Value, 5);
    timers.Advance(300);
    EXPECT_EQ(bars.Horizontal().Value, 7);
}

TEST_F(ScrollBarsTest, LeavingTheBarEndsTheRepeatForGood) {
    ShowVertical(0);
    PressAt({190, 290});
    timers.Advance(200);
    ASSERT_EQ(bars.Vertical().Value, 2);
    // Only the cursor moves here, with no mouse event, so the tick itself has to notice that the
    // pointer left. It ends the press and stops the timer, so returning to the button does not
    // resume the repeat.
    window.cursor = {100, 290};
    timers.Advance(100);
    EXPECT_FALSE(bars.Vertical().ButtonDown);
    EXPECT_EQ(bars.Vertical().HoverPart, kPartNone);
    EXPECT_EQ(timers.RunningCount(), 0);
    window.cursor = {190, 290};
    timers.Advance(500);
    EXPECT_EQ(bars.Vertical().Value, 2);
}

TEST_F(ScrollBarsTest, MovingOffThePressedPartEndsTheRepeat) {
    ShowVertical(0);
    PressAt({190, 290});
    window.cursor = {190, 200};  // the track
    timers.Advance(100);         // this tick only clears SkipTick
    // The skipped tick does not check the pointer, so the press outlives it; the next one finds
    // the track instead of the pressed button and ends the press without a step.
    EXPECT_TRUE(bars.Vertical().ButtonDown);
    timers.Advance(100);
    EXPECT_FALSE(bars.Vertical().ButtonDown);
    EXPECT_EQ(bars.Vertical().Value, 1);
}

TEST_F(ScrollBarsTest, PagingStopsOnceTheThumbReachesThePointer) {
    ShowVertical(0);
    PressAt({190, 150});  // value 10, thumb 43..73
    // Later pages: 20 (66..96), 30 (89..119), 40 (112..142), 50 (135..165) covers 150.
    timers.Advance(500);
    EXPECT_EQ(bars.Vertical().Value, 50);
    EXPECT_FALSE(bars.Vertical().ButtonDown);
    timers.Advance(500);
    EXPECT_EQ(bars.Vertical().Value, 50);
    // One change comes from the press and four from the ticks at 200 to 500 ms. The tick that
    // reaches 50 also ends the press, without waiting for another.
    EXPECT_EQ(valueChanges, 5);
}

TEST_F(ScrollBarsTest, PagingUpStopsOnceTheThumbPassesThePointer) {
    ShowVertical(100);    // thumb 250..280
    PressAt({190, 100});  // 90: thumb at 227
    // 80 (204), 70 (181), 60 (158), 50 (135), 40 (112), 30 (89) starts above 100.
    timers.Advance(700);
    // At 40 the thumb still starts at 112, past the pointer at 100, so one more page is needed;
    // the tick at 700 ms brings it to 89 and ends the press.
    EXPECT_EQ(bars.Vertical().Value, 30);
    EXPECT_FALSE(bars.Vertical().ButtonDown);
}

// The thumb was grabbed 10 pixels from its start, so its position is the pointer less 10, held
// within 20..250. Keeping the offset through the overshoot is what makes the thumb wait at the
// end: 270 - 10 is still past 250, while 255 - 10 gives 245.
TEST_F(ScrollBarsTest, DraggingPinsTheThumbAtEitherEndUntilThePointerComesBack) {
    ShowVertical(0);  // thumb 20..50
    PressAt({190, 30});
    MoveTo({190, 130});
    // While dragging, the thumb follows the pointer by the pixel and is not snapped to its value;
    // ThumbStart for 43 would be 119.
    EXPECT_EQ(bars.Vertical().GlidePos, 120);
    EXPECT_EQ(bars.Vertical().Value, 43);  // 100 x 100 / 230 = 43.48
    timers.Advance(500);                   // the repeat does nothing while dragging
    EXPECT_EQ(bars.Vertical().Value, 43);

    MoveTo({190, 400});
    EXPECT_EQ(bars.Vertical().GlidePos, 250);
    EXPECT_EQ(bars.Vertical().Value, 100);
    MoveTo({190, 270});  // still below the grab point (250 + 10)
    EXPECT_EQ(bars.Vertical().GlidePos, 250);
    MoveTo({190, 255});
    EXPECT_EQ(bars.Vertical().GlidePos, 245);
    EXPECT_EQ(bars.Vertical().Value, 98);  // 225 x 100 / 230 = 97.8

    MoveTo({190, -50});
    EXPECT_EQ(bars.Vertical().GlidePos, 20);
    EXPECT_EQ(bars.Vertical().Value, 0);
    MoveTo({190, 25});  // above the grab point (20 + 10)
    EXPECT_EQ(bars.Vertical().GlidePos, 20);

    bars.Release();
    EXPECT_FALSE(bars.Vertical().Dragging || bars.Vertical().ButtonDown);
    MoveTo({190, 200});
    EXPECT_EQ(bars.Vertical().GlidePos, 20);
}

// Just the sign of the delta counts: a negative one adds 3 and a positive one subtracts 3, within
// 0..100.
TEST_F(ScrollBarsTest, TheWheelScrollsThreeWhateverTheDelta) {
    const struct {
        int value;
        int delta;
        int expected;
    } cases[] = {{50, -120, 53}, {50, -1, 53}, {50, 240, 47}, {99, -120, 100}, {100, -120, 100}, {1, 120, 0}};
    for (const auto& c : cases) {
        ShowVertical(c.value);
        bars.Wheel(c.delta);
        EXPECT_EQ(bars.Vertical().Value, c.expected) << c.value << " " << c.delta;
        EXPECT_EQ(bars.Vertical().GlidePos, bars.ThumbStart(V, c.expected));
    }
    bars.Hide(V);
    bars.Wheel(-120);
    EXPECT_EQ(bars.Vertical().Value, 0);
}

TEST_F(ScrollBarsTest, HoverChangesInvalidateAndTheLeaveClearsThem) {
    ShowVertical(0);
    const int before = window.invalidations;
    MoveTo({190, 10});
    EXPECT_EQ(bars.Vertical().HoverPart, kPartFirstButton);
    EXPECT_EQ(window.invalidations, before + 1);
    MoveTo({191, 11});
    // Moving within the same part asks for no further redraw.
    EXPECT_EQ(window.invalidations, before + 1);
    bars.ClearHover();
    EXPECT_EQ(bars.Vertical().HoverPart, kPartNone);
}

// Colours of the bars: K = RGB(144, 210, 250) and its blends.
constexpr Color kBack = Rgb(222, 241, 253);
constexpr Color kFace = Rgb(177, 224, 252);
constexpr Color kFaceHover = Rgb(200, 232, 252);
constexpr Color kFacePressed = Rgb(166, 219, 251);
constexpr Color kFrame = Rgb(144, 210, 250);
// The arrow is 70 percent of the frame colour in each channel: 100.8, 147 and 175, rounded. The
// hover arrow is 80 percent: 115.2, 168 and 200.
constexpr Color kArrow = Rgb(101, 147, 175);
constexpr Color kArrowHover = Rgb(115, 168, 200);
constexpr Color kArrowPressed = Rgb(94, 137, 163);

class ScrollBarsPaintTest : public ScrollBarsTest {
protected:
    // Each call paints on a new canvas, so nothing of an earlier look remains. It also destroys
    // the previous canvas, so a reference returned earlier must not be used afterwards.
    const PixelCanvas& Painted() {
        canvas = std::make_unique<PixelCanvas>(200, 300);
        bars.Paint(*canvas);
        return *canvas;
    }
    std::unique_ptr<PixelCanvas> canvas;
};

TEST_F(ScrollBarsPaintTest, DrawsButtonsTrackAndThumbInTheNormalLook) {
    ShowVertical(0);  // up button 180..198 x 2..20, thumb y 20..50, down button y 280..298
    const PixelCanvas& c = Painted();
    EXPECT_EQ(c.GetPixel(180, 10), kFrame);
    EXPECT_EQ(c.GetPixel(182, 10), kFace);
    EXPECT_EQ(c.GetPixel(188, 8), kArrow);    // up arrow apex at (left + 8, top + 6)
    EXPECT_EQ(c.GetPixel(188, 290), kArrow);  // down arrow apex at (left + 8, top + 10)
    EXPECT_EQ(c.GetPixel(190, 150), kBack);
    EXPECT_EQ(c.GetPixel(180, 35), kFrame);
    EXPECT_EQ(c.GetPixel(190, 35), kFace);
    EXPECT_EQ(c.GetPixel(179, 150), Rgb(255, 255, 255));
    EXPECT_EQ(c.GetPixel(190, 299), Rgb(255, 255, 255));
}

TEST_F(ScrollBarsPaintTest, HoverPressAndDragChangeTheFaces) {
    ShowVertical(0);
    MoveTo({190, 10});
    EXPECT_EQ(Painted().GetPixel(182, 10), kFaceHover);
    EXPECT_EQ(canvas->GetPixel(188, 8), kArrowHover);

    PressAt({190, 10});
    EXPECT_EQ(Painted().GetPixel(182, 10), kFacePressed);
    EXPECT_EQ(canvas->GetPixel(189, 9), kArrowPressed);  // drawn a pixel right and down
    // The arrow's apex has moved from (188, 8) to (189, 9), which leaves the plain face at its old
    // place.
    EXPECT_EQ(canvas->GetPixel(188, 8), kFacePressed);
    MoveTo({190, 150});  // still pressed while the pointer is elsewhere
    EXPECT_EQ(Painted().GetPixel(182, 10), kFacePressed);
    bars.Release();

    MoveTo({190, 35});
    EXPECT_EQ(Painted().GetPixel(190, 35), kFaceHover);
    PressAt({190, 35});
    EXPECT_EQ(Painted().GetPixel(190, 35), kFacePressed);
}

// The corner is the square from (180, 280) to (198, 298), which must stay white. The down button
// now starts at 262, so its arrow's apex is at 262 + 10 = 272.
TEST_F(ScrollBarsPaintTest, LeavesTheCornerAloneWhenBothBarsShow) {
    ShowVertical(0);
    bars.Show(H, 50, 40);  // left button 2..20 x 280..298, thumb x 20..60
    const PixelCanvas& c = Painted();
    EXPECT_EQ(c.GetPixel(8, 288), kArrow);  // left arrow apex at (left + 6, top + 8)
    EXPECT_EQ(c.GetPixel(40, 290), kFace);
    EXPECT_EQ(c.GetPixel(100, 290), kBack);
    EXPECT_EQ(c.GetPixel(188, 272), kArrow);  // the down button ends at 280
    for (Point corner : {Point{181, 281}, Point{190, 290}, Point{197, 297}})
        EXPECT_EQ(c.GetPixel(corner.x, corner.y), Rgb(255, 255, 255));
}

TEST_F(ScrollBarsPaintTest, HiddenBarsPaintNothing) {
    const PixelCanvas& c = Painted();
    // ASSERT stops at the first wrong pixel, where EXPECT could report all 60000 of them.
    for (Color pixel : c.Pixels()) ASSERT_EQ(pixel, Rgb(255, 255, 255));
}

}  // namespace
}  // namespace k2f
