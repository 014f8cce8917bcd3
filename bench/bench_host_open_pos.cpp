// 打开POS in the real main window on a position file of 250,000 hits: the time from the
// file dialog's answer until the list has been laid out and painted, once with the layout
// run at once and once waiting for the list's own deferred layout, as a user sees it.
// A timer of 10 ms stands for a user's clicks: the longest gap between its ticks while the
// load runs is the longest the window leaves a click unanswered.
// The first load of a fresh process counts apart: the best of three is a process whose
// memory the kernel has handed out already, the first is what a user who starts the
// program and opens a file waits for. A child of this program runs it (--first).
// Runs on the offscreen platform unless QT_QPA_PLATFORM says otherwise.
// Usage: bench_host_open_pos [hits]
#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "app/MainWindow.h"
#include "controls/listview/YListView.h"
#include "platform/qt/ControlWidget.h"
#include "platform/qt/Form1.h"
#include "platform/qt/QtHost.h"

namespace {

using Clock = std::chrono::steady_clock;

// Fixed layout, 37-byte records with the keyword "abc", hits 4096 bytes apart.
std::string WritePositionFile(std::uint32_t hits) {
    const std::string path = (std::filesystem::temp_directory_path() / "k2f-bench-open-pos.pos").string();
    std::vector<char> bytes(24 + std::size_t{hits} * 37, 0);
    const char magic[] = "WinHex Pos v2.1";
    std::copy(magic, magic + sizeof magic, bytes.begin());
    for (int i = 0; i < 4; ++i) bytes[20 + i] = static_cast<char>(hits >> (8 * i));
    for (std::uint32_t k = 0; k < hits; ++k) {
        char* record = bytes.data() + 24 + std::size_t{k} * 37;
        record[0] = 37;
        const std::uint64_t offset = std::uint64_t{k} * 4096;
        for (int i = 0; i < 6; ++i) record[4 + i] = static_cast<char>(offset >> (8 * i));
        record[32] = 3;
        record[34] = 'a';
        record[35] = 'b';
        record[36] = 'c';
    }
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return path;
}

double Seconds(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

// Notes when the list is first painted with rows in it: during the load, when its pauses
// let the window repaint, or after it.
class FirstRowsPainted : public QObject {
public:
    explicit FirstRowsPainted(const k2f::YListView& list) : list_(list) {}
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && list_.ListCount() > 0 && !seen) {
            seen = true;
            at = Clock::now();
        }
        return QObject::eventFilter(watched, event);
    }
    bool seen = false;
    Clock::time_point at;

private:
    const k2f::YListView& list_;
};

double firstRowsSeconds = 1e9;  // the best time from the dialog's answer to the first rows painted
double longestGapSeconds = 0;   // the longest gap between the 10 ms timer's ticks in a load, over all runs

// One 打开POS in a fresh window; `waitForOwnLayout` lets the list's timer lay it out.
double OpenOnce(const std::string& path, std::uint32_t hits, bool waitForOwnLayout) {
    k2f::Form1 form;
    form.show();
    QCoreApplication::processEvents();
    FirstRowsPainted firstRows(form.List());
    form.ListWidget().installEventFilter(&firstRows);

    Clock::time_point answered;
    form.Host().fileDialogHook = [&](const k2f::FileDialogRequest&) {
        // A person takes longer than the dialog's 20 ms retry rule.
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
        answered = Clock::now();
        return path;
    };
    Clock::time_point lastTick;
    bool ticked = false;
    QTimer clicks;
    clicks.setInterval(10);
    QObject::connect(&clicks, &QTimer::timeout, [&] {
        const Clock::time_point now = Clock::now();
        if (ticked) longestGapSeconds = std::max(longestGapSeconds, Seconds(lastTick, now));
        lastTick = now;
        ticked = true;
    });
    clicks.start();
    form.findChild<QAction*>(QString::fromUtf8("打开POS"))->trigger();
    clicks.stop();
    k2f::YListView& list = form.List();
    if (waitForOwnLayout) {
        while (!list.Bars().Vertical().Visible) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    } else {
        list.Relayout();
    }
    form.ListWidget().repaint();
    const Clock::time_point painted = Clock::now();
    if (firstRows.seen) firstRowsSeconds = std::min(firstRowsSeconds, Seconds(answered, firstRows.at));

    if (list.ListCount() != static_cast<std::int32_t>(hits)) {
        std::fprintf(stderr, "bench: %d rows listed, %u expected\n", list.ListCount(), hits);
        std::exit(1);
    }
    return Seconds(answered, painted);
}

}  // namespace

// One load in a fresh process, as a user's first: the child prints its seconds.
double FirstLoadInFreshProcess(const char* self, const std::string& path, std::uint32_t hits) {
    const std::string command = std::string("'") + self + "' --first '" + path + "' " + std::to_string(hits);
    FILE* child = popen(command.c_str(), "r");
    if (child == nullptr) return -1;
    double seconds = -1;
    if (std::fscanf(child, "%lf", &seconds) != 1) seconds = -1;
    pclose(child);
    return seconds;
}

int main(int argc, char** argv) {
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    if (argc == 4 && std::string(argv[1]) == "--first") {
        QApplication application(argc, argv);
        k2f::InstallFontSubstitutes();
        std::printf("%.3f\n", OpenOnce(argv[2], static_cast<std::uint32_t>(std::strtoul(argv[3], nullptr, 10)), false));
        return 0;
    }
    const std::uint32_t hits = argc > 1 ? static_cast<std::uint32_t>(std::strtoul(argv[1], nullptr, 10)) : 250000;
    QApplication application(argc, argv);
    k2f::InstallFontSubstitutes();
    const std::string path = WritePositionFile(hits);
    const double first = FirstLoadInFreshProcess(argv[0], path, hits);

    double best = 1e9;
    double bestDeferred = 1e9;
    for (int run = 0; run < 3; ++run) {
        best = std::min(best, OpenOnce(path, hits, false));
        bestDeferred = std::min(bestDeferred, OpenOnce(path, hits, true));
    }
    std::filesystem::remove(path);
    std::printf("open position file of %u hits in the window, laid out and painted: %.3f s  (target < 1.5 s)\n", hits,
                best);
    std::printf("  the same, waiting for the list's own 100 ms deferred layout:    %.3f s\n", bestDeferred);
    std::printf("  the first load of a fresh process, laid out and painted:      %.3f s\n", first);
    std::printf("  first rows painted, while the load runs or after it:           %.3f s  (target < 1 s)\n",
                firstRowsSeconds);
    std::printf("  longest the window left a click unanswered during a load:    %.3f s\n", longestGapSeconds);
    return best < 1.5 ? 0 : 1;
}
