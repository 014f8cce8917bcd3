// Times the tree's re-layout, a paint, a hit test and FindItem on a large open tree whose
// view is scrolled to the end, where the display walk has the most rows to skip.
#include <chrono>
#include <cstdio>
#include <string>
#include <string_view>

#include "tests/doubles/ManualTimerService.h"
#include "tests/doubles/PixelCanvas.h"
#include "controls/common/Timer.h"
#include "controls/common/WindowMessages.h"
#include "controls/treeview/YTreeView.h"

namespace {

// Stands in for the message service the tree's constructor asks for; it drops each message, so
// nothing is shown during a run.
class SilentMessages : public k2f::MessageService {
public:
    void ShowMessage(std::string_view, std::string_view, k2f::MessageIcon) override {}
};

// Averages over the whole batch with two clock reads in all, so loop and call overhead is
// included; runs must be above zero, as it is the divisor.
template <typename F>
double MillisecondsPerRun(int runs, F&& f) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < runs; ++i) f();
    const std::chrono::duration<double, std::milli> spent = std::chrono::steady_clock::now() - start;
    return spent.count() / runs;
}

}  // namespace

int main(int argc, char** argv) {
    // The defaults give 1 root + 2000 branches + 2000 * 50 leaves = 102,001 items.
    const int branches = argc > 1 ? std::stoi(argv[1]) : 2000;
    const int leaves = argc > 2 ? std::stoi(argv[2]) : 50;

    k2f::ManualTimerService clock;
    SilentMessages messages;
    k2f::FakeControlWindow window({400, 400});
    const k2f::PropertyBag stored = k2f::SelectDiskTreeProperties();
    k2f::YTreeView tree(window, clock, messages, {}, &stored);

    tree.AddItem(-1, "Local Computer");
    tree.Spread(0, true);
    for (int b = 0; b < branches; ++b) {
        // The count before the add serves as the new branch's index: with 50 leaves, branch 0 gets
        // 1 and branch 1 gets 52. Reading it after AddItem would be one too high.
        const std::int32_t branch = tree.TreeCnt();
        tree.AddItem(0, "branch " + std::to_string(b));
        tree.Spread(branch, true);
        for (int l = 0; l < leaves; ++l) tree.AddItem(branch, "leaf " + std::to_string(b) + "." + std::to_string(l));
    }
    const double relayout = MillisecondsPerRun(5, [&] { tree.Relayout(); });

    const std::string last = "leaf " + std::to_string(branches - 1) + "." + std::to_string(leaves - 1);
    const double find = MillisecondsPerRun(5, [&] { tree.FindItem(last); });
    const double paint = MillisecondsPerRun(20, [&] { window.Paint(); });
    int at = 0;
    const double hit = MillisecondsPerRun(200, [&] {
        // Runs inside the timed lambda, so the advance counts towards the mouse move figure.
        clock.Advance(30);
        // Over 200 runs y goes from 20 to 219, inside the 400-pixel window.
        k2f::SendWindowMessage(window.Handle(), k2f::WM_MOUSEMOVE, 0, k2f::MakeLParam(60, 20 + (at++ % 300)));
    });

    std::printf("tree of %d rows, view at row %d\n", tree.VisibleRows(), tree.Bars().Vertical().Value);
    std::printf("relayout   %8.3f ms\n", relayout);
    std::printf("FindItem   %8.3f ms\n", find);
    std::printf("paint      %8.3f ms\n", paint);
    std::printf("mouse move %8.3f ms\n", hit);
    return 0;
}
