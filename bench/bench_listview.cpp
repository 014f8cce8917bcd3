// Figures of the list control on hit lists of millions of rows, built through AppendHitRow
// as a position-file load builds them: the time to add the rows and the memory each row
// takes, a header-click sort by a numeric and by the keyword column, and a paint and a mouse
// move beside the same on 100 rows. Targets: 10,000,000 rows sort by every column in < 1 s; a paint and a move cost the same with 10,000,000 rows as with 100.
// Usage: bench_listview [rows ...]   (default 1000000 10000000; the last one is sorted)
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "hits/HitList.h"
#include "tests/doubles/ManualTimerService.h"
#include "tests/doubles/PixelCanvas.h"
#include "controls/common/WindowMessages.h"
#include "controls/listview/YListView.h"

namespace {

using namespace k2f;
using Clock = std::chrono::steady_clock;

double MillisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Resident bytes of the process now.
double ResidentBytes() {
    std::ifstream statm("/proc/self/statm");
    double size = 0;
    double resident = 0;
    statm >> size >> resident;
    return resident * static_cast<double>(sysconf(_SC_PAGESIZE));
}

// A canvas that draws nothing: what is left of a paint is the control's own work.
class NullCanvas : public Canvas {
public:
    NullCanvas(int width, int height) : width_(width), height_(height) {}
    int Width() const override { return width_; }
    int Height() const override { return height_; }
    void FillRect(const Rect&, Color) override { ++calls; }
    void FrameRect(const Rect&, Color) override { ++calls; }
    Color GetPixel(int, int) const override { return 0; }
    void SetPixel(int, int, Color) override { ++calls; }
    void DrawLine(Point, Point, Color, int) override { ++calls; }
    void SetClip(const Rect&) override {}
    void ResetClip() override {}
    void SelectFont(const FontHandle&) override {}
    void SetTextColor(Color) override {}
    Size MeasureText(std::string_view text) override { return {static_cast<int>(text.size()) * 6, 12}; }
    int TextHeight() override { return 12; }
    void DrawText(std::string_view, const Rect&, TextFormat) override { ++calls; }
    void DrawTextAt(std::string_view, Point) override { ++calls; }
    void DrawIcon(const Icon&, int, int, int) override { ++calls; }
    void DrawCheckGlyph(const Rect&) override { ++calls; }
    long calls = 0;

private:
    int width_;
    int height_;
};

class BenchWindow : public FakeControlWindow {
public:
    using FakeControlWindow::FakeControlWindow;
    std::unique_ptr<Canvas> BeginPaint() override {
        return std::make_unique<NullCanvas>(ClientSize().width, ClientSize().height);
    }
    void EndPaint(Canvas& canvas) override { drawCalls += static_cast<NullCanvas&>(canvas).calls; }
    long drawCalls = 0;
};

// Timers that never fire, on the real millisecond clock: loading restarts tmrInit at the
// pace the program would.
class WallClockTimers : public TimerService {
public:
    std::uint32_t TickCount() override {
        return static_cast<std::uint32_t>(
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count());
    }
    int StartTimer(int, std::function<void()> onTick) override {
        timers_[++next_] = std::move(onTick);
        return next_;
    }
    void StopTimer(int id) override { timers_.erase(id); }

private:
    std::map<int, std::function<void()>> timers_;
    int next_ = 0;
};

PropertyBag HitListLayout() {
    PropertyBag bag;
    bag.Set("style", 1);
    bag.Set("headerheight", 20);
    bag.Set("ischangeheader", true);
    bag.Set("isdrawfocus", true);
    bag.Set("isdrawhover", true);
    return bag;
}

const char* const kKeywords[] = {"关键字",   "PK", "JFIF",    "文件头",   "Rar!",
                                 "合同2023", "MZ", "中文ABC", "%PDF-1.4", "邮件"};

// The hit list's columns and rows as a load of a search's hits gives them: offsets of a
// 1 TiB disk in random order, a keyword that runs for a while before the next, and a time a
// second apart from hit to hit.
void Fill(YListView& list, int rows, bool fitNumbers = true) {
    InitHitListColumns(list);
    list.SetFitsFirstColumn(fitNumbers);
    static const std::vector<std::string> times = [] {
        std::vector<std::string> texts;
        char text[32];
        for (int second = 0; second < 86400; ++second) {
            std::snprintf(text, sizeof text, "2023/5/17 %d:%02d:%02d", second / 3600, second / 60 % 60, second % 60);
            texts.emplace_back(text);
        }
        return texts;
    }();
    std::mt19937_64 random(42);
    const char* keyword = kKeywords[0];
    for (int k = 0; k < rows; ++k) {
        if (random() % 64 == 0) keyword = kKeywords[random() % 10];
        const auto offset = static_cast<std::int64_t>(random() % (std::uint64_t{1} << 40));
        AppendHitRow(list, offset, keyword, times[static_cast<std::size_t>(k) % times.size()]);
    }
}

// A control on a no-op canvas, filled and laid out. "序号" keeps its stored width, so that
// a list of 100 rows and one of millions have the same columns and scroll bars to paint.
struct Subject {
    explicit Subject(int rows) : window({737, 457}), layout(HitListLayout()), list(window, clock, &layout) {
        Fill(list, rows, false);
        list.Relayout();
    }
    // Average milliseconds of one paint over a batch.
    double Paints(int paints) {
        const auto start = Clock::now();
        for (int k = 0; k < paints; ++k) SendWindowMessage(list.hwnd(), WM_PAINT, 0, 0);
        return MillisecondsSince(start) / paints;
    }
    // Average milliseconds of one processed move that changes the hovered row.
    double Moves(int moves) {
        double total = 0;
        for (int k = 0; k < moves; ++k) {
            clock.Advance(30);
            const int y = 22 + (k % 2) * 18 + 5;
            const auto start = Clock::now();
            SendWindowMessage(list.hwnd(), WM_MOUSEMOVE, 0, MakeLParam(300, y));
            total += MillisecondsSince(start);
        }
        return total / moves;
    }
    double PressHeader(int x) {
        clock.Advance(100);
        const auto start = Clock::now();
        SendWindowMessage(list.hwnd(), WM_LBUTTONDOWN, MK_LBUTTON, MakeLParam(x, 10));
        const double ms = MillisecondsSince(start);
        SendWindowMessage(list.hwnd(), WM_LBUTTONUP, 0, MakeLParam(x, 10));
        return ms;
    }
    BenchWindow window;
    ManualTimerService clock;
    PropertyBag layout;
    YListView list;
};

}  // namespace

int main(int argc, char** argv) {
    std::vector<int> sizes;
    for (int k = 1; k < argc; ++k) sizes.push_back(std::atoi(argv[k]));
    if (sizes.empty()) sizes = {1000000, 10000000};
    BenchWindow window0({737, 457});
    WallClockTimers timers0;
    const PropertyBag layout0 = HitListLayout();

    for (int rows : sizes) {
        // Rows added on the real clock, as a load adds them; memory counted from the
        // resident size before and after, in a child of its own, so that no memory an earlier
        // list gave back to the allocator is counted as free.
        std::fflush(stdout);
        const pid_t child = fork();
        if (child != 0) {
            int status = 0;
            waitpid(child, &status, 0);
            continue;
        }
        Fill(*std::make_unique<YListView>(window0, timers0, &layout0), 1);  // the fill's own tables
        BenchWindow window({737, 457});
        WallClockTimers timers;
        PropertyBag layout = HitListLayout();
        const double before = ResidentBytes();
        auto list = std::make_unique<YListView>(window, timers, &layout);
        const auto start = Clock::now();
        Fill(*list, rows);
        const double ms = MillisecondsSince(start);
        std::printf("add_%d_rows_ms: %.0f\n", rows, ms);
        std::printf("bytes_per_row_%d_rows: %.1f\n", rows, (ResidentBytes() - before) / rows);
        std::fflush(stdout);
        _exit(0);
    }

    const int many = sizes.back();
    Subject few(100);
    Subject big(many);
    big.list.SetSort(true);
    // A paint takes microseconds: batches of both lists alternate, and the best batch of
    // each counts, so that other work on the machine does not decide the ratio.
    double bestFew = 1e9;
    double bestMany = 1e9;
    double moveFew = 1e9;
    double moveMany = 1e9;
    for (int round = 0; round < 20; ++round) {
        bestFew = std::min(bestFew, few.Paints(300));
        bestMany = std::min(bestMany, big.Paints(300));
        moveFew = std::min(moveFew, few.Moves(1000));
        moveMany = std::min(moveMany, big.Moves(1000));
    }
    std::printf("paint_100_rows_ms: %.4f\n", bestFew);
    std::printf("paint_%d_rows_ms: %.4f (ratio %.2f)\n", many, bestMany, bestMany / bestFew);
    std::printf("mouse_move_100_rows_ms: %.5f\n", moveFew);
    std::printf("mouse_move_%d_rows_ms: %.5f (ratio %.2f)\n", many, moveMany, moveMany / moveFew);

    // Every column, twice (ascending, then descending), at the centres of the stored widths
    // 50, 80, 80, 80, 80, 220, 124 from x 2. Target: each under 1 s for 10,000,000 rows.
    struct Column {
        const char* name;
        int centre;
    };
    const Column columns[] = {{"number", 27}, {"hex", 92},      {"decimal", 172}, {"sector", 252},
                              {"size", 332},  {"keyword", 482}, {"time", 654}};
    for (const Column& column : columns) {
        std::printf("sort_%s_%d_first_click_ms: %.0f\n", column.name, many, big.PressHeader(column.centre));
        std::printf("sort_%s_%d_second_click_ms: %.0f\n", column.name, many, big.PressHeader(column.centre));
    }
    return 0;
}
