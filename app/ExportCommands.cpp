#include <algorithm>
#include <memory>
#include <new>
#include <string>

#include "app/Export.h"
#include "app/HitList.h"
#include "app/MainWindow.h"
#include "app/StructureSizing.h"
#include "app/RescueMapFile.h"
#include "controls/listview/YListView.h"
#include "support/Conversions.h"
#include "support/FileDialog.h"
#include "support/Selection.h"

namespace k2f {
namespace {

// The row that carried `number` when the export took it: at its old position while the
// list was not re-sorted, else wherever a header sort moved it. A resumed export's rows
// are the map's: a row of the list shown is one of them only when it is the same hit, its
// region starting and ending where the map's does.
std::int32_t FindExportedRow(const YListView& list, const RowReport& row, bool sameHitOnly) {
    auto matches = [&](std::int32_t r) {
        if (list.ListItem(r) != row.number) return false;
        if (!sameHitOnly) return true;
        const HitRegion region = RowRegion(list, r);
        return region.representable && region.startSector == row.startSector && region.sizeSectors == row.sizeSectors;
    };
    const std::int32_t count = list.ListCount();
    if (row.position >= 0 && row.position < count && matches(row.position)) return row.position;
    for (std::int32_t r = 0; r < count; ++r)
        if (matches(r)) return r;
    return -1;
}

bool AnyRowTicked(const YListView& list) {
    const std::int32_t count = list.ListCount();
    for (std::int32_t row = 0; row < count; ++row)
        if (list.Selected(row)) return true;
    return false;
}

// The taskbar button shows no progress once the export has ended, however it ended.
struct TaskbarProgressEnd {
    MainWindow& window;
    ~TaskbarProgressEnd() { window.EndTaskbarProgress(); }
};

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
    if (!AnyRowTicked(list_)) {
        ShowNothingTicked();
        return;
    }
    const std::string path =
        FileDialog(host_, true, "保存文件到", "*.*", std::string(), {}, {}, ExistingFile::Append);
    if (path.empty()) return;
    ExportMerged(path);
}

void MainWindow::SaveSeparately() {
    if (!IsEnabled(MenuCommand::SaveSeparately)) return;
    StopRequested = false;
    if (!AnyRowTicked(list_)) {
        ShowNothingTicked();
        return;
    }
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

// Each row's region from its hit's own byte to its file's last byte, within the region the
// row had; the rows whose file is not recognised keep their sectors and are named.
void MainWindow::TakeExactRegions(ExportRequest& request) {
    std::string why;
    const auto source = SourceRanges::Open(io_, request.sourcePath, why);
    if (!source) return;  // the export's own look at the source refuses it
    std::string unrecognised;
    std::size_t unrecognisedRows = 0;
    for (ExportRow& row : request.rows) {
        HitRegion& region = row.region;
        if (!region.representable || region.startSector < 0 || region.sizeSectors <= 0) continue;
        const std::int64_t hit = HitCellValue(list_, row.position, kDecimalOffsetSubItem);
        const std::int64_t end = region.start + region.length;
        structure::Finding found;
        if (hit >= region.start && hit < end) found = structure::Identify(*source->From(hit));
        if (found.verdict == structure::Verdict::Unrecognised || found.length == 0) {
            if (++unrecognisedRows <= kExportMessageRowLimit) unrecognised += (unrecognised.empty() ? "" : "、") + row.number;
            continue;
        }
        region.start = hit;
        region.length = std::min<std::int64_t>(static_cast<std::int64_t>(std::min<std::uint64_t>(found.length, INT64_MAX)),
                                               end - hit);
        region.sizeSectors = (hit % kSectorSize + region.length + kSectorSize - 1) / kSectorSize;
    }
    if (unrecognisedRows > kExportMessageRowLimit)
        unrecognised += " 等 " + std::to_string(unrecognisedRows) + " 行";
    if (unrecognisedRows > 0)
        host_.ShowMessage("未识别文件结构，按整扇区导出的行：" + unrecognised, kApplicationTitle, MessageIcon::Information);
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

// No dialog for an export that has nothing to write.
void MainWindow::ShowNothingTicked() {
    ExportReport report;
    report.nothingMarked = true;
    host_.ShowMessage(ExportSummary(report), kApplicationTitle, MessageIcon::Information);
    host_.SetLabelCaption(ExportSummary(report));
}

ExportReport MainWindow::RunExport(OutputRule rule, const std::string& outputPath) {
    CommandScope scope(*this, RunningCommand::Export);
    if (!scope.Started()) {
        ExportReport report;
        report.cancelled = true;
        return report;
    }
    const TaskbarProgressEnd taskbarEnd{*this};
    StopRequested = false;
    if (rule == OutputRule::Separate) {
        SavePath = outputPath;
        SaveExt = GetFileExt(SavePath);
    }
    try {
        const ExportRequest taken = TakeExportRequest(rule, outputPath);
        ExportOptionsForm form = ExportOptionsFormFor(taken);
        std::optional<ExportChoices> choices;
        // What the preparation assumed: the starting ticks, whole sectors, no resume.
        const ExportChoices assumed{std::nullopt, std::nullopt, form.quick, false};
        ExportRequest request = taken;
        std::unique_ptr<ExportJob> job;
        const auto prepare = [&](const ExportChoices& with) {
            job.reset();  // it holds the request
            request = taken;
            TakeExportChoices(request, with);
            job = std::make_unique<ExportJob>(request, io_, files_, host_);
            return job->Prepare();
        };
        if (form.resumeMap.empty()) {
            // Asked after every check, so a refusal comes before any question, and with the
            // outputs that hold data counted.
            if (!prepare(assumed)) {
                ShowExportReport(job->report());
                return job->report();
            }
            // The command line's --append or --overwrite answered it already.
            if (!ExportExtra.existingOutputs) form.outputsHoldingData = job->NonEmptyOutputs().size();
            choices = AskExportOptions(form);
            if (!choices) {
                job->report().cancelled = true;
                return job->report();
            }
            if ((choices->quick != assumed.quick || choices->exact) && !prepare(*choices)) {
                ShowExportReport(job->report());
                return job->report();
            }
        } else {
            // The resume or the fresh start decides how the map is read: asked first.
            choices = AskExportOptions(form);
            if (!choices) {
                ExportReport report;
                report.cancelled = true;
                return report;
            }
            if (!prepare(*choices)) {
                ShowExportReport(job->report());
                return job->report();
            }
        }
        if (!ExportExtra.existingOutputs && choices->existing) job->SetExistingOutputs(*choices->existing);
        // Data the options step did not see (written since it looked) is never appended to
        // or replaced unasked.
        if (!request.startAnew && !ExportExtra.existingOutputs && !choices->existing && !job->NonEmptyOutputs().empty()) {
            job->report().openFailed = true;
            job->report().failure = "输出文件在选择导出选项之后有了数据（" +
                                    std::to_string(job->NonEmptyOutputs().size()) +
                                    " 个），未导出。请再导出一次，重新选择追加到末尾或覆盖。";
            ShowExportReport(job->report());
            return job->report();
        }
        if (!job->SpaceShortfall().empty() &&
            !host_.AskYesNo(job->SpaceShortfall() + "\n尚未读取任何数据。仍要导出吗？", kApplicationTitle)) {
            job->report().declined = true;
            ShowExportReport(job->report());
            return job->report();
        }
        const bool resumed = job->report().resumed || job->report().restarted;
        job->Run([this, resumed](const RowReport& done) {
            if (done.status != RowStatus::Copied) return;
            // By the row's own number and position: a resumed export's rows are those its
            // map records, not the rows ticked now.
            const std::int32_t now = FindExportedRow(list_, done, resumed);
            if (now >= 0) list_.SetItemState(now, false);
        });
        ShowExportReport(job->report());
        return job->report();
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
    // Nothing ticked is said by the summary alone (the window said it before its dialog).
    std::string text = report.notice;
    if (!report.nothingMarked && !report.failure.empty()) text += (text.empty() ? "" : "\n") + report.failure;
    if (report.openFailed && !report.nothingMarked) text += "\n未写入任何数据，勾选保持不变。";
    const std::string problems = ExportProblemText(report, ExportRowsNamed);
    if (!problems.empty()) text += (text.empty() ? "" : "\n") + problems;
    if (report.readFailed || report.resumed) {
        text += (text.empty() ? "" : "\n") + std::string("读取源 ") + std::to_string(report.reads) + " 次，其中 " +
                std::to_string(report.failedReads) + " 次失败";
        if (report.outages > 0)
            text += "；源盘 " + std::to_string(report.outages) + " 次没有响应，恢复后重读了其间失败的读取";
    }
    std::int64_t untried = 0;
    for (const RowReport& row : report.rows) untried += row.untriedSectors;
    if (report.quick && untried > 0)
        text += (text.empty() ? "" : "\n") + std::string("快速导出跳过了 ") + std::to_string(untried) +
                " 个扇区（已写入零）" +
                (report.mapfile.empty() ? "；没有映射文件，无法以后接着读取"
                                        : "；不选快速导出再导出一次到同一输出，即可逐扇区读取它们");
    if (!report.mapfile.empty() && (report.readFailed || report.resumed))
        text += (text.empty() ? "" : "\n") + std::string("映射文件：") + report.mapfile +
                (ExportExtra.mapfileBesideOutput
                     ? "（记录了每个扇区的读取结果；再次导出到同一输出并选择“继续”时，只读取尚未读出的扇区，"
                       "仍无法读取的扇区再读一遍）"
                     : "（记录了每个扇区的读取结果；以同一 --mapfile 再次导出时，只读取尚未读出的扇区，"
                       "仍无法读取的扇区只在给出 --retries N 时再读）");
    if (!text.empty() && !report.declined) host_.ShowMessage(text, kApplicationTitle, MessageIcon::Exclamation);
    host_.SetLabelCaption(ExportSummary(report));
}

}  // namespace k2f
