#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "structure/FileStructure.h"

namespace k2f {

class RawIo;
class RawHandle;
class SourceSectorReader;
class YListView;

// The source from one hit on, for the structure readers: plain positioned reads while they
// succeed; after one fails, the export's sector reader finds the first sector that cannot be
// read, and every sector found bad is skipped from then on, never read again.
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

private:
    SourceRanges() = default;
    bool ReadSector(std::int64_t sector, std::uint8_t* out);

    std::unique_ptr<RawHandle> handle_;
    std::unique_ptr<SourceSectorReader> sectors_;
    std::int64_t length_ = 0;
    std::set<std::int64_t> bad_;  // 512-byte sectors known unreadable
    std::uint8_t* buffer_ = nullptr;
    std::size_t bufferBytes_ = 0;
};

// One row sized by its file's structure.
struct RowStructure {
    std::int32_t row = -1;     // position in the list
    std::int32_t number = 0;   // its 序号
    std::int64_t offset = 0;   // its 偏移(DEC)
    structure::Finding finding;
    std::int32_t embeddedIn = 0;  // the 序号 of the earlier row whose file holds this hit, or 0
};

// The sectors from the hit's own sector to the file's last byte: the offset within the first
// sector plus the length, rounded up; -1 when the row keeps its size (nothing recognised).
std::int64_t StructureSectors(const RowStructure& row);

// Marks each row whose hit lies inside the file of an earlier one, in offset order.
void FindEmbedded(std::vector<RowStructure>& rows);

// The 文件结构 cell: "JPEG 302144 字节 完整", "PNG 1200 字节 截断于 1188：源在此结束",
// "JPEG 5120 字节 嵌入于第 1 行", "未识别".
std::string StructureCellText(const RowStructure& row);

// Sizes the marked rows of the list in list order: reads each row's file from its 偏移(DEC)
// on and sets its 大小(Sector) to the file's sectors (rows not recognised keep theirs).
// shouldStop is asked before each row; once it says yes the rest keep their sizes and are
// left out. progress gets the rows done and the rows marked; the window's messages may run
// in it (the sizes are set by row number at the end, wherever a sort moved the rows).
struct SizingCallbacks {
    std::function<bool()> shouldStop;
    std::function<void(std::size_t done, std::size_t marked)> progress;
};
std::vector<RowStructure> SizeMarkedRows(YListView& list, SourceRanges& source, const SizingCallbacks& callbacks);

// The CSV report: UTF-8 with a byte-order mark, one line per row sized.
std::string FormatStructureReport(const std::vector<RowStructure>& rows);

}  // namespace k2f
