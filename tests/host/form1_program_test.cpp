// The program itself started the way a user starts it.

#include <cstdio>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>

#include "app/CommandLine.h"
#include "tests/host/form1_fixture.h"
#include "tests/testing/Shell.h"

namespace k2f::testing {
namespace {

using ProgramRun = CommandResult;

// Runs the built program with the given environment changes and arguments, stderr
// merged into the output.
ProgramRun RunProgram(const std::string& environment, const std::string& arguments) {
    const char* program = std::getenv("K2F_PROGRAM");
    if (program == nullptr) return {};
    return RunShell("env " + environment + " " + ShellQuoted(program) + " " + arguments + " 2>&1",
                    TrailingNewlines::Kept);
}

TEST(Program, WithoutAUsableDisplayItSaysSoAndEndsWithAnErrorStatus) {
    if (std::getenv("K2F_PROGRAM") == nullptr) GTEST_SKIP() << "K2F_PROGRAM is not set";
    struct Case {
        const char* environment;
        const char* says;
    };
    const Case cases[] = {
        {"-u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM", "DISPLAY"},
        // No X server listens on this display: Qt cannot start its window system.
        {"-u WAYLAND_DISPLAY -u QT_QPA_PLATFORM DISPLAY=:31999", ":31999"},
    };
    for (const Case& c : cases) {
        const ProgramRun run = RunProgram(c.environment, "");
        EXPECT_EQ(run.status, 2) << c.environment << "\n" << run.output;
        EXPECT_NE(run.output.find(c.says), std::string::npos) << run.output;
        EXPECT_NE(run.output.find("无法打开窗口"), std::string::npos) << run.output;
    }
}

TEST(Program, WithArgumentsItNeedsNoDisplay) {
    if (std::getenv("K2F_PROGRAM") == nullptr) GTEST_SKIP() << "K2F_PROGRAM is not set";
    const ProgramRun run = RunProgram("-u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM", "--version");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output, "Kestrand2File 0.4\n");
}

TEST(Program, OnlyPositionAndPxtFilesOpenInTheWindow) {
    struct Case {
        const char* argument;
        WindowFile opens;
    };
    const Case cases[] = {
        {"hits.pos", WindowFile::PositionFile},
        {"/案件/HITS.POS", WindowFile::PositionFile},
        {"list.Pxt", WindowFile::Pxt},
        {"x.pos.txt", WindowFile::None},
        {"hits.pos.", WindowFile::None},
        {"hitspos", WindowFile::None},
        {".pos", WindowFile::None},
        {"-x.pos", WindowFile::None},  // an option, not a file
        {"list", WindowFile::None},
        {"--help", WindowFile::None},
        {"", WindowFile::None},
    };
    for (const Case& c : cases) EXPECT_EQ(WindowFileOf(c.argument), c.opens) << c.argument;

    // Several arguments open the window when every one is such a file.
    const char* const files[] = {"kestrand2file", "a.pos", "b.PXT", "c.pos"};
    EXPECT_EQ(WindowFilesOf(4, files), (std::vector<std::string>{"a.pos", "b.PXT", "c.pos"}));
    const char* const mixed[] = {"kestrand2file", "a.pos", "list"};
    EXPECT_TRUE(WindowFilesOf(3, mixed).empty());
    const char* const none[] = {"kestrand2file"};
    EXPECT_TRUE(WindowFilesOf(1, none).empty());
}

// Without a display the window cannot open: a file meant for it says so, where any other
// arguments still reach the command line.
TEST(Program, AFileForTheWindowNeedsADisplayOtherArgumentsStayTheCommandLine) {
    if (std::getenv("K2F_PROGRAM") == nullptr) GTEST_SKIP() << "K2F_PROGRAM is not set";
    struct Case {
        const char* arguments;
        const char* says;
    };
    const Case cases[] = {
        {"/nonexistent/hits.pos", "无法打开窗口"},
        {"/nonexistent/LIST.PXT", "无法打开窗口"},
        {"/nonexistent/notes.txt", "未知命令 /nonexistent/notes.txt"},
        {"/nonexistent/a.pos /nonexistent/B.PXT", "无法打开窗口"},
        {"/nonexistent/a.pos /nonexistent/notes.txt", "未知命令 /nonexistent/a.pos"},
        {"list /nonexistent/hits.pos", "kestrand2file: 无法打开位置文件：/nonexistent/hits.pos"},
    };
    for (const Case& c : cases) {
        const ProgramRun run = RunProgram("-u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM", c.arguments);
        EXPECT_EQ(run.status, 2) << c.arguments << "\n" << run.output;
        EXPECT_NE(run.output.find(c.says), std::string::npos) << c.arguments << "\n" << run.output;
    }
}

// The window started with a file loads it as its menu command would, without asking for
// a file: 打开POS for a position file, 导入PXT for a PXT file, whatever the case of the
// extension. Another file is not loaded.
TEST_F(Form1Test, AGivenFileLoadsAsItsMenuCommandLoadsIt) {
    LoadHits({512 * 10, 512 * 20, 512 * 25});
    const std::string pxt = dir.File("SAVED.PXT");
    answers.push_back(pxt);
    Trigger("另存PXT");
    const std::string pos = dir.File("Hits.Pos");
    WriteFileBytes(pos, PositionFileBytes({512 * 4, 512 * 9}));
    const std::string other = dir.File("notes.txt");
    WriteFileBytes(other, PositionFileBytes({512 * 4}));

    struct Case {
        std::string path;
        std::vector<std::string> sizes;  // of the rows loaded
        const char* frame;
    };
    const Case cases[] = {
        {pos, {"5", "0"}, " | WinHex Pos v2.1 | Found 2 times"},
        {pxt, {"10", "5", "0"}, "Information"},
        {other, {}, "Information"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        Trigger("清空列表");
        const std::size_t asked = requests.size();
        form->OpenGivenFile(c.path);
        EXPECT_EQ(requests.size(), asked);
        std::vector<std::string> sizes;
        for (int row = 0; row < List().ListCount(); ++row) sizes.push_back(Cell(row, 3));
        EXPECT_EQ(sizes, c.sizes);
        EXPECT_EQ(FrameCaption(), c.frame);
        if (!c.sizes.empty()) {
            EXPECT_EQ(form->Main().PositionFilePath, c.path);
        }
    }
    EXPECT_TRUE(messages.empty()) << messages.front();
}

// Files dropped on the window load as a multiple selection given to the program does: in
// order, position files stacking, a PXT file replacing the list. A drag holding anything
// else is not taken.
TEST_F(Form1Test, FilesDroppedOnTheWindowLoadInOrder) {
    const std::string first = dir.File("一.pos");
    WriteFileBytes(first, PositionFileBytes({512 * 4, 512 * 9}));
    const std::string second = dir.File("二.POS");
    WriteFileBytes(second, PositionFileBytes({512 * 20}));
    const std::string notes = dir.File("notes.txt");
    WriteFileBytes(notes, PositionFileBytes({512 * 4}));
    const auto drop = [this](const std::vector<std::string>& paths) {
        QMimeData data;
        QList<QUrl> urls;
        for (const std::string& path : paths) urls.push_back(QUrl::fromLocalFile(QString::fromStdString(path)));
        data.setUrls(urls);
        const QPoint at = form->rect().center();
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(form.get(), &enter);
        if (!enter.isAccepted()) return false;
        QDropEvent dropped(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(form.get(), &dropped);
        return true;
    };
    EXPECT_FALSE(drop({first, notes}));
    EXPECT_EQ(List().ListCount(), 0);
    ASSERT_TRUE(drop({first, second}));
    std::vector<std::string> sizes;
    for (int row = 0; row < List().ListCount(); ++row) sizes.push_back(Cell(row, 3));
    EXPECT_EQ(sizes, (std::vector<std::string>{"5", "11", "0"}));
    EXPECT_EQ(FrameCaption(), " | WinHex Pos v2.1 | Found 3 times");
}

}  // namespace
}  // namespace k2f::testing
