#include <algorithm>
#include <new>
#include <string>

#include "app/Export.h"
#include "app/HitList.h"
#include "app/MainWindow.h"
#include "app/RescueMapFile.h"
#include "controls/listview/YListView.h"
#include "support/Conversions.h"
#include "support/FileDialog.h"
#include "support/Selection.h"

namespace k2f {
namespace {

// The row that carried `number` when the export took it: at its old position while the
// list was not re-sorted, else wherever a header sort moved it.
std::int32_t FindExportedRow(const YListView& list, const ExportRow& row) {
    const std::int32_t count = list.ListCount();
    if (row.position < count && list.ListItem(row.position) == row.number) return row.position;
    for (std::int32_t r = 0; r < count; ++r)
        if (list.ListItem(r) == row.number) return r;
    return -1;
}

}  // namespace

void MainWindow::OpenImage() {
    if (!IsEnabled(MenuCommand::OpenImage)) return;
    const std::string path =
        FileDialog(host_, false, "请选择文件", "磁盘文件 |*.img;*.dsk|所有文件 (*.*)|*.*", std::string());
    if (path.empty()) return;
    SourcePath = path;
    ProgramSelection().SelectedSource = path;
    host_.SetFrameCaption(VisibleCaption(ProgramSelection().SelectedSource));
}

void MainWindow::SaveMerged() {
    if (!IsEnabled(MenuCommand::SaveMerged)) return;
    StopRequested = false;
    const std::string path =
        FileDialog(host_, true, "保存文件到", "*.*", std::string(), {}, {}, ExistingFile::Append);
    if (path.empty()) return;
    ExportMerged(path);
}

void MainWindow::SaveSeparately() {
    if (!IsEnabled(MenuCommand::SaveSeparately)) return;
    StopRequested = false;
    const std::string path =
        FileDialog(host_, true, "保存文件到", "*.*", std::string(), {}, {}, ExistingFile::Append);
    if (path.empty()) return;
    ExportSeparately(path);
}

ExportReport MainWindow::ExportMerged(const std::string& outputPath) { return RunExport(OutputRule::Merged, outputPath); }

ExportReport MainWindow::ExportSeparately(const std::string& chosenPath) {
    return RunExport(OutputRule::Separate, chosenPath);
}

ExportRequest MainWindow::TakeExportRequest(OutputRule rule, const std::string& outputPath) const {
    ExportRequest request;
    request.sourcePath = SourcePath;
    request.rule = rule;
    request.outputPath = outputPath;
    request.refusedPaths = LoadedPositionFiles;
    request.stopRequested = &StopRequested;
    request.interruptFlag = InterruptFlag;
    const std::int32_t count = list_.ListCount();
    for (std::int32_t row = 0; row < count; ++row)
        if (list_.Selected(row)) request.rows.push_back({list_.ListItem(row), row, RowRegion(list_, row)});
    request.mapfilePath = ExportExtra.mapfilePath;
    request.rescuedMapPath = ExportExtra.rescuedMapPath;
    request.hashLogPath = ExportExtra.hashLogPath;
    request.reportPath = ExportExtra.reportPath;
    request.retries = ExportExtra.retries;
    // After a failed read the passes read the source again past the system's cache, in its
    // device's sectors; the healthy copy never opens this reader.
    request.makeSectorReader = [&io = io_, path = SourcePath](RawHandle& source) {
        return OpenSourceSectorReader(io, path, source);
    };
    request.keepAwake = KeepAwakeWhileExporting;
    if (request.mapfilePath.empty() && ExportExtra.mapfileBesideOutput && !request.rows.empty()) {
        // Beside the output, for separate files beside the first one.
        request.mapfilePath = (rule == OutputRule::Merged ? outputPath : SeparateOutputName(outputPath, request.rows[0].position)) + ".map";
        request.mapfileOnReadError = true;
    }
    return request;
}

// The map beside the output was left by an export of this source: it can be taken up again.
bool MainWindow::OffersResume(const ExportRequest& request) {
    if (!request.mapfileOnReadError || !files_.Identify(request.mapfilePath).Exists()) return false;
    ParsedMapfile parsed;
    std::string why;
    if (!LoadMapfile(io_, request.mapfilePath, parsed, why) || !parsed.notes || parsed.notes->source != request.sourcePath)
        return false;
    return true;
}

ExportReport MainWindow::RunExport(OutputRule rule, const std::string& outputPath) {
    CommandScope scope(*this, RunningCommand::Export);
    if (!scope.Started()) {
        ExportReport report;
        report.cancelled = true;
        return report;
    }
    StopRequested = false;
    if (rule == OutputRule::Separate) {
        SavePath = outputPath;
        SaveExt = GetFileExt(SavePath);
    }
    try {
        ExportRequest request = TakeExportRequest(rule, outputPath);
        if (OffersResume(request)) {
            const bool resume = host_.AskYesNo("输出旁有上次从同一个源导出时留下的映射文件 " + request.mapfilePath +
                                                   "。\n继续上次的导出吗？（选“否”则重新开始导出）",
                                               "继续上次的导出");
            request.startAnew = !resume;
            if (resume) request.mapfileOnReadError = false;
        }
        ExportJob job(request, io_, files_, host_);
        if (!job.Prepare()) {
            ShowExportReport(job.report());
            return job.report();
        }
        if (!job.SpaceShortfall().empty() &&
            !host_.AskYesNo(job.SpaceShortfall() + "\n尚未读取任何数据。仍要导出吗？", kApplicationTitle)) {
            job.report().declined = true;
            ShowExportReport(job.report());
            return job.report();
        }
        job.Run([this](const RowReport& done) {
            if (done.status != RowStatus::Copied) return;
            // By the row's own number and position: a resumed export's rows are those its
            // map records, not the rows ticked now.
            const std::int32_t now = FindExportedRow(list_, ExportRow{done.number, done.position, {}});
            if (now >= 0) list_.SetItemState(now, false);
        });
        ShowExportReport(job.report());
        return job.report();
    } catch (const std::bad_alloc&) {
        // Taking the rows or the report itself ran out of memory: nothing was copied.
        ExportReport report;
        report.outOfMemory = true;
        report.failure = "内存不足：准备导出时无法再分配内存，导出未开始。";
        ShowExportReport(report);
        return report;
    }
}

// The message first and the summary after it, so that on the command line the summary
// is always the last line.
void MainWindow::ShowExportReport(const ExportReport& report) {
    std::string text = report.failure;
    if (report.openFailed) text += "\n未写入任何数据，勾选保持不变。";
    const std::string problems = ExportProblemText(report, ExportRowsNamed);
    if (!problems.empty()) text += (text.empty() ? "" : "\n") + problems;
    if (!report.mapfile.empty() && (report.readFailed || report.resumed))
        text += (text.empty() ? "" : "\n") + std::string("映射文件：") + report.mapfile +
                "（记录了每个扇区的读取结果；再次导出到同一输出时可继续上次的导出）";
    if (!text.empty() && !report.declined) host_.ShowMessage(text, kApplicationTitle, MessageIcon::Exclamation);
    host_.SetLabelCaption(ExportSummary(report));
}

}  // namespace k2f
