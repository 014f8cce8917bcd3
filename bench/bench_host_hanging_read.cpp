// How fast the real main window answers while a long command's read does not return:
// 打开POS on a position file served by the failing disk, whose first sector's read hangs
// for a few seconds, or (with "export") 合并保存 of three regions from an image served so,
// whose read of the second region hangs. Meanwhile requests are posted to the window every 50 ms (as a click
// or a repaint is queued), the about box is asked for once, and a 10 ms timer ticks; the
// figures are the longest each waited, against the 100 ms target, beside how long the
// read hung (what a window whose own thread does the read leaves a click waiting).
// Runs on the offscreen platform unless QT_QPA_PLATFORM says otherwise.
// Usage: bench_host_hanging_read [hang-ms] [load|export]
#include <QAction>
#include <QApplication>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "app/MainWindow.h"
#include "controls/listview/YListView.h"
#include "platform/qt/Form1.h"
#include "platform/qt/QtHost.h"
#include "tests/testing/FailingDisk.h"
#include "tests/testing/TempDir.h"

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

std::vector<std::uint8_t> PositionFile(std::uint32_t hits) {
    std::vector<std::uint8_t> bytes(24 + std::size_t{hits} * 37, 0);
    const char magic[] = "WinHex Pos v2.1";
    std::copy(magic, magic + sizeof magic, bytes.begin());
    for (int i = 0; i < 4; ++i) bytes[20 + i] = static_cast<std::uint8_t>(hits >> (8 * i));
    for (std::uint32_t k = 0; k < hits; ++k) {
        std::uint8_t* record = bytes.data() + 24 + std::size_t{k} * 37;
        record[0] = 37;
        const std::uint64_t offset = std::uint64_t{k} * 4096;
        for (int i = 0; i < 6; ++i) record[4 + i] = static_cast<std::uint8_t>(offset >> (8 * i));
        record[32] = 3;
        record[34] = 'a';
        record[35] = 'b';
        record[36] = 'c';
    }
    return bytes;
}

}  // namespace

int main(int argc, char** argv) {
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    const long hangMs = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 3000;
    const bool exporting = argc > 2 && std::string(argv[2]) == "export";
    QApplication application(argc, argv);
    k2f::InstallFontSubstitutes();

    k2f::testing::TempDir dir;
    // To load, the position file served; to export, an image of its hits, every 4096 bytes
    // (regions of 8 sectors), served, and the position file beside it.
    const std::string hits = dir.File("hits.pos");
    k2f::testing::WriteFileBytes(hits, PositionFile(exporting ? 64 : 250000));
    const std::string image = exporting ? dir.File("image.img") : hits;
    if (exporting) k2f::testing::WriteFileBytes(image, std::vector<std::uint8_t>(64 * 4096, 0x5A));
    k2f::testing::FailingDiskOptions options;
    options.hangingSectors = {{exporting ? 20 : 0, exporting ? 20 : 0}};
    options.directIo = exporting;  // the export's regions are read as asked, none ahead
    k2f::testing::FailingDisk disk(image, options);
    if (const std::string why = disk.Start(); !why.empty()) {
        std::printf("bench_host_hanging_read: skipped: %s\n", why.c_str());
        return 0;
    }

    k2f::Form1 form;
    form.show();
    QCoreApplication::processEvents();
    form.Host().fileDialogHook = [&](const k2f::FileDialogRequest&) { return disk.Path(); };
    if (exporting) {
        // Rows 0, 2 and 4 do not touch: each is read on its own, and the second hangs.
        form.Host().fileDialogHook = [&](const k2f::FileDialogRequest&) { return hits; };
        form.findChild<QAction*>(QString::fromUtf8("打开POS"))->trigger();
        for (int row : {0, 2, 4}) form.List().SetItemState(row, true);
        form.Main().SourcePath = disk.Path();
        form.Host().fileDialogHook = [&](const k2f::FileDialogRequest&) { return dir.File("merged.bin"); };
        form.Host().exportOptionsHook = [](const k2f::ExportOptionsForm& shown) -> std::optional<k2f::ExportChoices> {
            k2f::ExportChoices choices;
            std::string why;
            if (!k2f::TakeExportOptions(shown, k2f::ViewExportOptions(shown).start, choices, why)) return std::nullopt;
            return choices;
        };
    }

    // The longest a posted request and the 10 ms timer waited while the read hung.
    std::atomic<double> longestPostedMs{0};
    double longestGapMs = 0;
    double aboutShownMs = -1;
    std::atomic<bool> hanging{true};
    Clock::time_point lastTick = Clock::now();
    QTimer ticks;
    ticks.setInterval(10);
    QObject::connect(&ticks, &QTimer::timeout, [&] {
        const Clock::time_point now = Clock::now();
        if (hanging) longestGapMs = std::max(longestGapMs, Ms(now - lastTick));
        lastTick = now;
    });

    std::thread user([&] {
        if (!disk.WaitForHangingRead()) return;
        const Clock::time_point until = Clock::now() + std::chrono::milliseconds(hangMs);
        bool askedForAbout = false;
        while (Clock::now() < until) {
            const Clock::time_point posted = Clock::now();
            QMetaObject::invokeMethod(
                &form, [&, posted] { longestPostedMs = std::max(longestPostedMs.load(), Ms(Clock::now() - posted)); },
                Qt::QueuedConnection);
            if (!askedForAbout && Clock::now() + std::chrono::milliseconds(500) < until) {
                askedForAbout = true;
                QMetaObject::invokeMethod(
                    &form,
                    [&, posted] {
                        QTimer::singleShot(0, [&, posted] {
                            aboutShownMs = Ms(Clock::now() - posted);
                            if (QWidget* modal = QApplication::activeModalWidget()) modal->close();
                        });
                        form.findChild<QAction*>(QString::fromUtf8("帮助"))->trigger();
                    },
                    Qt::QueuedConnection);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        hanging = false;
        disk.ReleaseHangingReads();
    });
    ticks.start();
    const Clock::time_point started = Clock::now();
    form.findChild<QAction*>(QString::fromUtf8(exporting ? "连续保存" : "打开POS"))->trigger();
    const double loadMs = Ms(Clock::now() - started);
    ticks.stop();
    user.join();

    std::printf("window's answer while a read hangs %ld ms (%s from the failing disk):\n", hangMs,
                exporting ? "合并保存 of 3 regions" : "打开POS of 250000 hits");
    std::printf(
        "  longest a posted request waited:  %7.1f ms  (target < 100 ms; a window reading on its own thread: %ld ms)\n",
        longestPostedMs.load(), hangMs);
    std::printf("  the about box shown after:        %7.1f ms  (target < 100 ms)\n", aboutShownMs);
    std::printf("  longest gap of a 10 ms timer:     %7.1f ms  (target < 100 ms)\n", longestGapMs);
    std::printf("  the command, the hang included:   %7.1f ms, %d rows\n", loadMs, form.List().ListCount());
    return longestPostedMs < 100 && aboutShownMs >= 0 && aboutShownMs < 100 ? 0 : 1;
}
