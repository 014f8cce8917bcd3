#include <algorithm>
#include <chrono>
#include <ctime>
#include <memory>
#include <new>
#include <string>

#include "export/Export.h"
#include "hits/HitList.h"
#include "app/MainWindow.h"
#include "app/Search.h"
#include "app/SearchMap.h"
#include "app/Worker.h"
#include "controls/listview/YListView.h"
#include "support/Conversions.h"
#include "support/Selection.h"

namespace k2f {
namespace {

constexpr const char* kSearchTitle = "同步搜索";

// Batches of hits the worker holds at most ahead of the window's thread.
constexpr std::size_t kSearchBatchesAhead = 8;
// How often the worker shows the progress caption.
constexpr std::uint32_t kSearchCaptionIntervalMs = 100;

// The source through the handle the commands opened, from the reader thread. Each read is
// told to the context once there is one, so a read that hangs shows in the label.
class HandleSearchSource final : public SearchSource {
public:
    explicit HandleSearchSource(RawHandle& handle) : handle_(handle), length_(handle.Length()) {
        handle_.WillReadInSequence();
    }
    void Watch(WorkerContext* context) { context_ = context; }
    std::int64_t Length() override { return length_; }
    Piece Read(std::int64_t offset, std::uint8_t* data, std::size_t count) override {
        if (context_ != nullptr) context_->ReadBegins();
        const TransferResult moved = handle_.ReadAt(offset, data, count);
        if (context_ != nullptr) context_->ReadEnds();
        return {moved.bytes, moved.Failed(), moved.error};
    }

private:
    RawHandle& handle_;
    std::int64_t length_;
    WorkerContext* context_ = nullptr;
};

std::uint32_t MsSince(std::chrono::steady_clock::time_point start) {
    return static_cast<std::uint32_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
}

std::string SectorSpanText(const ByteSpan& span) {
    const std::int64_t first = span.start / kSectorSize;
    const std::int64_t last = (span.End() + kSectorSize - 1) / kSectorSize - 1;
    return "扇区 " + std::to_string(first) + "–" + std::to_string(last) + "（" + FormatByteCount(span.length) + "）";
}

// "12.3%，85.2 MiB/s，命中 42 次，剩余约 1 分 5 秒"
std::string ProgressText(const SearchProgress& progress, double seconds) {
    std::string text = "正在搜索：";
    const double rate = seconds > 0 ? static_cast<double>(progress.doneBytes) / seconds : 0;
    if (progress.totalBytes > 0) {
        char percent[32];
        std::snprintf(percent, sizeof percent, "%.1f%%",
                      100.0 * static_cast<double>(progress.doneBytes) / static_cast<double>(progress.totalBytes));
        text += percent;
    } else {
        text += FormatByteCount(progress.doneBytes);
    }
    char speed[48];
    std::snprintf(speed, sizeof speed, "，%.1f MiB/s", rate / (1024.0 * 1024.0));
    text += speed;
    text += "，命中 " + std::to_string(progress.hits) + " 次";
    if (progress.totalBytes > 0 && rate > 0) {
        const auto left =
            static_cast<std::int64_t>(static_cast<double>(progress.totalBytes - progress.doneBytes) / rate);
        text += "，剩余约 " + (left >= 60 ? std::to_string(left / 60) + " 分 " : std::string()) +
                std::to_string(left % 60) + " 秒";
    }
    return text;
}

// The time the search started, as the time column shows a loaded hit's.
std::string StartTimeText() {
    const std::time_t now = std::time(nullptr);
    const std::tm* local = std::localtime(&now);
    if (local == nullptr) return {};
    DateTime time;
    time.year = local->tm_year + 1900;
    time.month = local->tm_mon + 1;
    time.day = local->tm_mday;
    time.hour = local->tm_hour;
    time.minute = local->tm_min;
    time.second = std::min(local->tm_sec, 59);
    return FormatHitTime(time);
}

}  // namespace

std::string CheckSearchBounds(const SearchRequest& request) {
    const SearchAlignment& a = request.alignment;
    if (a.modulus < 1 || a.modulus > kMaxSearchModulus)
        return "对齐的模数应在 1 到 " + std::to_string(kMaxSearchModulus) + " 之间：" + std::to_string(a.modulus);
    if (a.remainder >= a.modulus)
        return "对齐的余数应小于模数 " + std::to_string(a.modulus) + "：" + std::to_string(a.remainder);
    constexpr std::int64_t kLastSector = INT64_MAX / kSectorSize - 1;
    if (request.fromSector && (*request.fromSector < 0 || *request.fromSector > kLastSector))
        return "起始扇区无效：" + std::to_string(*request.fromSector);
    if (request.toSector && (*request.toSector < 0 || *request.toSector > kLastSector))
        return "结束扇区无效：" + std::to_string(*request.toSector);
    if (request.fromSector && request.toSector && *request.fromSector > *request.toSector)
        return "起始扇区 " + std::to_string(*request.fromSector) + " 在结束扇区 " + std::to_string(*request.toSector) +
               " 之后";
    return {};
}

std::string SearchUnreadText(const SearchReport& report, std::size_t limit) {
    if (report.unread.empty()) return {};
    std::string text =
        "以下 " + std::to_string(report.unread.size()) + " 个区域无法读取，跨越这些区域的搜索词无法找到：";
    if (report.firstError != 0) text += "（" + ErrorText(report.firstError) + "）";
    const std::size_t named = std::min(limit, report.unread.size());
    for (std::size_t i = 0; i < named; ++i) text += "\n  " + SectorSpanText(report.unread[i]);
    if (named < report.unread.size()) text += "\n  …… 另有 " + std::to_string(report.unread.size() - named) + " 个区域";
    return text;
}

std::string SearchSummary(const SearchReport& report) {
    if (report.refused) return "同步搜索未开始：" + report.failure;
    if (report.cancelled) return "同步搜索已取消";
    const std::string found = "找到 " + std::to_string(report.hits) + " 处";
    if (report.outOfMemory) return "同步搜索因内存不足而结束：" + found;
    if (report.listFull) return "同步搜索因列表已满而结束：" + found;
    if (report.stopped) return "同步搜索已停止：" + found;
    if (!report.unread.empty())
        return "同步搜索完成：" + found + "，" + std::to_string(report.unread.size()) + " 个区域无法读取";
    return "同步搜索完成：" + found;
}

SearchReport MainWindow::Search(const SearchRequest& request) {
    SearchReport report;
    CommandScope scope(*this, RunningCommand::Search);
    if (!scope.Started()) {
        report.cancelled = true;
        return report;
    }
    StopRequested = false;
    const auto refuse = [&](const std::string& why) {
        report.refused = true;
        report.failure = why;
        host_.ShowMessage(why, kSearchTitle, MessageIcon::Exclamation);
        host_.SetLabelCaption(SearchSummary(report));
        return report;
    };
    std::vector<SearchPattern> patterns;
    TermProblem problem;
    if (!CompileSearchTerms(request.lines, request.terms, patterns, problem))
        return refuse(problem.line == 0
                          ? problem.text
                          : "第 " + std::to_string(problem.line) + " 行的搜索词无法搜索：" + problem.text);
    if (const std::string why = CheckSearchBounds(request); !why.empty()) return refuse(why);
    if (SourcePath.empty()) return refuse("尚未选择源：请先打开磁盘或打开镜像。");
    int error = 0;
    std::unique_ptr<RawHandle> source = io_.OpenSource(SourcePath, error);
    if (!source) {
        std::string why = "无法打开源 " + SourcePath + "：" + ErrorText(error);
        if (IsPermissionError(error)) why += "\n" + DiskAccessHint();
        return refuse(why);
    }
    const FileKind kind = source->Identity().kind;
    if (kind != FileKind::Regular && kind != FileKind::BlockDevice)
        return refuse("源 " + SourcePath + " 是" + FileKindText(kind) + "，不是磁盘或镜像");

    const MultiMatcher matcher(std::move(patterns), request.alignment);
    HandleSearchSource reader(*source);
    const std::int64_t rangeStart = request.fromSector.value_or(0) * kSectorSize;
    std::int64_t rangeEnd = request.toSector ? (*request.toSector + 1) * kSectorSize : -1;
    const std::int64_t sourceLength = reader.Length();
    if (sourceLength >= 0 && (rangeEnd < 0 || rangeEnd > sourceLength)) rangeEnd = sourceLength;

    // The areas to search: the range, or with a map the parts of it the map does not
    // hold searched yet.
    std::vector<ByteSpan> spans;
    RescueMap map;
    const bool withMap = !request.mapfilePath.empty();
    if (withMap) {
        if (sourceLength < 0) return refuse("源 " + SourcePath + " 的长度未知，无法用映射文件记录搜索");
        const FileIdentity mapIdentity = files_.Identify(request.mapfilePath);
        if (mapIdentity.Exists()) {
            if (mapIdentity.SameFile(source->Identity()))
                return refuse("映射文件 " + request.mapfilePath + " 就是源，源不可写入");
            for (const std::string& loaded : LoadedPositionFiles)
                if (mapIdentity.SameFile(files_.Identify(loaded)))
                    return refuse("映射文件 " + request.mapfilePath + " 是已载入列表的文件，不可写入");
            std::string why;
            if (!LoadSearchMap(io_, request.mapfilePath, request, map, why)) return refuse(why);
        }
        const std::int64_t extent = (sourceLength + kSectorSize - 1) / kSectorSize;
        if (map.Extent() < extent) map.Set(map.Extent(), extent - map.Extent(), SectorStatus::NonTried);
        map.ForEachRun(rangeStart / kSectorSize, (rangeEnd + kSectorSize - 1) / kSectorSize, [&](const SectorRun& run) {
            if (run.status == SectorStatus::Finished) return true;
            const ByteSpan span{run.start * kSectorSize,
                                std::min(run.End() * kSectorSize, rangeEnd) - run.start * kSectorSize};
            if (!spans.empty() && spans.back().End() == span.start)
                spans.back().length += span.length;
            else if (span.length > 0)
                spans.push_back(span);
            return true;
        });
    } else if (rangeEnd < 0 || rangeEnd > rangeStart) {
        spans.push_back({rangeStart, rangeEnd < 0 ? -1 : rangeEnd - rangeStart});
    }
    // Reading this far back into what was searched before finds the hits across the border;
    // those that end before it were found then.
    const auto lead = static_cast<std::int64_t>(matcher.LongestPattern() > 0 ? matcher.LongestPattern() - 1 : 0);
    std::int64_t spanStart = 0;

    const std::string time = StartTimeText();
    const auto started = std::chrono::steady_clock::now();
    // The hits stack onto the rows there: each sizes the row before it, as a load's do. A
    // header sort during a pause moves the last row, so it is found again by its number.
    std::int32_t previousNumber = 0;
    std::int64_t previousSector = 0;
    bool first = true;
    bool paused = false;
    std::int64_t lastHitOffset = -1;  // of the last hit added
    std::int32_t appendingAt = 0;
    // Set on the window's thread when a batch could not be appended; the worker ends the
    // run at its next hand-over.
    std::atomic<bool> appendEnded{false};
    std::int64_t droppedAt = -1;  // the first hit not appended, on the window's thread
    std::int64_t appendingOffset = 0;
    // On the window's thread, which may have taken messages (a header sort) since the last
    // batch: the last row is found again by its number.
    const auto appendBatch = [&](const std::vector<SearchMatch>& hits, std::int64_t batchSpanStart) {
        if (appendEnded.load()) return;
        paused = true;
        try {
            for (const SearchMatch& hit : hits) {
                appendingOffset = hit.offset;
                if (hit.offset < batchSpanStart && hit.offset + hit.length <= batchSpanStart) continue;
                const std::int32_t count = list_.ListCount();
                appendingAt = count;
                if (count >= SearchRowLimit) {
                    droppedAt = hit.offset;
                    report.listFull = true;
                    appendEnded = true;
                    return;
                }
                AppendHitRow(list_, hit.offset, request.lines[hit.term], time);
                ++report.hits;
                lastHitOffset = hit.offset;
                const std::int64_t sector = hit.offset / kSectorSize;
                std::int32_t previous = -1;
                std::int64_t previousStart = previousSector;
                if (first) {
                    previous = count - 1;
                    if (previous >= 0) previousStart = HitCellValue(list_, previous, kStartSectorSubItem);
                } else {
                    previous = paused ? FindRowByNumber(list_, previousNumber, count - 1) : count - 1;
                }
                first = false;
                paused = false;
                std::int64_t size = 0;
                if (previous >= 0 && !__builtin_sub_overflow(sector, previousStart, &size))
                    SetRowSize(list_, previous, size);
                previousNumber = count + 1;
                previousSector = sector;
            }
        } catch (const std::bad_alloc&) {
            // A row without all its cells is no hit.
            if (list_.ListCount() > appendingAt) list_.RemoveListItem(list_.ListCount() - 1);
            report.outOfMemory = true;
            droppedAt = appendingOffset;
            appendEnded = true;
        }
    };
    // What a run over span did, in the map: every start up to doneUpTo searched, but the
    // areas it could not read.
    const auto markSearched = [&](RescueMap& marked, const ByteSpan& span, std::int64_t doneUpTo,
                                  const std::vector<ByteSpan>& unread) {
        const std::int64_t doneSectors =
            doneUpTo >= sourceLength ? (doneUpTo + kSectorSize - 1) / kSectorSize : doneUpTo / kSectorSize;
        const std::int64_t firstSector = span.start / kSectorSize;
        if (doneSectors > firstSector) marked.Set(firstSector, doneSectors - firstSector, SectorStatus::Finished);
        for (const ByteSpan& area : unread) {
            const std::int64_t from = area.start / kSectorSize;
            const std::int64_t to = (area.End() + kSectorSize - 1) / kSectorSize;
            marked.Set(from, to - from, SectorStatus::BadSector);
        }
    };
    // The list is kept first, then the map: a crash between them leaves the map behind
    // the list, never ahead of it.
    const auto keepListThenMap = [&](const RescueMap& marked, std::int64_t currentByte) {
        std::string why = request.keepHits ? request.keepHits() : std::string();
        if (why.empty()) why = SaveSearchMap(request.mapfilePath, request, marked, currentByte);
        return why;
    };
    // During the run: every few seconds and after each area not read, when the list is kept
    // where it outlasts a crash. The sector at the border is marked searched only whole,
    // so a save waits while a hit lies in it (the resume would find that hit again).
    const ByteSpan* running = nullptr;
    std::int64_t runningFrom = 0;
    std::uint32_t lastMapSave = 0;
    std::size_t unreadSaved = 0;
    bool saveDuringRun = withMap && static_cast<bool>(request.keepHits);
    // On the worker; the list and the map are written on the window's thread, through Call,
    // so every hit handed over before has been appended when the list is written.
    const auto saveDuringTheRun = [&](WorkerContext& context, const SearchProgress& progress) {
        if (!saveDuringRun || running == nullptr || progress.unread == nullptr) return;
        const std::uint32_t now = MsSince(started);
        if (progress.unread->size() <= unreadSaved && now - lastMapSave < SearchMapSaveIntervalMs) return;
        const std::int64_t doneUpTo = runningFrom + progress.doneBytes;
        RescueMap marked = map;
        markSearched(marked, *running, doneUpTo, *progress.unread);
        bool saved = false;
        context.Call([&] {
            if (appendEnded.load()) return;
            if (lastHitOffset >= doneUpTo / kSectorSize * kSectorSize && doneUpTo < sourceLength) return;
            if (const std::string why = keepListThenMap(marked, doneUpTo); !why.empty()) {
                // The end tries once more and says why.
                saveDuringRun = false;
                return;
            }
            saved = true;
        });
        if (!saved) return;
        lastMapSave = now;
        unreadSaved = progress.unread->size();
    };
    bool ended = false;
    HandleSearchSource* const watched = &reader;
    RunOnWorker(
        host_,
        [&](WorkerContext& context) {
            watched->Watch(&context);
            // Before the first piece, whose read may be the one that hangs.
            context.ShowCaption("正在搜索：" + SourcePath);
            std::uint32_t lastCaption = 0;
            bool captionShown = false;
            SearchCallbacks callbacks;
            callbacks.onMatches = [&](const std::vector<SearchMatch>& hits) {
                if (appendEnded.load()) return false;
                if (hits.empty()) return true;
                context.PostWhenFewer(kSearchBatchesAhead, [&appendBatch, from = spanStart,
                                                            batch = std::make_shared<std::vector<SearchMatch>>(hits)] {
                    appendBatch(*batch, from);
                });
                return !appendEnded.load();
            };
            callbacks.onProgress = [&](const SearchProgress& progress) {
                const std::uint32_t now = MsSince(started);
                saveDuringTheRun(context, progress);
                if (!captionShown || now - lastCaption >= kSearchCaptionIntervalMs) {
                    captionShown = true;
                    lastCaption = now;
                    context.ShowCaption(ProgressText(progress, static_cast<double>(now) / 1000.0));
                }
                return context.StopRequested() || appendEnded.load();
            };
            for (const ByteSpan& span : spans) {
                SearchRunOptions options;
                spanStart = span.start;
                running = &span;
                unreadSaved = 0;
                options.from = withMap ? std::max(rangeStart, span.start - lead) : span.start;
                runningFrom = options.from;
                options.to = span.length < 0 ? -1 : span.End();
                options.interrupt = InterruptFlag;
                // The export's piece: large enough that a disk has several requests in flight,
                // small enough to stay in the processors' caches between the reader and the matching.
                options.readBytes = static_cast<std::size_t>(kExportPieceSize);
                const SearchRunResult result = RunSearch(matcher, reader, options, callbacks);
                report.unread.insert(report.unread.end(), result.unread.begin(), result.unread.end());
                if (report.firstError == 0) report.firstError = result.firstError;
                if (withMap) {
                    // A hit that found no room in the list is not searched yet: the batches
                    // posted have all run once Call returns.
                    std::int64_t doneUpTo = result.doneUpTo;
                    context.Call([&] {
                        if (droppedAt >= 0) doneUpTo = std::min(doneUpTo, droppedAt);
                    });
                    markSearched(map, span, doneUpTo, result.unread);
                }
                running = nullptr;
                ended = result.stopped;
                if (ended) break;
            }
            watched->Watch(nullptr);
        },
        WorkerStopFlags{&StopRequested, InterruptFlag});
    report.stopped = ended && !report.listFull && !report.outOfMemory;
    if (withMap) {
        const std::string why = keepListThenMap(map, rangeEnd);
        if (!why.empty()) {
            report.mapFailed = true;
            host_.ShowMessage(why, kSearchTitle, MessageIcon::Exclamation);
        }
    }

    const std::string& named =
        ProgramSelection().SelectedSource.empty() ? SourcePath : ProgramSelection().SelectedSource;
    host_.SetFrameCaption(
        VisibleCaption(named + " | " + kSearchTitle + " | " + "Found " + std::to_string(list_.ListCount()) + " times"));
    std::string text = SearchUnreadText(report, ExportRowsNamed);
    if (report.listFull)
        text = "列表已满（上限 " + std::to_string(SearchRowLimit) + " 行）：搜索已结束，已保留能放下的命中。" +
               (text.empty() ? "" : "\n" + text);
    if (report.outOfMemory) text = "内存不足：搜索已结束，已保留之前的命中。" + (text.empty() ? "" : "\n" + text);
    if (!text.empty()) host_.ShowMessage(text, kSearchTitle, MessageIcon::Exclamation);
    host_.SetLabelCaption(SearchSummary(report));
    return report;
}

}  // namespace k2f
