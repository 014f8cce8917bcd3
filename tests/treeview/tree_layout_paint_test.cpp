// Re-layout (bars, rows shown) and the painted rows: glyphs, pictures, check boxes,
// highlights, texts and the rows a scrolled view starts with.
#include <memory>
#include <optional>

#include "tests/treeview/TreeFixture.h"

namespace k2f::testing {
namespace {

const Color kWhite = Rgb(255, 255, 255);
const Color kFrame = Rgb(70, 190, 247);  // the stored clrFrame and clrCheckBoxFrame
const Color kBlack = Rgb(0, 0, 0);

// 22 characters: at depth 1 the row is 132 + 45 + 12 = 189 pixels, wider than the 178 available.
const std::string kWide(22, 'w');

struct BarCase {
    const char* name;
    std::string root;
    bool rootOpen;
    int children;
    bool oneWide;
    bool vertical;
    bool horizontal;
    int rowsShown;
    int verticalMax;
    int verticalThumb;
    int horizontalMax;
    int horizontalThumb;
    friend void PrintTo(const BarCase& c, std::ostream* os) { *os << c.name; }
};

class TreeBars : public TreeFixture, public ::testing::WithParamInterface<BarCase> {};

TEST_P(TreeBars, AppearAsTheRowsAndTheWidestRowNeed) {
    const BarCase& c = GetParam();
    tree->AddItem(-1, c.root);
    tree->Spread(0, c.rootOpen);
    for (int i = 0; i < c.children; ++i) tree->AddItem(0, c.oneWide && i == 0 ? kWide : "n");
    Settle();

    const auto& v = tree->Bars().Vertical();
    const auto& h = tree->Bars().Horizontal();
    EXPECT_EQ(tree->RowsFit(), 10);
    EXPECT_EQ(v.Visible, c.vertical);
    EXPECT_EQ(h.Visible, c.horizontal);
    EXPECT_EQ(tree->RowsShown(), c.rowsShown);
    if (c.vertical) {
        EXPECT_EQ(v.MaxValue, c.verticalMax);
        EXPECT_EQ(v.GlideLen, c.verticalThumb);
    }
    if (c.horizontal) {
        EXPECT_EQ(h.MaxValue, c.horizontalMax);
        EXPECT_EQ(h.GlideLen, c.horizontalThumb);
    }
}

// Thumbs: 11 rows of which 10 show on a 160-pixel track give 145; with both bars 9 of 10
// rows on 141 pixels give 127, and 178 of 189 pixels on 141 give 133; the horizontal bar
// alone has 160 pixels: 178 of 189 give 151, 178 of 183 give 156.
INSTANTIATE_TEST_SUITE_P(
    Cases, TreeBars,
    ::testing::Values(BarCase{"ClosedRootAlone", "root", false, 0, false, false, false, 10, 0, 0, 0, 0},
                      BarCase{"ClosedRootTooWide", std::string(23, 'r'), false, 3, false, false, true, 9, 0, 0, 5, 156},
                      BarCase{"NineRowsAndATooWideRow", "root", true, 8, true, false, true, 9, 0, 0, 11, 151},
                      BarCase{"TenRowsAndATooWideRow", "root", true, 9, true, true, true, 9, 1, 127, 11, 133},
                      BarCase{"TenNarrowRows", "root", true, 9, false, false, false, 10, 0, 0, 0, 0},
                      BarCase{"ElevenNarrowRows", "root", true, 10, false, true, false, 10, 1, 145, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TreeFixture, AnEmptyTreePaintsOnlyTheBackgroundAndTheFrame) {
    const PixelCanvas& frame = window->Paint();
    EXPECT_TRUE(frame.Texts().empty());
    for (int x = 0; x < 200; ++x) {
        for (int y = 0; y < 200; ++y) {
            const bool edge = x == 0 || y == 0 || x == 199 || y == 199;
            ASSERT_EQ(frame.GetPixel(x, y), edge ? kFrame : kWhite) << x << "," << y;
        }
    }
}

// The glyph of a row at (x, y): an 11-pixel square from y + 3 (rows are 18 high), a
// stroke across at y + 8 from x + 2 to x + 8, and while closed one down at x + 5 from y + 5 to y + 11.
void ExpectGlyph(const PixelCanvas& frame, int x, int y, bool plus) {
    const int top = y + 3;
    EXPECT_EQ(frame.GetPixel(x, top + 5), kFrame) << "left side of the square";
    for (int sx = x + 2; sx <= x + 8; ++sx) EXPECT_EQ(frame.GetPixel(sx, top + 5), kFrame) << sx;
    EXPECT_EQ(frame.GetPixel(x + 1, top + 5), kWhite);
    EXPECT_EQ(frame.GetPixel(x + 9, top + 5), kWhite);
    for (int sy = top + 2; sy <= top + 8; ++sy) {
        if (sy == top + 5) continue;
        EXPECT_EQ(frame.GetPixel(x + 5, sy), plus ? kFrame : kWhite) << sy;
    }
    EXPECT_EQ(frame.GetPixel(x + 5, top + 1), kWhite);
    EXPECT_EQ(frame.GetPixel(x + 5, top + 9), kWhite);
}

TEST_F(TreeFixture, GlyphsShowAMinusForOpenBranchesAndAPlusForClosedOnes) {
    AddRootWithChildren({"p", "leaf"});
    tree->AddItem(1, "q");
    Settle();
    const PixelCanvas& closed = window->Paint();
    ExpectGlyph(closed, RowX(0), 2, false);  // root, open
    ExpectGlyph(closed, RowX(1), 20, true);  // p, closed
    EXPECT_EQ(closed.GetPixel(RowX(1) + 5, 38 + 3 + 5), kWhite) << "a leaf has no glyph";

    tree->Spread(1, true);
    tree->Relayout();
    ExpectGlyph(window->Paint(), RowX(1), 20, false);
}

IconRef SolidIcon(std::uint32_t argb) {
    auto icon = std::make_shared<Icon>();
    icon->width = 16;
    icon->height = 16;
    icon->pixels.assign(256, argb);
    return icon;
}

const Color kRed = Rgb(255, 0, 0);
const Color kGreen = Rgb(0, 255, 0);
const Color kBlue = Rgb(0, 0, 255);
const Color kYellow = Rgb(255, 255, 0);

struct PictureCase {
    const char* name;
    bool ownNormal;
    bool ownSpread;
    bool wideNormal;
    bool wideSpread;
    bool open;
    std::optional<Color> shown;
    friend void PrintTo(const PictureCase& c, std::ostream* os) { *os << c.name; }
};

class TreePictures : public TreeFixture, public ::testing::WithParamInterface<PictureCase> {};

TEST_P(TreePictures, AreTheNodesOwnPairElseTheControlsPairElseNone) {
    const PictureCase& c = GetParam();
    tree->AddItem(-1, "root");
    tree->Spread(0, true);
    tree->AddItem(0, "x", c.ownNormal ? SolidIcon(0xFFFF0000u) : nullptr,
                  c.ownSpread ? SolidIcon(0xFF00FF00u) : nullptr);
    if (c.wideNormal) tree->SetIconNormal(SolidIcon(0xFF0000FFu));
    if (c.wideSpread) tree->SetIconSpread(SolidIcon(0xFFFFFF00u));
    tree->Spread(1, c.open);
    Settle();

    const PixelCanvas& frame = window->Paint();
    // Row 1: y 20, x 14; the picture's top is y + 1 and the text box moves 16 + 4 further.
    const int x = RowX(1);
    EXPECT_EQ(frame.GetPixel(x, 21), c.shown.value_or(kWhite));
    EXPECT_EQ(frame.GetPixel(x + 15, 36), c.shown.value_or(kWhite));
    EXPECT_EQ(frame.GetPixel(x + 16, 21), kWhite);
    EXPECT_EQ(frame.GetPixel(x, 20), kWhite);
    ASSERT_EQ(frame.Texts().size(), 2u);
    EXPECT_EQ(frame.Texts()[1].rect.left, c.shown ? x + 20 : x);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TreePictures,
    ::testing::Values(PictureCase{"OwnPairClosed", true, true, false, false, false, kRed},
                      PictureCase{"OwnPairOpen", true, true, true, true, true, kGreen},
                      PictureCase{"OwnHalfFallsBackToTheControls", true, false, true, true, false, kBlue},
                      PictureCase{"OwnHalfAlone", true, false, false, false, false, std::nullopt},
                      PictureCase{"ControlsHalfAlone", false, false, true, false, false, std::nullopt},
                      PictureCase{"ControlsPairOpen", false, false, true, true, true, kYellow}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TreeFixture, AParentsPictureSitsAfterItsGlyph) {
    tree->AddItem(-1, "root");
    tree->Spread(0, true);
    tree->AddItem(0, "p", SolidIcon(0xFFFF0000u), SolidIcon(0xFFFF0000u));
    tree->AddItem(1, "q");
    Settle();
    const PixelCanvas& frame = window->Paint();
    const int x = RowX(1);
    EXPECT_EQ(frame.GetPixel(x + 15, 21), kRed);
    EXPECT_EQ(frame.GetPixel(x + 14, 21), kWhite);
    EXPECT_EQ(frame.Texts()[1].rect.left, x + 15 + 16 + 4);
}

int CountPixels(const PixelCanvas& frame, const Rect& r, Color c) {
    int count = 0;
    for (int y = r.top; y < r.bottom; ++y) {
        for (int x = r.left; x < r.right; ++x) count += frame.GetPixel(x, y) == c ? 1 : 0;
    }
    return count;
}

TEST_F(TreeFixture, CheckBoxesShowTheirTickOnlyWithStyleOne) {
    AddRootWithChildren({"ticked", "clear"});
    tree->SetItemCheck(1, true);
    Settle();

    // Row 1 (y 20): the 12-pixel box from y + 3, the text 12 + 3 further right.
    const Rect ticked{RowX(1) + 1, 24, RowX(1) + 11, 34};
    const Rect clear{RowX(1) + 1, 42, RowX(1) + 11, 52};
    const PixelCanvas& plain = window->Paint();
    EXPECT_EQ(plain.GetPixel(RowX(1), 23), kWhite);
    EXPECT_EQ(CountPixels(plain, ticked, kBlack), 0);
    EXPECT_EQ(plain.Texts()[1].rect.left, RowX(1));

    tree->SetStyle(1);
    const PixelCanvas& boxes = window->Paint();
    for (const Point corner : {Point{RowX(1), 23}, Point{RowX(1) + 11, 34}, Point{RowX(1) + 6, 23}}) {
        EXPECT_EQ(boxes.GetPixel(corner.x, corner.y), kFrame) << corner.x << "," << corner.y;
    }
    EXPECT_GT(CountPixels(boxes, ticked, kBlack), 0);
    EXPECT_EQ(CountPixels(boxes, clear, kBlack), 0);
    EXPECT_EQ(boxes.GetPixel(RowX(1), 41), kFrame);
    EXPECT_EQ(boxes.Texts()[1].rect.left, RowX(1) + 15);
}

class TreeHighlights : public TreeFixture {
protected:
    void SetUp() override {
        TreeFixture::SetUp();
        AddRootWithChildren({"a", "b"});
        Settle();
    }
    // Text boxes of "a" (row 1) and "b" (row 2): 6 + 8 wide from x 14, y + 2 to y + 16.
    static constexpr Rect kBoxA{14, 22, 28, 36};
    static constexpr Rect kBoxB{14, 40, 28, 54};
};

// Highlight colours, blended by hand: focus RGB(56, 152, 198) and hover RGB(107, 203, 249)
// 0.7 toward white in the upper half, 0.5 in the lower half.
const Color kFocusUpper = Rgb(195, 224, 238);
const Color kFocusLower = Rgb(156, 204, 226);
const Color kHoverUpper = Rgb(211, 239, 253);
const Color kHoverLower = Rgb(181, 229, 252);

TEST_F(TreeHighlights, FocusStaysWhileThePointerHoversTheTextOfAnother) {
    ClickAt(26, ScreenRowY(1));
    MoveTo(26, ScreenRowY(2));
    const PixelCanvas& frame = window->Paint();
    EXPECT_EQ(frame.GetPixel(kBoxA.left + 4, kBoxA.top + 3), kFocusUpper);
    EXPECT_EQ(frame.GetPixel(kBoxA.left + 4, kBoxA.top + 9), kFocusLower);
    EXPECT_EQ(frame.GetPixel(kBoxA.left + 6, kBoxA.top), Rgb(56, 152, 198)) << "top of the rounded frame";
    EXPECT_EQ(frame.GetPixel(kBoxB.left + 4, kBoxB.top + 3), kHoverUpper);
    EXPECT_EQ(frame.GetPixel(kBoxB.left + 4, kBoxB.top + 9), kHoverLower);
    EXPECT_EQ(frame.GetPixel(kBoxB.right, kBoxB.top + 3), kWhite);

    const auto& text = frame.Texts()[1];
    EXPECT_EQ(text.text, "a");
    EXPECT_EQ(text.rect, kBoxA);
    EXPECT_EQ(text.format.horizontal, TextHorizontal::Center);
    EXPECT_TRUE(text.format.centerVertically);
}

// Moving along one row onto and off its text changes no index, but the highlight must be
// repainted each time.
TEST_F(TreeHighlights, HoverShowsOnlyWhileThePointerIsOnTheText) {
    MoveTo(26, ScreenRowY(2));
    int invalidations = window->invalidations;
    MoveTo(150, ScreenRowY(2));  // the same row, beyond its text
    EXPECT_EQ(tree->HoverIndex(), 2);
    EXPECT_GT(window->invalidations, invalidations);
    EXPECT_EQ(window->Paint().GetPixel(kBoxB.left + 4, kBoxB.top + 3), kWhite);

    invalidations = window->invalidations;
    MoveTo(26, ScreenRowY(2));
    EXPECT_GT(window->invalidations, invalidations);
    EXPECT_EQ(window->Paint().GetPixel(kBoxB.left + 4, kBoxB.top + 3), kHoverUpper);

    invalidations = window->invalidations;
    MoveTo(27, ScreenRowY(2));
    EXPECT_EQ(window->invalidations, invalidations) << "nothing changed";
}

TEST_F(TreeHighlights, SwitchedOffHighlightsAreNotDrawn) {
    ClickAt(26, ScreenRowY(1));
    MoveTo(26, ScreenRowY(2));
    tree->SetIsDrawFocus(false);
    tree->SetIsDrawHover(false);
    const PixelCanvas& frame = window->Paint();
    EXPECT_EQ(frame.GetPixel(kBoxA.left + 4, kBoxA.top + 3), kWhite);
    EXPECT_EQ(frame.GetPixel(kBoxB.left + 4, kBoxB.top + 3), kWhite);
}

// root; a (open: a1 a2 a3); b (closed: b1 b2); c (open: c1 (open: c11 c12)); d e f g h.
// Display rows: root 0, a 1, a1 2, a2 3, a3 4, b 5, c 6, c1 7, c11 8, c12 9, d 10 .. h 14.
TEST_F(TreeFixture, AScrolledViewStartsAtTheRowOfItsScrollValue) {
    AddRootWithChildren({"a", "b", "c", "d", "e", "f", "g", "h"});
    for (const char* text : {"a1", "a2", "a3"}) tree->AddItem(1, text);
    for (const char* text : {"b1", "b2"}) tree->AddItem(2, text);
    tree->AddItem(3, "c1");
    const std::int32_t c1 = tree->GetIndex("c1");
    tree->AddItem(c1, "c11");
    tree->AddItem(c1, "c12");
    tree->Spread(1, true);
    tree->Spread(3, true);
    tree->Spread(c1, true);
    Settle();
    ASSERT_EQ(tree->VisibleRows(), 15);

    WheelDown(1);
    ASSERT_EQ(tree->Bars().Vertical().Value, 3);
    const PixelCanvas& frame = window->Paint();
    std::vector<std::string> texts;
    for (const auto& draw : frame.Texts()) texts.push_back(draw.text);
    EXPECT_EQ(texts, (std::vector<std::string>{"a2", "a3", "b", "c", "c1", "c11", "c12", "d", "e", "f"}));
    EXPECT_EQ(frame.Texts()[0].rect.top, 2 + 2);
    EXPECT_EQ(frame.Texts()[5].rect.left, RowX(3));
    EXPECT_EQ(frame.Texts()[5].rect.top, 2 + 5 * kPitch + 2);
    EXPECT_EQ(frame.Texts()[0].clip, (Rect{2, 2, 200 - 2 - 19, 200 - 2}));

    WheelDown(1);
    EXPECT_EQ(tree->Bars().Vertical().Value, 5);
    EXPECT_EQ(PaintedTexts(), (std::vector<std::string>{"b", "c", "c1", "c11", "c12", "d", "e", "f", "g", "h"}));
}

}  // namespace
}  // namespace k2f::testing
