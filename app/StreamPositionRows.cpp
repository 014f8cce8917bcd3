/*
 * Turns the rows of a hit stream into a position file, passing on the selected ones whose offset
 * the format can hold. A row arrives either as values or as a PXT line's cells, and both forms end
 * in the same writer. Finish comes after the last Put.
 */
#include <functional>
#include <memory>

#include "formats/PositionWriter.h"
#include "app/StreamRows.h"
#include "support/NumericText.h"

namespace k2f {
namespace {

std::int64_t SizeOf(const HitStream::Row& row) {
    return row.cells ? CellValue(row.cells[kSizeSubItem]) : row.sizeSectors;
}

class PositionRows : public PositionRowSink {
public:
    // The writer gets its record count before any row, so the caller must already have counted the
    // rows that will pass both tests in Put.
    PositionRows(const PxtEncoder::Sink& sink, std::uint64_t records, std::function<bool(std::int64_t)> selected)
        : writer_(sink, static_cast<std::uint32_t>(records)), selected_(std::move(selected)) {}
    void Put(const HitStream::Row& row) override {
        // An unselected row is dropped before the offset test, so LeftOut counts selected rows
        // only.
        if (!selected_(row.number)) return;
        const std::int64_t offset = OffsetOf(row);
        if (!PositionFileHolds(offset)) {
            ++leftOut_;
            return;
        }
        if (row.cells != nullptr) {
            writer_.Add(offset, SizeOf(row), HitTimeToFileTime(row.cells[kTimeSubItem]), row.cells[kKeywordSubItem]);
        } else {
            // A hit without a time is recorded with 0.
            writer_.Add(offset, row.sizeSectors, row.hasTime ? WholeSecondFileTime(row.fileTime) : 0, row.keyword);
        }
    }
    bool Finish() override { return writer_.Finish(); }
    std::int64_t LeftOut() const override { return leftOut_; }

private:
    PositionFileWriter writer_;
    std::function<bool(std::int64_t)> selected_;
    std::int64_t leftOut_ = 0;
};

}  // namespace

std::int64_t OffsetOf(const HitStream::Row& row) {
    return row.cells ? CellValue(row.cells[kDecimalOffsetSubItem]) : row.offset;
}

bool PositionFileHolds(std::int64_t offset) { return offset < kPositionOffsetLimit; }

std::unique_ptr<PositionRowSink> MakePositionRows(const PxtEncoder::Sink& sink, std::uint64_t records,
                                                  std::function<bool(std::int64_t)> selected) {
    return std::make_unique<PositionRows>(sink, records, std::move(selected));
}

}  // namespace k2f
