// The window while a long command's read does not return: a disk that stops answering
// (the failing disk's hanging sectors) must leave the about box and 停止 within reach, and
// the command must end as soon as the read comes back.
#include <QApplication>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "hits/HitList.h"
#include "app/Search.h"
#include "app/Worker.h"
#include "platform/qt/AboutDialog.h"
#include "tests/host/form1_fixture.h"
#include "tests/testing/FailingDisk.h"

namespace k2f::testing {
namespace {

class Form1HangingReadTest : public Form1Test {
protected:
    // Serves bytes through the failing disk with the sectors given hanging, and runs the
    // command; in the window's first pause after the read hangs, opens and closes the
    // about box, chooses 停止 and then lets the read return.
    void RunWhileAReadHangs(const std::vector<std::uint8_t>& bytes, SectorSpan hanging,
                            const std::function<void(const std::string& served)>& command) {
        const std::string image = dir.File("served.img");
        WriteFileBytes(image, bytes);
        FailingDiskOptions options;
        options.hangingSectors = {hanging};
        FailingDisk disk(image, options);
        if (const std::string why = disk.Start(); !why.empty()) GTEST_SKIP() << why;

        // Each look at the clock is 300 ms later, so the label soon says the disk has not
        // answered for seconds.
        std::uint32_t tick = 0;
        form->Host().tickHook = [&tick] { return tick += 300; };
        form->Host().pumpHook = [&] {
            if (handled || !disk.WaitForHangingRead(std::chrono::milliseconds(0))) return;
            if (LabelText().find("没有响应") == std::string::npos) return;
            handled = true;
            QTimer::singleShot(50, [this] {
                QWidget* modal = QApplication::activeModalWidget();
                aboutOpened = qobject_cast<AboutDialog*>(modal) != nullptr;
                if (modal != nullptr) modal->close();
            });
            Trigger("帮助");
            labelWhileHanging = LabelText();
            Trigger("停止");
            stopTaken = form->Main().StopRequested;
            disk.ReleaseHangingReads();
        };
        // Should the window's thread itself wait on the read, nothing would release it: a
        // watchdog does after a while, and the test fails instead of hanging.
        std::mutex mutex;
        std::condition_variable done;
        bool finished = false;
        bool watchdogReleased = false;
        std::thread watchdog([&] {
            std::unique_lock lock(mutex);
            if (done.wait_for(lock, std::chrono::seconds(20), [&] { return finished; })) return;
            watchdogReleased = true;
            disk.ReleaseHangingReads();
        });
        command(disk.Path());
        {
            std::lock_guard lock(mutex);
            finished = true;
        }
        done.notify_one();
        watchdog.join();
        form->Host().pumpHook = nullptr;
        form->Host().tickHook = nullptr;
        EXPECT_NE(labelWhileHanging.find("（磁盘已 "), std::string::npos) << labelWhileHanging;
        EXPECT_FALSE(watchdogReleased) << "the window's thread waited on the read";
        ASSERT_TRUE(handled) << "the window took no message while the read hung";
        EXPECT_TRUE(aboutOpened);
        EXPECT_TRUE(stopTaken);
        EXPECT_EQ(form->Main().Running(), RunningCommand::None);
    }

    bool handled = false;
    bool aboutOpened = false;
    bool stopTaken = false;
    std::string labelWhileHanging;
};

TEST_F(Form1HangingReadTest, ALoadLeavesTheAboutBoxAndStopWithinReachAndEndsWhenTheReadReturns) {
    std::vector<std::uint64_t> offsets;
    for (std::uint64_t n = 0; n < 3000; ++n) offsets.push_back(n * 4096);
    RunWhileAReadHangs(PositionFileBytes(offsets), {0, 0}, [&](const std::string& served) {
        answers.push_back(served);
        Trigger("打开POS");
    });
    EXPECT_EQ(labelWhileHanging.rfind("正在读取位置文件", 0), 0u) << labelWhileHanging;
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].rfind("已停止读取位置文件", 0), 0u) << messages[0];
    EXPECT_LT(List().ListCount(), 3000);
}

TEST_F(Form1HangingReadTest, SizingByStructureLeavesTheAboutBoxAndStopWithinReachAndEndsWhenTheReadReturns) {
    LoadHits({2 * 512, 6 * 512, 12 * 512});
    for (std::int32_t row = 0; row < 3; ++row) List().SetItemState(row, true);
    RunWhileAReadHangs(std::vector<std::uint8_t>(64 * 512, 0), {2, 2}, [&](const std::string& served) {
        form->Main().SourcePath = served;
        Trigger("按文件结构定大小");
    });
    EXPECT_EQ(labelWhileHanging.rfind("按文件结构定大小：", 0), 0u) << labelWhileHanging;
    EXPECT_NE(LabelText().find("已停止"), std::string::npos) << LabelText();
}

TEST_F(Form1HangingReadTest, ASearchLeavesTheAboutBoxAndStopWithinReachAndEndsWhenTheReadReturns) {
    std::vector<std::uint8_t> bytes(64 * 512, 0);
    const std::string needle = "needle";
    std::copy(needle.begin(), needle.end(), bytes.begin() + 40 * 512);
    RunWhileAReadHangs(bytes, {0, 0}, [&](const std::string& served) {
        form->Main().SourcePath = served;
        SearchRequest request;
        request.lines = {needle};
        const SearchReport report = form->Main().Search(request);
        EXPECT_TRUE(report.stopped);
    });
    EXPECT_EQ(labelWhileHanging.rfind("正在搜索", 0), 0u) << labelWhileHanging;
    EXPECT_NE(LabelText().find("已停止"), std::string::npos) << LabelText();
}

}  // namespace
}  // namespace k2f::testing
