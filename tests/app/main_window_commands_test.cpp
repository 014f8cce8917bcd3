#include <gtest/gtest.h>

#include <functional>

#include "hits/HitList.h"
#include "controls/common/WindowMessages.h"
#include "tests/app/core_fixture.h"

namespace k2f::testing {
namespace {

using Cells = std::vector<std::string>;

// Five hits, numbered 1..5 in insertion order, sizes 10, 20, 30, 40 and 0.
class CommandsTest : public CoreTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(main.LoadPositionFile(WritePos("five.pos", HitsAtSectors({100, 110, 130, 160, 200}))));
    }
    std::string SizeOfNumber(const std::string& number) const {
        for (std::int32_t r = 0; r < list.ListCount(); ++r)
            if (list.ListItem(r) == number) return list.SubItem(r, kSizeSubItem);
        return "(none)";
    }
    void Keys(const std::string& keys) {
        for (char c : keys) main.OnKeyPress(c);
    }
};

TEST_F(CommandsTest, StartUpBuildsTheSevenColumnsWithSortingOn) {
    const Cells captions = {"序号", "偏移(Hex)", "偏移(DEC)", "偏移(Sector)", "大小(Sector)", "关键词", "时间"};
    const std::vector<std::int32_t> widths = {50, 80, 80, 80, 80, 220, 124};
    ASSERT_EQ(list.ColumnCount(), 7);
    EXPECT_EQ(list.ListColumn(), 6);
    for (std::int32_t c = 0; c < 7; ++c) {
        EXPECT_EQ(list.HeaderItem(c), captions[static_cast<std::size_t>(c)]);
        EXPECT_EQ(list.Header(c).Width, widths[static_cast<std::size_t>(c)]);
    }
    EXPECT_TRUE(list.Sort());
}

// A and + add one sector, S and - take one away, in either letter case; other keys do nothing.
// "AAs" takes 30 to 32 and back to 31, and "a+S-xb " goes up to 33 and returns to 31. Row "5"
// starts at 0 and shows that a size may become negative.
TEST_F(CommandsTest, SizeKeysActOnThePressedRow) {
    main.OnItemClick("3");
    Keys("AAs");
    EXPECT_EQ(SizeOfNumber("3"), "31");
    Keys("a+S-xb ");
    EXPECT_EQ(SizeOfNumber("3"), "31");
    EXPECT_EQ(Column(kSizeSubItem), (Cells{"10", "20", "31", "40", "0"}));

    main.OnItemClick("5");
    main.DecreaseSize();
    EXPECT_EQ(SizeOfNumber("5"), "-1");
    main.DecreaseSize();
    EXPECT_EQ(SizeOfNumber("5"), "-2");
}

// A step that would leave the 64-bit range leaves the cell as it was. Cells saturate at
// +-(2^63 - 1) when read, so the smallest value reads one above its text.
TEST_F(CommandsTest, SizeCommandsStopAtThe64BitLimits) {
    struct Case {
        const char* cell;
        char key;
        const char* after;
    } cases[] = {
        {"9223372036854775807", '+', "9223372036854775807"},   {"99999999999999999999", '+', "99999999999999999999"},
        {"9223372036854775806", '+', "9223372036854775807"},   {"9223372036854775807", '-', "9223372036854775806"},
        {"-9223372036854775807", '-', "-9223372036854775808"}, {"-9223372036854775808", '-', "-9223372036854775808"},
        {"-9223372036854775808", '+', "-9223372036854775806"},
    };
    main.OnItemClick("5");
    for (const Case& c : cases) {
        list.ModListSubItem(4, kSizeSubItem, c.cell);
        main.OnKeyPress(c.key);
        EXPECT_EQ(SizeOfNumber("5"), c.after) << c.cell << " " << c.key;
    }
}

TEST_F(CommandsTest, NothingChangesBeforeAClickOrForANonNumericClick) {
    Keys("++a");
    // A click whose text is not a number leaves CurrentRowNumber at 0, which matches no row
    // because numbering starts at 1.
    main.OnItemClick("abc");
    Keys("+");
    EXPECT_EQ(main.CurrentRowNumber, 0);
    EXPECT_EQ(Column(kSizeSubItem), (Cells{"10", "20", "30", "40", "0"}));
}

TEST_F(CommandsTest, ClearHitListEmptiesTheListAndItsCaption) {
    host.frameCaption = "something";
    int repaints = host.repaints;
    main.ClearHitList();
    EXPECT_EQ(host.frameCaption, "Information");
    EXPECT_EQ(list.ListCount(), 0);
    EXPECT_EQ(list.ColumnCount(), 7);
    EXPECT_GT(host.repaints, repaints);
}

// A new list has no current row: the size keys change nothing until a row is clicked,
// though the new list has a row of the number clicked before.
TEST_F(CommandsTest, ANewListHasNoCurrentRowUntilAClick) {
    WriteFileText(dir.File("two.pxt"), "WinHex Pos v2.1\r\n1\t0\t0\t0\t5\r\n2\t0\t0\t0\t6\r\n");
    struct Case {
        const char* name;
        std::function<void()> replaceList;
        Cells sizesAfterKey;
    } cases[] = {
        {"清空列表, then a position file",
         [&] {
             main.ClearHitList();
             ASSERT_TRUE(main.LoadPositionFile(dir.File("five.pos")));
         },
         {"10", "20", "30", "40", "0"}},
        {"导入PXT", [&] { ASSERT_TRUE(main.LoadPxtFile(dir.File("two.pxt"))); }, {"5", "6"}},
    };
    for (const Case& c : cases) {
        main.ClearHitList();
        ASSERT_TRUE(main.LoadPositionFile(dir.File("five.pos")));
        main.OnItemClick("2");
        c.replaceList();
        EXPECT_EQ(main.CurrentRowNumber, 0) << c.name;
        Keys("+");
        EXPECT_EQ(Column(kSizeSubItem), c.sizesAfterKey) << c.name;
        main.OnItemClick("2");
        Keys("+");
        EXPECT_EQ(SizeOfNumber("2"), std::to_string(std::stoi(c.sizesAfterKey[1]) + 1)) << c.name;
    }
}

TEST_F(CommandsTest, SizeKeysFollowThePressedRowThroughAHeaderSort) {
    // Rows numbered 1..5 stand at sectors 100..200; sort by the decimal offset twice,
    // descending the second time, so that row "2" moves from position 1 to position 3.
    host.clock.Advance(100);
    const std::int32_t headerY = 5;
    // The middle of the third column: past the widths 50 and 80, then half of 80, which gives x =
    // 170.
    const std::int32_t decimalColumnX = 50 + 80 + 40;
    for (int click = 0; click < 2; ++click) {
        SendWindowMessage(list.hwnd(), WM_LBUTTONDOWN, MK_LBUTTON, MakeLParam(decimalColumnX, headerY));
        SendWindowMessage(list.hwnd(), WM_LBUTTONUP, 0, MakeLParam(decimalColumnX, headerY));
        host.clock.Advance(100);
    }
    ASSERT_EQ(list.ListItem(0), "5") << "the header press did not sort the list";
    ASSERT_EQ(list.ListItem(1), "4");
    main.OnItemClick("2");
    Keys("AA");
    EXPECT_EQ(SizeOfNumber("2"), "22");
    // Row "4" now stands at position 1, where "2" was before the sort. Its unchanged size shows
    // that the keys went by number and not by the old position.
    EXPECT_EQ(SizeOfNumber("4"), "40");
    main.OnListMouseDown(1, 0, 135, 10);
    EXPECT_EQ(host.clipboard, "56320");  // row "2": sector 110
}

// The columns stand from x = 2 (the list's margin): 序号 to 52, then 80 pixels each to
// 132, 212, 292 and 372. A column's edge pixel belongs to neither side.
TEST_F(CommandsTest, ClipboardCopiesTheNumberColumnUnderThePointer) {
    main.OnItemClick("5");  // sector 200 = byte 102400 = 0x19000
    struct Case {
        std::int16_t button;
        float x;
        float y;
        const char* text;
    } cases[] = {
        {1, 30, 300, ""},      {1, 52, 300, ""},        {1, 53, 300, "19000"},   {1, 131, 300, "19000"},
        {1, 132, 300, ""},     {1, 133, 300, "102400"}, {1, 211, 300, "102400"}, {1, 212, 300, ""},
        {1, 213, 300, "200"},  {1, 291, 300, "200"},    {1, 292, 300, ""},       {1, 293, 300, "0"},
        {1, 371.5f, 300, "0"}, {1, 372, 300, ""},       {1, 500, 300, ""},       {1, 100, 10, "19000"},
        {1, 100, 30, "19000"}, {2, 140, 300, ""},       {4, 140, 300, ""},
    };
    for (const Case& c : cases) {
        host.clipboard = "stale";
        main.OnListMouseDown(c.button, 0, c.x, c.y);
        EXPECT_EQ(host.clipboard, c.text) << "button " << c.button << " x " << c.x << " y " << c.y;
    }
    EXPECT_EQ(host.clipboardHistory.size(), std::size(cases));
}

// A resized column moves the columns after it: the press copies the cell drawn under it.
TEST_F(CommandsTest, ClipboardFollowsAResizedColumn) {
    host.clock.Advance(100);
    main.OnItemClick("5");
    // Drag the edge of 偏移(Hex) at x = 132 by 40 pixels to the right: it ends at 172.
    SendWindowMessage(list.hwnd(), WM_LBUTTONDOWN, MK_LBUTTON, MakeLParam(132, 10));
    host.clock.Advance(40);
    SendWindowMessage(list.hwnd(), WM_MOUSEMOVE, MK_LBUTTON, MakeLParam(172, 10));
    SendWindowMessage(list.hwnd(), WM_LBUTTONUP, 0, MakeLParam(172, 10));
    ASSERT_EQ(list.Header(1).Width, 120);
    // With the second column 120 pixels wide, its edge lies at 172 and the later edges move to 252
    // and 332. So x = 171 still copies the hex cell, 173 and 251 the decimal one, and 300 the
    // start sector.
    struct Case {
        float x;
        const char* text;
    } cases[] = {{150, "19000"}, {171, "19000"}, {172, ""}, {173, "102400"}, {251, "102400"}, {300, "200"}};
    for (const Case& c : cases) {
        main.OnListMouseDown(1, 0, c.x, 300);
        EXPECT_EQ(host.clipboard, c.text) << "x " << c.x;
    }
}

TEST_F(CommandsTest, ClipboardIsEmptiedWithoutACurrentRow) {
    host.clipboard = "stale";
    main.OnListMouseDown(1, 0, 140, 30);
    EXPECT_EQ(host.clipboard, "");
    EXPECT_EQ(host.clipboardHistory.size(), 1u);
}

TEST_F(CommandsTest, SizeChangeOnARowWithoutSizeCellChangesNothing) {
    // Row 1 ends after its decimal cell and so has no size cell at index kSizeSubItem; row 2 has
    // one, holding 7.
    WriteFileText(dir.File("short.pxt"), "WinHex Pos v2.1\r\n1\t0\t0\r\n2\t0\t0\t4\t7\r\n");
    ASSERT_TRUE(main.LoadPxtFile(dir.File("short.pxt")));
    main.OnItemClick("1");
    EXPECT_NO_THROW(Keys("++--"));
    // The keys must neither throw nor append cells to the short row.
    EXPECT_EQ(Row(0), (Cells{"1", "0", "0"}));
    main.OnItemClick("2");
    Keys("+");
    EXPECT_EQ(Row(1), (Cells{"2", "0", "0", "4", "8"}));
}

TEST_F(CommandsTest, StopHelpAndOpenDiskSetTheirState) {
    main.StopExport();
    EXPECT_TRUE(main.StopRequested);
    main.ShowHelp();
    EXPECT_EQ(host.aboutShown, 1);

    // Plays the user's part in the disk dialog by writing to the shared ProgramSelection, from
    // which OpenDisk then takes the device for SourcePath and the source name for the caption.
    host.onSelectDisk = [] {
        ProgramSelection().SelectedDevice = "PhysicalDrive1";
        ProgramSelection().SelectedSource = "QEMU HARDDISK";
    };
    main.OpenDisk();
    EXPECT_EQ(host.selectDiskShown, 1);
    EXPECT_EQ(main.SourcePath, "\\\\.\\PhysicalDrive1");
    EXPECT_EQ(host.frameCaption, "QEMU HARDDISK");
}

// Cancelled (Cancle, Esc, the close box), the disk dialog leaves the source and the
// caption as they were: an image opened before stays the source.
TEST_F(CommandsTest, ACancelledDiskDialogLeavesTheSourceAsItWas) {
    host.dialogAnswers.push_back("/images/disk.img");
    main.OpenImage();
    host.selectDiskChosen = false;
    main.OpenDisk();
    EXPECT_EQ(host.selectDiskShown, 1);
    EXPECT_EQ(main.SourcePath, "/images/disk.img");
    EXPECT_EQ(host.frameCaption, "/images/disk.img");
}

TEST(GetFileExt, TakesThePieceAfterTheLastDotOfTheFileName) {
    struct Case {
        const char* path;
        const char* ext;
    } cases[] = {
        {"D:\\out\\data.bin", "bin"}, {"D:\\out\\a.tar.gz", "gz"}, {"D:\\x.y\\data", ""},  {"D:\\out\\data", ""},
        {"C:\\a.b\\c.d", "d"},        {"C:\\dir.x\\file", ""},     {"C:\\out\\file.", ""}, {"", ""},
        {"/tmp/dir.x/file", ""},      {"/tmp/a.bin/x.bin", "bin"},
    };
    for (const Case& c : cases) EXPECT_EQ(MainWindow::GetFileExt(c.path), c.ext) << c.path;
}

}  // namespace
}  // namespace k2f::testing
