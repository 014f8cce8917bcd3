#include <algorithm>
// What the window asks before an export writes: outputs that hold data, a map left beside
// the output; and what it does with no row ticked or its close box pressed meanwhile.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "export/Export.h"
#include "export/ExportOptions.h"
#include "tests/app/export_fixture.h"

namespace k2f::testing {
namespace {

using ::testing::HasSubstr;

struct FaultyIoHolder {
    FaultySourceIo faulty;
};

std::vector<std::uint8_t> Joined(const std::vector<std::vector<std::uint8_t>>& parts) {
    std::vector<std::uint8_t> all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// The window's export (a map beside the output once a read fails) from a source in memory.
class WindowExportTest : public FaultyIoHolder, public ExportTest {
protected:
    WindowExportTest() : ExportTest(faulty) {
        main.SourcePath = faulty.sourcePath;
        faulty.bytes = PatternBytes(0, 1024 * 512);
    }
    std::vector<std::uint8_t> Region(std::int64_t start, std::int64_t sectors) const {
        std::vector<std::uint8_t> bytes = PatternBytes(start * 512, sectors * 512);
        for (std::int64_t s : faulty.badSectors)
            if (s >= start && s < start + sectors) std::fill_n(bytes.begin() + (s - start) * 512, 512, std::uint8_t{0});
        return bytes;
    }
    void StopAfterReads(std::size_t reads) {
        faulty.onRead = [this, reads](std::int64_t) {
            if (faulty.reads.size() == reads) main.StopRequested = true;
        };
    }

    const std::vector<std::uint8_t> held = std::vector<std::uint8_t>(100, 0xEE);
};

struct ExistingCase {
    const char* answer;
    bool keepsWhatItHeld;
    bool writes;
};

class ExistingMergedOutputTest : public WindowExportTest, public ::testing::WithParamInterface<ExistingCase> {};

// Asked once, before anything is read; nothing that destroys is chosen for the user.
TEST_P(ExistingMergedOutputTest, IsAskedAboutAndTreatedAsAnswered) {
    const ExistingCase& c = GetParam();
    const std::string output = dir.File("out.bin");
    WriteFileBytes(output, held);
    AddRow(10, 2);
    AddRow(2, 3);
    host.optionsAnswers = {{c.answer}};

    const ExportReport report = main.ExportMerged(output);

    ASSERT_EQ(host.optionsShown.size(), 1u);
    EXPECT_EQ(host.optionsShown[0].outputsHoldingData, 1u);
    EXPECT_TRUE(host.optionsShown[0].resumeMap.empty());
    const std::vector<std::uint8_t> regions = Joined({Region(10, 2), Region(2, 3)});
    if (!c.writes) {
        EXPECT_TRUE(report.cancelled);
        EXPECT_TRUE(faulty.reads.empty());
        EXPECT_TRUE(ReadFileBytes(output) == held);
        EXPECT_EQ(Marks(), (std::vector<bool>{true, true}));
        EXPECT_TRUE(host.messages.empty());
        return;
    }
    EXPECT_TRUE(report.AllCopied());
    EXPECT_TRUE(ReadFileBytes(output) == (c.keepsWhatItHeld ? Joined({held, regions}) : regions));
    EXPECT_EQ(Marks(), (std::vector<bool>{false, false}));
}

INSTANTIATE_TEST_SUITE_P(Answers, ExistingMergedOutputTest,
                         ::testing::Values(ExistingCase{"追加到末尾", true, true}, ExistingCase{"覆盖", false, true},
                                           ExistingCase{"取消", true, false}));

TEST_F(WindowExportTest, OutputsThatAreNewOrEmptyAreNotAskedAbout) {
    WriteFileBytes(dir.File("empty.bin"), {});
    AddRow(2, 3);
    for (const char* name : {"empty.bin", "new.bin"}) {
        list.SetItemState(0, true);
        EXPECT_TRUE(main.ExportMerged(dir.File(name)).AllCopied()) << name;
        EXPECT_TRUE(ReadFileBytes(dir.File(name)) == Region(2, 3)) << name;
    }
    ASSERT_EQ(host.optionsShown.size(), 2u);
    for (const ExportOptionsForm& shown : host.optionsShown) EXPECT_EQ(shown.outputsHoldingData, 0u);
    EXPECT_TRUE(host.optionsRefusals.empty());
}

// 覆盖 on separate files empties each part only when its row is reached: a stop leaves the
// parts not reached as they were.
TEST_F(WindowExportTest, OverwrittenSeparatePartsAreEmptiedOnlyWhenTheirRowIsReached) {
    AddRow(0, 4);
    AddRow(8, 4);
    AddRow(16, 4);
    for (int part = 0; part < 3; ++part)
        WriteFileBytes(dir.File("part_" + std::to_string(part) + ".bin"), std::vector<std::uint8_t>(700, 0xEE));
    faulty.onRead = [this](std::int64_t offset) {
        if (offset == 8 * 512) main.StopExport();  // during the second row
    };
    host.optionsAnswers = {{"覆盖"}};

    const ExportReport report = main.ExportSeparately(dir.File("part.bin"));

    ASSERT_EQ(host.optionsShown.size(), 1u);
    EXPECT_EQ(host.optionsShown[0].outputsHoldingData, 3u);
    EXPECT_TRUE(report.stopped);
    EXPECT_TRUE(ReadFileBytes(dir.File("part_0.bin")) == Region(0, 4));
    EXPECT_TRUE(ReadFileBytes(dir.File("part_1.bin")) == Region(8, 4));
    EXPECT_TRUE(ReadFileBytes(dir.File("part_2.bin")) == std::vector<std::uint8_t>(700, 0xEE));
    EXPECT_EQ(Marks(), (std::vector<bool>{false, false, true}));
}

// 取消 in the options dialog (Esc and the close box give the same): nothing read, nothing
// created, the ticks kept; the taskbar shows no progress.
TEST_F(WindowExportTest, CancelledOptionsWriteNothing) {
    AddRow(2, 3);
    host.optionsAnswers = {{"取消"}};
    const ExportReport report = main.ExportMerged(dir.File("new.bin"));
    EXPECT_TRUE(report.cancelled);
    EXPECT_TRUE(std::filesystem::is_empty(dir.Path()));
    EXPECT_TRUE(faulty.reads.empty());
    EXPECT_EQ(Marks(), (std::vector<bool>{true}));
    ASSERT_FALSE(host.taskProgress.empty());
    EXPECT_EQ(host.taskProgress.back().state, TaskProgressState::None);
}

// While it copies, the export's progress reaches the taskbar button, bytes written of all it
// writes; at the end the button shows none again.
TEST_F(WindowExportTest, AnExportShowsItsProgressOnTheTaskbarUntilItEnds) {
    AddRow(2, 3);
    AddRow(8, 2);
    host.optionsAnswers = {{""}};
    const ExportReport report = main.ExportMerged(dir.File("new.bin"));
    ASSERT_TRUE(report.AllCopied()) << report.failure;
    ASSERT_GE(host.taskProgress.size(), 2u);
    const auto normal = std::find_if(host.taskProgress.begin(), host.taskProgress.end(), [](const auto& shown) {
        return shown.state == TaskProgressState::Normal && shown.done > 0;
    });
    ASSERT_NE(normal, host.taskProgress.end());
    EXPECT_EQ(normal->total, 5 * 512);
    EXPECT_EQ(host.taskProgress.back().state, TaskProgressState::None);
}

// An export that cannot start says why before any question: the user does not choose
// options for an export that will be refused.
TEST_F(WindowExportTest, ARefusalComesBeforeTheOptions) {
    AddRow(2, 3);
    faulty.openError = EIO;
    const ExportReport report = main.ExportMerged(dir.File("out.bin"));
    EXPECT_TRUE(report.openFailed);
    EXPECT_TRUE(host.optionsShown.empty());
    EXPECT_FALSE(std::filesystem::exists(dir.File("out.bin")));
}

// The dialog's 快速导出 tick decides whether the failing source is only copied, whatever
// the menu said, and the menu follows it.
TEST_F(WindowExportTest, TheQuickTickOfTheOptionsDecidesAndTheMenuFollowsIt) {
    faulty.badSectors = {20};
    for (const bool quick : {true, false}) {
        SCOPED_TRACE(quick);
        list.Clear();
        main.InitHitListColumns();
        AddRow(0, 64);
        host.optionsAnswers = {{"", quick}};
        const ExportReport report = main.ExportMerged(dir.File(quick ? "quick.bin" : "full.bin"));
        EXPECT_EQ(report.quick, quick);
        EXPECT_EQ(report.rows.at(0).untriedSectors > 0, quick);
        EXPECT_EQ(main.IsChecked(MenuCommand::QuickExport), std::optional<bool>(quick));
    }
    ASSERT_EQ(host.optionsShown.size(), 2u);
    EXPECT_FALSE(host.optionsShown[0].quick);
    EXPECT_TRUE(host.optionsShown[1].quick);
}

// Data that reaches an output while the dialog is up, which the dialog did not ask about,
// is neither appended to nor replaced.
TEST_F(WindowExportTest, DataThatAppearedWhileTheOptionsWereUpIsNotWrittenOver) {
    AddRow(2, 3);
    const std::string output = dir.File("out.bin");
    host.onExportOptions = [&] { WriteFileBytes(output, held); };
    host.optionsAnswers = {{"", true}};  // a changed tick: the export looks at its outputs again
    const ExportReport report = main.ExportMerged(output);
    EXPECT_FALSE(report.AllCopied());
    EXPECT_TRUE(faulty.reads.empty());
    EXPECT_TRUE(ReadFileBytes(output) == held);
    ASSERT_FALSE(host.messages.empty());
    EXPECT_THAT(host.messages.back().text, HasSubstr("未导出"));
}

// The taskbar button: the bytes written of all, red from the first failed read on,
// nothing to measure before the export knows what it writes.
TEST_F(WindowExportTest, TheTaskbarShowsTheBytesWrittenAndFailedReadsInRed) {
    struct Case {
        const char* name;
        std::int64_t written, total, failedReads;
        ScriptedHost::TaskProgress shown;
    };
    using S = TaskProgressState;
    const std::vector<Case> cases = {
        {"under way", 512, 2048, 0, {S::Normal, 512, 2048}},
        {"a read failed", 512, 2048, 1, {S::Error, 512, 2048}},
        {"nothing to write yet", 0, 0, 0, {S::Indeterminate, 0, 0}},
        {"a read failed before anything is known", 0, 0, 3, {S::Error, 0, 0}},
        {"more written than planned", 4096, 2048, 0, {S::Normal, 2048, 2048}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ExportFigures figures;
        figures.bytesWritten = c.written;
        figures.bytesTotal = c.total;
        figures.failedReads = c.failedReads;
        host.taskProgress.clear();
        main.ShowTaskbarProgress(figures);
        EXPECT_EQ(host.taskProgress, (std::vector<ScriptedHost::TaskProgress>{c.shown}));
    }
    host.taskProgress.clear();
    AddRow(2, 3);
    EXPECT_TRUE(main.ExportMerged(dir.File("out.bin")).AllCopied());
    ASSERT_FALSE(host.taskProgress.empty());
    EXPECT_EQ(host.taskProgress.back(), (ScriptedHost::TaskProgress{S::None, 0, 0}));
}

// Nothing ticked: said, and no dialog, no output, not even an empty one.
TEST_F(WindowExportTest, WithNoRowTickedNothingIsAskedNorCreated) {
    AddRow(2, 3, false);
    main.SaveMerged();
    main.SaveSeparately();
    EXPECT_TRUE(host.dialogRequests.empty());
    ASSERT_EQ(host.messages.size(), 2u);
    EXPECT_EQ(host.messages[0].text, "没有勾选任何行，未导出。");
    EXPECT_EQ(host.labelCaption, "没有勾选任何行，未导出。");

    for (const bool separately : {false, true}) {
        const ExportReport report =
            separately ? main.ExportSeparately(dir.File("part.bin")) : main.ExportMerged(dir.File("out.bin"));
        EXPECT_TRUE(report.nothingMarked);
        EXPECT_TRUE(report.refused);
        EXPECT_EQ(ExportSummary(report), "没有勾选任何行，未导出。");
    }
    EXPECT_TRUE(std::filesystem::is_empty(dir.Path()));
    EXPECT_TRUE(faulty.reads.empty());
}

// A stopped window export onto an output that held 100 bytes leaves its map beside it; the
// next export to it asks 继续 (the default), 重新开始 or 取消, saying what each does.
class ResumeQuestionTest : public WindowExportTest {
protected:
    void SetUp() override {
        output = dir.File("out.bin");
        map = output + ".map";
        WriteFileBytes(output, held);
        faulty.badSectors = {120};
        AddRow(0, 64);
        AddRow(100, 64);
        host.optionsAnswers = {{"追加到末尾"}};
        StopAfterReads(3);
        main.ExportMerged(output);
        ASSERT_TRUE(std::filesystem::exists(map));
        faulty.onRead = nullptr;
        faulty.reads.clear();
        host.optionsShown.clear();
        host.messages.clear();
    }
    std::string output;
    std::string map;
};

TEST_F(ResumeQuestionTest, RestartWritesTheRegionsAgainFromWhereTheFirstExportBegan) {
    faulty.badSectors.clear();
    const std::vector<std::uint8_t> mapBefore = ReadFileBytes(map);
    host.optionsAnswers = {{"重新开始"}};

    const ExportReport report = main.ExportMerged(output);

    // Asked instead of the outputs' question, which the output's 100 bytes would raise.
    ASSERT_EQ(host.optionsShown.size(), 1u);
    EXPECT_EQ(host.optionsShown[0].resumeMap, map);
    EXPECT_EQ(host.optionsShown[0].outputsHoldingData, 0u);
    EXPECT_FALSE(report.resumed);
    EXPECT_TRUE(report.AllCopied());
    // The first export's rows, one copy after what the output held before it, not a second
    // copy after the first; the map is written anew.
    EXPECT_EQ(report.regionsMarked, 2);
    EXPECT_TRUE(ReadFileBytes(output) == Joined({held, Region(0, 64), Region(100, 64)}));
    EXPECT_EQ(Marks(), (std::vector<bool>{false, false}));
    EXPECT_FALSE(ReadFileBytes(map) == mapBefore);
}

TEST_F(ResumeQuestionTest, CancelLeavesTheOutputAndTheMapAsTheyWere) {
    const std::vector<std::uint8_t> outputBefore = ReadFileBytes(output);
    const std::vector<std::uint8_t> mapBefore = ReadFileBytes(map);
    const std::vector<bool> marksBefore = Marks();
    host.optionsAnswers = {{"取消"}};

    const ExportReport report = main.ExportMerged(output);

    EXPECT_TRUE(report.cancelled);
    EXPECT_TRUE(faulty.reads.empty());
    EXPECT_TRUE(ReadFileBytes(output) == outputBefore);
    EXPECT_TRUE(ReadFileBytes(map) == mapBefore);
    EXPECT_EQ(Marks(), marksBefore);
}

// 继续 reads once more what is still bad (the window has no retries of its own), and the
// closing message says so.
TEST_F(ResumeQuestionTest, ContinueReadsTheSectorsStillBadOnceMore) {
    main.StopRequested = false;
    main.ExportMerged(output);  // to the end of the passes: sector 120 stays bad
    ASSERT_FALSE(host.messages.empty());
    EXPECT_THAT(host.messages.back().text, HasSubstr("仍无法读取的扇区再读一遍"));
    EXPECT_EQ(Marks(), (std::vector<bool>{false, true}));

    faulty.badSectors.clear();  // the disk gives it this time
    faulty.reads.clear();
    const ExportReport report = main.ExportMerged(output);

    EXPECT_TRUE(report.resumed);
    EXPECT_TRUE(report.AllCopied());
    EXPECT_TRUE(ReadFileBytes(output) == Joined({held, Region(0, 64), Region(100, 64)}));
    EXPECT_EQ(Marks(), (std::vector<bool>{false, false}));
    bool readAgain = false;
    for (const auto& read : faulty.reads)
        readAgain =
            readAgain || (read.offset <= 120 * 512 && read.offset + static_cast<std::int64_t>(read.count) > 120 * 512);
    EXPECT_TRUE(readAgain);
}

// After 清空列表 and another list, a resume works on the map's rows: rows of the list shown
// that carry the same numbers but are other hits keep their ticks, and the report names
// the map's rows by where they lie.
TEST_F(ResumeQuestionTest, AResumeUnticksOnlyTheSameHitsInTheListShown) {
    list.Clear();
    main.InitHitListColumns();
    AddRow(300, 8);
    AddRow(400, 8);
    AddRow(500, 8);

    const ExportReport report = main.ExportMerged(output);

    ASSERT_TRUE(report.resumed);
    EXPECT_EQ(Marks(), (std::vector<bool>{true, true, true}));
    EXPECT_THAT(host.labelCaption, HasSubstr("映射文件记录的 2 个区域中已完整导出 1 个"));
    ASSERT_FALSE(host.messages.empty());
    EXPECT_THAT(host.messages.back().text, HasSubstr("序号 2（扇区 100 起 64 个扇区）：1 个扇区无法读取"));
}

// The close box during an export: 否 lets it run on; 是 stops it as 停止 does and asks the
// host to close the window once the export has shown its report. Asked once.
TEST_F(WindowExportTest, ClosingDuringAnExportAsksAndClosesOnceTheStopHasBeenReported) {
    EXPECT_EQ(main.OnCloseRequested(), MainWindow::CloseAnswer::Close);
    EXPECT_TRUE(host.questions.empty());
    for (const bool yes : {false, true}) {
        SCOPED_TRACE(yes ? "是" : "否");
        list.Clear();
        main.InitHitListColumns();
        AddRow(0, 4);
        AddRow(8, 4);
        AddRow(16, 4);
        host.questions.clear();
        host.messages.clear();
        host.answerYes = yes;
        std::vector<MainWindow::CloseAnswer> answers;
        faulty.onRead = [&](std::int64_t offset) {
            if (offset != 8 * 512) return;
            answers.push_back(main.OnCloseRequested());
            answers.push_back(main.OnCloseRequested());
        };

        const ExportReport report = main.ExportMerged(dir.File(yes ? "stopped.bin" : "finished.bin"));

        EXPECT_EQ(answers, std::vector<MainWindow::CloseAnswer>(2, MainWindow::CloseAnswer::Wait));
        ASSERT_EQ(host.questions.size(), yes ? 1u : 2u);
        EXPECT_THAT(host.questions[0], HasSubstr("停止导出并退出程序吗"));
        EXPECT_EQ(report.stopped, yes);
        EXPECT_EQ(host.closeRequests, yes ? 1 : 0);
        if (yes) {
            EXPECT_EQ(Marks(), (std::vector<bool>{false, false, true}));
            ASSERT_EQ(host.messages.size(), 1u);
            EXPECT_THAT(host.messages[0].text, HasSubstr("序号 3：未导出（导出已停止）"));
        } else {
            EXPECT_EQ(Marks(), (std::vector<bool>{false, false, false}));
        }
    }
    EXPECT_EQ(main.OnCloseRequested(), MainWindow::CloseAnswer::Close);
}

}  // namespace
}  // namespace k2f::testing
