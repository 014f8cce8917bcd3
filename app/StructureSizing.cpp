#include "app/StructureSizing.h"

#include <algorithm>
#include <cstring>
#include <numeric>

#include "app/Export.h"
#include "app/HitList.h"
#include "app/RescueReport.h"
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
        return start_ >= source_.Length() ? 0 : static_cast<std::uint64_t>(source_.Length() - start_);
    }
    Got ReadAt(std::uint64_t offset, std::uint8_t* out, std::size_t count) override {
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
    ranges->length_ = ranges->handle_->Length();
    if (ranges->length_ < 0) ranges->length_ = 0;
    ranges->sectors_ = OpenSourceSectorReader(io, path, *ranges->handle_);
    return ranges;
}

SourceRanges::~SourceRanges() {
    if (buffer_ != nullptr) FreeSectorBuffer(buffer_, bufferBytes_, kBufferBytes);
}

std::unique_ptr<structure::ByteRangeSource> SourceRanges::From(std::int64_t start) {
    return std::make_unique<RangesFrom>(*this, start);
}

bool SourceRanges::ReadSector(std::int64_t sector, std::uint8_t* out) {
    if (bad_.count(sector)) return false;
    const std::int64_t device = std::max<std::int64_t>(1, sectors_->DeviceSectors());
    const std::int64_t first = sector / device * device;
    const std::size_t bytes = static_cast<std::size_t>(device * kSectorSize);
    if (buffer_ == nullptr || bufferBytes_ < bytes) {
        if (buffer_ != nullptr) FreeSectorBuffer(buffer_, bufferBytes_, kBufferBytes);
        bufferBytes_ = std::max(bytes, kBufferBytes);
        buffer_ = AllocateSectorBuffer(bufferBytes_, kBufferBytes);
        if (buffer_ == nullptr) return false;
    }
    if (!sectors_->Read(first, device, buffer_)) {
        for (std::int64_t s = first; s < first + device; ++s) bad_.insert(s);
        return false;
    }
    std::memcpy(out, buffer_ + (sector - first) * kSectorSize, kSectorSize);
    return true;
}

structure::ByteRangeSource::Got SourceRanges::ReadAt(std::int64_t offset, std::uint8_t* out, std::size_t count) {
    if (offset >= length_) return {};
    count = static_cast<std::size_t>(std::min<std::int64_t>(static_cast<std::int64_t>(count), length_ - offset));
    const std::int64_t firstSector = offset / kSectorSize;
    const std::int64_t lastSector = (offset + static_cast<std::int64_t>(count) - 1) / kSectorSize;
    // A range over a sector known bad stops before it without a read.
    const auto knownBad = bad_.lower_bound(firstSector);
    if (knownBad == bad_.end() || *knownBad > lastSector) {
        const TransferResult read = handle_->ReadAt(offset, out, count);
        if (!read.Failed()) return {read.bytes, false};
    }
    // Sector by sector, up to the first that cannot be read.
    std::uint8_t sector[kSectorSize];
    std::size_t done = 0;
    while (done < count) {
        const std::int64_t at = offset + static_cast<std::int64_t>(done);
        if (!ReadSector(at / kSectorSize, sector)) return {done, true};
        const std::size_t into = static_cast<std::size_t>(at % kSectorSize);
        const std::size_t n = std::min(count - done, static_cast<std::size_t>(kSectorSize) - into);
        std::memcpy(out + done, sector + into, n);
        done += n;
    }
    return {done, false};
}

std::int64_t StructureSectors(const RowStructure& row) {
    if (row.finding.verdict == structure::Verdict::Unrecognised || row.finding.length == 0 || row.offset < 0)
        return -1;
    const std::uint64_t bytes = static_cast<std::uint64_t>(row.offset % kSectorSize) + row.finding.length;
    return static_cast<std::int64_t>((bytes + kSectorSize - 1) / kSectorSize);
}

void FindEmbedded(std::vector<RowStructure>& rows) {
    std::vector<std::size_t> order(rows.size());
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
        if (end > reach && row.embeddedIn == 0) {
            reach = end;
            holder = row.number;
        }
    }
}

std::vector<RowStructure> SizeMarkedRows(YListView& list, SourceRanges& source, const SizingCallbacks& callbacks) {
    std::vector<RowStructure> rows;
    const std::int32_t count = list.ListCount();
    for (std::int32_t row = 0; row < count; ++row) {
        if (!list.Selected(row)) continue;
        RowStructure sized;
        sized.row = row;
        sized.number = 0;
        for (char c : list.ListItemView(row)) {
            if (c < '0' || c > '9' || sized.number > 100000000) break;
            sized.number = sized.number * 10 + (c - '0');
        }
        sized.offset = HitCellValue(list, row, kDecimalOffsetSubItem);
        rows.push_back(sized);
    }
    std::size_t done = 0;
    for (RowStructure& row : rows) {
        if (callbacks.shouldStop && callbacks.shouldStop()) break;
        if (row.offset >= 0 && row.offset < source.Length()) {
            const auto from = source.From(row.offset);
            row.finding = structure::Identify(*from);
        }
        ++done;
        if (callbacks.progress) callbacks.progress(done, rows.size());
    }
    rows.resize(done);
    FindEmbedded(rows);
    // By number: a header sort during a pause may have moved the rows.
    for (RowStructure& row : rows) {
        const std::int64_t sectors = StructureSectors(row);
        if (sectors < 0) continue;
        row.row = FindRowByNumber(list, row.number, row.row);
        if (row.row >= 0) SetRowSize(list, row.row, sectors);
    }
    return rows;
}

std::string StructureCellText(const RowStructure& row) {
    const structure::Finding& f = row.finding;
    if (f.verdict == structure::Verdict::Unrecognised) return "未识别";
    std::string text = f.type + " " + std::to_string(f.length) + " 字节 ";
    if (row.embeddedIn != 0) return text + "嵌入于第 " + std::to_string(row.embeddedIn) + " 行";
    if (f.verdict == structure::Verdict::Complete) return text + "完整";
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
        text += std::to_string(row.number) + "," + std::to_string(row.offset) + "," + CsvField(f.type) + "," +
                (known ? std::to_string(f.length) : "") + "," + verdict + "," +
                (broken ? std::to_string(row.offset + static_cast<std::int64_t>(f.brokenAt)) : "") + "," +
                CsvField(broken ? f.problem : "") + "," + (row.embeddedIn != 0 ? std::to_string(row.embeddedIn) : "") +
                "\r\n";
    }
    return text;
}

}  // namespace k2f
