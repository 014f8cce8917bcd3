// The window while a long command's read does not return: a disk that stops answering
// (the failing disk's hanging sectors) must leave the about box and 停止 within reach, and
// the command must end as soon as the read comes back.
#include <QApplication>
#include <QTimer>

#include <algorithm>
#include <set>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "export/Export.h"
#include "formats/RescueMap.h"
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
    static FailingDiskOptions Hanging(SectorSpan hanging) {
        FailingDiskOptions options;
        options.hangingSectors = {hanging};
        return options;
    }

    // Serves bytes through the failing disk with the options given (some sectors hanging),
    // and runs the command; in the window's first pause after the read hangs, opens and
    // closes the about box and chooses 停止, and once the label says the command is
    // stopping, lets the read return.
    void RunWhileAReadHangs(const std::vector<std::uint8_t>& bytes, FailingDiskOptions options,
                            const std::function<void(const std::string& served)>& command) {
        const std::string image = dir.File("served.img");
        WriteFileBytes(image, bytes);
        options.logReads = true;
        FailingDisk disk(image, options);
        if (const std::string why = disk.Start(); !why.empty()) GTEST_SKIP() << why;

        // Each look at the clock is 300 ms later, so the label soon says the disk has not
        // answered for seconds.
        std::uint32_t tick = 0;
        form->Host().tickHook = [&tick] { return tick += 300; };
        form->Host().pumpHook = [&] {
            if (released || !disk.WaitForHangingRead(std::chrono::milliseconds(0))) return;
            if (!handled) {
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
                return;
            }
            // The stop shows while the read still hangs.
            if (LabelText().find(kStoppingNote) == std::string::npos) return;
            labelWhileStopping = LabelText();
            released = true;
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
        reads = disk.ReadLog();
        EXPECT_NE(labelWhileHanging.find("（磁盘已 "), std::string::npos) << labelWhileHanging;
        EXPECT_FALSE(watchdogReleased) << "the window's thread waited on the read, or the stop did not show";
        ASSERT_TRUE(handled) << "the window took no message while the read hung";
        EXPECT_TRUE(aboutOpened);
        EXPECT_TRUE(stopTaken);
        EXPECT_EQ(labelWhileStopping.rfind(labelWhileHanging.substr(0, labelWhileHanging.find("（磁盘已 ")), 0), 0u)
            << labelWhileStopping;
        EXPECT_EQ(form->Main().Running(), RunningCommand::None);
        EXPECT_EQ(LabelText().find(kStoppingNote), std::string::npos) << LabelText();
    }

    bool handled = false;
    bool released = false;
    bool aboutOpened = false;
    bool stopTaken = false;
    std::string labelWhileHanging;
    std::string labelWhileStopping;
    std::vector<FailingDisk::Read> reads;  // every read of the served source
};

TEST_F(Form1HangingReadTest, ALoadLeavesTheAboutBoxAndStopWithinReachAndEndsWhenTheReadReturns) {
    std::vector<std::uint64_t> offsets;
    for (std::uint64_t n = 0; n < 3000; ++n) offsets.push_back(n * 4096);
    RunWhileAReadHangs(PositionFileBytes(offsets), Hanging({0, 0}), [&](const std::string& served) {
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
    RunWhileAReadHangs(std::vector<std::uint8_t>(64 * 512, 0), Hanging({2, 2}), [&](const std::string& served) {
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
    RunWhileAReadHangs(bytes, Hanging({0, 0}), [&](const std::string& served) {
        form->Main().SourcePath = served;
        SearchRequest request;
        request.lines = {needle};
        const SearchReport report = form->Main().Search(request);
        EXPECT_TRUE(report.stopped);
    });
    EXPECT_EQ(labelWhileHanging.rfind("正在搜索", 0), 0u) << labelWhileHanging;
    EXPECT_NE(LabelText().find("已停止"), std::string::npos) << LabelText();
}

// Every sector of its own bytes, so a sector copied from another place or a zero fill shows.
std::vector<std::uint8_t> SectorPattern(std::int64_t sectors) {
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(sectors * 512));
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<std::uint8_t>(1 + (i * 13 + i / 512 * 7) % 251);
    return bytes;
}

// A stopped export's output and map hold what its report says and nothing more: each row's
// bytes written are the source's at its place (its unreadable sectors zeros), the map marks
// exactly those sectors copied, and no byte follows the last one written.
void ExpectTheOutputAndMapAsReported(const ExportReport& report, const std::vector<std::uint8_t>& source,
                                     const std::string& output, const std::string& mapfile) {
    const std::vector<std::uint8_t> written = ReadFileBytes(output);
    std::set<std::int64_t> copied;
    std::int64_t end = 0;
    for (const RowReport& row : report.rows) {
        SCOPED_TRACE(row.number);
        EXPECT_EQ(row.bytesWritten % 512, 0);
        std::set<std::int64_t> unreadable;
        for (const auto& span : row.unreadable)
            for (std::int64_t s = span.first; s <= span.last; ++s) unreadable.insert(s);
        for (std::int64_t at = 0; at < row.bytesWritten; at += 512) {
            const std::int64_t sector = row.sourceStart / 512 + at / 512;
            const std::int64_t out = row.outputOffset + at;
            ASSERT_LE(out + 512, static_cast<std::int64_t>(written.size())) << "sector " << sector;
            const auto from = written.begin() + out;
            if (unreadable.count(sector) != 0) {
                EXPECT_TRUE(std::all_of(from, from + 512, [](std::uint8_t b) { return b == 0; })) << sector;
            } else {
                EXPECT_TRUE(std::equal(from, from + 512, source.begin() + sector * 512)) << "sector " << sector;
                copied.insert(sector);
            }
        }
        if (row.bytesWritten > 0) end = std::max(end, row.outputOffset + row.bytesWritten);
    }
    EXPECT_EQ(static_cast<std::int64_t>(written.size()), end);
    ParsedMapfile parsed;
    MapfileError error;
    ASSERT_TRUE(ParseMapfile(ReadFileText(mapfile), parsed, error)) << error.reason;
    std::set<std::int64_t> finished;
    for (const SectorRun& run : parsed.map.Runs())
        for (std::int64_t s = run.start; run.status == SectorStatus::Finished && s < run.End(); ++s) finished.insert(s);
    EXPECT_EQ(finished, copied);
}

// Six hits 16 sectors apart, rows 0, 2 and 4 ticked: three regions that do not touch, so
// each is read on its own. The read of sector 40 (the second region) hangs unless told
// otherwise; the stop comes while it hangs, so the second region is the last one read and
// the third is not reached.
class Form1HangingExportTest : public Form1HangingReadTest {
protected:
    ExportReport ExportWhileSector40Hangs(FailingDiskOptions options, std::int64_t hanging = 40) {
        LoadHits({0, 16 * 512, 32 * 512, 48 * 512, 64 * 512, 80 * 512});
        for (std::int32_t row : {0, 2, 4}) List().SetItemState(row, true);
        options.hangingSectors = {{hanging, hanging}};
        options.directIo = true;  // every read reaches the disk as asked, none read ahead
        form->Main().ExportExtra.mapfilePath = dir.File("out.bin.map");
        ExportReport report;
        RunWhileAReadHangs(source, options, [&](const std::string& served) {
            form->Main().SourcePath = served;
            report = form->Main().ExportMerged(dir.File("out.bin"));
        });
        return report;
    }

    std::vector<bool> Ticks() {
        std::vector<bool> ticks;
        for (std::int32_t row = 0; row < List().ListCount(); ++row) ticks.push_back(List().Selected(row));
        return ticks;
    }

    // The read that hung was the last: the export ended as soon as it returned.
    void ExpectNoReadAfterTheOneThatHung() {
        ASSERT_FALSE(reads.empty());
        const FailingDisk::Read& last = reads.back();
        EXPECT_LE(last.offset, 40 * 512);
        EXPECT_GT(last.offset + last.size, 40 * 512);
        for (const FailingDisk::Read& read : reads) EXPECT_LT(read.offset, 64 * 512) << "the third region was read";
    }

    const std::vector<std::uint8_t> source = SectorPattern(128);
};

TEST_F(Form1HangingExportTest, AMergedExportLeavesTheAboutBoxAndStopWithinReachAndEndsWhenTheReadReturns) {
    const ExportReport report = ExportWhileSector40Hangs({});
    if (IsSkipped()) return;
    EXPECT_EQ(labelWhileHanging.rfind("正在导出", 0), 0u) << labelWhileHanging;
    EXPECT_TRUE(report.stopped);
    ASSERT_EQ(report.rows.size(), 3u);
    EXPECT_EQ(report.rows[1].status, RowStatus::Copied);
    EXPECT_EQ(report.rows[2].status, RowStatus::NotReached);
    EXPECT_EQ(report.bytesWritten, 32 * 512);
    EXPECT_EQ(Ticks(), (std::vector<bool>{false, false, false, false, true, false}));
    EXPECT_EQ(LabelText().rfind("已停止", 0), 0u) << LabelText();
    ExpectNoReadAfterTheOneThatHung();
    ExpectTheOutputAndMapAsReported(report, source, dir.File("out.bin"), dir.File("out.bin.map"));
}

// The label names the export also when its very first read hangs, before any figures came.
TEST_F(Form1HangingExportTest, AnExportWhoseFirstReadHangsSaysSoAfterItsStartLine) {
    const ExportReport report = ExportWhileSector40Hangs({}, 0);
    if (IsSkipped()) return;
    EXPECT_EQ(labelWhileHanging.rfind("正在导出", 0), 0u) << labelWhileHanging;
    EXPECT_TRUE(report.stopped);
    EXPECT_EQ(Ticks(), (std::vector<bool>{false, false, true, false, true, false}));
    ExpectTheOutputAndMapAsReported(report, source, dir.File("out.bin"), dir.File("out.bin.map"));
}

// A bad sector in the first region: the rescue passes read the rest, and their read of
// the second region hangs.
TEST_F(Form1HangingExportTest, ARescueLeavesTheAboutBoxAndStopWithinReachAndEndsWhenTheReadReturns) {
    FailingDiskOptions options;
    options.badSectors = {{4, 4}};
    const ExportReport report = ExportWhileSector40Hangs(options);
    if (IsSkipped()) return;
    EXPECT_TRUE(report.readFailed);
    EXPECT_TRUE(report.stopped);
    ASSERT_EQ(report.rows.size(), 3u);
    EXPECT_NE(report.rows[0].status, RowStatus::Copied);
    EXPECT_EQ(report.rows[2].status, RowStatus::NotReached);
    EXPECT_TRUE(Ticks()[0]);
    EXPECT_TRUE(Ticks()[4]);
    ExpectNoReadAfterTheOneThatHung();
    ExpectTheOutputAndMapAsReported(report, source, dir.File("out.bin"), dir.File("out.bin.map"));
}

}  // namespace
}  // namespace k2f::testing
