// Hit testing and the mouse: row parts, glyph clicks while scrolled, check boxes, focus,
// hover and the events raised to the owner.
#include <functional>

#include "tests/treeview/TreeFixture.h"

namespace k2f::testing {
namespace {

std::shared_ptr<Icon> RedIcon() {
    auto icon = std::make_shared<Icon>();
    icon->width = icon->height = 16;
    icon->pixels.assign(256, 0xFFFF0000u);
    return icon;
}

struct ExtentCase {
    const char* name;
    std::int32_t style;
    bool parent;
    bool picture;
    int extent;  // e of the row, with IconSize 16 and CheckSize 12
    friend void PrintTo(const ExtentCase& c, std::ostream* os) { *os << c.name; }
};

class TreeHitExtents : public TreeFixture, public ::testing::WithParamInterface<ExtentCase> {
protected:
    void SetUp() override {
        TreeFixture::SetUp();
        const ExtentCase& c = GetParam();
        tree->AddItem(-1, "root");
        tree->Spread(0, true);
        if (c.picture) {
            tree->AddItem(0, "ab", RedIcon(), RedIcon());
        } else {
            tree->AddItem(0, "ab");
        }
        if (c.parent) tree->AddItem(1, "kid");
        tree->SetStyle(c.style);
        Settle();
    }
    static constexpr int kY = 29;  // inside row 1
    static constexpr int kA = 14;  // row 1 starts at depth 1
    static constexpr int kT = 12;  // "ab"
};

TEST_P(TreeHitExtents, PartsLieWithinTheRowsExtent) {
    const ExtentCase& c = GetParam();
    const int e = c.extent;
    const auto at = [&](int x) { return tree->HitTest(Point{x, kY}); };

    const auto last = at(kA + kT + e - 1);
    EXPECT_EQ(last.index, 1);
    EXPECT_TRUE(last.OnText);
    const auto beyond = at(kA + kT + e);
    EXPECT_EQ(beyond.index, 1) << "the row is hit even beyond its extent";
    EXPECT_FALSE(beyond.OnText || beyond.OnGlyph || beyond.OnCheck);

    EXPECT_FALSE(at(kA + e - 8).OnText);
    EXPECT_TRUE(at(kA + e - 7).OnText);

    if (c.style == 0) {
        EXPECT_TRUE(at(kA + 10).OnGlyph);
        EXPECT_FALSE(at(kA + 11).OnGlyph);
        EXPECT_FALSE(at(kA + 1).OnCheck);
    } else {
        EXPECT_TRUE(at(kA + 1).OnCheck);
        EXPECT_TRUE(at(kA + 11).OnCheck);
        EXPECT_FALSE(at(kA + 12).OnCheck);
        EXPECT_FALSE(at(kA + 15).OnGlyph);
        EXPECT_TRUE(at(kA + 16).OnGlyph);
        EXPECT_TRUE(at(kA + 25).OnGlyph);
        EXPECT_FALSE(at(kA + 26).OnGlyph);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, TreeHitExtents,
                         ::testing::Values(ExtentCase{"CheckLeafPicture", 1, false, true, 16 + 12 + 15},
                                           ExtentCase{"CheckLeaf", 1, false, false, 12 + 11},
                                           ExtentCase{"CheckParentPicture", 1, true, true, 16 + 12 + 30},
                                           ExtentCase{"CheckParent", 1, true, false, 12 + 26},
                                           ExtentCase{"PlainLeafPicture", 0, false, true, 16 + 12},
                                           ExtentCase{"PlainLeaf", 0, false, false, 8},
                                           ExtentCase{"PlainParentPicture", 0, true, true, 16 + 27},
                                           ExtentCase{"PlainParent", 0, true, false, 23},
                                           ExtentCase{"OtherStyleHitsLikeCheckBoxes", 2, false, false, 12 + 11}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(TreeFixture, PointsOutsideTheRowAreaOrBetweenRowsHitNothing) {
    AddRootWithChildren({"a", "b"});
    Settle();
    const struct {
        Point p;
        std::int32_t index;
    } cases[] = {
        {{50, 19}, 0},   {{50, 20}, -1},                  // rows are open at both edges
        {{50, 21}, 1},   {{50, 55}, 2},  {{50, 57}, -1},  // below the last row
        {{2, 11}, -1},   {{3, 11}, 0},                    // left margin
        {{179, 11}, -1}, {{178, 11}, 0},                  // right margin and the vertical bar's column
        {{50, 2}, -1},
    };
    for (const auto& c : cases) EXPECT_EQ(tree->HitTest(c.p).index, c.index) << c.p.x << "," << c.p.y;
}

TEST_F(TreeFixture, TheGapBetweenRowsHitsNothing) {
    AddRootWithChildren({"a", "b"});
    tree->SetrelNodeTop(4);  // pitch 22: row 0 spans 2 .. 20, row 1 spans 24 .. 42
    Settle();
    const struct {
        int y;
        std::int32_t index;
    } cases[] = {{19, 0}, {20, -1}, {22, -1}, {24, -1}, {25, 1}, {41, 1}, {42, -1}, {47, 2}};
    for (const auto& c : cases) EXPECT_EQ(tree->HitTest(Point{50, c.y}).index, c.index) << c.y;
}

// Twelve rows, ten fit (rows 0 to 9 span y 2 to 182); the strip below the rows that are
// painted shows nothing and hits nothing, though the next row's node lies there.
TEST_F(TreeFixture, OnlyThePaintedRowsAreHit) {
    std::vector<std::string> children(11, "n");
    AddRootWithChildren(children);
    Settle();
    ASSERT_FALSE(tree->Bars().Horizontal().Visible);
    ASSERT_TRUE(tree->Bars().Vertical().Visible);
    EXPECT_EQ(tree->HitTest(Point{30, 181}).index, 9);
    EXPECT_EQ(tree->HitTest(Point{30, 185}).index, -1);
    EXPECT_EQ(tree->HitTest(Point{30, 196}).index, -1);

    // The horizontal bar takes a row: nine rows show, to y 164.
    tree->SetTreeText(1, std::string(22, 'w'));
    tree->Relayout();
    ASSERT_TRUE(tree->Bars().Horizontal().Visible);
    EXPECT_EQ(tree->HitTest(Point{30, 163}).index, 8);
    EXPECT_EQ(tree->HitTest(Point{30, 170}).index, -1);
    EXPECT_EQ(tree->HitTest(Point{30, 179}).index, -1);
    EXPECT_EQ(tree->HitTest(Point{30, 185}).index, -1);
    int shown = 0;
    for (const auto& draw : window->Paint().Texts()) shown += draw.text == "n" || draw.text.size() == 22;
    EXPECT_EQ(shown, 8);  // rows 1 to 8 below the root

    // A click on the empty strip, where the unseen leaf's text would be, picks nothing.
    Send(WM_LBUTTONDOWN, 26, 170, MK_LBUTTON);
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(tree->FocusIndex(), -1);
}

struct CollapseCase {
    const char* name;
    int branch;        // the root's child that holds six open leaves
    int wheelNotches;  // three rows each
    int valueBefore;
    int screenRow;  // where the branch then shows
    int valueAfter;
    friend void PrintTo(const CollapseCase& c, std::ostream* os) { *os << c.name; }
};

class TreeCollapseScrolled : public TreeFixture, public ::testing::WithParamInterface<CollapseCase> {};

// Twenty children of the root, one of them open with six leaves: 27 rows, 10 fit.
TEST_P(TreeCollapseScrolled, MovesTheViewUpByAtMostTheRowsThatWentAway) {
    const CollapseCase& c = GetParam();
    tree->AddItem(-1, "root");
    tree->Spread(0, true);
    for (int i = 0; i < 20; ++i) tree->AddItem(0, "c" + std::to_string(i));
    const std::int32_t branch = tree->GetIndex("c" + std::to_string(c.branch));
    for (int i = 0; i < 6; ++i) tree->AddItem(branch, "k" + std::to_string(i));
    tree->Spread(branch, true);
    Settle();
    WheelDown(c.wheelNotches);
    ASSERT_EQ(tree->Bars().Vertical().Value, c.valueBefore);

    ClickAt(RowX(1) + 5, ScreenRowY(c.screenRow));
    EXPECT_FALSE(tree->Node(branch).Expanded);
    EXPECT_EQ(tree->VisibleRows(), 21);
    EXPECT_EQ(tree->Bars().Vertical().Value, c.valueAfter);
    EXPECT_LE(tree->Bars().Vertical().Value, tree->Bars().Vertical().MaxValue);
    EXPECT_TRUE(events.empty());

    // Opening again keeps the view where it is.
    const int screenRow = c.branch + 1 - c.valueAfter;
    ClickAt(RowX(1) + 5, ScreenRowY(screenRow));
    EXPECT_TRUE(tree->Node(branch).Expanded);
    EXPECT_EQ(tree->Bars().Vertical().Value, c.valueAfter);
}

INSTANTIATE_TEST_SUITE_P(Cases, TreeCollapseScrolled,
                         ::testing::Values(
                             // c17 at row 18, scrolled to the end (17): back by the six rows.
                             CollapseCase{"AtTheEnd", 17, 6, 17, 1, 11},
                             // c2 at row 3, scrolled by 3: back to the top, not beyond it.
                             CollapseCase{"NearTheTop", 2, 1, 3, 0, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// root; leaf (row 1, text from x 14, 24 wide, 8 of extent); parent (row 2, closed, glyph at
// 14 .. 25, text from 29).
class TreeClicks : public TreeFixture {
protected:
    void SetUp() override {
        TreeFixture::SetUp();
        AddRootWithChildren({"leaf", "parent"});
        tree->AddItem(2, "kid");
        Settle();
    }
};

TEST_F(TreeClicks, RaiseClickOnlyOnALeafsTextAndFocusOnAnyText) {
    const struct {
        const char* name;
        Point p;
        std::vector<std::string> events;
        std::int32_t focus;
        bool parentOpen;
    } cases[] = {
        {"leaf text", {30, ScreenRowY(1)}, {"Click:leaf"}, 1, false},
        {"leaf glyph column", {20, ScreenRowY(1)}, {}, -1, false},
        {"leaf row beyond its text", {120, ScreenRowY(1)}, {}, -1, false},
        {"parent text", {40, ScreenRowY(2)}, {}, 2, false},
        {"parent glyph", {19, ScreenRowY(2)}, {}, -1, true},
        {"root text", {30, ScreenRowY(0)}, {}, 0, false},
    };
    for (const auto& c : cases) {
        SetUp();
        events.clear();
        ClickAt(c.p.x, c.p.y);
        EXPECT_EQ(events, c.events) << c.name;
        EXPECT_EQ(tree->FocusIndex(), c.focus) << c.name;
        EXPECT_EQ(tree->Node(2).Expanded, c.parentOpen) << c.name;
    }
}

TEST_F(TreeClicks, ADoubleClickOnALeafRaisesClickThenDBClick) {
    const int y = ScreenRowY(1);
    Send(WM_LBUTTONDOWN, 30, y, MK_LBUTTON);
    Send(WM_LBUTTONUP, 30, y);
    Send(WM_LBUTTONDBLCLK, 30, y, MK_LBUTTON);
    Send(WM_LBUTTONUP, 30, y);
    EXPECT_EQ(events, (std::vector<std::string>{"Click:leaf", "DBClick:leaf"}));
}

TEST_F(TreeClicks, DBClickComesFromAnyPartOfALeafRowAndNeverFromAParent) {
    Send(WM_LBUTTONDBLCLK, 150, ScreenRowY(1), MK_LBUTTON);
    Send(WM_LBUTTONDBLCLK, 19, ScreenRowY(2), MK_LBUTTON);
    Send(WM_LBUTTONDBLCLK, 40, ScreenRowY(2), MK_LBUTTON);
    EXPECT_EQ(events, (std::vector<std::string>{"DBClick:leaf"}));
    EXPECT_FALSE(tree->Node(2).Expanded) << "a double click does not open a branch";
}

// An owner may change the tree from inside its handler: the text it was given stays the
// clicked node's text, whatever happens to the node and to the storage of the nodes.
TEST_F(TreeClicks, AHandlerThatChangesTheTreeKeepsTheTextItWasGiven) {
    const struct {
        const char* name;
        std::function<void(YTreeView&)> change;
    } changes[] = {
        {"removes the clicked node", [](YTreeView& t) { t.RemoveItem(1); }},
        {"renames the clicked node", [](YTreeView& t) { t.SetTreeText(1, "renamed"); }},
        {"adds nodes until their storage moves",
         [](YTreeView& t) {
             for (int i = 0; i < 1000; ++i) t.AddItem(0, "more");
         }},
    };
    for (const auto& change : changes) {
        for (const std::int32_t message : {WM_LBUTTONDOWN, WM_LBUTTONDBLCLK}) {
            SetUp();
            std::string given;
            const auto handler = [&](const std::string& item) {
                change.change(*tree);
                given = item;
            };
            tree->Click = message == WM_LBUTTONDOWN ? handler : std::function<void(const std::string&)>();
            tree->DBClick = message == WM_LBUTTONDBLCLK ? handler : std::function<void(const std::string&)>();
            Send(message, 30, ScreenRowY(1), MK_LBUTTON);
            EXPECT_EQ(given, "leaf") << change.name << (message == WM_LBUTTONDOWN ? ", Click" : ", DBClick");
        }
    }
}

// Counts the live copies of a handler's captures, and what a handler saw of them.
struct Captured {
    static inline int live = 0;
    static inline std::vector<int> seen;
    Captured() { ++live; }
    Captured(const Captured&) { ++live; }
    ~Captured() { --live; }
};

// A handler may replace itself (an owner that wants one event only): what it captured lives
// until it returns. Its body touches nothing of its own after the replacement but the count.
TEST_F(TreeClicks, AHandlerThatReplacesItselfKeepsItsCapturesUntilItReturns) {
    using Mouse = std::function<void(std::int16_t, std::int16_t, float, float)>;
    const struct {
        const char* name;
        std::function<void(YTreeView&)> install;
        std::int32_t message;
    } kinds[] = {
        {"Click",
         [](YTreeView& t) {
             t.Click = [&t, c = Captured{}](const std::string&) {
                 t.Click = nullptr;
                 Captured::seen.push_back(Captured::live);
             };
         },
         WM_LBUTTONDOWN},
        {"DBClick",
         [](YTreeView& t) {
             t.DBClick = [&t, c = Captured{}](const std::string&) {
                 t.DBClick = nullptr;
                 Captured::seen.push_back(Captured::live);
             };
         },
         WM_LBUTTONDBLCLK},
        {"MouseDown",
         [](YTreeView& t) {
             t.MouseDown = [&t, c = Captured{}](std::int16_t, std::int16_t, float, float) {
                 t.MouseDown = Mouse();
                 Captured::seen.push_back(Captured::live);
             };
         },
         WM_LBUTTONDOWN},
        {"MouseUp",
         [](YTreeView& t) {
             t.MouseUp = [&t, c = Captured{}](std::int16_t, std::int16_t, float, float) {
                 t.MouseUp = Mouse();
                 Captured::seen.push_back(Captured::live);
             };
         },
         WM_LBUTTONUP},
    };
    for (const auto& event : kinds) {
        SetUp();
        Captured::seen.clear();
        event.install(*tree);
        Send(event.message, 30, ScreenRowY(1), event.message == WM_LBUTTONUP ? 0 : MK_LBUTTON);
        EXPECT_EQ(Captured::seen, (std::vector<int>{1})) << event.name;
        tree.reset();
        EXPECT_EQ(Captured::live, 0) << event.name;
    }
}

TEST_F(TreeClicks, ARightClickOnATextFocusesIt) {
    Send(WM_RBUTTONUP, 120, ScreenRowY(1));
    EXPECT_EQ(tree->FocusIndex(), -1);
    Send(WM_RBUTTONUP, 40, ScreenRowY(2));
    EXPECT_EQ(tree->FocusIndex(), 2);
    EXPECT_TRUE(events.empty());
}

TEST_F(TreeClicks, TheFrameworkStillSeesTheMouse) {
    std::vector<std::string> seen;
    const auto record = [&](const char* kind) {
        return [&seen, kind](std::int16_t button, std::int16_t shift, float x, float y) {
            seen.push_back(std::string(kind) + " " + std::to_string(button) + " " + std::to_string(shift) + " " +
                           std::to_string(static_cast<int>(x)) + "," + std::to_string(static_cast<int>(y)));
        };
    };
    tree->MouseDown = record("down");
    tree->MouseUp = record("up");
    tree->MouseMove = record("move");
    Send(WM_LBUTTONDOWN, 30, 29, MK_LBUTTON | MK_SHIFT);
    Send(WM_RBUTTONDOWN, 31, 29, MK_RBUTTON);
    Send(WM_LBUTTONUP, 32, 29);
    MoveTo(33, 29);
    EXPECT_EQ(seen, (std::vector<std::string>{"down 1 1 30,29", "down 2 0 31,29", "up 1 0 32,29", "move 0 0 33,29"}));
    EXPECT_EQ(events, (std::vector<std::string>{"Click:leaf"}));
}

TEST_F(TreeFixture, AParentsCheckBoxTicksAndClearsItsWholeSubtree) {
    AddRootWithChildren({"p", "other"});
    tree->AddItem(1, "k1");
    tree->AddItem(1, "k2");
    tree->AddItem(tree->GetIndex("k1"), "k11");
    tree->Spread(1, true);
    tree->SetStyle(1);
    Settle();
    const std::vector<std::int32_t> subtree{1, tree->GetIndex("k1"), tree->GetIndex("k2"), tree->GetIndex("k11")};

    ClickAt(RowX(1) + 5, ScreenRowY(1));
    for (std::int32_t index : subtree) EXPECT_TRUE(tree->Selected(index)) << index;
    EXPECT_FALSE(tree->Selected(tree->GetIndex("other")));
    EXPECT_TRUE(tree->Node(1).Expanded) << "the box is not the glyph";

    ClickAt(RowX(1) + 5, ScreenRowY(1));
    for (std::int32_t index : subtree) EXPECT_FALSE(tree->Selected(index)) << index;
}

TEST_F(TreeFixture, OtherStylesToggleNoCheckBox) {
    AddRootWithChildren({"a"});
    tree->SetStyle(2);
    Settle();
    ClickAt(RowX(1) + 5, ScreenRowY(1));
    EXPECT_FALSE(tree->Node(1).Checked);
}

TEST_F(TreeFixture, LeavingTheControlClearsTheHover) {
    AddRootWithChildren({"a", "b"});
    Settle();
    MoveTo(26, ScreenRowY(1));
    EXPECT_EQ(tree->HoverIndex(), 1);
    EXPECT_EQ(window->leaveRequests, 1);
    Send(WM_MOUSEMOVE, 26, ScreenRowY(2));  // within 30 ms of the last move: not processed
    EXPECT_EQ(tree->HoverIndex(), 1);

    Send(WM_MOUSELEAVE, 0, 0);
    EXPECT_EQ(tree->HoverIndex(), -1);
    EXPECT_EQ(window->Paint().GetPixel(18, 25), Rgb(255, 255, 255));
}

}  // namespace
}  // namespace k2f::testing
