// Node slots, their reuse, the add errors, visible-row counts and FindItem.
#include <functional>

#include "tests/treeview/TreeFixture.h"

namespace k2f::testing {
namespace {

using TreeData = TreeFixture;

TEST_F(TreeData, RemovedSlotsAreReusedLowestFirstWithoutGrowingTheTree) {
    tree->AddItem(-1, "root");  // 0
    tree->AddItem(0, "a");      // 1
    tree->AddItem(1, "a1");     // 2
    tree->AddItem(2, "a11");    // 3
    tree->AddItem(0, "b");      // 4
    tree->RemoveItem(1);
    for (int slot = 1; slot <= 3; ++slot) EXPECT_EQ(tree->TreeText(slot), "");

    tree->AddItem(4, "x");
    tree->AddItem(0, "y");
    tree->AddItem(4, "z");
    EXPECT_EQ(tree->TreeCnt(), 5);
    EXPECT_EQ(tree->GetIndex("x"), 1);
    EXPECT_EQ(tree->GetIndex("y"), 2);
    EXPECT_EQ(tree->GetIndex("z"), 3);
    EXPECT_EQ(tree->Node(4).Children, (std::vector<std::int32_t>{1, 3}));
    EXPECT_EQ(tree->Node(0).Children, (std::vector<std::int32_t>{4, 2}));
    EXPECT_EQ(tree->Node(1).Parent, 4);

    tree->AddItem(0, "w");  // no free slot left: appended
    EXPECT_EQ(tree->GetIndex("w"), 5);
    EXPECT_EQ(tree->TreeCnt(), 6);
}

TEST_F(TreeData, AReusedSlotStartsClosedAndClearWhateverHappenedToItWhileFree) {
    tree->AddItem(-1, "root");
    tree->AddItem(0, "a");
    tree->RemoveItem(1);
    tree->Spread(1, true);
    tree->SetItemCheck(1, true);
    tree->AddItem(0, "b");
    EXPECT_EQ(tree->GetIndex("b"), 1);
    EXPECT_FALSE(tree->Node(1).Expanded);
    EXPECT_FALSE(tree->Node(1).Checked);
}

// Only a removal frees a slot: a live node given an empty text keeps its slot, its place and
// its children, and an addition takes a slot that is really free.
TEST_F(TreeData, ALiveNodeGivenAnEmptyTextKeepsItsSlot) {
    tree->AddItem(-1, "root");  // 0
    tree->AddItem(0, "a");      // 1
    tree->AddItem(1, "a1");     // 2
    tree->AddItem(0, "b");      // 3
    tree->RemoveItem(3);
    tree->SetTreeText(1, "");
    tree->AddItem(2, "x");
    ASSERT_EQ(tree->GetIndex("x"), 3) << "the freed slot, not the node without a text";
    ASSERT_EQ(tree->Node(1).Parent, 0);
    ASSERT_EQ(tree->Node(1).Children, (std::vector<std::int32_t>{2}));
    EXPECT_EQ(tree->Node(2).Children, (std::vector<std::int32_t>{3}));
    EXPECT_EQ(tree->Node(0).Children, (std::vector<std::int32_t>{1}));
    tree->AddItem(1, "y");  // no slot is free now: appended
    EXPECT_EQ(tree->GetIndex("y"), 4);

    tree->FindItem("x");  // walks up through the node without a text to the root
    EXPECT_EQ(tree->FocusIndex(), 3);
    EXPECT_TRUE(tree->Node(1).Expanded);
    EXPECT_TRUE(tree->Node(2).Expanded);

    // It is removed like any live node, and its whole subtree is free again.
    tree->RemoveItem(1);
    EXPECT_TRUE(tree->Node(0).Children.empty());
    for (const char* text : {"p", "q", "r", "s"}) tree->AddItem(0, text);
    EXPECT_EQ(tree->TreeCnt(), 5);
    EXPECT_EQ(tree->Node(0).Children, (std::vector<std::int32_t>{1, 2, 3, 4}));
}

TEST_F(TreeData, RemoveIgnoresTheRootFreeSlotsAndIndicesOutOfRange) {
    tree->AddItem(-1, "root");
    tree->AddItem(0, "a");
    tree->AddItem(0, "b");
    tree->RemoveItem(2);
    for (std::int32_t index : {0, 2, 3, -1}) {
        tree->RemoveItem(index);
        EXPECT_EQ(tree->TreeText(0), "root") << index;
        EXPECT_EQ(tree->TreeText(1), "a") << index;
        EXPECT_EQ(tree->Node(0).Children, (std::vector<std::int32_t>{1})) << index;
    }
    tree->AddItem(0, "c");
    tree->AddItem(0, "d");
    EXPECT_EQ(tree->GetIndex("c"), 2);  // one slot was freed, once
    EXPECT_EQ(tree->GetIndex("d"), 3);
}

TEST_F(TreeData, RemovingTheOnlyChildClosesItsParent) {
    tree->AddItem(-1, "root");
    tree->AddItem(0, "a");
    tree->AddItem(1, "a1");
    tree->Spread(1, true);
    tree->RemoveItem(2);
    EXPECT_FALSE(tree->Node(1).Expanded);
    EXPECT_TRUE(tree->IsChild(1));
}

struct AddErrorCase {
    const char* name;
    std::function<void(YTreeView&)> prepare;
    std::int32_t parent;
    const char* item;
    const char* message;
    friend void PrintTo(const AddErrorCase& c, std::ostream* os) { *os << c.name; }
};

class TreeAddErrors : public TreeFixture, public ::testing::WithParamInterface<AddErrorCase> {};

// The message first, then the program ends through the owner; nothing is thrown, and should
// the ending return, the tree is as it was.
TEST_P(TreeAddErrors, ShowTheirMessageAndEndTheProgram) {
    const AddErrorCase& c = GetParam();
    c.prepare(*tree);
    const std::int32_t slotsBefore = tree->TreeCnt();
    const std::vector<std::int32_t> rootChildren =
        slotsBefore > 0 ? tree->Node(0).Children : std::vector<std::int32_t>{};
    EXPECT_NO_THROW(tree->AddItem(c.parent, c.item));
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].text, c.message);
    EXPECT_EQ(messages.shown[0].title, "提示");
    EXPECT_EQ(endedAfterMessages, (std::vector<std::size_t>{1}));
    EXPECT_EQ(tree->TreeCnt(), slotsBefore);
    if (slotsBefore > 0) {
        EXPECT_EQ(tree->Node(0).Children, rootChildren);
    }
    if (c.item[0] != '\0') {
        EXPECT_EQ(tree->GetIndex(c.item), -1) << "nothing was added";
    }
}

const char* const kRootFirst = "第1个元素必须为根结点,其父结点的索引值为-1!";
const char* const kParentMissing = "添加元素时请确保父结点存在!";

INSTANTIATE_TEST_SUITE_P(
    Cases, TreeAddErrors,
    ::testing::Values(
        AddErrorCase{"FirstNodeWithAParent", [](YTreeView&) {}, 0, "new", kRootFirst},
        AddErrorCase{"FirstNodeWithoutAText", [](YTreeView&) {}, -1, "", kParentMissing},
        AddErrorCase{"ParentBeyondTheLastSlot", [](YTreeView& t) { t.AddItem(-1, "root"); }, 1, "new", kParentMissing},
        AddErrorCase{"SecondRoot", [](YTreeView& t) { t.AddItem(-1, "root"); }, -1, "new", kParentMissing},
        // A free slot names no node; reusing it for its own child would make a cycle.
        AddErrorCase{"ParentIsAFreeSlot",
                     [](YTreeView& t) {
                         t.AddItem(-1, "root");
                         t.AddItem(0, "a");
                         t.RemoveItem(1);
                     },
                     1, "new", kParentMissing},
        // An empty text is what a free slot holds.
        AddErrorCase{"EmptyText", [](YTreeView& t) { t.AddItem(-1, "root"); }, 0, "", kParentMissing}),
    [](const auto& info) { return std::string(info.param.name); });

// A caller may build a tree of any depth: a chain of open nodes deeper than the call stack
// could recurse is laid out, found, painted at its end, ticked and removed like any other.
TEST_F(TreeData, AChainDeeperThanTheCallStackWorksLikeAShallowTree) {
    constexpr std::int32_t kDepth = 100000;
    tree->AddItem(-1, "root");
    for (std::int32_t i = 1; i <= kDepth; ++i) {
        tree->AddItem(i - 1, i == kDepth ? "deepest" : "n");
        tree->Spread(i - 1, true);
    }
    tree->Relayout();
    EXPECT_EQ(tree->VisibleRows(), kDepth + 1);
    EXPECT_EQ(tree->pGetItemCnt(1), kDepth - 1);

    tree->FindItem("deepest");
    EXPECT_EQ(tree->FocusIndex(), kDepth);
    EXPECT_EQ(tree->Bars().Vertical().Value, tree->Bars().Vertical().MaxValue);
    const std::vector<std::string> painted = PaintedTexts();
    ASSERT_FALSE(painted.empty());
    EXPECT_EQ(painted.back(), "deepest");

    // At the widest indentation the deep rows would start past any pixel position; the view
    // still scrolls the found text into sight.
    tree->SetrelNodeLeft(32767);
    tree->FindItem("deepest");
    ASSERT_TRUE(tree->Bars().Horizontal().Visible);
    EXPECT_EQ(tree->Bars().Horizontal().Value, tree->Bars().Horizontal().MaxValue);
    const auto texts = window->Paint().Texts();
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ(texts.back().text, "deepest");
    EXPECT_GE(texts.back().rect.left, 2);
    EXPECT_LE(texts.back().rect.right, 200 - 2 - 18);

    tree->SetStyle(1);
    tree->SetItemCheck(1, true);
    EXPECT_TRUE(tree->Selected(kDepth));
    EXPECT_FALSE(tree->Selected(0));

    tree->RemoveItem(1);
    EXPECT_TRUE(tree->Node(0).Children.empty());
    tree->AddItem(0, "first");
    tree->AddItem(0, "second");
    EXPECT_EQ(tree->GetIndex("first"), 1);
    EXPECT_EQ(tree->GetIndex("second"), 2);
    EXPECT_EQ(tree->TreeCnt(), kDepth + 1);
}

// root
//   a (open)      a1, a2 (open, no children), a3 (closed, with a31)
//   b (closed)    b1
//   c (open, no children)
class TreeCounts : public TreeFixture {
protected:
    void SetUp() override {
        TreeFixture::SetUp();
        tree->AddItem(-1, "root");  // 0
        tree->AddItem(0, "a");      // 1
        tree->AddItem(1, "a1");     // 2
        tree->AddItem(1, "a2");     // 3
        tree->AddItem(1, "a3");     // 4
        tree->AddItem(4, "a31");    // 5
        tree->AddItem(0, "b");      // 6
        tree->AddItem(6, "b1");     // 7
        tree->AddItem(0, "c");      // 8
        tree->Spread(1, true);
        tree->Spread(3, true);
        tree->Spread(8, true);
    }
};

TEST_F(TreeCounts, CountTheRowsBelowOpenNodesAndOneForAnOpenNodeWithoutChildren) {
    const struct {
        std::int32_t index;
        std::int32_t rows;
    } cases[] = {
        {1, 4},                   // a1, a2 (+1 for being open without children), a3
        {2, 0},                   // closed leaf
        {3, 1},                   // open without children
        {4, 0},                   // closed parent
        {6, 0},  {8, 1}, {0, 0},  // the root is still closed
        {9, 0},                   // out of range
        {-1, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(tree->pGetItemCnt(c.index), c.rows) << c.index;
    tree->Spread(0, true);
    EXPECT_EQ(tree->pGetItemCnt(0), 1 + 4 + 1 + 0 + 1 + 1);
}

TEST_F(TreeCounts, VisibleRowsAreTheRootRowAloneUntilTheRootOpens) {
    Settle();
    EXPECT_EQ(tree->VisibleRows(), 1);
    tree->Spread(0, true);
    tree->Relayout();
    EXPECT_EQ(tree->VisibleRows(), 1 + (1 + 4) + (1 + 0) + (1 + 1));
}

TEST_F(TreeCounts, LeavesAndCheckMarksReadBackOnlyWhereTheyMean) {
    EXPECT_TRUE(tree->IsChild(2));
    EXPECT_FALSE(tree->IsChild(1));
    EXPECT_FALSE(tree->IsChild(42));

    tree->SetItemCheck(1, true);  // a and its whole subtree
    for (std::int32_t index : {1, 2, 3, 4, 5}) EXPECT_TRUE(tree->Node(index).Checked) << index;
    EXPECT_FALSE(tree->Node(6).Checked);
    EXPECT_FALSE(tree->Selected(5)) << "Style 0 never reports a mark";
    tree->SetStyle(1);
    EXPECT_TRUE(tree->Selected(5));
    EXPECT_FALSE(tree->Selected(6));
    EXPECT_FALSE(tree->Selected(99));
}

TEST_F(TreeCounts, GetIndexFindsExactTextsAndTheFirstFreeSlotForAnEmptyText) {
    EXPECT_EQ(tree->GetIndex("a31"), 5);
    EXPECT_EQ(tree->GetIndex("A31"), -1);
    EXPECT_EQ(tree->GetIndex(""), -1);
    tree->RemoveItem(6);  // frees 6 and 7
    EXPECT_EQ(tree->GetIndex(""), 6);
}

TEST_F(TreeCounts, FindItemOpensTheAncestorsAndFocusesTheNode) {
    tree->FindItem("a31");
    EXPECT_EQ(tree->FocusIndex(), 5);
    EXPECT_TRUE(tree->Node(0).Expanded);
    EXPECT_TRUE(tree->Node(1).Expanded);
    EXPECT_TRUE(tree->Node(4).Expanded);
    EXPECT_FALSE(tree->Node(6).Expanded);
    EXPECT_TRUE(messages.shown.empty());
}

TEST_F(TreeCounts, FindItemWithoutAMatchSaysSoAndChangesNothing) {
    tree->FindItem("nothing");
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].text, "查找失败!");
    EXPECT_EQ(messages.shown[0].title, "提示");
    EXPECT_EQ(tree->FocusIndex(), -1);
    EXPECT_FALSE(tree->Node(0).Expanded);
}

// Twenty leaves under the root, then "deep" with a closed branch before the target.
class TreeFindScroll : public TreeFixture {
protected:
    void SetUp() override {
        TreeFixture::SetUp();
        tree->AddItem(-1, "root");
        for (int i = 0; i < 20; ++i) tree->AddItem(0, "n" + std::to_string(i));
        Settle();
    }
};

TEST_F(TreeFindScroll, ScrollsTheFoundRowToTheTopWhileThereIsRoomBelow) {
    // Rows: root 0, n0 .. n19 at rows 1 .. 20: 21 rows, 10 fit, MaxValue 11.
    // The thumb, 10 x 160 / 21 = 76 long, moves with the view: 20 + 5 x 84 / 11 = 58 for
    // row 5, flush with the lower button (200 - 76 - 20) at the end.
    tree->FindItem("n4");
    EXPECT_EQ(tree->Bars().Vertical().Value, 5);
    EXPECT_EQ(tree->Bars().Vertical().GlidePos, 58);
    EXPECT_EQ(PaintedTexts().front(), "n4");
    tree->FindItem("n15");
    EXPECT_EQ(tree->Bars().Vertical().Value, 11);
    EXPECT_EQ(tree->Bars().Vertical().GlidePos, 104);
    tree->FindItem("root");
    EXPECT_EQ(tree->Bars().Vertical().Value, 0);
    EXPECT_EQ(tree->Bars().Vertical().GlidePos, 20);
    EXPECT_EQ(tree->FocusIndex(), 0);
}

TEST_F(TreeFindScroll, CountsOnlyTheRowsOfClosedBranchesBeforeTheNode) {
    const std::int32_t n3 = tree->GetIndex("n3");
    tree->AddItem(n3, "closed");
    const std::int32_t closed = tree->GetIndex("closed");
    for (int i = 0; i < 5; ++i) tree->AddItem(closed, "hidden" + std::to_string(i));
    tree->AddItem(n3, "target");
    Settle();
    tree->FindItem("target");
    // root 0, n0 1, n1 2, n2 3, n3 4, closed 5 (its five children hidden), target 6.
    EXPECT_FALSE(tree->Node(closed).Expanded);
    EXPECT_EQ(tree->Bars().Vertical().Value, 6);
    EXPECT_EQ(PaintedTexts().front(), "target");
}

TEST_F(TreeFindScroll, ScrollsSidewaysToTheEndOfTheFoundText) {
    const std::int32_t n5 = tree->GetIndex("n5");
    const std::string widest(30, 'w');  // 180 pixels at depth 2: a row of 24 + 180 + 45 = 249
    const std::string middle(25, 'm');  // 150 pixels: its row ends at 219
    tree->AddItem(n5, widest);
    tree->AddItem(n5, middle);
    tree->Spread(0, true);
    tree->Spread(n5, true);
    Settle();
    ASSERT_EQ(tree->ContentWidth(), 249);
    ASSERT_EQ(tree->Bars().Horizontal().MaxValue, 249 - 178);

    tree->FindItem(widest);
    EXPECT_EQ(tree->Bars().Horizontal().Value, 249 - 178);
    tree->FindItem(middle);
    EXPECT_EQ(tree->Bars().Horizontal().Value, 219 - 178);
    const auto& texts = window->Paint().Texts();
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ(texts.front().text, middle);
    EXPECT_EQ(texts.front().rect.left, 2 - (219 - 178) + 2 * kIndent);
    tree->FindItem("n3");
    EXPECT_EQ(tree->Bars().Horizontal().Value, 0);
}

// A free slot is no node: whatever text a caller gives it, a search does not land on it, so
// the view cannot be scrolled to a row that does not exist.
TEST_F(TreeFindScroll, NeverFindsAFreeSlot) {
    tree->RemoveItem(tree->GetIndex("n19"));
    const std::int32_t free = tree->GetIndex("");
    ASSERT_GT(free, 0);
    tree->SetTreeText(free, "ghost");
    for (const char* item : {"", "ghost"}) {
        messages.shown.clear();
        tree->FindItem(item);
        ASSERT_EQ(messages.shown.size(), 1u) << item;
        EXPECT_EQ(messages.shown[0].text, "查找失败!") << item;
        EXPECT_EQ(tree->FocusIndex(), -1) << item;
        EXPECT_EQ(tree->Bars().Vertical().Value, 0) << item;
    }
    tree->AddItem(0, "back");
    EXPECT_EQ(tree->GetIndex("back"), free);
}

TEST_F(TreeFindScroll, DoesNotScrollWhenEverythingFits) {
    MakeTree();
    AddRootWithChildren({"a", "b"});
    Settle();
    tree->FindItem("b");
    EXPECT_EQ(tree->FocusIndex(), 2);
    EXPECT_FALSE(tree->Bars().Vertical().Visible);
    EXPECT_EQ(tree->Bars().Vertical().Value, 0);
}

TEST_F(TreeData, ABurstOfAdditionsReLaysOutOnce100MsAfterTheLast) {
    AddRootWithChildren({"a"});
    clock.Advance(60);
    tree->AddItem(0, "b");
    clock.Advance(60);
    EXPECT_EQ(tree->VisibleRows(), 0) << "the second addition restarted the timer";
    clock.Advance(40);
    EXPECT_EQ(tree->VisibleRows(), 3);
}

}  // namespace
}  // namespace k2f::testing
