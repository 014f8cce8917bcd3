#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "app/CommandLineHost.h"
#include "app/HeadlessWindow.h"
#include "app/MainWindow.h"
#include "controls/listview/YListView.h"
#include "export/Export.h"
#include "export/ExportProgressText.h"
#include "tests/testing/TempDir.h"

namespace k2f {
namespace {

std::string Written(std::FILE* file) {
    std::fflush(file);
    std::rewind(file);
    std::string text;
    for (int c; (c = std::fgetc(file)) != EOF;) text += static_cast<char>(c);
    return text;
}

// A log (not a terminal) that gets every progress line: the result line of a command
// comes after any message, whatever was printed before it.
TEST(CommandLineHost, TheLastCaptionIsTheLastLineAfterAMessage) {
    std::FILE* log = std::tmpfile();
    ASSERT_NE(log, nullptr);
    CommandLineHost host(log, ProgressPace{0, 0, 0});

    host.SetLabelCaption("已导出 1/2 个区域");
    host.ShowMessage("序号 2：3 个扇区无法读取（已写入零）", "Kestrand2File", MessageIcon::Exclamation);
    host.PrintFinalCaption();

    EXPECT_EQ(Written(log),
              "已导出 1/2 个区域\nkestrand2file: 序号 2：3 个扇区无法读取（已写入零）\n已导出 1/2 个区域\n");
    std::fclose(log);
}

// The export's progress on the command line is its own line of the figures only: the
// window's short line never takes turns with it (the text the worker keeps, for the note
// on a read that does not return, is the same line).
TEST(CommandLineHost, AnExportShowsOnlyTheCommandLinesProgressLine) {
    testing::TempDir dir;
    testing::WriteFileBytes(dir.File("source.img"), std::vector<std::uint8_t>(64 * 512, 0x5A));
    std::FILE* log = std::tmpfile();
    ASSERT_NE(log, nullptr);
    {
        CommandLineHost host(log, ProgressPace{0, 0, 0});
        HeadlessControlWindow window;
        PropertyBag properties = HeadlessHitListProperties();
        YListView list{window, host, &properties};
        MainWindow main{host, list};
        main.Load();
        for (int row = 0; row < 4; ++row) {
            list.AddListItem(std::to_string(row + 1));
            for (const std::string& cell : {std::string("0"), std::to_string(row * 16 * 512), std::to_string(row * 16),
                                            std::string("16"), std::string(""), std::string("")})
                list.AddListSubItem(cell);
            list.SetItemState(row, true);
        }
        main.SourcePath = dir.File("source.img");
        main.ProgressLine = CommandLineProgressLine;
        ASSERT_TRUE(main.ExportMerged(dir.File("out.bin")).AllCopied());
        host.PrintFinalCaption();
    }
    std::istringstream lines(Written(log));
    std::fclose(log);
    int progressLines = 0;
    for (std::string line; std::getline(lines, line);) {
        EXPECT_EQ(line.find("正在导出："), std::string::npos) << line;
        progressLines += line.rfind("复制 | ", 0) == 0;
    }
    EXPECT_GE(progressLines, 1);
}

}  // namespace
}  // namespace k2f
