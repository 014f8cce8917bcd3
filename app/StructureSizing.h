#pragma once
#include <cstdint>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "structure/FileStructure.h"

namespace k2f {

class RawIo;
class RawHandle;
class SourceSectorReader;
class WorkerContext;
class YListView;

// The source from one hit on, for the structure readers: plain positioned reads while they
// succeed; after one fails, the export's sector reader finds the first sector that cannot be
// read, and every sector found bad is skipped from then on, never read again. Safe to read
// from several threads: positioned reads of the system's run side by side, the rest in turn.
class SourceRanges {
public:
    // Opens the source read-only, as an export does; null with the reason, for the user, when
    // it cannot be opened or is no disk or image (a folder, a FIFO).
    static std::unique_ptr<SourceRanges> Open(RawIo& io, const std::string& path, std::string& why);
    ~SourceRanges();

    std::int64_t Length() const { return length_; }
    // What the readers see of the source from byte offset `start` on.
    std::unique_ptr<structure::ByteRangeSource> From(std::int64_t start);
    // Bytes [offset, offset + count) of the source; fewer where it ends or a sector fails.
    structure::ByteRangeSource::Got ReadAt(std::int64_t offset, std::uint8_t* out, std::size_t count);
    // Told of each ReadAt from now on, so the window can say how long the disk has not
    // answered; null: no one.
    void WatchReads(WorkerContext* watcher) { watcher_ = watcher; }

private:
    SourceRanges() = default;
    structure::ByteRangeSource::Got ReadRange(std::int64_t offset, std::uint8_t* out, std::size_t count);
    bool ReadSector(std::int64_t sector, std::uint8_t* out);

    // Under turn_; plainRead: try one read of the whole range first.
    structure::ByteRangeSource::Got ReadInTurn(std::int64_t offset, std::uint8_t* out, std::size_t count,
                                               bool plainRead);

    std::unique_ptr<RawHandle> handle_;
    std::unique_ptr<SourceSectorReader> sectors_;
    std::int64_t length_ = 0;
    bool readsSideBySide_ = false;     // the handle reads at offsets with no position of its own
    std::atomic<bool> anyBad_{false};  // a sector has failed: every read looks at bad_
    std::mutex turn_;                  // the handle's reads otherwise, bad_, sectors_, buffer_
    std::set<std::int64_t> bad_;       // 512-byte sectors known unreadable
    WorkerContext* watcher_ = nullptr;
    std::uint8_t* buffer_ = nullptr;
    std::size_t bufferBytes_ = 0;
};

// One row sized by its file's structure.
struct RowStructure {
    std::int32_t row = -1;    // position in the list
    std::int32_t number = 0;  // its 序号
    std::int64_t offset = 0;  // its 偏移(DEC)
    structure::Finding finding;
    std::int32_t embeddedIn = 0;  // the 序号 of the earlier row whose file holds this hit, or 0
};

// The sectors from the hit's own sector to the file's last byte: the offset within the first
// sector plus the length, rounded up; -1 when the row keeps its size (nothing recognised).
std::int64_t StructureSectors(const RowStructure& row);

// Marks each row whose hit lies inside the file of an earlier one, in offset order.
void FindEmbedded(std::vector<RowStructure>& rows);

// How many rows got each verdict; a row inside an earlier one's file counts as embedded only.
struct VerdictCounts {
    std::size_t complete = 0;
    std::size_t truncated = 0;
    std::size_t embedded = 0;
    std::size_t unknown = 0;
};
VerdictCounts CountVerdicts(const std::vector<RowStructure>& rows);

// The 文件结构 cell: "JPEG 302144 字节 完整", "PNG 1200 字节 截断于 1188：源在此结束",
// "JPEG 5120 字节 嵌入于第 1 行", "未识别".
std::string StructureCellText(const RowStructure& row);

// progress gets the rows done and the rows in all after the first row, every 50 ms and at
// the end; shouldStop is asked before the first row and after each progress, and once it
// says yes the rows not yet taken are left out. Both run on the calling thread, so the
// window's messages may run in them.
struct SizingCallbacks {
    std::function<bool()> shouldStop;
    std::function<void(std::size_t done, std::size_t all)> progress;
    unsigned threads = 0;  // the rows are walked on this many threads; 0: the machine's cores, at most 8
};

// Finds each row's file from its offset on, the rows taken in order by several threads (a
// small file's checksums and inflating cost more than its reads); the rows not taken before
// a stop are removed. Then marks the embedded ones.
void SizeRows(SourceRanges& source, std::vector<RowStructure>& rows, const SizingCallbacks& callbacks);

// Sizes the marked rows of the list in list order: reads each row's file from its 偏移(DEC)
// on and sets its 大小(Sector) to the file's sectors (rows not recognised keep theirs); the
// rows a stop left out keep theirs too. The sizes are set by row number at the end,
// wherever a sort moved the rows meanwhile.
std::vector<RowStructure> SizeMarkedRows(YListView& list, SourceRanges& source, const SizingCallbacks& callbacks);
// Its three steps, for a command whose reading runs on a thread of its own: the marked rows
// as they are now (on the window's thread); their files read and identified, in order,
// until shouldStop, and the rows held in earlier files marked (no list); the sizes set by
// row number (on the window's thread).
std::vector<RowStructure> TakeMarkedRows(const YListView& list);
void IdentifyRows(std::vector<RowStructure>& rows, SourceRanges& source, const SizingCallbacks& callbacks);
void SetStructureSizes(YListView& list, std::vector<RowStructure>& rows);

// The CSV report: UTF-8 with a byte-order mark, one line per row sized.
std::string FormatStructureReport(const std::vector<RowStructure>& rows);

}  // namespace k2f
