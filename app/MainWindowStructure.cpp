// 按文件结构定大小: the main window's command that sizes the marked rows by their files.
#include <chrono>
#include <string>

#include "hits/HitList.h"
#include "app/MainWindow.h"
#include "app/Worker.h"
#include "app/StructureSizing.h"
#include "controls/listview/YListView.h"

namespace k2f {
namespace {

constexpr std::int32_t kStructureColumnWidth = 260;

std::string SizingSummary(const std::vector<RowStructure>& rows, std::size_t marked) {
    const VerdictCounts counts = CountVerdicts(rows);
    std::string text = "按文件结构定大小 " + std::to_string(rows.size()) + " 行：完整 " +
                       std::to_string(counts.complete) + "，截断 " + std::to_string(counts.truncated) + "，嵌入 " +
                       std::to_string(counts.embedded) + "，未识别 " + std::to_string(counts.unknown);
    if (rows.size() < marked) text += "；已停止，其余 " + std::to_string(marked - rows.size()) + " 行保持原来的大小";
    return text;
}

}  // namespace

void MainWindow::SizeByStructure() {
    if (!IsEnabled(MenuCommand::SizeByStructure)) return;
    std::size_t marked = 0;
    for (std::int32_t row = 0; row < list_.ListCount(); ++row) marked += list_.Selected(row) ? 1 : 0;
    if (marked == 0) {
        host_.ShowMessage("没有勾选任何行", kApplicationTitle, MessageIcon::Exclamation);
        return;
    }
    CommandScope scope(*this, RunningCommand::SizeByStructure);
    if (!scope.Started()) return;
    StopRequested = false;
    std::vector<RowStructure> rows = TakeMarkedRows(list_);
    const std::string startCaption = "按文件结构定大小：0 / " + std::to_string(rows.size()) + " 行";
    host_.SetLabelCaption(startCaption);
    bool opened = false;
    RunOnWorker(
        host_,
        [&](WorkerContext& context) {
            context.ShowCaption(startCaption);
            // Opening a device may read it already (its sector size, its first sector).
            std::string why;
            context.ReadBegins();
            const auto source = SourceRanges::Open(io_, SourcePath, why);
            context.ReadEnds();
            if (!source) {
                context.Post([this, why] {
                    host_.ShowMessage(why + "\n大小保持不变。", kApplicationTitle, MessageIcon::Exclamation);
                });
                return;
            }
            opened = true;
            source->WatchReads(&context);
            SizingCallbacks callbacks;
            callbacks.shouldStop = [&] { return context.StopRequested(); };
            auto lastCaption = std::chrono::steady_clock::now();
            callbacks.progress = [&](std::size_t done, std::size_t all) {
                const auto now = std::chrono::steady_clock::now();
                if (now - lastCaption < std::chrono::milliseconds(30) && done != all) return;
                lastCaption = now;
                context.ShowCaption("按文件结构定大小：" + std::to_string(done) + " / " + std::to_string(all) + " 行");
            };
            IdentifyRows(rows, *source, callbacks);
        },
        WorkerStopFlags{&StopRequested, InterruptFlag});
    if (!opened) {
        host_.SetLabelCaption("按文件结构定大小：源无法打开，大小保持不变");
        return;
    }
    SetStructureSizes(list_, rows);
    // The verdicts in the view's own column after 时间, added the first time.
    if (list_.ListColumn() == kStructureSubItem) list_.AddHeaderItem(kStructureCaption, kStructureColumnWidth);
    for (const RowStructure& row : rows) {
        const std::int32_t now = FindRowByNumber(list_, row.number, row.row);
        if (now >= 0) list_.SetListSubItem(now, kStructureSubItem, StructureCellText(row));
    }
    host_.SetLabelCaption(SizingSummary(rows, marked));
    host_.RepaintWindow();
}

}  // namespace k2f
