/*
 * Checks where the list's properties get their values and what its setters accept. A control is
 * built from no bag, from an empty bag or from the hit list's layout, which gives the construction
 * values, the defaults for missing keys and the stored values; two tables of expected values drive
 * these comparisons. Further tests cover how stored keys are matched and the order in which they
 * are saved. The setter tests share a fixture with 30 rows and a focused row, so they can also see
 * the effect on focus, scrolling, layout and painting.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/listview/ListHarness.h"

namespace k2f::testing {
namespace {

using ::k2f::testing::PrintTo;

// One colour property with two expected values: for a control built without a bag, and for one
// loaded from a bag that lacks the key.
struct ColorCase {
    const char* key;
    std::function<Color(const YListView&)> get;
    Color construction;
    Color missing;
};

// Fills the first two fields of a ColorCase from one name, so the key printed on a failure and the
// getter that is called cannot drift apart.
#define K2F_COLOR(name) #name, [](const YListView& l) { return l.name(); }

const std::vector<ColorCase>& ColorCases() {
    // Three of the missing-key defaults are darker shades of the one for clrFrame, (179, 214,
    // 255): 20 less in each channel gives (159, 194, 235) for clrListFrameUp and clrHeaderUp, 50
    // less gives (129, 164, 205) for clrListFillUp. A 0 is black. The two columns differ in nearly
    // every row, so a mix-up of the two sources shows.
    static const std::vector<ColorCase> cases = {
        {K2F_COLOR(clrFrame), Rgb(70, 190, 247), Rgb(179, 214, 255)},
        {K2F_COLOR(clrListNormal), Rgb(255, 255, 255), Rgb(255, 255, 255)},
        {K2F_COLOR(clrListFrameUp), Rgb(70, 190, 247), Rgb(159, 194, 235)},
        {K2F_COLOR(clrListFillUp), Rgb(199, 235, 253), Rgb(129, 164, 205)},
        {K2F_COLOR(clrListFrameFocus), Rgb(63, 171, 222), 0},
        {K2F_COLOR(clrListFillFocus), Rgb(144, 216, 250), 0},
        {K2F_COLOR(clrCheckBoxFrame), Rgb(70, 190, 247), 0},
        {K2F_COLOR(clrHeaderUp), 0, Rgb(159, 194, 235)},
        {K2F_COLOR(clrHeaderFromNormal), Rgb(144, 216, 250), 0},
        {K2F_COLOR(clrHeaderFromUp), Rgb(107, 203, 249), 0},
        {K2F_COLOR(clrHeaderFromDown), Rgb(89, 197, 248), 0},
        {K2F_COLOR(clrHeaderTo), Rgb(236, 248, 254), 0},
        {K2F_COLOR(clrHeaderSlep), Rgb(56, 152, 198), Rgb(179, 214, 255)},
        {K2F_COLOR(clrHeaderFrame), Rgb(63, 171, 222), 0},
        {K2F_COLOR(clrIconFrameUp), Rgb(70, 190, 247), 0},
        {K2F_COLOR(clrIconFillUp), Rgb(162, 222, 251), 0},
        {K2F_COLOR(clrIconFrameFocus), Rgb(56, 152, 198), 0},
        {K2F_COLOR(clrIconFillFocus), Rgb(107, 203, 249), 0},
    };
    return cases;
}

#undef K2F_COLOR

TEST(ListProperties, ConstructionColoursAreShadesOfTheBaseBlue) {
    // No bag leaves the construction values standing. An empty bag, as in the next test, replaces
    // them: clrListFrameFocus goes from (63, 171, 222) to 0.
    ListHarness h(nullptr);
    for (const ColorCase& c : ColorCases()) EXPECT_EQ(c.get(h.list), c.construction) << c.key;
}

TEST(ListProperties, ColoursMissingFromStorageTakeTheirOwnDefaults) {
    PropertyBag empty;
    ListHarness h(&empty);
    for (const ColorCase& c : ColorCases()) EXPECT_EQ(c.get(h.list), c.missing) << c.key;
}

TEST(ListProperties, TheHitListsStoredColoursAreItsConstructionColours) {
    PropertyBag layout = HitListLayout();
    ListHarness h(&layout);
    for (const ColorCase& c : ColorCases()) EXPECT_EQ(c.get(h.list), c.construction) << c.key;
}

struct ScalarCase {
    const char* name;
    std::function<int(const YListView&)> get;
    // The three expected values stand in the order in which the test builds its controls: no bag,
    // empty bag, hit list layout.
    int construction;
    int missing;
    int hitList;
};

class ListScalars : public ::testing::TestWithParam<ScalarCase> {};

TEST_P(ListScalars, TakeTheirValueAtConstructionWhenMissingAndAsStored) {
    const ScalarCase& c = GetParam();
    PropertyBag empty;
    PropertyBag layout = HitListLayout();
    ListHarness constructed(nullptr);
    ListHarness missing(&empty);
    ListHarness stored(&layout);
    EXPECT_EQ(c.get(constructed.list), c.construction);
    EXPECT_EQ(c.get(missing.list), c.missing);
    EXPECT_EQ(c.get(stored.list), c.hitList);
}

// The cast turns flags into 0 or 1, so that they share one table with the sizes.
#define K2F_SCALAR(name) #name, [](const YListView& l) { return static_cast<int>(l.name()); }

// RowsPerPage shows that the layout uses the loaded header height: (457 - 20 - 4) / 18 gives 24
// rows, but with the missing-key default of 24 it is (457 - 24 - 4) / 18, rounded down to 23.
INSTANTIATE_TEST_SUITE_P(
    Keys, ListScalars,
    ::testing::Values(ScalarCase{K2F_SCALAR(DisMode), 0, 0, 0}, ScalarCase{K2F_SCALAR(IsChangeHeader), 1, 0, 1},
                      ScalarCase{K2F_SCALAR(IsToolTip), 0, 0, 0}, ScalarCase{K2F_SCALAR(IsDrawFocus), 1, 0, 1},
                      ScalarCase{K2F_SCALAR(IsDrawHover), 1, 0, 1}, ScalarCase{K2F_SCALAR(Sort), 0, 0, 0},
                      ScalarCase{K2F_SCALAR(Style), 0, 0, 1}, ScalarCase{K2F_SCALAR(CheckSize), 12, 12, 12},
                      ScalarCase{K2F_SCALAR(HeaderHeight), 20, 24, 20}, ScalarCase{K2F_SCALAR(relItemLeft), 3, 3, 3},
                      ScalarCase{K2F_SCALAR(relItemTop), 3, 3, 3}, ScalarCase{K2F_SCALAR(relLeft), 2, 2, 2},
                      ScalarCase{K2F_SCALAR(relTop), 2, 2, 2}, ScalarCase{K2F_SCALAR(SmallWidth), 70, 70, 70},
                      ScalarCase{K2F_SCALAR(BigWidth), 70, 70, 70}, ScalarCase{K2F_SCALAR(BigIconSize), 32, 32, 32},
                      // 12-pixel text + 2 x 3; the fitting rows follow HeaderHeight
                      ScalarCase{K2F_SCALAR(RowHeight), 18, 18, 18}, ScalarCase{K2F_SCALAR(RowsPerPage), 24, 23, 24}),
    [](const auto& info) { return std::string(info.param.name); });

#undef K2F_SCALAR

TEST(ListProperties, StoredKeysMatchWhateverTheirCase) {
    PropertyBag bag;
    bag.Set("HEADERHEIGHT", 30);
    // A colour is stored as a signed 32-bit integer and must come back as the same colour.
    bag.Set("ClrFrame", static_cast<std::int32_t>(Rgb(1, 2, 3)));
    ListHarness h(&bag);
    EXPECT_EQ(h.list.HeaderHeight(), 30);
    EXPECT_EQ(h.list.clrFrame(), Rgb(1, 2, 3));
}

TEST(ListProperties, StoredValuesAreTakenWithoutTheSettersLimits) {
    // A header height of 0 is kept when it comes from storage, though SetHeaderHeight refuses it.
    // Code that uses the height must therefore cope with 0.
    PropertyBag bag = HitListLayoutWith({{"dismode", 3}, {"style", 1}, {"headerheight", 0}});
    ListHarness h(&bag);
    EXPECT_EQ(h.list.Style(), 1);
    EXPECT_EQ(h.list.DisMode(), 3);
    EXPECT_EQ(h.list.HeaderHeight(), 0);
}

TEST(ListProperties, SaveWritesEveryKeyInItsOrderAndLoadsBackTheSame) {
    PropertyBag layout = HitListLayout();
    ListHarness h(&layout);
    PropertyBag saved;
    h.list.SaveProperties(saved);
    const std::vector<std::string> order = {"font",
                                            "backcolor",
                                            "forecolor",
                                            "dismode",
                                            "ischangeheader",
                                            "clrheaderslep",
                                            "clrheaderup",
                                            "clrlistnormal",
                                            "clrlistframeup",
                                            "clrlistfillup",
                                            "isdrawfocus",
                                            "isdrawhover",
                                            "istooltip",
                                            "clrframe",
                                            "style",
                                            "checksize",
                                            "headerheight",
                                            "smallwidth",
                                            "bigwidth",
                                            "smalliconsize",
                                            "bigiconsize",
                                            "relitemleft",
                                            "relitemtop",
                                            "relleft",
                                            "reltop",
                                            "clrcheckboxframe",
                                            "clrheaderfromnormal",
                                            "clrheaderto",
                                            "clrheaderfromup",
                                            "clrheaderfromdown",
                                            "clrheaderframe",
                                            "clriconframeup",
                                            "clriconfillup",
                                            "clriconframefocus",
                                            "clriconfillfocus",
                                            "clrlistframefocus",
                                            "clrlistfillfocus",
                                            "sort"};
    // Compares the sequence as well as the set of keys, so a new property needs its place in this
    // list.
    EXPECT_EQ(saved.Keys(), order);
    for (const std::string& key : order) {
        // Stops before the next line dereferences a null pointer if the layout lacks the key.
        ASSERT_NE(layout.Find(key), nullptr) << key;
        EXPECT_EQ(*saved.Find(key), *layout.Find(key)) << key;
    }
}

class ListSetters : public ::testing::Test {
protected:
    ListSetters() {
        h.AddColumns({50, 80});
        h.AddRows(30, 1);
        h.Settle();
        // Rows start at y 22 and are 18 high, so y 40 is the first line of row 1. The release
        // focuses that row, and the tests below rely on ListIndex being 1.
        h.RightRelease(100, 40);
    }
    // The order of these three members matters: h takes the address of layout, and list refers
    // into h.
    PropertyBag layout = HitListLayout();
    ListHarness h{&layout};
    YListView& list = h.list;
};

TEST_F(ListSetters, DisModeOutsideZeroToThreeIsIgnored) {
    for (int mode : {-1, 4}) list.SetDisMode(mode);
    EXPECT_EQ(list.DisMode(), 0);
    // A focus still on row 1 shows that the refused modes did not trigger the reset that a real
    // change of mode brings.
    EXPECT_EQ(list.ListIndex(), 1);
}

TEST_F(ListSetters, DisModeChangeResetsFocusAndLaysOutAtOnce) {
    // With 30 rows against 24 a page there is room to scroll, so the TopRow of 0 checked below is
    // a reset and not just the starting value.
    h.Wheel(-120);
    ASSERT_TRUE(list.Bars().Vertical().Visible);
    list.SetDisMode(YListView::kBigIconMode);
    EXPECT_EQ(list.ListIndex(), -1);
    EXPECT_EQ(list.HoverIndex(), -1);
    EXPECT_EQ(list.TopRow(), 0);
    EXPECT_EQ(list.RowHeight(), 53);
    EXPECT_EQ(list.GridColumns(), 10) << "laid out without waiting for the timer";
    EXPECT_FALSE(list.Bars().Vertical().Visible) << "30 items in 3 of 8 grid rows";
}

TEST_F(ListSetters, DesignTimeSettersDoNothingAtRunTime) {
    // Comparing full snapshots also catches a setter that leaves its own property alone but alters
    // another one. The values passed differ from the stored ones, such as 20 against a CheckSize
    // of 12, so an accepted call would show.
    PropertyBag before;
    list.SaveProperties(before);
    list.SetStyle(0);
    list.SetCheckSize(20);
    list.SetrelTop(9);
    list.SetrelItemTop(9);
    list.SetSmallIconSize(9);
    list.SetBigIconSize(9);
    list.SetSmallWidth(9);
    list.SetBigWidth(9);
    PropertyBag after;
    list.SaveProperties(after);
    for (const std::string& key : before.Keys()) EXPECT_EQ(*after.Find(key), *before.Find(key)) << key;
}

TEST_F(ListSetters, HeaderHeightBelowOneIsRejected) {
    list.SetHeaderHeight(0);
    EXPECT_EQ(list.HeaderHeight(), 20);
    list.SetHeaderHeight(1);
    EXPECT_EQ(list.HeaderHeight(), 1);
    EXPECT_EQ(list.RowsPerPage(), 25);  // (457 - 1 - 4) / 18
    // The scroll range is the rows that do not fit: 30 - 25 = 5.
    EXPECT_EQ(list.Bars().Vertical().MaxValue, 5);
}

TEST_F(ListSetters, SpacingSettersRejectValuesBelowOne) {
    list.SetrelLeft(0);
    list.SetrelItemLeft(0);
    EXPECT_EQ(list.relLeft(), 2);
    EXPECT_EQ(list.relItemLeft(), 3);
    list.SetrelLeft(5);
    EXPECT_EQ(list.relLeft(), 5);
}

TEST_F(ListSetters, ColourSettersStoreAnyValueAndRepaint) {
    // Read after the fixture has settled, so the difference counts the repaint requests of this
    // one setter.
    const int before = h.window.invalidations;
    list.SetclrListFillFocus(Rgb(1, 2, 3));
    EXPECT_EQ(list.clrListFillFocus(), Rgb(1, 2, 3));
    EXPECT_EQ(h.window.invalidations, before + 1);
    // y 45 lies in row 1, the focused row (40 to 57), which is where the focus fill is painted.
    EXPECT_EQ(h.window.Paint().GetPixel(100, 45), Rgb(1, 2, 3));
}

TEST_F(ListSetters, ALargerFontMakesTallerRows) {
    Font large = list.GetFont();
    large.pointSize = 12;  // 16 pixels at 96 dots per inch
    list.SetFont(large);
    // 16 pixels of text and a spacing of 3 above and below. The 433 used next is 457 less the
    // header's 20 and 4 more, and 30 - 19 rows leave a scroll range of 11.
    EXPECT_EQ(list.RowHeight(), 22);
    EXPECT_EQ(list.RowsPerPage(), 19);  // 433 / 22
    EXPECT_EQ(list.Bars().Vertical().MaxValue, 11);
}

TEST(ListPropertiesPaint, ASystemForeColourIsTranslatedForTheTexts) {
    PropertyBag layout = HitListLayout();
    ListHarness h(&layout);
    h.AddColumns({50});
    h.AddRows(1, 0);
    h.Settle();
    const PixelCanvas& frame = h.window.Paint();
    ASSERT_FALSE(frame.Texts().empty());
    // The stored fore colour is a system colour, a reference that must be resolved to a real RGB
    // value before it reaches the canvas. The second check fails if the reference is passed
    // through as it is.
    EXPECT_EQ(frame.Texts()[0].color, TranslateColor(SystemColor(kColorButtonText)));
    EXPECT_FALSE(IsSystemColor(frame.Texts()[0].color));
}

}  // namespace
}  // namespace k2f::testing
