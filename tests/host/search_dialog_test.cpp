// 同步搜索 driven through its dialog in the Qt window, offscreen.
#include <QCheckBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <sstream>
#include <thread>

#include "app/PxtFile.h"
#include "tests/host/form1_fixture.h"
#include "tests/testing/FailingDisk.h"

namespace k2f::testing {
namespace {

// An image with "Kestrand" in either case and in UTF-16LE, and 中文 in GBK.
std::string SearchImage(const TempDir& dir) {
    std::vector<std::uint8_t> bytes(64 * 512, 0x01);
    const auto put = [&](std::size_t at, const std::string& text) {
        std::copy(text.begin(), text.end(), bytes.begin() + at);
    };
    put(100, "Kestrand");
    put(3 * 512, "kESTRAND");
    put(9 * 512 + 7, std::string("K\0e\0s\0t\0r\0a\0n\0d\0", 16));
    put(20 * 512, "\xD6\xD0\xCE\xC4");
    const std::string path = dir.File("search.img");
    WriteFileBytes(path, bytes);
    return path;
}

// A PXT text without its header line's end and its time column.
std::string WithoutTimes(const std::string& pxt) {
    std::istringstream in(pxt);
    std::string line;
    std::string out;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const std::size_t tab = line.rfind('\t');
        out += (tab == std::string::npos ? line : line.substr(0, tab)) + "\n";
    }
    return out;
}

class SearchDialogTest : public Form1Test {
protected:
    // Fills the dialog that the next command opens and presses a button in it; `then`
    // runs while it is still up.
    void OnSearchDialog(const std::string& terms, bool utf16, const char* button,
                        std::function<void(QWidget&)> then = {}) {
        QTimer::singleShot(0, [=] {
            QWidget* dialog = QApplication::activeModalWidget();
            ASSERT_NE(dialog, nullptr);
            ASSERT_EQ(dialog->objectName(), "simulSearch");
            dialog->findChild<QPlainTextEdit*>("Text1")->setPlainText(QString::fromStdString(terms));
            dialog->findChild<QCheckBox*>("Check2")->setChecked(utf16);
            dialog->findChild<QPushButton*>(button)->click();
            if (then) then(*dialog);
            if (dialog->isVisible()) dialog->close();
        });
    }

    std::string ListText() {
        std::string text;
        WritePxt(List(), List().ListColumn(), [&](std::string_view bytes) {
            text.append(bytes);
            return true;
        });
        return text;
    }
};

TEST_F(SearchDialogTest, ASearchThroughTheDialogAddsTheRowsTheCommandLineGives) {
    const std::string image = SearchImage(dir);
    answers.push_back(image);  // no source yet: 打开镜像's dialog comes first
    OnSearchDialog("Kestrand\n中文\n", true, "Command1");
    Trigger("simulSearch");
    ASSERT_EQ(requests.size(), 1u);
    ASSERT_EQ(List().ListCount(), 4);
    EXPECT_EQ(FrameCaption(), image + " | 同步搜索 | Found 4 times");
    EXPECT_NE(LabelText().find("找到 4 处"), std::string::npos) << LabelText();

    const char* program = std::getenv("K2F_PROGRAM");
    if (program == nullptr) GTEST_SKIP() << "K2F_PROGRAM is not set";
    const CommandResult run = RunShell(ShellQuoted(program) + " search --source " + ShellQuoted(image) +
                                       " --term Kestrand --term 中文 --utf16 2>/dev/null");
    ASSERT_EQ(run.status, 0);
    EXPECT_EQ(WithoutTimes(ListText()), WithoutTimes(run.output + "\r\n"));
}

TEST_F(SearchDialogTest, ATermThatCannotBeSearchedIsNamedAndTheDialogStaysOpen) {
    OnSearchDialog("Kestrand\n\nhex:FF", false, "Command1", [](QWidget& dialog) { EXPECT_TRUE(dialog.isVisible()); });
    answers.push_back(SearchImage(dir));
    Trigger("simulSearch");
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find("第 2 行"), std::string::npos) << messages[0];
    EXPECT_EQ(List().ListCount(), 0);

    // 取消 searches nothing; the source chosen before is asked for no more.
    OnSearchDialog("Kestrand", false, "Command2");
    Trigger("simulSearch");
    EXPECT_EQ(requests.size(), 1u);
    EXPECT_EQ(List().ListCount(), 0);
}

TEST_F(SearchDialogTest, WhileItRunsTheMenuIsGreyedAsDuringALoadAndStopEndsIt) {
    // A sparse image long enough to pause in: hits 8 MiB apart. The search works ahead of
    // the window, so it is held on a read between the second hit and the third (a disk
    // that stops answering) until 停止 has been chosen.
    const std::string image = dir.File("big.img");
    {
        std::vector<std::uint8_t> none;
        WriteFileBytes(image, none);
    }
    std::filesystem::resize_file(image, 64u << 20);
    for (std::uint64_t at = 1u << 20; at < (64u << 20); at += 8u << 20) {
        FILE* file = std::fopen(image.c_str(), "r+b");
        std::fseek(file, static_cast<long>(at), SEEK_SET);
        std::fputs("needle", file);
        std::fclose(file);
    }
    FailingDiskOptions options;
    options.directIo = true;
    const std::int64_t held = (12u << 20) / 512;
    options.hangingSectors = {{held, held}};
    FailingDisk disk(image, options);
    if (const std::string why = disk.Start(); !why.empty()) GTEST_SKIP() << why;
    // Should the window never get to choose 停止, the read is let go after a while and the
    // test fails on the hits instead of hanging.
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    std::thread watchdog([&] {
        std::unique_lock lock(mutex);
        if (!done.wait_for(lock, std::chrono::seconds(20), [&] { return finished; })) disk.ReleaseHangingReads();
    });

    std::uint32_t tick = 0;
    form->Host().tickHook = [&] { return tick += 200; };
    std::map<std::string, bool> enabled;
    bool stopped = false;
    form->Host().pumpHook = [&] {
        for (const char* name :
             {"simulSearch", "打开POS", "清空列表", "打开镜像", "连续保存", "停止", "另存PXT", "帮助"})
            enabled[name] = Child<QAction>(name)->isEnabled();
        if (!stopped && List().ListCount() == 2 && disk.WaitForHangingRead(std::chrono::milliseconds(0))) {
            stopped = true;
            Trigger("停止");
            disk.ReleaseHangingReads();
        }
    };
    answers.push_back(disk.Path());
    OnSearchDialog("needle", false, "Command1");
    Trigger("simulSearch");
    {
        std::lock_guard lock(mutex);
        finished = true;
    }
    done.notify_one();
    watchdog.join();
    form->Host().pumpHook = nullptr;
    form->Host().tickHook = nullptr;
    const std::map<std::string, bool> expected = {{"simulSearch", false}, {"打开POS", false},  {"清空列表", false},
                                                  {"打开镜像", false},    {"连续保存", false}, {"停止", true},
                                                  {"另存PXT", true},      {"帮助", true}};
    EXPECT_EQ(enabled, expected);
    EXPECT_EQ(List().ListCount(), 2);
    EXPECT_NE(LabelText().find("已停止"), std::string::npos) << LabelText();
    EXPECT_TRUE(Child<QAction>("simulSearch")->isEnabled());
}

}  // namespace
}  // namespace k2f::testing
