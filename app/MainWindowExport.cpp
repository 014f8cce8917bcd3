#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <new>
#include <string>
#include <system_error>

#include "export/Export.h"
#include "export/ExportProgress.h"
#include "export/ExportProgressText.h"
#include "export/ExportText.h"
#include "app/Worker.h"
#include "hits/HitList.h"
#include "app/MainWindow.h"
#include "app/StructureSizing.h"
#include "formats/RescueMapFile.h"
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

// The export's progress, told on the worker thread and shown on the window's: the label,
// the picture, the rows unticked as they are copied. What comes while the window has not
// yet taken the last of it joins it: one post at a time and at most one each
// kPostIntervalMs, with the rows done since, the newest figures and the newest map, so a
// busy window (a modal box open) neither holds the export up nor is woken once per row;
// Flush posts what is left when the copy ends. It outlives the worker (what it posted runs before
// RunOnWorker returns); it hears nothing before the worker gives it its context.
class WindowExportSink final : public ExportProgressSink {
public:
    WindowExportSink(MainWindow& window, std::function<void(const RowReport&)> rowDone)
        : window_(window), rowDone_(std::move(rowDone)) {}
    void SetContext(WorkerContext* context) { context_ = context; }
    void Flush() {
        if (context_ != nullptr) Queue([](Pending&) {}, true);
    }

    void Figures(const ExportFigures& figures) override {
        if (context_ != nullptr) Queue([&](Pending& pending) { pending.figures = figures; });
    }
    void RowDone(const RowReport& row) override {
        if (context_ != nullptr) Queue([&](Pending& pending) { pending.rows.push_back(row); });
    }
    void Map(std::shared_ptr<const RescueMap> map, const std::vector<SectorRegion>& domain) override {
        if (context_ == nullptr) return;
        Queue([&](Pending& pending) {
            pending.map = std::move(map);
            pending.domain = domain;
        });
    }
    void ReadBegins() override {
        if (context_ != nullptr) context_->ReadBegins();
    }
    void ReadEnds() override {
        if (context_ != nullptr) context_->ReadEnds();
    }
    bool StopRequested() override { return context_ != nullptr && context_->StopRequested(); }

private:
    struct Pending {
        std::vector<RowReport> rows;
        std::optional<ExportFigures> figures;
        std::shared_ptr<const RescueMap> map;
        std::vector<SectorRegion> domain;
        bool posted = false;
    };

    template <typename Change>
    void Queue(Change change, bool now = false) {
        bool post = false;
        {
            std::lock_guard lock(mutex_);
            change(pending_);
            const auto tick = std::chrono::steady_clock::now();
            post = !pending_.posted && (now || tick - lastPost_ >= kPostInterval) &&
                   (pending_.figures || pending_.map || !pending_.rows.empty());
            if (post) {
                pending_.posted = true;
                lastPost_ = tick;
            }
        }
        // The context outlives what it posts; the worker drops its pointer once the copy ends.
        if (post) context_->Post([this, context = context_] { Show(*context); });
    }

    // On the window's thread: the rows first, then where the export stands after them. The
    // label's line goes through the worker, once, so its note on a read that does not
    // return follows the newest line.
    void Show(WorkerContext& context) {
        Pending taken;
        {
            std::lock_guard lock(mutex_);
            std::swap(taken, pending_);
        }
        for (const RowReport& row : taken.rows) rowDone_(row);
        if (taken.figures) {
            context.ShowCaption(window_.ExportProgressLine(*taken.figures));
            window_.ShowExportFigures(*taken.figures);
        }
        if (taken.map) window_.ShowRescueMap(std::move(taken.map), taken.domain);
    }

    static constexpr std::chrono::milliseconds kPostInterval{40};
    MainWindow& window_;
    WorkerContext* context_ = nullptr;
    std::function<void(const RowReport&)> rowDone_;
    std::mutex mutex_;
    Pending pending_;
    std::chrono::steady_clock::time_point lastPost_{};
};

// The worker's context on the window's own thread: what is posted runs at once, and the
// window's messages run with each caption.
class InlineContext final : public WorkerContext {
public:
    InlineContext(Host& host, WorkerStopFlags stop) : host_(host), stop_(stop) {}
    void Post(std::function<void()> fn) override { fn(); }
    void PostWhenFewer(std::size_t, std::function<void()> fn) override { fn(); }
    bool StopRequested() const override {
        return (stop_.stop != nullptr && stop_.stop->load()) || (stop_.interrupt != nullptr && *stop_.interrupt != 0);
    }
    void ReadBegins() override {}
    void ReadEnds() override {}
    void ShowCaption(std::string caption) override {
        host_.SetLabelCaption(caption);
        host_.ProcessPendingMessages();
    }

private:
    Host& host_;
    WorkerStopFlags stop_;
};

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
    const std::string path = FileDialog(host_, true, "保存文件到", "*.*", std::string(), {}, {}, ExistingFile::Append);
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
    const std::string path = FileDialog(host_, true, "保存文件到", "*.*", std::string(), {}, {}, ExistingFile::Append);
    if (path.empty()) return;
    ExportSeparately(path);
}

ExportReport MainWindow::ExportMerged(const std::string& outputPath) {
    return RunExport(OutputRule::Merged, outputPath);
}

ExportReport MainWindow::ExportSeparately(const std::string& chosenPath) {
    return RunExport(OutputRule::Separate, chosenPath);
}

ExportRequest MainWindow::TakeExportRequest(OutputRule rule, const std::string& outputPath) const {
    ExportRequest request;
    request.sourcePath = SourcePath;
    request.rule = rule;
    request.outputPath = outputPath;
    request.refusedPaths = LoadedPositionFiles;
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
    if (request.mapfilePath.empty() && ExportExtra.mapfileBesideOutput && !request.rows.empty()) {
        // Beside the output, for separate files beside the first one.
        request.mapfilePath =
            (rule == OutputRule::Merged ? outputPath : SeparateOutputName(outputPath, request.rows[0].position)) +
            ".map";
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
            if (++unrecognisedRows <= kExportMessageRowLimit)
                unrecognised += (unrecognised.empty() ? "" : "、") + row.number;
            continue;
        }
        region.start = hit;
        region.length = std::min<std::int64_t>(
            static_cast<std::int64_t>(std::min<std::uint64_t>(found.length, INT64_MAX)), end - hit);
        region.sizeSectors = (hit % kSectorSize + region.length + kSectorSize - 1) / kSectorSize;
    }
    if (unrecognisedRows > kExportMessageRowLimit) unrecognised += " 等 " + std::to_string(unrecognisedRows) + " 行";
    if (unrecognisedRows > 0)
        host_.ShowMessage("未识别文件结构，按整扇区导出的行：" + unrecognised, kApplicationTitle,
                          MessageIcon::Information);
}

// The map beside the output was left by an export of this source: it can be taken up again.
bool MainWindow::OffersResume(const ExportRequest& request) {
    if (!request.mapfileOnReadError || !files_.Identify(request.mapfilePath).Exists()) return false;
    ParsedMapfile parsed;
    std::string why;
    if (!LoadMapfile(io_, request.mapfilePath, parsed, why) || !parsed.notes ||
        parsed.notes->source != request.sourcePath)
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
        // The questions are asked here, on the window's thread, before the copy starts on
        // the worker.
        bool resumed = false;
        WindowExportSink sink(*this, [this, &resumed](const RowReport& done) {
            if (done.status != RowStatus::Copied) return;
            // By the row's own number and position: a resumed export's rows are those its
            // map records, not the rows ticked now.
            const std::int32_t now = FindExportedRow(list_, done, resumed);
            if (now >= 0) list_.SetItemState(now, false);
        });
        std::unique_ptr<ExportJob> job;
        const auto prepare = [&](const ExportChoices& with) {
            job.reset();  // it holds the request
            request = taken;
            TakeExportChoices(request, with);
            job = std::make_unique<ExportJob>(request, io_, files_, sink);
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
        if (!request.startAnew && !ExportExtra.existingOutputs && !choices->existing &&
            !job->NonEmptyOutputs().empty()) {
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
        resumed = job->report().resumed || job->report().restarted;
        const ExportFigures startFigures = job->StartFigures();
        const std::string startLine = ExportProgressLine(startFigures);
        ShowExportFigures(startFigures);
        // Held by the window's thread for as long as the copy runs: Windows keeps the
        // machine awake for a thread, and the worker's ends with the copy.
        const std::shared_ptr<void> awake = KeepAwakeWhileExporting ? KeepAwakeWhileExporting() : nullptr;
        bool started = false;
        auto copy = [&](WorkerContext& context) {
            started = true;
            sink.SetContext(&context);
            job->Run();
            sink.Flush();
            sink.SetContext(nullptr);
        };
        try {
            // The start line is the worker's first caption, so that a first read that hangs
            // is noted after it.
            RunOnWorker(host_, copy, {&StopRequested, InterruptFlag}, startLine);
        } catch (const std::system_error&) {
            // No thread could be had (memory is short): the copy runs here, letting the
            // window's messages run between reads.
            if (started) throw;
            InlineContext here(host_, {&StopRequested, InterruptFlag});
            here.ShowCaption(startLine);
            copy(here);
        }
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
    const std::string text = ExportClosingText(report, ExportRowsNamed, ExportExtra.mapfileBesideOutput);
    if (!text.empty() && !report.declined) host_.ShowMessage(text, kApplicationTitle, MessageIcon::Exclamation);
    host_.SetLabelCaption(ExportSummary(report));
}

}  // namespace k2f
