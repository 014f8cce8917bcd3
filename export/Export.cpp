#include "export/Export.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <new>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "export/ExportCopier.h"
#include "export/ExportPace.h"
#include "export/ExportProgress.h"
#include "export/ExportGuard.h"
#include "export/ExportOutputs.h"
#include "export/ExportPlan.h"
#include "export/ExportProof.h"
#include "export/ExportText.h"
#include "export/OutputGuard.h"
#include "formats/RescueMapFile.h"
#include "export/RescuePasses.h"
#include "diskio/AtomicReplace.h"
#include "diskio/DeviceNames.h"
#include "diskio/FullPath.h"
#include "system/StopRequest.h"

namespace k2f {
namespace {

std::string Quoted(const std::string& text) { return "“" + text + "”"; }

// Replaces a file by its name in a folder held open, the lock on it moving to the new file.
class HeldFileReplacer final : public FileReplacer {
public:
    HeldFileReplacer(FolderHandle& folder, std::unique_ptr<RawHandle>& held) : folder_(folder), held_(held) {}
    ReplaceResult Replace(const std::string& path, const ContentProducer& produce) override {
        const std::size_t separator = path.find_last_of("/\\");
        last = folder_.Replace(separator == std::string::npos ? path : path.substr(separator + 1), produce, &held_);
        return last;
    }
    ReplaceResult last;

private:
    FolderHandle& folder_;
    std::unique_ptr<RawHandle>& held_;
};

// The mapfile is renamed into place at most this often, and at the end.
constexpr std::uint32_t kMapSaveIntervalMs = 5000;
// The sink hears where the export stands at most this often, and at each row's end; the
// rescue map goes at most this often.
constexpr std::uint32_t kFiguresIntervalMs = 50;
constexpr std::uint32_t kMapIntervalMs = 250;

}  // namespace

namespace {

class HandleSectorReader final : public SourceSectorReader {
public:
    explicit HandleSectorReader(RawHandle& source) : source_(source) {}
    std::int64_t DeviceSectors() const override { return 1; }
    bool Read(std::int64_t first, std::int64_t count, std::uint8_t* data) override {
        const std::int64_t offset = first * kSectorSize;
        const std::size_t bytes = static_cast<std::size_t>(count * kSectorSize);
        // What the cache holds of a failing range says nothing: ask the disk again.
        source_.DropCached(offset, static_cast<std::int64_t>(bytes));
        const TransferResult read = source_.ReadAt(offset, data, bytes);
        // Only the sector the source ends inside may come back short: a whole sector that
        // gave nothing was not read, and its zeros must not count as rescued (a source that
        // does not tell its length ends where its reads stop giving bytes).
        if (read.Failed() || read.bytes + kSectorSize <= bytes) return false;
        std::memset(data + read.bytes, 0, bytes - read.bytes);
        return true;
    }

private:
    RawHandle& source_;
};

}  // namespace

std::unique_ptr<SourceSectorReader> MakeHandleSectorReader(RawHandle& source) {
    return std::make_unique<HandleSectorReader>(source);
}

std::string SeparateOutputName(const std::string& chosenPath, std::int32_t row) {
    const std::string suffix = "_" + std::to_string(row);
    const std::size_t separator = chosenPath.find_last_of("/\\");
    const std::size_t leafStart = separator == std::string::npos ? 0 : separator + 1;
    const std::size_t dot = chosenPath.rfind('.');
    if (dot != std::string::npos && dot >= leafStart && dot + 1 < chosenPath.size())
        return chosenPath.substr(0, dot) + suffix + chosenPath.substr(dot);
    std::string base = chosenPath;
    if (base.size() > leafStart && base.back() == '.') base.pop_back();  // "part." has no extension either
    return base + suffix;
}

class ExportJob::Impl final : private CopyTarget {
public:
    Impl(const ExportRequest& request, RawIo& io, FileSystemInfo& files, ExportProgressSink& sink)
        : request_(request),
          io_(io),
          files_(files),
          guard_(request, io, files),
          sink_(sink),
          start_(Now()),
          existing_(request.existing),
          rows_(request.rows) {
        ReportRows();
    }

    bool Prepare() {
        const bool resuming =
            !request_.mapfilePath.empty() && !request_.startAnew && files_.Identify(request_.mapfilePath).Exists();
        // Nothing to export creates nothing, not even an empty output.
        if (request_.rows.empty() && !resuming) {
            report.nothingMarked = true;
            return Refuse(kNothingMarkedText);
        }
        if (!OpenSource()) return false;
        guard_.SetSource(sourceIdentity_, files_.FoundationOf(sourceIdentity_));
        // A map that names an output or an input must not even be read as one.
        if (!request_.mapfilePath.empty() || !request_.hashLogPath.empty() || !request_.reportPath.empty()) {
            std::map<std::string, PlannedOutput> named;
            if (request_.rule == OutputRule::Merged) named[request_.outputPath];
            for (const ExportRow& row : rows_)
                if (ExportSkipReason(row.region).empty()) named[OutputName(row)];
            if (const std::string why = guard_.CheckOtherWrittenFiles(named); !why.empty()) return Refuse(why);
        }
        if (!request_.rescuedMapPath.empty()) {
            ParsedMapfile parsed;
            std::string why;
            if (!LoadMapfile(io_, request_.rescuedMapPath, parsed, why)) return Refuse(why);
            rescuedMap_ = std::move(parsed.map);
        }
        if (!request_.mapfilePath.empty() && files_.Identify(request_.mapfilePath).Exists()) {
            // Another export that keeps this map is running: neither resume nor replace it.
            if (int error = 0; !LockMap(error))
                return Refuse(guard_.LockRefusal("映射文件", request_.mapfilePath, error));
        }
        if (resuming && !LoadResume()) return false;
        if (request_.startAnew && !request_.mapfilePath.empty() && files_.Identify(request_.mapfilePath).Exists() &&
            !LoadRestart())
            return false;
        // Every output is looked at before the first byte is written to any of them.
        std::map<std::string, PlannedOutput> outputs;
        if (request_.rule == OutputRule::Merged) outputs[request_.outputPath];
        for (const ExportRow& row : rows_) {
            if (!ExportSkipReason(row.region).empty()) continue;
            std::int64_t& bytes = outputs[OutputName(row)].bytes;
            bytes = SaturatingAdd(bytes, AvailableBytes(row.region));
        }
        for (auto& [path, output] : outputs) {
            output.identity = files_.Identify(path);
            std::string why = guard_.CheckOutput(path, output.identity);
            if (!why.empty()) return Refuse(why);
            // A resume writes into the bytes the outputs hold already.
            if (Resuming()) output.bytes = std::max<std::int64_t>(0, PlannedEnd(path) - output.identity.size);
        }
        if (const std::string why = guard_.CheckOtherWrittenFiles(outputs); !why.empty()) return Refuse(why);
        if (Resuming()) {
            for (const auto& [path, output] : outputs) {
                const std::string why =
                    ResumedOutputRefusal(resumed_, map_, request_.rule, request_.mapfilePath, path, output.identity);
                if (!why.empty()) return Refuse(why);
            }
        } else if (existing_ == ExistingOutput::Refuse) {
            const std::string why = guard_.RefusedExisting(outputs);
            if (!why.empty()) return Refuse(why);
        }
        looked_ = std::move(outputs);
        PlanOutputs();
        resumed_ = ResumePlan();  // in rows_, plan_ and outputs_ from here on
        return true;
    }

    // The outputs Prepare found holding data; none for a resume, which writes into them.
    std::vector<std::string> NonEmptyOutputs() const {
        std::vector<std::string> held;
        if (Resuming()) return held;
        for (const auto& [path, output] : looked_)
            if (output.identity.kind == FileKind::Regular && output.identity.size > 0) held.push_back(path);
        return held;
    }

    void SetExistingOutputs(ExistingOutput mode) {
        if (Resuming() || mode == existing_) return;
        existing_ = mode;
        PlanOutputs();
    }

    void Run() {
        try {
            CopyRows();
        } catch (const std::bad_alloc&) {
            report.outOfMemory = true;
            report.failure = "内存不足：" + doing_ + "时无法再分配内存，导出已中止。";
        }
        try {
            WriteProof();
        } catch (const std::bad_alloc&) {
            proofProblems_.push_back("内存不足：无法计算输出的 SHA-256");
        }
        outs_.ReleaseOutputs();
        mapLock_.reset();
        mapFolder_.reset();
        outs_.CloseFolder();
        const std::int64_t sourceNow = source_ && sourceLength_ >= 0 ? source_->Length() : -1;
        copier_.reset();
        source_.reset();
        keepAwake_.reset();
        if (!outs_.Lost().empty()) report.stopped = false;  // nobody asked for it: the export was cut off
        try {
            CollectProblems();
            if (!outs_.Lost().empty()) {
                report.outputLost = true;
                report.failure = outs_.Lost() + "，导出已中止；映射文件不再把任何扇区标记为已救出。";
                if (report.problems.empty()) report.problems.push_back(outs_.Lost());
            }
            if (sourceNow >= 0 && sourceNow < sourceLength_) {
                const std::string shrank = "源 " + Quoted(request_.sourcePath) + " 在导出过程中变短了：开始时有 " +
                                           std::to_string(sourceLength_) + " 字节，现在只有 " +
                                           std::to_string(sourceNow) + " 字节";
                report.failure += (report.failure.empty() ? "" : "\n") + shrank + "。";
                report.problems.push_back(shrank);
            }
            if (!mapError_.empty()) {
                report.problems.push_back(mapError_ + "，映射文件未更新");
                // What is on disk records the last save only: not offered as the full record.
                report.mapfile.clear();
            }
            for (const std::string& problem : proofProblems_) report.problems.push_back(problem);
        } catch (const std::bad_alloc&) {
            report.problems.clear();
        }
    }

    // Where the export stands before Run: what it will write, nothing written yet.
    ExportFigures StartFigures() const {
        ExportFigures figures;
        figures.rowsMarked = report.regionsMarked;
        for (std::size_t i = 0; i < plan_.size() && i < rows_.size(); ++i)
            if (plan_[i].output >= 0) {
                figures.bytesTotal = SaturatingAdd(figures.bytesTotal, plan_[i].available);
                figures.domainSectors +=
                    (RegionLeadBytes(rows_[i].region) + plan_[i].available + kSectorSize - 1) / kSectorSize;
            }
        figures.nonTriedSectors = figures.domainSectors;
        return figures;
    }

    ExportReport report;
    std::string shortfall;

private:
    bool Refuse(const std::string& why) {
        report.openFailed = true;
        report.refused = true;
        report.failure = why;
        return false;
    }

    static std::string NoDiskOrImage(const std::string& path, FileKind kind) {
        return "源 " + Quoted(path) + " 是" + FileKindText(kind) + "，不是磁盘或镜像";
    }

    bool OpenSource() {
        const std::string& path = request_.sourcePath;
        if (path.empty()) return Refuse("尚未选择源：请先打开磁盘或打开镜像。");
        int error = 0;
        source_ = io_.OpenSource(path, error);
        if (!source_) {
            // A folder cannot be opened as a file on Windows at all, nor a socket or a
            // terminal that is not this program's: say what it is, as the check after a
            // successful open says it.
            const FileKind kind = files_.Identify(path).kind;
            if (kind == FileKind::Directory || kind == FileKind::Socket || kind == FileKind::Fifo ||
                kind == FileKind::CharacterDevice)
                return Refuse(NoDiskOrImage(path, kind));
            std::string why = "无法打开源 " + Quoted(path) + "：" + ErrorText(error);
            // Reading a raw disk takes a right that ordinary users do not have; the raw I/O
            // seam knows its system's codes for it and how to get it.
            if (IsPermissionError(error) && (IsDevicePath(path) || files_.Identify(path).kind == FileKind::BlockDevice))
                why += "\n" + DiskAccessHint();
            return Refuse(why);
        }
        sourceIdentity_ = source_->Identity();
        // A FIFO, /dev/zero or a terminal reads as bytes but holds no sectors to cut out.
        if (sourceIdentity_.kind != FileKind::Regular && sourceIdentity_.kind != FileKind::BlockDevice) {
            source_.reset();
            return Refuse(NoDiskOrImage(path, sourceIdentity_.kind));
        }
        sourceLength_ = source_->Length();
        settings_ = DecideCopySettings(sourceIdentity_.kind, source_->NativeDescriptor() >= 0,
                                       !request_.hashLogPath.empty() || !request_.reportPath.empty(),
                                       static_cast<std::int64_t>(CachePieceSize()));
        return true;
    }

    std::string OutputName(const ExportRow& row) const {
        return ExportOutputName(request_.rule, request_.outputPath, row);
    }

    // The bytes a region puts into its output: as far as the source goes.
    std::int64_t AvailableBytes(const HitRegion& region) const { return k2f::AvailableBytes(region, sourceLength_); }

    // What the plan is made of, as the checks found it.
    PlanInputs Inputs() const {
        PlanInputs inputs;
        inputs.rule = request_.rule;
        inputs.outputPath = request_.outputPath;
        inputs.sourceLength = sourceLength_;
        inputs.existing = existing_;
        for (const auto& [path, output] : looked_)
            inputs.outputsFound.emplace_hint(inputs.outputsFound.end(), path, output.identity);
        inputs.restartBases = restartBases_;
        return inputs;
    }

    using PlannedOutput = LookedOutput;

    // Where each row's bytes go, from what Prepare looked at, and whether they fit.
    void PlanOutputs() {
        if (!Resuming()) {
            outputs_.clear();
            Plan();
        }
        for (PlanOutput& output : outputs_) {
            const auto found = looked_.find(output.path);
            output.looked = found != looked_.end() ? found->second.identity : files_.Identify(output.path);
        }
        shortfall = guard_.SpaceShortfall(looked_, existing_, restartBases_);
    }

    // A fresh start over the export a mapfile records: its rows again, each output written
    // again from the length it had when that export began; nothing of the map is kept.
    bool LoadRestart() {
        if (!LoadResume()) return false;
        restartBases_ = RestartBases(resumed_.plan);
        origin_ = Origin::Fresh;
        report.resumed = false;
        report.restarted = true;
        plan_.clear();
        outputs_.clear();
        map_ = RescueMap();
        return true;
    }

    // What an output keeps of what it holds now, before the export writes to it.
    std::int64_t KeptBytes(const std::string& path, const FileIdentity& identity) const {
        return k2f::KeptBytes(existing_, restartBases_, path, identity);
    }

    // --- the plan: where each row's bytes go ---------------------------------------------

    using PlanRow = PlannedRow;
    using PlanOutput = OutputFile;

    void ReportRows() {
        report.rows.clear();
        report.regionsMarked = static_cast<int>(rows_.size());
        for (const ExportRow& row : rows_) {
            RowReport& entry = report.rows.emplace_back();
            entry.number = row.number;
            entry.position = row.position;
            entry.sourceStart = row.region.start;
            entry.startSector = row.region.startSector;
            entry.sizeSectors = row.region.sizeSectors;
        }
    }

    std::int64_t PlannedEnd(const std::string& path) const {
        std::int64_t end = 0;
        for (std::size_t i = 0; i < plan_.size(); ++i)
            if (plan_[i].output >= 0 && outputs_[plan_[i].output].path == path)
                end = std::max(end, plan_[i].offset + plan_[i].available);
        return end;
    }

    // Each output once, in the order first used; merged rows one after the other from the
    // output's length now (taken again when it is opened).
    void Plan() {
        const ExportPlan plan = PlanExport(rows_, Inputs());
        plan_ = plan.rows;
        for (const PlannedFile& file : plan.outputs)
            outputs_.push_back({file.path, file.lengthAtStart, {}, false, file.cutFrom, false, {}, 0, {}});
    }

    // The merged rows start where the output ends when it is opened.
    void Rebase(std::int64_t output, std::int64_t length) {
        const std::int64_t shift = length - outputs_[output].lengthAtStart;
        if (shift == 0) return;
        outputs_[output].lengthAtStart = length;
        for (PlanRow& row : plan_)
            if (row.output == output) row.offset += shift;
    }

    // --- resuming the export a mapfile records ---------------------------------------------

    bool LoadResume() {
        ParsedMapfile parsed;
        std::string why;
        if (!LoadMapfile(io_, request_.mapfilePath, parsed, why)) return Refuse(why);
        resumed_ = PlanResume(request_, sourceLength_, parsed.notes ? &*parsed.notes : nullptr);
        if (!resumed_.notice.empty()) report.notice = resumed_.notice;
        if (!resumed_.refusal.empty()) return Refuse(resumed_.refusal);
        rows_ = resumed_.rows;
        plan_ = resumed_.plan.rows;
        outputs_.clear();
        for (const PlannedFile& file : resumed_.plan.outputs) {
            PlanOutput& taken = outputs_.emplace_back();
            taken.path = file.path;
            taken.lengthAtStart = file.lengthAtStart;
            taken.recorded = file.recorded;
        }
        map_ = std::move(parsed.map);
        if (rescuedMap_) ReadAgainAsTheyStand();
        origin_ = Origin::Resumed;
        report.resumed = true;
        ReportRows();
        return true;
    }

    // --- copying ----------------------------------------------------------------------------

    // However the copy ends (done, stopped, a failed write), the map on disk says where it
    // stood, once the outputs' data are on the disk.
    void CopyRows() {
        CopyAll();
        if (!report.openFailed) SaveMap(true);
    }

    void CopyAll() {
        doing_ = "准备导出";
        fastBytes_.assign(plan_.size(), 0);
        for (std::size_t i = 0; i < rows_.size(); ++i) {
            if (plan_[i].output < 0) continue;
            const std::int64_t sectors =
                (RegionLeadBytes(rows_[i].region) + plan_[i].available + kSectorSize - 1) / kSectorSize;
            bytesTotal_ = SaturatingAdd(bytesTotal_, plan_[i].available);
            domainSectors_ += sectors;
            if (sectors > 0) mapDomain_.push_back({rows_[i].region.startSector, sectors});
        }
        // The one place the machine is kept awake: from here to the end of Run.
        keepAwake_ = request_.keepAwake ? request_.keepAwake() : nullptr;
        copier_ = std::make_unique<ExportCopier>(*source_, settings_, buffer_, sink_, report);
        // A hash holds the library's state: only when asked for.
        if (settings_.hashing) {
            fileHashes_.resize(outputs_.size());
            rowHashes_.resize(rows_.size());
        }
        for (std::size_t o = 0; o < fileHashes_.size(); ++o)
            fileHashes_[o].inOrder = !Resuming() && outputs_[o].lengthAtStart == 0;
        for (std::size_t i = 0; i < rowHashes_.size(); ++i) {
            rowHashes_[i].inOrder = !Resuming();
            rowHashes_[i].next = plan_[i].offset;
        }
        if (!request_.mapfilePath.empty() && !request_.mapfileOnReadError) {
            mapUse_ = MapUse::Saved;
        }
        if (Resuming()) {
            mapUse_ = MapUse::Saved;
        }
        if (std::string why; !outs_.OpenOutputFolder(why)) {
            report.openFailed = true;
            report.failure = why;
            return;
        }
        if (std::string why; !OpenMapFolder(why) || !outs_.HoldOutputs(why)) {
            report.openFailed = true;
            report.failure = why;
            return;
        }
        if (request_.rule == OutputRule::Merged && !outputs_.empty()) {
            std::string why;
            bool refused = false;
            if (!outs_.SwitchOutput(0, why, refused)) {
                report.openFailed = true;
                report.refused = refused;
                report.failure = why;
                return;
            }
            if (!Resuming()) {
                Rebase(0, outs_.OpenedLength());
                if (settings_.hashing) fileHashes_[0].inOrder = outs_.OpenedLength() == 0;
                for (std::size_t i = 0; i < rowHashes_.size(); ++i) rowHashes_[i].next = plan_[i].offset;
            }
        }
        if (mapUse_ != MapUse::None && !Resuming()) {
            map_ = RescueMap(DomainEnd());
            // On disk before the first byte is written: where every row goes, whatever
            // ends this run.
            if (!SaveMap(false, true)) {
                report.openFailed = true;
                report.failure = mapError_;
                mapError_.clear();
                return;
            }
        }
        std::size_t first = 0;
        if (!Resuming()) {
            for (; first < rows_.size(); ++first) {
                RowReport& entry = report.rows[first];
                doing_ = "导出序号 " + rows_[first].number + " 的区域";
                if (const std::size_t run = RunLength(first); run > 1) {
                    if (!CopyRun(first, run)) return;
                    if (stage_ == Stage::ReadFailed) break;
                } else {
                    const bool ended = !CopyRow(first, entry);
                    if (stage_ == Stage::ReadFailed) break;
                    FinishRow(entry);
                    if (ended) return;
                    if (entry.stoppedInside) {
                        report.stopped = true;
                        return;
                    }
                }
                if (StopSeen()) {
                    report.stopped = first + 1 < rows_.size();
                    return;
                }
                SaveMap(false);
            }
        }
        if (stage_ == Stage::ReadFailed || Resuming()) {
            Rescue(first);
            return;
        }
        // A shared row written in full as far as the source goes is rescued, also when only
        // the ddrescue map or the source's end keeps its mark (its '-' sectors come after).
        for (std::size_t i = 0; i < rows_.size(); ++i) {
            const RowReport& entry = report.rows[i];
            const bool written =
                entry.status == RowStatus::Copied || (entry.status == RowStatus::Incomplete && !entry.stoppedInside &&
                                                      entry.bytesWritten == plan_[i].available);
            if (plan_[i].shared && written) MarkFinished(i, 0, plan_[i].available, true);
        }
    }

    void FinishRow(RowReport& entry) {
        const std::size_t i = static_cast<std::size_t>(&entry - report.rows.data());
        // A row whose output is gone or cut is not copied, whatever reached it.
        const bool written = entry.status == RowStatus::Copied || entry.status == RowStatus::Incomplete;
        if (written && !plan_.empty() && plan_[i].output >= 0 && !outs_.OutputsIntact(plan_[i].output)) {
            entry.status = RowStatus::WriteFailed;
            entry.note = outs_.Lost();
        }
        NotRescued(i, entry);
        if (entry.status == RowStatus::Copied) ++report.regionsCopied;
        report.bytesWritten += entry.bytesWritten;
        ++rowsHandled_;
        sink_.RowDone(entry);
        Progress(true);
    }

    std::int64_t DomainEnd() const {
        std::int64_t end = 0;
        for (std::size_t i = 0; i < rows_.size(); ++i)
            if (plan_[i].output >= 0 && plan_[i].available > 0)
                end = std::max(end, (rows_[i].region.start + plan_[i].available + kSectorSize - 1) / kSectorSize);
        return end;
    }

    // Bytes [from, to) of row i are in its output: their sectors count as rescued unless
    // another row holds them too. The last sector of a region the source ends inside
    // counts once its last byte is written.
    void MarkFinished(std::size_t i, std::int64_t from, std::int64_t to) override { MarkFinished(i, from, to, false); }
    void MarkFinished(std::size_t i, std::int64_t from, std::int64_t to, bool evenShared) {
        if (mapUse_ == MapUse::None || to <= from || (plan_[i].shared && !evenShared)) return;
        // By source bytes: a region may start inside its first sector (an exact export).
        const std::int64_t start = rows_[i].region.start;
        const std::int64_t first = (start + from) / kSectorSize;
        const std::int64_t end =
            to == plan_[i].available ? (start + to + kSectorSize - 1) / kSectorSize : (start + to) / kSectorSize;
        if (end > first) map_.Set(first, end - first, SectorStatus::Finished);
        // The copy in order: where it stands is the end of what it wrote.
        if (end > first) mapState_ = {end * kSectorSize, '?', 1};
    }

    // False when the export must end here (its output failed).
    bool CopyRow(std::size_t i, RowReport& entry) {
        const ExportRow& row = rows_[i];
        const std::string skip = ExportSkipReason(row.region);
        if (!skip.empty()) {
            entry.status = RowStatus::Skipped;
            entry.note = skip;
            return true;
        }
        if (request_.rule == OutputRule::Separate) {
            // One file open at a time, closed before the next, as a person would copy them.
            std::string why;
            bool refused = false;
            if (!outs_.SwitchOutput(plan_[i].output, why, refused)) {
                entry.status = RowStatus::WriteFailed;
                entry.outputPath = outputs_[plan_[i].output].path;
                entry.note = why;
                return false;
            }
            Rebase(plan_[i].output, outs_.OpenedLength());
            if (settings_.hashing) {
                rowHashes_[i].next = plan_[i].offset;
                fileHashes_[plan_[i].output].inOrder = outs_.OpenedLength() == 0;
            }
        }
        entry.outputPath = outs_.InHandPath();
        entry.outputOffset = plan_[i].offset;
        CopyRegion(i, entry);
        if (stage_ == Stage::ReadFailed) return true;
        if (entry.status == RowStatus::WriteFailed) return false;
        if (entry.stoppedInside) {
            entry.status = RowStatus::Incomplete;
            entry.written = WrittenText(entry.outputOffset, entry.bytesWritten);
            return true;
        }
        if (entry.bytesWritten < plan_[i].available) Shrink(i, entry.bytesWritten);
        entry.status = entry.bytesMissing == 0 ? RowStatus::Copied : RowStatus::Incomplete;
        return true;
    }

    // A source that does not tell its length ended inside row i: the merged rows after it
    // follow the bytes really written.
    void Shrink(std::size_t i, std::int64_t bytes) {
        const std::int64_t cut = plan_[i].available - bytes;
        plan_[i].available = bytes;
        if (request_.rule != OutputRule::Merged) return;
        for (std::size_t j = i + 1; j < plan_.size(); ++j)
            if (plan_[j].output == plan_[i].output) {
                plan_[j].offset -= cut;
                if (settings_.hashing) rowHashes_[j].next = plan_[j].offset;
            }
    }

    // Rows that follow each other are copied as one range, with the system calls of one
    // region. When the sink is due to hear where the export stands, the row goes alone, so
    // whoever watches (and may stop it) keeps the rhythm of rows.
    std::size_t RunLength(std::size_t first) {
        if (request_.rule != OutputRule::Merged || settings_.hashing || sourceLength_ < 0 || FiguresDue()) return 1;
        return JoinedRows(rows_, plan_, first);
    }

    // Copies rows [first, first + count) as one range and gives each its share. False when
    // the export ends there (a failed write, a stop); after a failed read `first` is the
    // row in hand, for the rescue passes.
    bool CopyRun(std::size_t& first, std::size_t count) {
        const std::size_t last = first + count;
        const std::int64_t base = plan_[first].offset;
        const std::int64_t start = rows_[first].region.start;
        runBytes_ = plan_[last - 1].offset + plan_[last - 1].available - base;
        runFirst_ = first;
        runWritten_ = 0;
        runRowsDone_ = 0;
        RowReport run;
        std::int64_t position = start;
        const std::int64_t end = start + runBytes_;
        copier_->Copy(*this, first, position, end, base, run);
        if (copier_->ReadFailed()) stage_ = Stage::ReadFailed;
        runBytes_ = 0;
        for (std::size_t k = first; k < last; ++k) {
            RowReport& entry = report.rows[k];
            const std::int64_t bytes =
                std::clamp<std::int64_t>(run.bytesWritten - (plan_[k].offset - base), 0, plan_[k].available);
            entry.outputPath = outs_.InHandPath();
            entry.outputOffset = plan_[k].offset;
            entry.bytesWritten = bytes;
            fastBytes_[k] = bytes;
            if (bytes == plan_[k].available) {
                entry.status = RowStatus::Copied;
                FinishRow(entry);
                continue;
            }
            first = k;
            if (stage_ == Stage::ReadFailed) return true;
            if (run.status == RowStatus::WriteFailed) {
                entry.status = RowStatus::WriteFailed;
                entry.writeError = run.writeError;
            } else if (bytes > 0) {
                entry.status = RowStatus::Incomplete;
                entry.stoppedInside = true;
                entry.written = WrittenText(entry.outputOffset, bytes);
            }
            if (run.stoppedInside) report.stopped = true;
            FinishRow(entry);
            return false;
        }
        first = last - 1;
        return true;
    }

    // --- what the copier writes to: the output in hand -----------------------------------------

    RawHandle& Output() override { return *outs_.InHand(); }
    bool OutputTakesKernelCopy() const override { return outs_.InHandRegular(); }
    int CutBeforeWriting() override {
        int error = 0;
        outs_.CutBeforeWriting(error);
        return error;
    }
    void Wrote(std::size_t row, std::int64_t offset, const std::uint8_t* data, std::size_t bytes) override {
        outs_.NoteWritten(offset + static_cast<std::int64_t>(bytes));
        if (data != nullptr) Hash(static_cast<std::int64_t>(row), outs_.InHandIndex(), offset, data, bytes);
        bytesMoved_ += static_cast<std::int64_t>(bytes);
        rescuedBytes_ += static_cast<std::int64_t>(bytes);
    }
    void GoodRead() override { lastGoodRead_ = Elapsed(); }

    bool OutputLost(RowReport& entry) override { return outs_.OutputLost(entry); }

    bool EndingNow() const {
        return request_.interruptFlag != nullptr && *request_.interruptFlag == StopRequestGuard::kStopNow;
    }

    bool StopSeen() {
        return !outs_.Lost().empty() || (request_.interruptFlag != nullptr && *request_.interruptFlag != 0) ||
               sink_.StopRequested();
    }

    // --- progress ---------------------------------------------------------------------------

    std::uint32_t Now() const {
        if (request_.clock) return request_.clock();
        using namespace std::chrono;
        return static_cast<std::uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
    }
    std::uint32_t Elapsed() const { return Now() - start_; }

    // What is left of the marked sectors, by what each needs next, as the map has them from
    // the passes on. Before a read failed, every byte not yet written is still to copy.
    WorkLeft Left(const StatusFigures& figures) const {
        WorkLeft left;
        if (!Rescuing() && stage_ != Stage::Ended) {
            left.nonTried = std::max<std::int64_t>(0, bytesTotal_ - bytesMoved_) / kSectorSize;
            return left;
        }
        left.toTrim = figures.Sectors(SectorStatus::NonTrimmed);
        left.toScrape = figures.Sectors(SectorStatus::NonScraped);
        left.nonTried =
            std::max<std::int64_t>(0, domainSectors_ - figures.Sectors(SectorStatus::Finished) - left.toTrim -
                                          left.toScrape - figures.Sectors(SectorStatus::BadSector));
        return left;
    }

    // Rows of the joined range in hand whose bytes are all written.
    int RowsDoneInRun() const {
        if (runBytes_ == 0) return 0;
        int done = 0;
        const std::int64_t base = plan_[runFirst_].offset;
        for (std::size_t k = runFirst_; k < plan_.size() && plan_[k].offset - base < runBytes_; ++k) {
            if (plan_[k].offset + plan_[k].available - base > runWritten_) break;
            ++done;
        }
        return done;
    }

    // The sink hears where the export stands: at once when forced (a row ended), else at
    // most every kFiguresIntervalMs.
    bool FiguresDue() const { return !figuresSent_ || Now() - lastFigures_ >= kFiguresIntervalMs; }

    void Progress(bool force) {
        const std::uint32_t now = Now();
        if (!force && figuresSent_ && now - lastFigures_ < kFiguresIntervalMs) return;
        figuresSent_ = true;
        lastFigures_ = now;
        sink_.Figures(FiguresAt(now, true));
        if (Rescuing() && now - lastMap_ >= kMapIntervalMs) SendMap(now);
    }

    ExportFigures FiguresAt(std::uint32_t now, bool notePace) {
        // Once the passes have ended the map still tells the export: the last figures, which
        // the window keeps beside the map, say what stayed bad, not a copy without errors.
        const bool rescued = Rescuing() || stage_ == Stage::Ended;
        ExportFigures figures;
        StatusFigures status;
        if (rescued) status = map_.Figures();
        const WorkLeft left = Left(status);
        if (notePace) pace_.Note(rescued ? lastProgress_.phase : RescuePhase::Copy, now, left);
        figures.rescuing = rescued;
        figures.phase = rescued ? lastProgress_.phase : RescuePhase::Copy;
        figures.retryPass = rescued ? lastProgress_.retryPass : 0;
        figures.domainSectors = domainSectors_;
        figures.rescuedSectors = rescued ? status.Sectors(SectorStatus::Finished) : bytesMoved_ / kSectorSize;
        figures.nonTriedSectors = left.nonTried;
        figures.toTrimSectors = left.toTrim;
        figures.toScrapeSectors = left.toScrape;
        figures.badSectors = status.Sectors(SectorStatus::BadSector);
        figures.badAreas =
            static_cast<int>(status.Areas(SectorStatus::NonTrimmed) + status.Areas(SectorStatus::NonScraped) +
                             status.Areas(SectorStatus::BadSector));
        figures.bytesWritten = bytesMoved_;
        figures.bytesTotal = bytesTotal_;
        figures.elapsedMs = now - start_;
        if (figures.elapsedMs > 0)
            figures.bytesPerSecond = static_cast<double>(rescuedBytes_) * 1000.0 / figures.elapsedMs;
        figures.sinceGoodReadMs = figures.elapsedMs - lastGoodRead_;
        figures.leftMs = pace_.LeftMs(left);
        // The report takes the passes' reads when they end.
        figures.reads = report.reads + (Rescuing() ? lastProgress_.reads : 0);
        figures.failedReads = report.failedReads + (Rescuing() ? lastProgress_.failedReads : 0);
        figures.outages = rescued ? lastProgress_.outages : report.outages;
        figures.waiting = waitedMs_.has_value();
        figures.waitedMs = waitedMs_.value_or(0);
        figures.rowsDone = rowsHandled_ + RowsDoneInRun();
        figures.rowsMarked = report.regionsMarked;
        figures.currentRow = std::min(figures.rowsDone, std::max(0, figures.rowsMarked - 1));
        return figures;
    }

    void SendMap(std::uint32_t now) {
        lastMap_ = now;
        sink_.Map(std::make_shared<const RescueMap>(map_), mapDomain_);
    }

    void CopyRegion(std::size_t i, RowReport& entry) {
        const HitRegion& region = rows_[i].region;
        const std::int64_t available = plan_[i].available;
        entry.bytesMissing = region.length - available;
        copier_->Copy(*this, i, region.start, region.start + available, plan_[i].offset, entry);
        if (copier_->ReadFailed()) stage_ = Stage::ReadFailed;
        fastBytes_[i] = entry.bytesWritten;
    }

    // After each piece: progress, messages, a stop, and now and then the map.
    bool PieceDone(std::size_t i, std::int64_t from, std::int64_t to, RowReport& entry) override {
        MarkFinished(i, from, to);
        if (runBytes_ > 0) {
            // Rows that end inside this piece are done, and the sink hears so at once.
            runWritten_ = entry.bytesWritten;
            const int before = runRowsDone_;
            runRowsDone_ = RowsDoneInRun();
            Progress(runRowsDone_ != before);
        } else {
            Progress(false);
        }
        if (StopSeen() && to < (runBytes_ > 0 ? runBytes_ : plan_[i].available)) {
            entry.stoppedInside = true;
            return false;
        }
        // A map that cannot be saved is reported at the end; the copy goes on.
        SaveMap(false);
        return true;
    }

    // --- the rescue passes: after a read failed, or resuming a map ---------------------------

    void Rescue(std::size_t first) {
        doing_ = "读取源中无法读取的区域";
        stage_ = Stage::Rescuing;
        if (mapUse_ == MapUse::None) {
            // The map begins now: what the rows before this one and the part of this one
            // copied so far hold is rescued, unless another row holds the same sectors.
            map_ = RescueMap(DomainEnd());
            mapUse_ = MapUse::Followed;
            for (std::size_t i = 0; i < first; ++i) MarkFinished(i, 0, fastBytes_[i]);
            if (first < rows_.size()) MarkFinished(first, 0, fastBytes_[first]);
        }
        if (!request_.mapfilePath.empty() && mapUse_ != MapUse::Saved) {
            mapUse_ = MapUse::Saved;
            if (!SaveMap(false, true)) {
                // The export ends here, but what the fast pass wrote of the row in hand is
                // in its output and is reported as such.
                FinishRowsAfterRescue(first, RescueEnd::WriteFailed);
                return;
            }
        }
        const std::vector<RescueRegion> regions = RescueRegionsOf(rows_, plan_);
        byOutput_.assign(outputs_.size(), {});
        for (std::size_t i = 0; i < rows_.size(); ++i)
            if (plan_[i].output >= 0 && plan_[i].available > 0) byOutput_[plan_[i].output].push_back(i);
        for (auto& list : byOutput_)
            std::stable_sort(list.begin(), list.end(),
                             [this](std::size_t a, std::size_t b) { return plan_[a].offset < plan_[b].offset; });
        RescueOptions options;
        options.sourceSectors = sourceLength_ >= 0 ? (sourceLength_ + kSectorSize - 1) / kSectorSize : DomainEnd();
        options.retries = request_.retries;
        options.quick = request_.quick;
        report.quick = request_.quick;
        RescueIo rescueIo;
        rescueIo.write = [this](std::int64_t output, std::int64_t offset, const std::uint8_t* data, std::size_t bytes,
                                bool rescued) {
            if (rescued) rescuedBytes_ += static_cast<std::int64_t>(bytes);
            return WriteOut(output, offset, data, bytes);
        };
        rescueIo.afterRead = [this](const RescueProgress& progress) { return AfterRead(progress); };
        rescueIo.wait = [this](std::uint32_t ms, const RescueProgress& progress) { return Wait(ms, progress); };
        // A stop that came with the read that failed is not kept waiting for another read.
        const RescueEnd end =
            copier_->Rescue(regions, options, rescueIo, map_, request_.makeSectorReader, [this] { return StopSeen(); });
        if (end == RescueEnd::Stopped) report.stopped = true;
        report.reads += lastProgress_.reads;
        report.failedReads += lastProgress_.failedReads;
        report.outages = lastProgress_.outages;
        SendMap(Now());
        stage_ = Stage::Ended;
        FinishRowsAfterRescue(first, end);
    }

    void FinishRowsAfterRescue(std::size_t first, RescueEnd end) {
        for (std::size_t i = first; i < rows_.size(); ++i) {
            RowReport& entry = report.rows[i];
            if (entry.status == RowStatus::WriteFailed || entry.status == RowStatus::Skipped) {
                FinishRow(entry);
                continue;
            }
            if (plan_[i].output < 0) {
                entry.status = RowStatus::Skipped;
                entry.note = ExportSkipReason(rows_[i].region);
                FinishRow(entry);
                continue;
            }
            RowAfterPasses(i, entry, end);
            FinishRow(entry);
        }
    }

    void RowAfterPasses(std::size_t i, RowReport& entry, RescueEnd end) {
        const HitRegion& region = rows_[i].region;
        const PlanRow& planned = plan_[i];
        entry.outputPath = outputs_[planned.output].path;
        // The passes write nothing of an empty region: its separate file is made here, as
        // a healthy export makes it.
        if (end == RescueEnd::Finished && planned.available == 0 && request_.rule == OutputRule::Separate) {
            std::string why;
            bool refused = false;
            if (!outs_.SwitchOutput(planned.output, why, refused)) {
                entry.status = RowStatus::WriteFailed;
                entry.note = why;
                return;
            }
        }
        entry.outputOffset = planned.offset;
        entry.bytesMissing = region.length - planned.available;
        const std::int64_t lead = RegionLeadBytes(region);
        const std::int64_t sectors = (lead + planned.available + kSectorSize - 1) / kSectorSize;
        if (end == RescueEnd::Finished) {
            entry.bytesWritten = planned.available;
            entry.unreadable = UnreadableSpans(map_, region.startSector, sectors);
            entry.unreadableSectors = 0;
            for (const SectorSpan& span : entry.unreadable) entry.unreadableSectors += span.last - span.first + 1;
            const StatusFigures figures = map_.Figures(region.startSector, region.startSector + sectors);
            entry.untriedSectors = entry.unreadableSectors - figures.Sectors(SectorStatus::BadSector);
            entry.status =
                entry.unreadableSectors == 0 && entry.bytesMissing == 0 ? RowStatus::Copied : RowStatus::Incomplete;
            return;
        }
        // Stopped, or another output failed: what the map marks rescued is in place.
        std::int64_t rescued = 0;
        std::vector<std::pair<std::int64_t, std::int64_t>> spans;
        map_.ForEachRun(region.startSector, region.startSector + sectors, [&](const SectorRun& run) {
            if (run.status != SectorStatus::Finished) return true;
            const std::int64_t from = std::max<std::int64_t>((run.start - region.startSector) * kSectorSize - lead, 0);
            const std::int64_t to = std::min((run.End() - region.startSector) * kSectorSize - lead, planned.available);
            if (to <= from) return true;
            rescued += to - from;
            spans.emplace_back(planned.offset + from, planned.offset + to);
            return true;
        });
        entry.bytesWritten = std::max(rescued, fastBytes_[i]);
        if (entry.bytesWritten == planned.available && planned.available > 0 && entry.bytesMissing == 0) {
            entry.status = RowStatus::Copied;
            return;
        }
        if (entry.bytesWritten == 0) {
            entry.status = RowStatus::NotReached;
            return;
        }
        entry.status = RowStatus::Incomplete;
        entry.stoppedInside = end == RescueEnd::Stopped;
        if (rescued < fastBytes_[i]) spans.assign(1, {planned.offset, planned.offset + fastBytes_[i]});
        entry.written = SpansText(spans);
    }

    static std::string SpansText(const std::vector<std::pair<std::int64_t, std::int64_t>>& spans) {
        constexpr std::size_t kNamed = 3;
        std::string text;
        for (std::size_t k = 0; k < spans.size() && k < kNamed; ++k)
            text += (text.empty() ? "输出中的字节 " : "、") + std::to_string(spans[k].first) + "-" +
                    std::to_string(spans[k].second - 1);
        if (spans.size() > kNamed) text += " 等 " + std::to_string(spans.size()) + " 段";
        return text;
    }

    static std::string WrittenText(std::int64_t offset, std::int64_t bytes) {
        if (bytes <= 0) return {};
        return SpansText({{offset, offset + bytes}});
    }

    // Puts rescued bytes or zeros in their place, no further than the row they belong to.
    bool WriteOut(std::int64_t output, std::int64_t offset, const std::uint8_t* data, std::size_t bytes) {
        const std::vector<std::size_t>& rows = byOutput_[output];
        auto after = std::upper_bound(rows.begin(), rows.end(), offset,
                                      [this](std::int64_t at, std::size_t r) { return at < plan_[r].offset; });
        if (after == rows.begin()) return true;
        const std::size_t row = *(after - 1);
        const std::int64_t end = plan_[row].offset + plan_[row].available;
        if (offset >= end) return true;
        bytes = static_cast<std::size_t>(std::min<std::int64_t>(static_cast<std::int64_t>(bytes), end - offset));
        std::string why;
        bool refused = false;
        RowReport& entry = report.rows[row];
        entry.outputPath = outputs_[output].path;
        if (!outs_.SwitchOutput(output, why, refused)) {
            entry.status = RowStatus::WriteFailed;
            entry.note = why;
            return false;
        }
        if (int error = 0; !outs_.CutBeforeWriting(error)) {
            entry.status = RowStatus::WriteFailed;
            entry.writeError = error;
            return false;
        }
        if (OutputLost(entry)) return false;
        const TransferResult written = outs_.InHand()->WriteAt(offset, data, bytes);
        outs_.NoteWritten(offset + static_cast<std::int64_t>(written.bytes));
        Hash(static_cast<std::int64_t>(row), output, offset, data, written.bytes);
        bytesMoved_ += static_cast<std::int64_t>(written.bytes);
        if (written.Failed() || written.bytes < bytes) {
            entry.status = RowStatus::WriteFailed;
            entry.writeError = written.error;
            return false;
        }
        return true;
    }

    // After every read of the passes: a stop is seen at once, whatever the pass.
    bool AfterRead(const RescueProgress& progress) {
        mapState_ = MapfileStateOf(progress);
        lastProgress_ = progress;
        if (!progress.lastReadFailed) lastGoodRead_ = Elapsed();
        if (StopSeen()) return true;
        Progress(false);
        if (StopSeen()) return true;
        SaveMap(false);
        return false;
    }

    // The source stopped answering: the pause goes by in short steps, so a stop is taken
    // at once and the label says what the export waits for.
    bool Wait(std::uint32_t ms, const RescueProgress& progress) {
        lastProgress_ = progress;
        constexpr std::uint32_t kStep = 100;
        for (std::uint32_t waited = 0; waited < ms; waited += kStep) {
            if (StopSeen()) return true;
            waitedMs_ = progress.waitedMs + waited;
            Progress(false);
            const std::uint32_t step = std::min(kStep, ms - waited);
            if (request_.sleep) {
                request_.sleep(step);
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(step));
            }
        }
        waitedMs_.reset();
        return StopSeen();
    }

    // --- the mapfile ------------------------------------------------------------------------

    MapfileNotes Notes() const {
        std::vector<PlannedFile> files;
        for (std::size_t o = 0; o < outputs_.size(); ++o) {
            const PlanOutput& output = outputs_[o];
            PlannedFile& file = files.emplace_back();
            file.path = output.path;
            file.lengthAtStart = output.lengthAtStart;
            // Which file it is, so that a resume writes into no other of the same name.
            // A part made ahead for a row not reached yet is removed if the export ends first.
            const bool written = !output.created || outs_.Reached(o);
            file.recorded = output.opened.Exists() && written ? output.opened : output.recorded;
        }
        return PlanNotes(request_.sourcePath, sourceLength_, rows_, plan_, files);
    }

    // Every few seconds and at the end: the outputs' data reach the disk first, so the
    // map never marks rescued what a power loss could take back. False ends the export.
    bool SaveMap(bool final, bool now = false) {
        if (!outs_.Lost().empty()) return false;
        const std::uint32_t tick = Elapsed();
        if (!final && !now && tick - lastMapSave_ < kMapSaveIntervalMs) return true;
        lastMapSave_ = tick;
        // A map must never mark rescued what no longer is where it was written.
        if (!outs_.OutputsIntact()) return false;
        if (mapUse_ != MapUse::Saved || !mapError_.empty()) return mapError_.empty();
        if (!outs_.SyncWritten()) return false;
        if (final && rescuedMap_) MarkNotRescued();
        const MapfileNotes notes = Notes();
        MapfileState state = mapState_;
        if (final && !report.stopped) state.currentStatus = '+';
        FolderHandle* folder = MapFolder();
        if (folder == nullptr) {
            const std::string why = SaveMapfile(SystemFileReplacer(), request_.mapfilePath, map_, state, &notes);
            if (!why.empty()) {
                mapError_ = why;
                return false;
            }
            report.mapfile = request_.mapfilePath;
            // The map on disk is a new file after every save: the lock moves to it.
            int error = 0;
            if (!LockMap(error) && error == SystemErrorCode(OwnError::Locked)) {
                mapError_ = guard_.LockRefusal("映射文件", request_.mapfilePath, error);
                return false;
            }
            return true;
        }
        // Made and renamed in the folder held, locked before it takes the name.
        HeldFileReplacer replacer(*folder, mapLock_);
        const std::string why = SaveMapfile(replacer, request_.mapfilePath, map_, state, &notes);
        if (!why.empty()) {
            const ReplaceResult& failed = replacer.last;
            mapError_ = failed.failedStep == ReplaceStep::Create && failed.error == SystemErrorCode(OwnError::Locked)
                            ? guard_.LockRefusal("映射文件", request_.mapfilePath, failed.error)
                            : why;
            return false;
        }
        report.mapfile = request_.mapfilePath;
        return true;
    }

    // Locks the map on disk, and keeps the lock when the path still names the file locked
    // (another export's save may have renamed a new map over it meanwhile). False with the
    // system's code, or OwnError::Locked's when another export holds it.
    bool LockMap(int& error) {
        for (int attempt = 0; attempt < 8; ++attempt) {
            error = 0;
            auto handle = io_.OpenToLock(request_.mapfilePath, error);
            if (!handle) return error == 0;
            error = handle->LockExclusive();
            if (error != 0) return false;
            const FileIdentity now = files_.Identify(request_.mapfilePath);
            const FileIdentity locked = handle->Identity();
            if (!now.Exists() || !locked.Exists() || now.SameFile(locked)) {
                mapLock_ = std::move(handle);
                return true;
            }
        }
        error = SystemErrorCode(OwnError::Locked);
        return false;
    }

    // The map's folder, opened once as the outputs' is; the outputs' own when it is the same.
    bool OpenMapFolder(std::string& why) {
        if (request_.mapfilePath.empty() || IsDevicePath(request_.mapfilePath)) return true;
        const std::string path = FolderPart(request_.mapfilePath);
        if (outs_.Folder() != nullptr && path == outs_.FolderPath()) return true;
        int error = 0;
        mapFolder_ = io_.OpenFolder(path, error);
        if (!mapFolder_ && error != 0) {
            why = "无法打开映射文件所在的文件夹 " + Quoted(path) + "：" + ErrorText(error);
            return false;
        }
        return true;
    }

    FolderHandle* MapFolder() const {
        if (mapFolder_) return mapFolder_.get();
        if (outs_.Folder() != nullptr && FolderPart(request_.mapfilePath) == outs_.FolderPath()) return outs_.Folder();
        return nullptr;
    }

    // The sectors of the rows that the ddrescue map does not mark rescued, whose runs in our
    // map have status `from`.
    std::vector<SectorSpan> NotRescuedRuns(SectorStatus from) const {
        std::vector<SectorSpan> found;
        for (std::size_t i = 0; i < rows_.size(); ++i) {
            if (plan_[i].output < 0) continue;
            const HitRegion& region = rows_[i].region;
            const std::int64_t sectors = (plan_[i].available + kSectorSize - 1) / kSectorSize;
            for (const SectorSpan& span : UnreadableSpans(*rescuedMap_, region.startSector, sectors))
                map_.ForEachRun(span.first, span.last + 1, [&](const SectorRun& run) {
                    if (run.status == from)
                        found.push_back({std::max(run.start, span.first), std::min(run.End(), span.last + 1) - 1});
                    return true;
                });
        }
        return found;
    }

    // Sectors copied from the ddrescue image without its map marking them rescued are bad
    // in ours; those not copied yet stay as they are, to be read when the export resumes.
    void MarkNotRescued() {
        for (const SectorSpan& span : NotRescuedRuns(SectorStatus::Finished))
            map_.Set(span.first, span.last - span.first + 1, SectorStatus::BadSector);
    }

    // A resume reads such sectors again as the image holds them, as the first run did:
    // their `-` says what ddrescue's map says of them, not that a read failed, and the
    // rescue passes would leave them zero.
    void ReadAgainAsTheyStand() {
        for (const SectorSpan& span : NotRescuedRuns(SectorStatus::BadSector))
            map_.Set(span.first, span.last - span.first + 1, SectorStatus::NonTried);
    }

    // --- proof of what was written ------------------------------------------------------------

    void Hash(std::int64_t row, std::int64_t output, std::int64_t offset, const std::uint8_t* data, std::size_t bytes) {
        if (!settings_.hashing || bytes == 0 || output < 0) return;
        fileHashes_[output].Add(offset, data, bytes);
        rowHashes_[row].Add(offset, data, bytes);
    }

    std::optional<Sha256Digest> ReadBack(const std::string& path, std::int64_t offset, std::int64_t length) {
        return ReadBackDigest(io_, path, offset, length, buffer_, [this] { return EndingNow(); });
    }

    void WriteProof() {
        if (!settings_.hashing || report.openFailed) return;
        doing_ = "计算输出的 SHA-256";
        outs_.ParkOutput();
        std::vector<std::optional<Sha256Digest>> files(outputs_.size());
        for (std::size_t o = 0; o < outputs_.size(); ++o) {
            const FileIdentity now = files_.Identify(outputs_[o].path);
            if (!now.Exists()) continue;
            // Only a file's length tells that the stream saw all of it (-1: no length).
            const std::int64_t length = now.kind == FileKind::Regular ? now.size : -1;
            files[o] = DigestOf(fileHashes_[o], length, [&] { return ReadBack(outputs_[o].path, 0, length); });
        }
        for (std::size_t i = 0; i < rows_.size(); ++i) {
            RowReport& entry = report.rows[i];
            if (plan_.empty() || plan_[i].output < 0 || entry.status == RowStatus::NotReached) continue;
            entry.sha256 = DigestOf(rowHashes_[i], entry.outputOffset + entry.bytesWritten,
                                    [&] { return ReadBack(entry.outputPath, entry.outputOffset, entry.bytesWritten); });
        }
        if (!request_.hashLogPath.empty()) {
            const std::string logPath = FullPath(request_.hashLogPath);
            std::string log;
            for (std::size_t o = 0; o < outputs_.size(); ++o) {
                if (!files[o]) {
                    if (files_.Identify(outputs_[o].path).Exists())
                        proofProblems_.push_back("无法计算 " + Quoted(outputs_[o].path) + " 的 SHA-256");
                    continue;
                }
                // sha256sum -c in the log's folder finds each output by this name.
                const std::string output = FullPath(outputs_[o].path);
                const std::string name =
                    output.empty() || logPath.empty() ? outputs_[o].path : HashLogName(output, logPath);
                log += FormatHashLogLine(*files[o], name);
            }
            WriteProofFile(request_.hashLogPath, log);
        }
        if (!request_.reportPath.empty())
            WriteProofFile(request_.reportPath, FormatRescueReport(ReportRowsOf(rows_, report.rows)));
    }

    void WriteProofFile(const std::string& path, const std::string& text) {
        const ReplaceResult result =
            SystemFileReplacer().Replace(path, [&text](const ContentSink& put) { return put(text); });
        if (!result.Ok()) proofProblems_.push_back(ReplaceFailureText(result, path));
    }

    // A row copied from a ddrescue image whose map does not mark all its sectors rescued
    // keeps its mark.
    void NotRescued(std::size_t i, RowReport& entry) {
        if (!rescuedMap_ || plan_.empty() || plan_[i].output < 0 || entry.bytesWritten == 0) return;
        const std::int64_t sectors = (entry.bytesWritten + kSectorSize - 1) / kSectorSize;
        for (const SectorSpan& span : UnreadableSpans(*rescuedMap_, rows_[i].region.startSector, sectors))
            entry.notRescuedSectors += span.last - span.first + 1;
        if (entry.notRescuedSectors > 0 && entry.status == RowStatus::Copied) entry.status = RowStatus::Incomplete;
    }

    // Rows with problems first, in list order, then the rows not reached.
    void CollectProblems() {
        for (const RowReport& row : report.rows)
            if (row.status != RowStatus::Copied && row.status != RowStatus::NotReached)
                report.problems.push_back(RowProblem(row, report.stopped, report.resumed || report.restarted));
        if (report.openFailed) return;  // nothing was begun: the failure says it all
        for (const RowReport& row : report.rows)
            if (row.status == RowStatus::NotReached)
                report.problems.push_back(RowProblem(row, report.stopped, report.resumed || report.restarted));
    }

    const ExportRequest& request_;
    RawIo& io_;
    FileSystemInfo& files_;
    ExportGuard guard_;
    ExportProgressSink& sink_;
    std::uint32_t start_;
    std::unique_ptr<RawHandle> source_;
    FileIdentity sourceIdentity_;
    ExistingOutput existing_;
    std::map<std::string, PlannedOutput> looked_;       // every output as Prepare found it
    std::map<std::string, std::int64_t> restartBases_;  // output path: its length when the replaced map's export began
    std::int64_t sourceLength_ = -1;
    CopySettings settings_;        // decided when the source is opened
    std::vector<ExportRow> rows_;  // the request's, or those of the export a mapfile records
    std::vector<PlanRow> plan_;
    ResumePlan resumed_;                   // the export the mapfile records, as it was read
    std::vector<std::int64_t> fastBytes_;  // of each row, written from its start before the rescue passes took over
    // Where the copy is: its rows in order, a read failed and the rescue passes are to take
    // over, the passes run, the copy is over.
    enum class Stage { Copying, ReadFailed, Rescuing, Ended };
    Stage stage_ = Stage::Copying;
    bool Rescuing() const { return stage_ == Stage::Rescuing; }
    // What becomes of the map of the sectors: nothing; it follows what is written (a read
    // failed, and no mapfile is kept yet); it is also saved to the mapfile.
    enum class MapUse { None, Followed, Saved };
    MapUse mapUse_ = MapUse::None;
    // The rows as asked, or those of the export a mapfile records, taken up again.
    enum class Origin { Fresh, Resumed };
    Origin origin_ = Origin::Fresh;
    bool Resuming() const { return origin_ == Origin::Resumed; }
    RescueMap map_;
    MapfileState mapState_;  // the map's status line: where the reads stand, phase and pass
    std::optional<RescueMap> rescuedMap_;
    std::string mapError_;
    // The outputs as they are opened, held and written; those of the plan in its order.
    ExportOutputs outs_{io_, files_, guard_, report, mapError_, [this] { return mapUse_ == MapUse::Saved; }};
    std::vector<PlanOutput>& outputs_ = outs_.Files();
    std::unique_ptr<RawHandle> mapLock_;       // held on the map on disk for the whole export
    std::unique_ptr<FolderHandle> mapFolder_;  // the map's, when it is not the outputs'
    std::uint32_t lastMapSave_ = 0;
    std::vector<std::vector<std::size_t>> byOutput_;  // rows of each output by offset
    std::int64_t domainSectors_ = 0;
    std::int64_t runBytes_ = 0;    // the range of touching rows being copied, 0: one row
    std::int64_t runWritten_ = 0;  // of the joined range in hand
    std::size_t runFirst_ = 0;
    int runRowsDone_ = 0;
    std::int64_t bytesTotal_ = 0;
    std::int64_t rescuedBytes_ = 0;  // read from the source and written, not zeros
    std::vector<SectorRegion> mapDomain_;
    ExportPace pace_;
    bool figuresSent_ = false;
    std::uint32_t lastFigures_ = 0;
    std::uint32_t lastMap_ = 0;
    std::optional<std::uint32_t> waitedMs_;  // the source does not answer: waited so far
    RescueProgress lastProgress_;
    std::uint32_t lastGoodRead_ = 0;
    std::vector<StreamHash> fileHashes_;
    std::vector<StreamHash> rowHashes_;
    std::vector<std::string> proofProblems_;
    std::shared_ptr<void> keepAwake_;
    CopyBuffer buffer_;                     // one buffer for the whole export, never larger than one piece
    std::unique_ptr<ExportCopier> copier_;  // from the first byte to the end of the copy
    std::int64_t bytesMoved_ = 0;
    int rowsHandled_ = 0;
    std::string doing_;
};

ExportJob::ExportJob(const ExportRequest& request, RawIo& io, FileSystemInfo& files, ExportProgressSink& sink)
    : impl_(std::make_unique<Impl>(request, io, files, sink)) {}

ExportJob::~ExportJob() = default;

bool ExportJob::Prepare() { return impl_->Prepare(); }

const std::string& ExportJob::SpaceShortfall() const { return impl_->shortfall; }

std::vector<std::string> ExportJob::NonEmptyOutputs() const { return impl_->NonEmptyOutputs(); }

void ExportJob::SetExistingOutputs(ExistingOutput mode) { impl_->SetExistingOutputs(mode); }

void ExportJob::Run() { impl_->Run(); }

ExportFigures ExportJob::StartFigures() const { return impl_->StartFigures(); }

ExportReport& ExportJob::report() { return impl_->report; }

}  // namespace k2f
