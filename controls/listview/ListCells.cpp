#include "controls/listview/ListCells.h"

#include <bit>
#include <cstring>
#include <limits>
#include <stdexcept>

namespace k2f {
namespace {

constexpr std::uint64_t kMaxPosition = (std::uint64_t{1} << 40) - 1;

// Copies the bytes of a text into the arena. Offsets and times are 9 to 32 bytes: they are
// moved by two or four loads and stores that may overlap rather than by a call of memcpy.
void CopyText(char* to, std::string_view text) {
    const char* from = text.data();
    const std::size_t n = text.size();
    if (n >= 8 && n < 16) {
        std::uint64_t head;
        std::uint64_t tail;
        std::memcpy(&head, from, 8);
        std::memcpy(&tail, from + n - 8, 8);
        std::memcpy(to, &head, 8);
        std::memcpy(to + n - 8, &tail, 8);
        return;
    }
    if (n < 16 || n > 32) {
        std::memcpy(to, from, n);
        return;
    }
    std::uint64_t part[4];
    std::memcpy(&part[0], from, 8);
    std::memcpy(&part[1], from + 8, 8);
    std::memcpy(&part[2], from + n - 16, 8);
    std::memcpy(&part[3], from + n - 8, 8);
    std::memcpy(to, &part[0], 8);
    std::memcpy(to + 8, &part[1], 8);
    std::memcpy(to + n - 16, &part[2], 8);
    std::memcpy(to + n - 8, &part[3], 8);
}

}  // namespace

ListCells::Cell ListCells::MakeArenaCell(std::string_view text) {
    Cell cell;
    const std::uint64_t length = text.size() < kLengthField ? text.size() : kLengthField;
    // A text too long for the length field has its length in the 8 bytes before it.
    const std::size_t prefix = length == kLengthField ? 8 : 0;
    const std::uint64_t position = Reserve(prefix + text.size());
    char* at = At(position);
    for (std::size_t k = 0; k < prefix; ++k) at[k] = static_cast<char>(std::uint64_t{text.size()} >> (8 * k));
    CopyText(at + prefix, text);
    const std::uint64_t word = position | length << 40 | std::uint64_t{kArenaTag} << 56;
    std::memcpy(cell.bytes, &word, 8);
    return cell;
}

ListCells::Cell ListCells::MakeCellBelow(std::size_t aboveFirst, std::size_t aboveCount, std::size_t column,
                                         std::string_view text) {
    // Only the row above is looked at: hit lists repeat a keyword or a time in runs, and a
    // look further back would cost a search for every cell.
    if (!FitsInCell(text) && column < aboveCount) {
        const Cell& candidate = cells_[aboveFirst + column];
        // Times and offsets a row apart differ in their last bytes: look there first.
        const std::string_view above = TextOf(candidate);
        if (above.size() == text.size() && above.back() == text.back() && above == text) return candidate;
    }
    return MakeCell(text);
}

ListCells::Cell ListCells::MakeLongCellBelow(std::size_t aboveFirst, std::size_t aboveCount, std::size_t column,
                                             std::string_view text) {
    if (column < aboveCount) {
        const Cell& candidate = cells_[aboveFirst + column];
        const std::string_view above = TextOf(candidate);
        if (above.size() == text.size() && above.back() == text.back() && above == text) return candidate;
    }
    return MakeArenaCell(text);
}

std::uint64_t ListCells::ReserveInNewBlock(std::size_t length) {
    // A text that does not fit the rest of the current block starts the next one. One longer
    // than a block gets a buffer of its own and the numbers of as many blocks as it spans,
    // so that a position is always a block number and an offset within it.
    const std::uint64_t position = std::uint64_t{blocks_.size()} << kBlockBits;
    const std::size_t spanned = length <= kBlockBytes ? 1 : (length + kBlockBytes - 1) / kBlockBytes;
    if (position + spanned * kBlockBytes - 1 > kMaxPosition) throw std::length_error("list texts exceed 1 TiB");
    blocks_.reserve(blocks_.size() + spanned);
    if (length <= kBlockBytes) {
        blocks_.emplace_back(static_cast<char*>(AllocateLargeBlock(!blocks_.empty())), FreeBlock{true});
    } else {
        blocks_.emplace_back(new char[length], FreeBlock{false});
    }
    for (std::size_t k = 1; k < spanned; ++k) blocks_.emplace_back(nullptr, FreeBlock{false});
    arenaEnd_ = position + length;
    blockEnd_ = std::uint64_t{blocks_.size()} << kBlockBits;
    if (length > kBlockBytes) arenaEnd_ = blockEnd_;  // the next text starts a block
    return position;
}

std::string_view ListCells::LongArenaText(const char* text) {
    std::uint64_t length = 0;
    for (int k = 0; k < 8; ++k) length |= std::uint64_t{static_cast<unsigned char>(text[k])} << (8 * k);
    return {text + 8, static_cast<std::size_t>(length)};
}

void ListCells::BeginRow() {
    const std::size_t row = RowCount();
    const bool newPage = (row & (kRowsPerBase - 1)) == 0;
    const std::uint64_t pageFirst = newPage ? cells_.size() : pageFirstCell_.back();
    if (cells_.size() - pageFirst > std::numeric_limits<std::uint32_t>::max())
        throw std::length_error("too many cells in one page of rows");
    rowFirstCell_.prepare_push();
    if (newPage) pageFirstCell_.push_back(pageFirst);
    rowFirstCell_.push_back(static_cast<std::uint32_t>(cells_.size() - pageFirst));
    const std::size_t lastCount = row == 0 ? 0 : cells_.size() - lastRowFirst_;
    aboveFirst_ = lastRowFirst_;
    aboveCount_ = lastCount;
    lastRowFirst_ = cells_.size();
}

void ListCells::AddRow(std::string_view text) { AddRow(std::span<const std::string_view>(&text, 1)); }

void ListCells::AddRow(std::span<const std::string_view> texts) {
    // The cells are made before the row is begun: making one may take arena room and so
    // run out of memory, which must leave the rows as they were.
    const std::size_t count = texts.size();
    const std::size_t lastCount = RowCount() == 0 ? 0 : cells_.size() - lastRowFirst_;
    cells_.prepare(count);
    for (std::size_t k = 0; k < count; ++k) {
        const std::string_view text = texts[k];
        cells_[cells_.size() + k] =
            FitsInCell(text) ? InlineCell(text) : MakeLongCellBelow(lastRowFirst_, lastCount, k, text);
    }
    BeginRow();
    cells_.grow_by(count);
}

void ListCells::AddCell(std::string_view text) {
    const Cell cell = MakeCellBelow(aboveFirst_, aboveCount_, cells_.size() - lastRowFirst_, text);
    cells_.push_back(cell);
}

void ListCells::RemoveLastRow() {
    const std::size_t rows = RowCount();
    if (rows == 0) return;
    const std::size_t last = rows - 1;
    cells_.shrink_to(FirstCell(last));
    rowFirstCell_.shrink_to(last);
    if ((last & (kRowsPerBase - 1)) == 0) pageFirstCell_.pop_back();
    // The new last row, and the one above it, for the cells added next.
    lastRowFirst_ = last > 0 ? FirstCell(last - 1) : 0;
    aboveFirst_ = last > 1 ? FirstCell(last - 2) : 0;
    aboveCount_ = last > 1 ? CellCount(last - 2) : 0;
}

void ListCells::Clear() {
    cells_.clear();
    rowFirstCell_.clear();
    std::vector<std::uint64_t>().swap(pageFirstCell_);
    decltype(blocks_)().swap(blocks_);
    arenaEnd_ = 0;
    blockEnd_ = 0;
    lastRowFirst_ = 0;
    aboveFirst_ = 0;
    aboveCount_ = 0;
}

}  // namespace k2f
