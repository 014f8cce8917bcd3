// 按文件结构定大小: the main window's command that sizes the marked rows by their files.
#include <string>

#include "app/HitList.h"
#include "app/MainWindow.h"
#include "app/MessagePump.h"
#include "app/StructureSizing.h"
#include "controls/listview/YListView.h"

namespace k2f {
namespace {

constexpr std::int32_t kStructureColumnWidth = 260;

std::string SizingSummary(const std::vector<RowStructure>& rows, std::size_t marked) {
    std::size_t complete = 0, truncated = 0, embedded = 0, unknown = 0;
    for (const RowStructure& row : rows) {
        if (row.embeddedIn != 0) ++embedded;
        else if (row.finding.verdict == structure::Verdict::Complete) ++complete;
        else if (row.finding.verdict == structure::Verdict::Truncated) ++truncated;
        else ++unknown;
    }
    std::string text = "按文件结构定大小 " + std::to_string(rows.size()) + " 行：完整 " + std::to_string(complete) +
                       "，截断 " + std::to_string(truncated) + "，嵌入 " + std::to_string(embedded) + "，未识别 " +
                       std::to_string(unknown);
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
    std::string why;
    const auto source = SourceRanges::Open(io_, SourcePath, why);
    if (!source) {
        host_.ShowMessage(why + "\n大小保持不变。", kApplicationTitle, MessageIcon::Exclamation);
        return;
    }
    StopRequested = false;
    ThrottledPump pump(host_);
    SizingCallbacks callbacks;
    callbacks.shouldStop = [this] { return StopRequested || (InterruptFlag != nullptr && *InterruptFlag != 0); };
    callbacks.progress = [&](std::size_t done, std::size_t all) {
        pump.Run([&] { return "按文件结构定大小：" + std::to_string(done) + " / " + std::to_string(all) + " 行"; });
    };
    const std::vector<RowStructure> rows = SizeMarkedRows(list_, *source, callbacks);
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
