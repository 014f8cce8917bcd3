#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "app/CommandLineProgress.h"
#include "app/Worker.h"
#include "export/ExportProgressText.h"

namespace k2f::testing {
namespace {

TEST(CommandLineProgressTest, LinesAreCutToTheTerminalAtACharactersEdge) {
    struct Case {
        const char* name;
        std::string text;
        int columns;
        std::string expected;
    };
    const Case cases[] = {
        {"fits with a column to spare", "修边 | 12 KiB", 14, "修边 | 12 KiB"},
        {"the last column stays free", "修边 | 12 KiB", 13, "修边 | 12 Ki"},
        {"a wide character is never halved", "已救 1.2 GiB", 4, "已"},
        {"a wide character that would take the last column goes", "ab已救", 4, "ab"},
        {"unknown width: whole", "已救 1.2 GiB | 坏 0 字节", 0, "已救 1.2 GiB | 坏 0 字节"},
        {"full-width punctuation is wide", "（7 处）", 5, "（7 "},
        {"a cut sequence at the end counts as one column", std::string("ab\xE5\xB7"), 10, std::string("ab\xE5\xB7")},
    };
    for (const Case& c : cases) EXPECT_EQ(FitTerminalLine(c.text, c.columns), c.expected) << c.name;
}

// The export's line is wider than most terminals (some 185 columns while rescuing): what
// does not fit goes from between its first fields and its last, so the time left and the
// note on a read that does not return always show.
TEST(CommandLineProgressTest, AProgressLineTooWideKeepsItsFirstFieldsAndItsLast) {
    const std::string line =
        "修边 | 已救 1.2 GiB (42.0%) | 坏 76.0 KiB (7 处) | 12.5 MiB/s | 剩 3 分 20 秒";  // 77 columns
    const std::string hanging = line + UnansweredReadNote(12);
    struct Case {
        const char* name;
        std::string text;
        int columns;
        std::string expected;
    };
    const Case cases[] = {
        {"fits with a column to spare", line, 78, line},
        {"the field before the last goes", line, 77,
         "修边 | 已救 1.2 GiB (42.0%) | 坏 76.0 KiB (7 处) | 剩 3 分 20 秒"},
        {"as many first fields as fit", line, 44, "修边 | 已救 1.2 GiB (42.0%) | 剩 3 分 20 秒"},
        {"the pass and the last", line, 43, "修边 | 剩 3 分 20 秒"},
        {"not even those: cut", line, 20, "修边 | 已救 1.2 GiB"},
        {"the note stays", hanging, 68, "修边 | 已救 1.2 GiB (42.0%) | 剩 3 分 20 秒（磁盘已 12 秒没有响应）"},
        {"a caption without fields is cut", "正在导入 PXT 文件：已导入 2800000 条记录", 20, "正在导入 PXT 文件："},
        {"unknown width: whole", line, 0, line},
    };
    for (const Case& c : cases) EXPECT_EQ(FitProgressLine(c.text, c.columns), c.expected) << c.name;
}

TEST(CommandLineProgressTest, WideCharactersTakeTwoColumns) {
    EXPECT_EQ(TerminalWidth("修边 42%"), 8);
    EXPECT_EQ(TerminalWidth("ｱ"), 1);                 // half-width katakana
    EXPECT_EQ(TerminalWidth("Ａ１"), 4);              // full-width forms
    EXPECT_EQ(TerminalWidth("\xF0\xA0\x80\x80"), 2);  // U+20000, an ideograph past the first plane
}

ExportFigures Copying() {
    ExportFigures f;
    f.domainSectors = 6000000;
    f.rescuedSectors = 2000000;
    f.bytesPerSecond = 50.0 * 1024 * 1024;
    f.elapsedMs = 20000;
    f.rowsDone = 1;
    f.rowsMarked = 6;
    return f;
}

// The command line writes a line of a new stage at once and others at its pace: the stage
// of the export's line follows its pass, the first failed read and the first outage, not
// its figures, and a caption without fields has none.
TEST(CommandLineProgressTest, TheExportsLineChangesStageWithThePassAndTheFirstFailureOnly) {
    const ExportFigures copying = Copying();
    ExportFigures further = copying;
    further.rescuedSectors += 4096;
    further.elapsedMs += 1000;
    further.bytesPerSecond *= 2;
    ExportFigures failed = further;
    failed.rescuing = true;  // still 复制, with the rescue's figures from now on
    failed.failedReads = 1;
    ExportFigures failedAgain = failed;
    failedAgain.failedReads = 9;
    failedAgain.badAreas = 3;
    ExportFigures trimming = failedAgain;
    trimming.phase = RescuePhase::Trim;
    ExportFigures outage = failedAgain;
    outage.outages = 1;
    ExportFigures waiting = failedAgain;
    waiting.phase = RescuePhase::Wait;
    waiting.waiting = true;

    struct Case {
        const char* what;
        std::string before;
        std::string after;
        bool newStage;
    };
    const std::string line = CommandLineProgressLine(copying);
    const Case cases[] = {
        {"more copied, faster, later", line, CommandLineProgressLine(further), false},
        {"the first failed read", CommandLineProgressLine(further), CommandLineProgressLine(failed), true},
        {"more failed reads and bad areas", CommandLineProgressLine(failed), CommandLineProgressLine(failedAgain),
         false},
        {"trimming begins", CommandLineProgressLine(failedAgain), CommandLineProgressLine(trimming), true},
        {"the first outage", CommandLineProgressLine(failedAgain), CommandLineProgressLine(outage), true},
        {"waiting for the source", CommandLineProgressLine(failedAgain), CommandLineProgressLine(waiting), true},
        {"a read that does not return", line, line + UnansweredReadNote(3), false},
        {"captions without fields", "已读取 1000 条记录", "已读取 2000 条记录", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ProgressLineStage(c.before) != ProgressLineStage(c.after), c.newStage) << c.what;
    }
    EXPECT_EQ(ProgressLineStage("已读取 1000 条记录"), "");
}

}  // namespace
}  // namespace k2f::testing
