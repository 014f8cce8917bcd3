#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hits/HitList.h"
#include "controls/common/WindowMessages.h"
#include "tests/app/core_fixture.h"

namespace k2f::testing {
namespace {

using Numbers = std::vector<std::string>;

// Six hits numbered 1..6, keywords PK, MZ, PK, JFIF, PK, MZ, 4096 bytes apart.
class TickingTest : public ::testing::Test {
protected:
    TickingTest() : main(host, list) { main.Load(); }
    void SetUp() override {
        std::vector<PosHit> hits;
        const char* keywords[] = {"PK", "MZ", "PK", "JFIF", "PK", "MZ"};
        for (int k = 0; k < 6; ++k) hits.push_back(PosHit{static_cast<std::uint64_t>(k) * 4096, keywords[k]});
        WriteFileBytes(dir.File("six.pos"), PositionFileBytes(hits));
        ASSERT_TRUE(main.LoadPositionFile(dir.File("six.pos")));
        host.clock.Advance(100);
    }
    static PropertyBag CheckBoxes() {
        PropertyBag bag;
        bag.Set("Style", 1);
        return bag;
    }
    Numbers Ticked() const {
        Numbers out;
        for (std::int32_t r = 0; r < list.ListCount(); ++r)
            if (list.Selected(r)) out.push_back(list.ListItem(r));
        return out;
    }
    // The middle of the row shown at `position`, scrolled to the top.
    std::int32_t RowY(std::int32_t position) const {
        return list.relTop() + list.HeaderHeight() + position * list.RowHeight() + list.RowHeight() / 2;
    }
    // A left press on the row shown at `position`, with Shift held when asked.
    void PressRow(std::int32_t position, bool shift = false) {
        const std::int32_t y = RowY(position);
        const std::int32_t flags = MK_LBUTTON | (shift ? MK_SHIFT : 0);
        SendWindowMessage(list.hwnd(), WM_LBUTTONDOWN, flags, MakeLParam(200, y));
        SendWindowMessage(list.hwnd(), WM_LBUTTONUP, 0, MakeLParam(200, y));
        host.clock.Advance(100);
    }
    void Key(std::int32_t key) { SendWindowMessage(list.hwnd(), WM_KEYDOWN, key, 0); }

    TempDir dir;
    ScriptedHost host;
    FakeControlWindow window{Size{737, 457}};
    PropertyBag properties = CheckBoxes();
    YListView list{window, host, &properties};
    MainWindow main;
};

TEST_F(TickingTest, TheMenuCommandsTickAllNoneTheInverseAndOneKeyword) {
    main.RunMenuCommand(MenuCommand::TickAll);
    EXPECT_EQ(Ticked(), (Numbers{"1", "2", "3", "4", "5", "6"}));
    main.RunMenuCommand(MenuCommand::TickNone);
    EXPECT_EQ(Ticked(), Numbers{});
    list.SetItemState(1, true);
    list.SetItemState(4, true);
    main.RunMenuCommand(MenuCommand::InvertTicks);
    EXPECT_EQ(Ticked(), (Numbers{"1", "3", "4", "6"}));

    main.RunMenuCommand(MenuCommand::TickNone);
    main.OnItemClick("2");  // MZ
    main.RunMenuCommand(MenuCommand::TickSameKeyword);
    EXPECT_EQ(Ticked(), (Numbers{"2", "6"}));
    EXPECT_NE(host.labelCaption.find("2 行"), std::string::npos) << host.labelCaption;
    main.OnItemClick("3");  // PK: added to what is ticked
    main.RunMenuCommand(MenuCommand::TickSameKeyword);
    EXPECT_EQ(Ticked(), (Numbers{"1", "2", "3", "5", "6"}));
}

TEST_F(TickingTest, TickingTheSameKeywordWithoutACurrentRowTicksNothingAndSaysWhy) {
    main.RunMenuCommand(MenuCommand::TickSameKeyword);
    EXPECT_EQ(Ticked(), Numbers{});
    EXPECT_FALSE(host.labelCaption.empty());
}

TEST_F(TickingTest, AShiftClickTicksTheRangeFromTheLastTickedRow) {
    PressRow(1);        // ticks 2
    PressRow(4, true);  // 2..5
    EXPECT_EQ(Ticked(), (Numbers{"2", "3", "4", "5"}));
    PressRow(3);        // unticks 4: no anchor now
    PressRow(0, true);  // a plain toggle without an anchor
    EXPECT_EQ(Ticked(), (Numbers{"1", "2", "3", "5"}));
    PressRow(5, true);  // from 1, which the last click ticked
    EXPECT_EQ(Ticked(), (Numbers{"1", "2", "3", "4", "5", "6"}));
}

TEST_F(TickingTest, TheKeysMoveTheCurrentRowThatTheSizeKeysChangeAndSpaceTicksIt) {
    PressRow(0);  // row 1 current and ticked
    struct Step {
        std::int32_t key;
        const char* current;
    } steps[] = {
        {VK_DOWN, "2"}, {VK_END, "6"}, {VK_UP, "5"}, {VK_HOME, "1"}, {VK_NEXT, nullptr}, {VK_PRIOR, "1"},
    };
    for (const Step& step : steps) {
        Key(step.key);
        if (step.current) {
            EXPECT_EQ(std::to_string(main.CurrentRowNumber), step.current) << step.key;
        }
    }
    Key(VK_DOWN);
    Key(VK_DOWN);
    ASSERT_EQ(main.CurrentRowNumber, 3);
    const std::string before = list.SubItem(2, kSizeSubItem);
    main.OnKeyPress('+');
    EXPECT_EQ(HitCellValue(list, 2, kSizeSubItem), std::stoll(before) + 1);
    Key(VK_SPACE);
    EXPECT_EQ(Ticked(), (Numbers{"1", "3"}));
    Key(VK_SPACE);
    EXPECT_EQ(Ticked(), (Numbers{"1"}));
}

TEST_F(TickingTest, PageDownMovesByAPageAndKeepsTheFocusedRowInView) {
    for (int k = 0; k < 60; ++k) AppendHitRow(list, 1 << 20, "x", "");
    host.clock.Advance(200);
    const std::int32_t page = list.RowsPerPage();
    ASSERT_GT(page, 1);
    ASSERT_LT(page, list.ListCount());
    PressRow(0);
    Key(VK_NEXT);
    EXPECT_EQ(main.CurrentRowNumber, 1 + page);
    EXPECT_GE(list.ListIndex(), list.TopRow());
    EXPECT_LT(list.ListIndex(), list.TopRow() + page);
    Key(VK_END);
    EXPECT_EQ(main.CurrentRowNumber, list.ListCount());
    EXPECT_EQ(list.TopRow(), list.ListCount() - page);
}

TEST_F(TickingTest, AClickOnANumberCellSaysWhatWasCopied) {
    PressRow(2);
    // 偏移(DEC) of row 3, the press at the column's middle.
    SendWindowMessage(list.hwnd(), WM_LBUTTONDOWN, MK_LBUTTON, MakeLParam(50 + 80 + 40, RowY(2)));
    SendWindowMessage(list.hwnd(), WM_LBUTTONUP, 0, MakeLParam(50 + 80 + 40, RowY(2)));
    EXPECT_EQ(host.clipboard, "8192");
    EXPECT_NE(host.labelCaption.find("8192"), std::string::npos) << host.labelCaption;
    EXPECT_NE(host.labelCaption.find("偏移(DEC)"), std::string::npos) << host.labelCaption;
}

}  // namespace
}  // namespace k2f::testing
