// The whole job through the window's real widgets: load, click, copy, sort, save and
// import, open an image, export, stop, clear, and the two dialogs the menus open.
#include <QFileDialog>
#include <QTimer>
#include <gmock/gmock.h>
#include <algorithm>
#include <numeric>

#include "controls/treeview/YTreeView.h"
#include "diskio/Devices.h"
#include "platform/qt/SelectDiskDialog.h"
#include "tests/host/form1_fixture.h"
#include "tests/testing/FailingDisk.h"

namespace k2f::testing {
namespace {

// Hits at 1 MiB, 2 MiB and 1 MiB + 1024: sectors 2048, 4096 and 2050, sizes 2048, -2046, 0.
const std::vector<std::uint64_t> kThreeHits = {1048576, 2097152, 1049600};

TEST_F(Form1Test, OpeningAPositionFileListsItsHitsAndSetsTheFrameCaption) {
    LoadHits(kThreeHits);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].title, "请选择文件");
    EXPECT_FALSE(requests[0].isSave);
    EXPECT_EQ(FrameCaption(), " | WinHex Pos v2.1 | Found 3 times");
    ASSERT_EQ(List().ListCount(), 3);
    const char* expected[3][4] = {{"100000", "1048576", "2048", "2048"},
                                  {"200000", "2097152", "4096", "-2046"},
                                  {"100400", "1049600", "2050", "0"}};
    for (int row = 0; row < 3; ++row)
        for (int sub = 0; sub < 4; ++sub) EXPECT_EQ(Cell(row, sub), expected[row][sub]) << row << "," << sub;

    LoadHits({512 * 100});  // a second file stacks up and chains to the last row
    EXPECT_EQ(FrameCaption(), " | WinHex Pos v2.1 | Found 4 times");
    EXPECT_EQ(Cell(2, 3), "-1950");
}

// No answer is queued, so the dialog hook returns an empty string, which the window takes as a
// cancelled dialog.
TEST_F(Form1Test, CancellingTheDialogChangesNothing) {
    Trigger("打开POS");
    EXPECT_EQ(List().ListCount(), 0);
    EXPECT_EQ(FrameCaption(), "Information");
}

// The number columns stand from x = 52 to 132, 212, 292 and 372; an edge copies nothing.
TEST_F(Form1Test, PressesCopyTheCellOfTheColumnUnderThemFromTheCurrentRow) {
    LoadHits(kThreeHits);
    struct Press {
        int x;
        Qt::MouseButton button;
        const char* clipboard;
    };
    const Press presses[] = {
        {53, Qt::LeftButton, "200000"},   {131, Qt::LeftButton, "200000"},  {132, Qt::LeftButton, ""},
        {133, Qt::LeftButton, "2097152"}, {211, Qt::LeftButton, "2097152"}, {250, Qt::LeftButton, "4096"},
        {293, Qt::LeftButton, "-2046"},   {371, Qt::LeftButton, "-2046"},   {372, Qt::LeftButton, ""},
        {30, Qt::LeftButton, ""},         {150, Qt::RightButton, ""},
    };
    for (const Press& press : presses) {
        QGuiApplication::clipboard()->setText("stale");
        PressRow(1, press.x, press.button);
        EXPECT_EQ(form->Main().CurrentRowNumber, 2) << press.x;
        EXPECT_EQ(ClipboardText(), press.clipboard) << "x = " << press.x;
    }
}

TEST_F(Form1Test, AHeaderClickSortsTheRowsByThatColumn) {
    LoadHits(kThreeHits);
    // x = 170 falls between the edges at 132 and 212.
    QTest::mouseClick(&ListWidget(), Qt::LeftButton, Qt::NoModifier, HeaderPoint(170));  // 偏移(DEC)
    std::vector<std::string> numbers;
    std::vector<long long> offsets;
    for (int row = 0; row < 3; ++row) {
        numbers.push_back(List().ListItem(row));
        offsets.push_back(std::stoll(Cell(row, 1)));
    }
    // Either direction will do. The loaded order 1048576, 2097152, 1049600 is neither rising nor
    // falling, so a real sort has to move rows: to numbers 1, 3, 2 or to 2, 3, 1.
    EXPECT_TRUE(std::is_sorted(offsets.begin(), offsets.end()) || std::is_sorted(offsets.rbegin(), offsets.rend()));
    EXPECT_NE(numbers, (std::vector<std::string>{"1", "2", "3"}));
    // Each row keeps its cells: number 2 still belongs to offset 2097152.
    const auto two = std::find(numbers.begin(), numbers.end(), "2") - numbers.begin();
    EXPECT_EQ(offsets[static_cast<std::size_t>(two)], 2097152);
}

TEST_F(Form1Test, SavedListComesBackOnImportAfterClearing) {
    LoadHits(kThreeHits);
    PressRow(0);
    QTest::keyClick(&ListWidget(), 'a');
    std::vector<std::vector<std::string>> before;
    for (int row = 0; row < 3; ++row) {
        before.push_back({List().ListItem(row)});
        for (int sub = 0; sub < 6; ++sub) before.back().push_back(Cell(row, sub));
    }

    const std::string pxt = dir.File("list.pxt");
    answers.push_back(pxt);
    Trigger("另存PXT");
    EXPECT_TRUE(requests.back().isSave);
    EXPECT_EQ(requests.back().filter, "*.pxt");
    EXPECT_EQ(ReadFileText(pxt).substr(0, 17), "WinHex Pos v2.1\r\n");

    Trigger("清空列表");
    EXPECT_EQ(List().ListCount(), 0);
    EXPECT_EQ(List().ColumnCount(), 7);
    EXPECT_EQ(FrameCaption(), "Information");
    EXPECT_EQ(form->Main().CurrentRowNumber, 0);  // a new list has no current row

    answers.push_back(pxt);
    Trigger("打开PXT");
    ASSERT_EQ(List().ListCount(), 3);
    for (int row = 0; row < 3; ++row) {
        std::vector<std::string> cells{List().ListItem(row)};
        for (int sub = 0; sub < 6; ++sub) cells.push_back(Cell(row, sub));
        EXPECT_EQ(cells, before[static_cast<std::size_t>(row)]) << row;
    }
    EXPECT_TRUE(messages.empty());
}

// The row order has to survive too, since each size depends on the row below: 2048, -2046, 0 come
// back only if the hits return in their first order.
TEST_F(Form1Test, SavedPositionFileOpensAgainAsTheSameRows) {
    LoadHits(kThreeHits);
    std::vector<std::vector<std::string>> before;
    for (int row = 0; row < 3; ++row) {
        before.push_back({List().ListItem(row)});
        for (int sub = 0; sub < 6; ++sub) before.back().push_back(Cell(row, sub));
    }

    const std::string pos = dir.File("saved.pos");
    answers.push_back(pos);
    Trigger("另存POS");
    EXPECT_TRUE(requests.back().isSave);
    EXPECT_EQ(requests.back().filter, "Winhex Position Files |*.pos");

    Trigger("清空列表");
    answers.push_back(pos);
    Trigger("打开POS");
    ASSERT_EQ(List().ListCount(), 3);
    for (int row = 0; row < 3; ++row) {
        std::vector<std::string> cells{List().ListItem(row)};
        for (int sub = 0; sub < 6; ++sub) cells.push_back(Cell(row, sub));
        EXPECT_EQ(cells, before[static_cast<std::size_t>(row)]) << row;
    }
    EXPECT_TRUE(messages.empty());
}

// An image whose every byte tells its position, so any misplaced copy shows.
class Form1ExportTest : public Form1Test {
protected:
    void SetUp() override {
        Form1Test::SetUp();
        image.resize(64 * 512);
        for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>((i * 7 + i / 512) % 251);
        imagePath = dir.File("disk.img");
        WriteFileBytes(imagePath, image);
        answers.push_back(imagePath);
        Trigger("打开镜像");
    }
    std::vector<std::uint8_t> Sectors(int first, int count) const {
        return {image.begin() + first * 512, image.begin() + (first + count) * 512};
    }
    // The image served so that each read of the given sectors takes a while, made the
    // source: the export runs on while the window takes a click. Empty, or why it cannot.
    std::string ServeSlowly(std::vector<SectorSpan> slow) {
        FailingDiskOptions options;
        options.directIo = true;  // each read reaches the disk, none comes from the cache
        options.slowSectors = std::move(slow);
        options.slowMicroseconds = 300000;
        slowDisk = std::make_unique<FailingDisk>(imagePath, options);
        if (std::string why = slowDisk->Start(); !why.empty()) return why;
        answers.push_back(slowDisk->Path());
        Trigger("打开镜像");
        return {};
    }
    std::vector<std::uint8_t> image;
    std::string imagePath;
    std::unique_ptr<FailingDisk> slowDisk;
};

TEST_F(Form1ExportTest, OpeningAnImageMakesItTheSourceAndTheCaption) {
    EXPECT_EQ(FrameCaption(), imagePath);
    EXPECT_EQ(form->Main().SourcePath, imagePath);
}

// Rows at sectors 10, 20 and 25: sizes 10, 5 and (after three + keys) 3. The first and
// the last are ticked by pressing them.
TEST_F(Form1ExportTest, MergedAndSeparateExportsCopyTheTickedRegions) {
    LoadHits({512 * 10, 512 * 20, 512 * 25});
    // The + keys act on the current row, so row 2 is pressed before them and row 0 only
    // afterwards.
    PressRow(2);
    for (int i = 0; i < 3; ++i) QTest::keyClick(&ListWidget(), '+');
    PressRow(0);
    ASSERT_TRUE(List().Selected(0));
    ASSERT_FALSE(List().Selected(1));
    ASSERT_TRUE(List().Selected(2));
    std::vector<std::string> whileRunning;
    form->Host().pumpHook = [&] { whileRunning.push_back(LabelText()); };

    const std::string merged = dir.File("merged.bin");
    answers.push_back(merged);
    Trigger("连续保存");
    // The hook refers to a local of this test, while the form lives on until after the body has
    // ended.
    form->Host().pumpHook = nullptr;
    EXPECT_EQ(requests.back().existing, ExistingFile::Append);
    std::vector<std::uint8_t> expected = Sectors(10, 10);
    const std::vector<std::uint8_t> last = Sectors(25, 3);
    expected.insert(expected.end(), last.begin(), last.end());
    EXPECT_EQ(ReadFileBytes(merged), expected);
    // The export unticks a row once it is copied, which is why both rows are ticked again before
    // the separate export below.
    EXPECT_FALSE(List().Selected(0));
    EXPECT_FALSE(List().Selected(2));
    // Label1 tells the progress while the export runs and its result after: 13 sectors.
    ASSERT_FALSE(whileRunning.empty());
    EXPECT_EQ(whileRunning.front().rfind("正在导出：0/2 个区域", 0), 0u) << whileRunning.front();
    // 13 * 512 = 6656 bytes, and 6656 / 1024 = 6.5.
    EXPECT_EQ(LabelText(), "已导出 2 个区域，共 6.5 KiB");
    EXPECT_TRUE(messages.empty());

    List().SetItemState(0, true);
    List().SetItemState(2, true);
    answers.push_back(dir.File("part.bin"));
    Trigger("分别保存");
    // The number put before the extension is the row's position in the list, not a running count,
    // so the second file is part_2 and no part_1 appears.
    EXPECT_EQ(ReadFileBytes(dir.File("part_0.bin")), Sectors(10, 10));
    EXPECT_EQ(ReadFileBytes(dir.File("part_2.bin")), Sectors(25, 3));
    EXPECT_FALSE(std::filesystem::exists(dir.File("part_1.bin")));
}

TEST_F(Form1ExportTest, StopEndsTheExportBetweenRows) {
    // Rows 0, 2 and 4, apart in the source; the last two read slowly, so 停止 comes while
    // the export is still at them.
    if (std::string why = ServeSlowly({{10, 13}, {18, 21}}); !why.empty()) GTEST_SKIP() << why;
    LoadHits({512 * 2, 512 * 6, 512 * 10, 512 * 14, 512 * 18, 512 * 22});
    for (int row = 0; row < 5; row += 2) List().SetItemState(row, true);
    // 停止 is chosen from the menu while the export runs on the worker.
    form->Host().pumpHook = [this] { Trigger("停止"); };

    const std::string out = dir.File("stopped.bin");
    answers.push_back(out);
    Trigger("连续保存");

    std::vector<std::uint8_t> copied;
    int stillMarked = 0;
    for (int row = 0; row < 5; row += 2) {
        if (List().Selected(row)) {
            ++stillMarked;
            continue;
        }
        EXPECT_EQ(stillMarked, 0) << "row " << row << " was copied after a row that was not";
        const std::vector<std::uint8_t> region = Sectors(2 + 4 * row, 4);
        copied.insert(copied.end(), region.begin(), region.end());
    }
    EXPECT_GT(stillMarked, 0);
    EXPECT_LT(stillMarked, 3);
    EXPECT_EQ(ReadFileBytes(out), copied);
}

// Closing the window during an export asks; 是 stops it as 停止 does, the closing message
// comes, and then the window closes; 否 lets it run on. Nothing ends the program at once.
TEST_F(Form1ExportTest, ClosingTheWindowDuringAnExportAsksWhetherToStopAndQuit) {
    // The second ticked row reads slowly: the close comes before the export reaches its end.
    if (std::string why = ServeSlowly({{10, 13}}); !why.empty()) GTEST_SKIP() << why;
    std::vector<int> ended;
    form->Host().endProgram = [&](int status) { ended.push_back(status); };
    std::vector<std::string> asked;
    form->close();  // at rest: the window closes the ordinary way, asking nothing
    EXPECT_TRUE(asked.empty());
    EXPECT_FALSE(form->isVisible());

    for (const bool stop : {false, true}) {
        SCOPED_TRACE(stop ? "是" : "否");
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
        Trigger("清空列表");
        LoadHits({512 * 2, 512 * 6, 512 * 10, 512 * 14});
        List().SetItemState(0, true);
        List().SetItemState(2, true);
        asked.clear();
        messages.clear();
        form->Host().questionHook = [&](std::string_view text) {
            asked.emplace_back(text);
            return stop;
        };
        bool closed = false;
        form->Host().pumpHook = [&] {
            if (closed) return;
            closed = true;
            form->close();
        };
        const std::string out = dir.File(stop ? "stopped.bin" : "finished.bin");
        answers.push_back(out);
        Trigger("连续保存");
        form->Host().pumpHook = nullptr;
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_THAT(asked[0], ::testing::HasSubstr("停止导出并退出程序吗"));
        EXPECT_TRUE(ended.empty());
        QCoreApplication::processEvents();  // where a posted close comes
        if (stop) {
            EXPECT_EQ(ReadFileBytes(out), Sectors(2, 4));
            EXPECT_TRUE(List().Selected(2));
            EXPECT_THAT(LabelText(), ::testing::HasSubstr("已停止"));
            ASSERT_EQ(messages.size(), 1u);
            EXPECT_THAT(messages[0], ::testing::HasSubstr("序号 3：未导出（导出已停止）"));
            EXPECT_FALSE(form->isVisible());
        } else {
            std::vector<std::uint8_t> both = Sectors(2, 4);
            const std::vector<std::uint8_t> third = Sectors(10, 4);
            both.insert(both.end(), third.begin(), third.end());
            EXPECT_EQ(ReadFileBytes(out), both);
            EXPECT_TRUE(form->isVisible());
        }
    }
}

// Runs `act` on the modal dialog that the next command opens, once it is up.
void OnNextModal(std::function<void(QWidget&)> act) {
    // Call this before the command, which doesn't return while its dialog is up. The zero timer
    // fires in the dialog's own event loop, and it owns `act` because this function has returned
    // by then.
    QTimer::singleShot(0, [act = std::move(act)] {
        QWidget* modal = QApplication::activeModalWidget();
        ASSERT_NE(modal, nullptr);
        act(*modal);
        // Without this, a dialog that `act` left open would keep the command from ever returning.
        // It also covers a failed ASSERT inside `act`, which leaves only `act`.
        if (modal->isVisible()) modal->close();
    });
}

TEST_F(Form1Test, HelpShowsTheAboutBoxModally) {
    std::string shown;
    OnNextModal([&](QWidget& modal) { shown = modal.objectName().toStdString(); });
    Trigger("帮助");
    EXPECT_EQ(shown, "frmAbout");
    Trigger("simulSearch");  // no source: asks for an image first, and that was cancelled
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests.back().title, "请选择文件");
}

// A point on the text of a node, found through the tree's own hit test.
QPoint TextPointOf(const YTreeView& tree, std::int32_t node, QSize size) {
    // Scans every pixel line but only each fourth x, enough for text wider than that. If nothing
    // is hit, the result is a null point, which the caller checks.
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); x += 4) {
            const YTreeView::TreeHit hit = tree.HitTest(Point{x, y});
            if (hit.index == node && hit.OnText) return QPoint(x, y);
        }
    return {};
}

class OneDiskMachine : public DeviceLayer {
public:
    std::uint32_t GetLogicalDrives() override { return 0; }
    VolumeInformation GetVolumeInformation(const std::string&) override { return {}; }
    std::int32_t GetDriveType(const std::string&) override { return DRIVE_NO_ROOT_DIR; }
    // 1000204886016 / 2^30 = 931.51, which the tree shows as 931.5 GB. Any other name has length 0
    // and so counts as no disk.
    std::int64_t GetDiskLength(const std::string& name) override { return IsDisk(name) ? 1000204886016 : 0; }
    DiskInfo GetDiskInfo(const std::string& name) override {
        DiskInfo info;
        if (!IsDisk(name)) return info;
        info.Ok = true;
        info.VendorId = "ACME";
        info.ProductId = "Platter 1000";
        return info;
    }

private:
    static bool IsDisk(const std::string& name) { return name == "PHYSICALDRIVE3" || name == "PhysicalDrive3"; }
};

TEST_F(Form1Test, ADiskChosenInTheDialogBecomesTheSource) {
    OneDiskMachine machine;
    form->Host().devices = &machine;
    std::string title;
    OnNextModal([&](QWidget& modal) {
        title = modal.windowTitle().toStdString();
        auto* dialog = qobject_cast<SelectDiskDialog*>(&modal);
        ASSERT_NE(dialog, nullptr);
        YTreeView& tree = dialog->Tree();
        // Hit testing needs the positions of the nodes, so the layout is done before a point is
        // searched for.
        tree.Relayout();
        const std::int32_t disk = tree.GetIndex("HD3 : ACME Platter 1000 (931.5 GB)");
        ASSERT_GT(disk, 0);
        const QPoint onText = TextPointOf(tree, disk, dialog->TreeWidget().size());
        ASSERT_FALSE(onText.isNull());
        QTest::mouseDClick(&dialog->TreeWidget(), Qt::LeftButton, Qt::NoModifier, onText);
    });
    Trigger("打开磁盘");
    EXPECT_EQ(title, "Select Disk");
    // The source is the device path, while the caption takes only vendor and product, without the
    // disk number and size of the tree's text.
    EXPECT_EQ(form->Main().SourcePath, "\\\\.\\PhysicalDrive3");
    EXPECT_EQ(FrameCaption(), "ACME Platter 1000");
}

}  // namespace
}  // namespace k2f::testing
