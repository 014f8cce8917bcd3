#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

#include "hits/HitList.h"
#include "app/StreamHits.h"

namespace k2f {

// One row as the list would hold it. A hit of a position file comes as its values; a PXT
// line as its six cells after the number: their texts, or to a sink that takes them so,
// their bytes as the file stores them.
struct HitStream::Row {
    std::int64_t number = 0;
    const std::string_view* cells = nullptr;  // a PXT line's; null for a hit
    bool storedCells = false;                 // cells are bytes in the code page, not texts
    std::int64_t offset = 0;
    std::int64_t startSector = 0;
    std::int64_t sizeSectors = 0;
    std::string_view keyword;  // UTF-8
    std::string_view time;     // the time cell's text
    bool hasTime = false;
    std::uint64_t fileTime = 0;
};

class HitStream::RowSink {
public:
    virtual ~RowSink() = default;
    virtual void Put(const Row& row) = 0;
    // Whether a PXT line's cells come as the bytes stored: a sink that writes them as PXT
    // again converts only the cells that are not plain ASCII, and each repeated one once.
    virtual bool TakesStoredCells() const { return false; }
};

// The value of a row's 偏移(DEC) cell, by the list's cell value rule for a PXT line's.
std::int64_t OffsetOf(const HitStream::Row& row);

// Whether a position file can record a hit at this offset (below 2^48 bytes).
bool PositionFileHolds(std::int64_t offset);

// Writes the rows selected(number) names as a position file of `records` records; the
// rows it cannot hold are left out and counted.
class PositionRowSink : public HitStream::RowSink {
public:
    virtual bool Finish() = 0;
    virtual std::int64_t LeftOut() const = 0;
};
std::unique_ptr<PositionRowSink> MakePositionRows(const PxtEncoder::Sink& sink, std::uint64_t records,
                                                  std::function<bool(std::int64_t)> selected);

}  // namespace k2f
