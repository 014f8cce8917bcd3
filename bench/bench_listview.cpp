// Figures of the list control on hit lists of a quarter of a million rows: loading, a
// paint, a header-click sort by a numeric and by the keyword column, and one processed
// mouse move that changes the hovered row. Targets: the paint of 250,000 rows within 20%
// of the paint of 100, each sort under 1 s, a move under 1 ms.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <random>
#include <string>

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

const char* const kKeywords[] = {"关键字", "PK", "JFIF", "文件头", "Rar!", "合同2023", "MZ", "中文ABC", "%PDF-1.4", "邮件"};

// The seven hit-list columns, rows in random offset order.
void Fill(YListView& list, int rows) {
    for (auto [caption, width] : {std::pair{"序号", 50}, {"十六进制偏移", 80}, {"十进制偏移", 80}, {"起始扇区", 80},
                                  {"扇区数", 80}, {"关键字", 220}, {"时间", 124}}) {
        list.AddHeaderItem(caption, width);
    }
    std::mt19937_64 random(42);
    char hex[32];
    for (int k = 0; k < rows; ++k) {
        const std::uint64_t offset = (random() % (std::uint64_t{1} << 40)) & ~std::uint64_t{511};
        std::snprintf(hex, sizeof hex, "%llX", static_cast<unsigned long long>(offset));
        list.AddListItem(std::to_string(k + 1));
        list.AddListSubItem(hex);
        list.AddListSubItem(std::to_string(offset));
        list.AddListSubItem(std::to_string(offset / 512));
        list.AddListSubItem(std::to_string(random() % 4096));
        list.AddListSubItem(kKeywords[random() % 10]);
        list.AddListSubItem("2023/5/17 13:45:07");
    }
}

// A control on a no-op canvas, filled and laid out.
struct PaintSubject {
    explicit PaintSubject(int rows) : window({737, 457}), layout(HitListLayout()), list(window, clock, &layout) {
        Fill(list, rows);
        list.Relayout();
    }
    // Average milliseconds of one paint over a batch.
    double Batch(int paints) {
        const auto start = Clock::now();
        for (int k = 0; k < paints; ++k) SendWindowMessage(list.hwnd(), WM_PAINT, 0, 0);
        return MillisecondsSince(start) / paints;
    }
    BenchWindow window;
    ManualTimerService clock;
    PropertyBag layout;
    YListView list;
};

}  // namespace

int main() {
    const int kRows = 250000;
    {
        BenchWindow window({737, 457});
        WallClockTimers timers;
        PropertyBag layout = HitListLayout();
        YListView list(window, timers, &layout);
        const auto start = Clock::now();
        Fill(list, kRows);
        std::printf("load_250000_rows_ms: %.1f\n", MillisecondsSince(start));
    }

    {
        // A paint takes microseconds: batches of both lists alternate, and the best batch
        // of each counts, so that other work on the machine does not decide the ratio.
        PaintSubject few(100);
        PaintSubject many(kRows);
        double bestFew = 1e9;
        double bestMany = 1e9;
        for (int round = 0; round < 30; ++round) {
            bestFew = std::min(bestFew, few.Batch(500));
            bestMany = std::min(bestMany, many.Batch(500));
        }
        std::printf("paint_100_rows_ms: %.4f (%ld draw calls a paint)\n", bestFew, few.window.drawCalls / (30 * 500));
        std::printf("paint_250000_rows_ms: %.4f (%ld draw calls a paint)\n", bestMany,
                    many.window.drawCalls / (30 * 500));
        std::printf("paint_250000_vs_100_ratio: %.2f\n", bestMany / bestFew);
    }

    BenchWindow window({737, 457});
    ManualTimerService clock;
    PropertyBag layout = HitListLayout();
    YListView list(window, clock, &layout);
    list.SetSort(true);
    Fill(list, kRows);
    list.Relayout();
    auto pressHeader = [&](int x) {
        clock.Advance(100);
        const auto start = Clock::now();
        SendWindowMessage(list.hwnd(), WM_LBUTTONDOWN, MK_LBUTTON, MakeLParam(x, 10));
        const double ms = MillisecondsSince(start);
        SendWindowMessage(list.hwnd(), WM_LBUTTONUP, 0, MakeLParam(x, 10));
        return ms;
    };
    // Column centres: 十进制偏移 2 + 130 + 40, 关键字 2 + 370 + 110.
    std::printf("sort_numeric_250000_first_click_ms: %.1f\n", pressHeader(172));
    std::printf("sort_numeric_250000_second_click_ms: %.1f\n", pressHeader(172));
    std::printf("sort_keyword_250000_first_click_ms: %.1f\n", pressHeader(482));
    std::printf("sort_keyword_250000_second_click_ms: %.1f\n", pressHeader(482));

    // Moves alternate between two rows, each past the 30 ms throttle.
    const int moves = 10000;
    double total = 0;
    for (int k = 0; k < moves; ++k) {
        clock.Advance(30);
        const int y = 22 + (k % 2) * 18 + 5;
        const auto start = Clock::now();
        SendWindowMessage(list.hwnd(), WM_MOUSEMOVE, 0, MakeLParam(300, y));
        total += MillisecondsSince(start);
    }
    std::printf("mouse_move_hover_change_250000_rows_ms: %.5f\n", total / moves);
    total = 0;
    for (int k = 0; k < moves; ++k) {
        clock.Advance(30);
        const int y = 22 + (k % 2) * 18 + 5;
        const auto start = Clock::now();
        SendWindowMessage(list.hwnd(), WM_MOUSEMOVE, 0, MakeLParam(300, y));
        SendWindowMessage(list.hwnd(), WM_PAINT, 0, 0);
        total += MillisecondsSince(start);
    }
    std::printf("mouse_move_and_repaint_250000_rows_ms: %.5f\n", total / moves);
    return 0;
}
