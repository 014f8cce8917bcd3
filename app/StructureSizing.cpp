/*
 * Finds out how long the file at each marked row is by walking its structure in the source, then
 * sets the row's size in the list. Rows are copied out of the list, identified without it, and
 * matched back by number, so the reading can run away from the window's thread. The worker threads
 * share one SourceRanges, which reads without a lock until a sector fails and takes turns after
 * that. Embedded rows are marked only once all walking has ended, because that needs the findings.
 * Counts, cell texts and the CSV report are made from the finished rows.
 */
#include "app/StructureSizing.h"

#include "app/Worker.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <numeric>
#include <thread>
#include <utility>

#include "export/Export.h"
#include "hits/HitList.h"
#include "export/RescueReport.h"
#include "diskio/RawIo.h"
#include "controls/listview/YListView.h"
#include "diskio/SectorReader.h"

namespace k2f {
namespace {

constexpr std::size_t kBufferBytes = 4096;  // one device sector of any size the list meets

class RangesFrom final : public structure::ByteRangeSource {
public:
    RangesFrom(SourceRanges& source, std::int64_t start) : source_(source), start_(start) {}
    std::uint64_t Size() const override {
        // A start at or past the end gives 0; the plain difference would be negative and turn into
        // a huge unsigned size.
        return start_ >= source_.Length() ? 0 : static_cast<std::uint64_t>(source_.Length() - start_);
    }
    Got ReadAt(std::uint64_t offset, std::uint8_t* out, std::size_t count) override {
        // An offset below Size() keeps the sum with start_ inside the source, so the cast and the
        // addition cannot overflow.
        if (offset >= Size()) return {};
        return source_.ReadAt(start_ + static_cast<std::int64_t>(offset), out, count);
    }

private:
    SourceRanges& source_;
    std::int64_t start_;
};

}  // namespace

std::unique_ptr<SourceRanges> SourceRanges::Open(RawIo& io, const std::string& path, std::string& why) {
    if (path.empty()) {
        why = "尚未选择源：请先打开磁盘或打开镜像。";
        return nullptr;
    }
    // The constructor is private, so std::make_unique cannot reach it.
    std::unique_ptr<SourceRanges> ranges(new SourceRanges);
    int error = 0;
    ranges->handle_ = io.OpenSource(path, error);
    if (!ranges->handle_) {
        why = "无法打开源 " + path + "：" + ErrorText(error);
        return nullptr;
    }
    // A FIFO, /dev/zero or a folder holds no files at offsets.
    const FileKind kind = ranges->handle_->Identity().kind;
    if (kind != FileKind::Regular && kind != FileKind::BlockDevice) {
        why = "源 " + path + " 是" + FileKindText(kind) + "，不是磁盘或镜像";
        return nullptr;
    }
    // pread shares no position between threads; a handle without a descriptor may seek.
    ranges->readsSideBySide_ = ranges->handle_->NativeDescriptor() >= 0;
    // A negative length becomes 0, and every read then ends at once with no bytes.
    ranges->length_ = ranges->handle_->Length();
    if (ranges->length_ < 0) ranges->length_ = 0;
    ranges->sectors_ = OpenSourceSectorReader(io, path, *ranges->handle_);
    return ranges;
}

SourceRanges::~SourceRanges() {
    if (buffer_ != nullptr) FreeSectorBuffer(buffer_, bufferBytes_, kBufferBytes);
}

std::unique_ptr<structure::ByteRangeSource> SourceRanges::From(std::int64_t start) {
    // The view holds a reference to this object, which must outlive it.
    return std::make_unique<RangesFrom>(*this, start);
}

// Call with turn_ held. Reads go by whole device sectors: with 8 sectors to a device sector,
// sector 13 gives first = 8, reads 8 to 15 and copies from byte (13 - 8) * 512 = 2560 of the
// buffer.
bool SourceRanges::ReadSector(std::int64_t sector, std::uint8_t* out) {
    if (bad_.count(sector)) return false;
    const std::int64_t device = std::max<std::int64_t>(1, sectors_->DeviceSectors());
    const std::int64_t first = sector / device * device;
    const std::size_t bytes = static_cast<std::size_t>(device * kSectorSize);
    if (buffer_ == nullptr || bufferBytes_ < bytes) {
        // The old buffer is freed with the size it was allocated with, so this must come before
        // bufferBytes_ changes.
        if (buffer_ != nullptr) FreeSectorBuffer(buffer_, bufferBytes_, kBufferBytes);
        bufferBytes_ = std::max(bytes, kBufferBytes);
        buffer_ = AllocateSectorBuffer(bufferBytes_, kBufferBytes);
        // No memory is not a bad sector: nothing goes into bad_, and the next call tries to
        // allocate again.
        if (buffer_ == nullptr) return false;
    }
    if (!sectors_->Read(first, device, buffer_)) {
        // One failed read condemns the whole device sector, so its neighbours are not tried one by
        // one on a slow disk.
        for (std::int64_t s = first; s < first + device; ++s) bad_.insert(s);
        // Pairs with the acquire load in ReadRange and ends the reads without a lock. The set
        // itself is only touched under turn_.
        anyBad_.store(true, std::memory_order_release);
        return false;
    }
    std::memcpy(out, buffer_ + (sector - first) * kSectorSize, kSectorSize);
    return true;
}

structure::ByteRangeSource::Got SourceRanges::ReadAt(std::int64_t offset, std::uint8_t* out, std::size_t count) {
    if (watcher_ == nullptr) return ReadRange(offset, out, count);
    // The watched span covers the wait for turn_ as well as the read itself.
    watcher_->ReadBegins();
    const structure::ByteRangeSource::Got got = ReadRange(offset, out, count);
    watcher_->ReadEnds();
    return got;
}

structure::ByteRangeSource::Got SourceRanges::ReadRange(std::int64_t offset, std::uint8_t* out, std::size_t count) {
    if (offset >= length_) return {};
    // Cut at the end of the source: with a length of 1000, 200 bytes asked at 900 become 100.
    count = static_cast<std::size_t>(std::min<std::int64_t>(static_cast<std::int64_t>(count), length_ - offset));
    if (readsSideBySide_ && !anyBad_.load(std::memory_order_acquire)) {
        const TransferResult read = handle_->ReadAt(offset, out, count);
        if (!read.Failed()) return {read.bytes, false};
        std::lock_guard<std::mutex> hold(turn_);
        // This range has just failed as a plain read, so false goes straight to the sectors
        // instead of repeating it.
        return ReadInTurn(offset, out, count, false);
    }
    std::lock_guard<std::mutex> hold(turn_);
    // Reached when the handle may seek, or once a sector is known bad; a plain read is still tried
    // first, as most ranges may hold no bad sector.
    return ReadInTurn(offset, out, count, true);
}

structure::ByteRangeSource::Got SourceRanges::ReadInTurn(std::int64_t offset, std::uint8_t* out, std::size_t count,
                                                         bool plainRead) {
    // Both ends are inclusive: 600 bytes at offset 1000 touch sectors 1 to 3. The loop below then
    // copies 24 bytes from position 488 of sector 1, 512 from sector 2 and 64 from sector 3.
    const std::int64_t firstSector = offset / kSectorSize;
    const std::int64_t lastSector = (offset + static_cast<std::int64_t>(count) - 1) / kSectorSize;
    // A range over a sector known bad stops before it without a read.
    const auto knownBad = bad_.lower_bound(firstSector);
    if (plainRead && (knownBad == bad_.end() || *knownBad > lastSector)) {
        const TransferResult read = handle_->ReadAt(offset, out, count);
        // A failure falls through to the sector loop, which saves the bytes before the bad sector.
        if (!read.Failed()) return {read.bytes, false};
    }
    // Sector by sector, up to the first that cannot be read.
    std::uint8_t sector[kSectorSize];
    std::size_t done = 0;
    while (done < count) {
        const std::int64_t at = offset + static_cast<std::int64_t>(done);
        // The true flag tells a failed sector from the end of the source; the first `done` bytes
        // of out are valid.
        if (!ReadSector(at / kSectorSize, sector)) return {done, true};
        const std::size_t into = static_cast<std::size_t>(at % kSectorSize);
        const std::size_t n = std::min(count - done, static_cast<std::size_t>(kSectorSize) - into);
        std::memcpy(out + done, sector + into, n);
        done += n;
    }
    return {done, false};
}

std::int64_t StructureSectors(const RowStructure& row) {
    if (row.finding.verdict == structure::Verdict::Unrecognised || row.finding.length == 0 || row.offset < 0) return -1;
    // Counted from the start of the hit's sector: at offset 1000 the hit lies 488 bytes in, so a
    // length of 24 fills 512 bytes and gives 1 sector, while 25 gives 2.
    const std::uint64_t bytes = static_cast<std::uint64_t>(row.offset % kSectorSize) + row.finding.length;
    return static_cast<std::int64_t>((bytes + kSectorSize - 1) / kSectorSize);
}

void FindEmbedded(std::vector<RowStructure>& rows) {
    std::vector<std::size_t> order(rows.size());
    // Indexes are sorted, not the rows, which keep the caller's order. The sort is stable, so of
    // two rows at one offset the earlier in that order comes first and can hold the other.
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(),
                     [&rows](std::size_t a, std::size_t b) { return rows[a].offset < rows[b].offset; });
    std::uint64_t reach = 0;  // the furthest end of a file seen so far, and the row it is
    std::int32_t holder = 0;
    for (std::size_t i : order) {
        RowStructure& row = rows[i];
        row.embeddedIn = 0;
        const std::uint64_t start = static_cast<std::uint64_t>(std::max<std::int64_t>(row.offset, 0));
        if (holder != 0 && start < reach) row.embeddedIn = holder;
        if (row.finding.verdict == structure::Verdict::Unrecognised) continue;
        const std::uint64_t end = start + row.finding.length;
        // An embedded row never moves the reach. With row 1 covering 0 to 5000 and row 2 covering
        // 4000 to 7000, row 2 is embedded in row 1, and a row at 6000 is embedded in nothing.
        if (end > reach && row.embeddedIn == 0) {
            reach = end;
            holder = row.number;
        }
    }
}

namespace {

// Rows taken in order, one at a time, by the calling thread and its helpers alike: a thread
// held up by a large file or by the machine's other work holds up no one else. Every row
// taken is walked, so the rows done are always those before the next to take.
class RowWorkers {
public:
    RowWorkers(std::size_t rows, std::function<void(std::size_t)> job) : rows_(rows), job_(std::move(job)) {}
    // Leaving early (a callback threw): the helpers stop after their rows in hand.
    ~RowWorkers() {
        Stop();
        Join();
    }
    RowWorkers(const RowWorkers&) = delete;
    RowWorkers& operator=(const RowWorkers&) = delete;

    void StartHelpers(unsigned count) {
        for (unsigned i = 0; i < count; ++i)
            helpers_.emplace_back([this] {
                while (Take(kBatch)) {
                }
            });
    }
    // Walks the next rows, up to count, on this thread; false when none is left or a stop
    // came. A few rows at a time: the threads' counters are shared, and a small file takes
    // little longer to walk than they take to count.
    bool Take(std::size_t count = kBatch) {
        // The stop is looked at only before rows are claimed. A claimed batch is always walked to
        // its end, which keeps the rows done an unbroken run from the first.
        if (stop_.load(std::memory_order_relaxed)) return false;
        // The counter may pass rows_: with 20 rows in batches of 8 it goes 0, 8, 16, 24, and
        // further with each thread that finds nothing left. Hence the min here and in Finish.
        const std::size_t first = next_.fetch_add(count);
        if (first >= rows_) return false;
        const std::size_t end = std::min(rows_, first + count);
        for (std::size_t row = first; row < end; ++row) {
            try {
                job_(row);
            } catch (...) {
                // An exception leaving a helper thread would end the program, so the first is kept
                // for Finish to throw on the calling thread.
                std::lock_guard<std::mutex> hold(lock_);
                if (!failure_) failure_ = std::current_exception();
                stop_.store(true);
            }
        }
        done_.fetch_add(end - first, std::memory_order_relaxed);
        return true;
    }
    void Stop() { stop_.store(true); }
    std::size_t Done() const { return done_.load(std::memory_order_relaxed); }
    // Waits for the helpers; the rows walked, those before the first not taken. The first
    // exception a row threw is thrown here.
    std::size_t Finish() {
        Join();
        // The helpers have been joined, so failure_ can be read without the lock.
        if (failure_) std::rethrow_exception(std::exchange(failure_, nullptr));
        return std::min(next_.load(), rows_);
    }

private:
    void Join() {
        for (std::thread& helper : helpers_) helper.join();
        // Emptied so that the destructor's Join after Finish does not join a thread twice.
        helpers_.clear();
    }

    const std::size_t rows_;
    std::function<void(std::size_t)> job_;
    std::vector<std::thread> helpers_;
    static constexpr std::size_t kBatch = 8;
    // Apart, so that counting the rows done does not slow the taking of the next.
    alignas(64) std::atomic<std::size_t> next_{0};
    alignas(64) std::atomic<std::size_t> done_{0};
    alignas(64) std::atomic<bool> stop_{false};
    std::mutex lock_;
    std::exception_ptr failure_;
};

}  // namespace

void SizeRows(SourceRanges& source, std::vector<RowStructure>& rows, const SizingCallbacks& callbacks) {
    unsigned threads = callbacks.threads;
    // hardware_concurrency may return 0 when the number is not known; the clamp makes that 1.
    if (threads == 0) threads = std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
    // One thread for each full 64 rows, at least one: 200 rows get at most 3. The calling thread
    // is one of them, so 2 helpers start, and threads - 1 never falls below 0.
    threads = static_cast<unsigned>(std::min<std::size_t>(threads, std::max<std::size_t>(rows.size() / 64, 1)));
    // Each index is handed out once, so the threads write to different rows and need no lock. The
    // vector must not change size before Finish returns. A row whose offset lies outside the
    // source keeps the finding it came with.
    RowWorkers workers(rows.size(), [&](std::size_t i) {
        RowStructure& row = rows[i];
        if (row.offset >= 0 && row.offset < source.Length())
            row.finding = structure::Identify(*source.From(row.offset));
    });
    auto stopped = [&] { return callbacks.shouldStop && callbacks.shouldStop(); };
    // The first row alone, so a stop is heard at once; then the helpers join in, and this
    // thread says how far they are between its own rows.
    if (!stopped() && workers.Take(1)) {
        if (callbacks.progress) callbacks.progress(workers.Done(), rows.size());
        // After a stop here no helpers start, and the loop below ends at its first Take.
        if (stopped())
            workers.Stop();
        else
            workers.StartHelpers(threads - 1);
        constexpr auto kReportEvery = std::chrono::milliseconds(50);
        auto lastReport = std::chrono::steady_clock::now();
        while (true) {
            const auto now = std::chrono::steady_clock::now();
            // The clock is looked at between this thread's own batches, since the callbacks have
            // to run on it.
            if (now - lastReport >= kReportEvery) {
                lastReport = now;
                if (callbacks.progress) callbacks.progress(workers.Done(), rows.size());
                if (stopped()) {
                    workers.Stop();
                    break;
                }
            }
            if (!workers.Take()) break;
        }
    }
    // Waits for the helpers, also after a stop, before the rows are cut or compared.
    const std::size_t done = workers.Finish();
    // A single row was already reported after it was taken, and a run cut short gets no closing
    // report.
    if (done == rows.size() && done > 1 && callbacks.progress) callbacks.progress(done, rows.size());
    // The rows walked are the first `done`, so this removes exactly those not taken.
    rows.resize(done);
    FindEmbedded(rows);
}

std::vector<RowStructure> TakeMarkedRows(const YListView& list) {
    std::vector<RowStructure> rows;
    const std::int32_t count = list.ListCount();
    for (std::int32_t row = 0; row < count; ++row) {
        if (!list.Selected(row)) continue;
        RowStructure sized;
        sized.row = row;
        sized.number = 0;
        for (char c : list.ListItemView(row)) {
            // Reads the leading digits and stops before the number can overflow: at most 100000000
            // is multiplied, giving no more than 1000000009, which fits 32 bits. A text without
            // leading digits gives 0.
            if (c < '0' || c > '9' || sized.number > 100000000) break;
            sized.number = sized.number * 10 + (c - '0');
        }
        sized.offset = HitCellValue(list, row, kDecimalOffsetSubItem);
        rows.push_back(sized);
    }
    return rows;
}

void IdentifyRows(std::vector<RowStructure>& rows, SourceRanges& source, const SizingCallbacks& callbacks) {
    SizeRows(source, rows, callbacks);
}

void SetStructureSizes(YListView& list, std::vector<RowStructure>& rows) {
    // By number: a header sort during a pause may have moved the rows.
    for (RowStructure& row : rows) {
        const std::int64_t sectors = StructureSectors(row);
        // An unsized row is passed over before the lookup and keeps the size it has in the list.
        if (sectors < 0) continue;
        row.row = FindRowByNumber(list, row.number, row.row);
        if (row.row >= 0) SetRowSize(list, row.row, sectors);
    }
}

std::vector<RowStructure> SizeMarkedRows(YListView& list, SourceRanges& source, const SizingCallbacks& callbacks) {
    std::vector<RowStructure> rows = TakeMarkedRows(list);
    IdentifyRows(rows, source, callbacks);
    SetStructureSizes(list, rows);
    return rows;
}

VerdictCounts CountVerdicts(const std::vector<RowStructure>& rows) {
    VerdictCounts counts;
    for (const RowStructure& row : rows) {
        // Tested first, so a row inside another's file counts once whatever its own verdict, and
        // the four counts add up to the number of rows.
        if (row.embeddedIn != 0)
            ++counts.embedded;
        else if (row.finding.verdict == structure::Verdict::Complete)
            ++counts.complete;
        else if (row.finding.verdict == structure::Verdict::Truncated)
            ++counts.truncated;
        else
            ++counts.unknown;
    }
    return counts;
}

std::string StructureCellText(const RowStructure& row) {
    const structure::Finding& f = row.finding;
    // Comes before the embedded test, unlike in CountVerdicts and the report: an unrecognised row
    // inside another file reads 未识别 here but counts as embedded there.
    if (f.verdict == structure::Verdict::Unrecognised) return "未识别";
    std::string text = f.type + " " + std::to_string(f.length) + " 字节 ";
    if (row.embeddedIn != 0) return text + "嵌入于第 " + std::to_string(row.embeddedIn) + " 行";
    if (f.verdict == structure::Verdict::Complete) return text + "完整";
    // The break is given relative to the file's start, whereas the report gives it as an offset in
    // the source.
    return text + "截断于 " + std::to_string(f.brokenAt) + "：" + f.problem;
}

std::string FormatStructureReport(const std::vector<RowStructure>& rows) {
    std::string text = "\xEF\xBB\xBF";
    text += "序号,偏移,类型,长度,结论,断处,断处说明,所在的行\r\n";
    for (const RowStructure& row : rows) {
        const structure::Finding& f = row.finding;
        const bool known = f.verdict != structure::Verdict::Unrecognised;
        const bool broken = f.verdict == structure::Verdict::Truncated;
        const char* verdict = row.embeddedIn != 0 ? "嵌入" : structure::VerdictText(f.verdict);
        // Length stays empty for an unrecognised row, and both break columns unless the file is
        // truncated. A break at 1188 in a file at offset 4096 is written as 5284.
        text += std::to_string(row.number) + "," + std::to_string(row.offset) + "," + CsvField(f.type) + "," +
                (known ? std::to_string(f.length) : "") + "," + verdict + "," +
                (broken ? std::to_string(row.offset + static_cast<std::int64_t>(f.brokenAt)) : "") + "," +
                CsvField(broken ? f.problem : "") + "," + (row.embeddedIn != 0 ? std::to_string(row.embeddedIn) : "") +
                "\r\n";
    }
    return text;
}

}  // namespace k2f
