// Paints the hit list YListView1 (its stored look, 737 x 457, seven columns wider than the
// view, both scroll bars) on the Qt canvas with 100 rows and with 250,000 rows, at the top
// and scrolled to the middle. Target: the paint of 250,000 rows within 20 % of the paint
// of 100, since only the visible rows are drawn.
// Usage: bench_host_list_paint [paints per round]
#include <QApplication>
#include <QImage>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <algorithm>
#include <memory>

#include "hits/HitList.h"
#include "controls/common/WindowMessages.h"
#include "controls/listview/YListView.h"
#include "platform/qt/ControlWidget.h"
#include "platform/qt/LayoutFile.h"
#include "platform/qt/QtHost.h"
#include "platform/qt/QtTimerService.h"

namespace {

using Clock = std::chrono::steady_clock;
using k2f::YListView;

struct Result {
    double controlMs;  // WM_PAINT: the control draws its frame on a fresh QtCanvas
    double windowMs;   // the same and the copy of the frame into the widget's picture
};

Result TimePaints(int rows, int scrollTo, int paints) {
    k2f::ControlWidget widget(nullptr);
    widget.resize(737, 457);
    k2f::QtTimerService timers;
    const k2f::PropertyBag stored = k2f::LoadLayout(":/forms/Form1.layout", "YListView1");
    YListView list(widget, timers, &stored);
    const std::pair<const char*, int> columns[] = {{"序号", 50},          {"偏移(Hex)", 100},    {"偏移(DEC)", 110},
                                                   {"偏移(Sector)", 100}, {"大小(Sector)", 100}, {"关键词", 260},
                                                   {"时间", 150}};
    for (const auto& [caption, width] : columns) list.AddHeaderItem(caption, width);
    for (int i = 0; i < rows; ++i)
        k2f::AppendHitRow(list, static_cast<std::int64_t>(i) * 4096 + 0x7E00, i % 3 ? "FFD8FFE0" : "关键词 JPEG",
                          "2026-12-22 00:40:00");
    list.Relayout();
    for (int i = 0; i < 20; ++i) list.SetItemState(i * 3, true);
    // Each wheel message scrolls three rows.
    for (int i = 0; i < scrollTo / 3; ++i)
        k2f::SendWindowMessage(widget.Handle(), k2f::WM_MOUSEWHEEL, k2f::MakeWheelWParam(-120, 0), 0);

    // The best of five rounds, so that a stray stall of the machine does not count.
    const auto best = [paints](const std::function<void()>& paint) {
        double bestMs = 1e9;
        for (int round = 0; round < 5; ++round) {
            const auto start = Clock::now();
            for (int i = 0; i < paints; ++i) paint();
            bestMs = std::min(bestMs, std::chrono::duration<double, std::milli>(Clock::now() - start).count() / paints);
        }
        return bestMs;
    };
    const double controlMs = best([&] { k2f::SendWindowMessage(widget.Handle(), k2f::WM_PAINT, 0, 0); });
    QImage target(737, 457, QImage::Format_RGB32);
    const double windowMs = best([&] { widget.render(&target); });
    if (list.TopRow() != scrollTo) std::fprintf(stderr, "bench: scrolled to row %d, not %d\n", list.TopRow(), scrollTo);
    return {controlMs, windowMs};
}

}  // namespace

int main(int argc, char** argv) {
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication application(argc, argv);
    k2f::InstallFontSubstitutes();
    const int paints = argc > 1 ? std::max(std::atoi(argv[1]), 1) : 200;

    // The first paints fill Qt's glyph caches; they are not part of any case.
    TimePaints(100, 0, paints);
    const Result small = TimePaints(100, 0, paints);
    const Result large = TimePaints(250000, 0, paints);
    const Result middle = TimePaints(250000, 125001, paints);
    std::printf("hit list paint on the Qt canvas, 737 x 457, best of 5 x %d paints (control / through the widget):\n",
                paints);
    std::printf("  100 rows:                      %.3f ms / %.3f ms\n", small.controlMs, small.windowMs);
    std::printf("  250,000 rows, top:             %.3f ms / %.3f ms   (%.2f x 100 rows)\n", large.controlMs,
                large.windowMs, large.controlMs / small.controlMs);
    std::printf("  250,000 rows, scrolled to middle: %.3f ms / %.3f ms   (%.2f x 100 rows)\n", middle.controlMs,
                middle.windowMs, middle.controlMs / small.controlMs);
    std::printf("  target: 250,000 rows within 1.20 x 100 rows\n");
    return 0;
}
