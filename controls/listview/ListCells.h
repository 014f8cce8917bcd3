#pragma once
#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string_view>
#include <type_traits>
#include <vector>

#include "system/LargeBlock.h"

namespace k2f {

// A growable array kept in fixed pages, each a large block: it never moves what it holds,
// so growing it costs neither a copy of everything nor twice the memory for a moment, as a
// doubling vector does at ten million rows.
template <class T>
class PagedArray {
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);
    static_assert((sizeof(T) & (sizeof(T) - 1)) == 0 && sizeof(T) <= kLargeBlockBytes);

public:
    static constexpr std::size_t kPageSize = kLargeBlockBytes / sizeof(T);  // elements
    static constexpr std::size_t kPageBits = std::countr_zero(kPageSize);

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    T& operator[](std::size_t at) { return pages_[at >> kPageBits].get()[at & (kPageSize - 1)]; }
    const T& operator[](std::size_t at) const { return pages_[at >> kPageBits].get()[at & (kPageSize - 1)]; }
    // Makes room for one more element; after it push_back cannot fail.
    void prepare_push() { prepare(1); }
    // Makes room for `count` more elements, written through operator[] past size() and
    // then taken in by grow_by; neither of those can fail.
    void prepare(std::size_t count) {
        if (count > capacity_ - size_) [[unlikely]]
            AddPages(count);
    }
    void grow_by(std::size_t count) { size_ += count; }
    void push_back(const T& value) {
        prepare_push();
        (*this)[size_] = value;
        ++size_;
    }
    void clear() {
        std::vector<Page>().swap(pages_);
        size_ = 0;
        capacity_ = 0;
    }
    // Drops the elements from `size` on; frees whole pages past it, allocates nothing.
    void shrink_to(std::size_t size) {
        if (size >= size_) return;
        size_ = size;
        pages_.resize((size_ + kPageSize - 1) >> kPageBits);
        capacity_ = pages_.size() * kPageSize;
    }

private:
    // Pages are storage only: every element is written before it is read, so a new page is
    // not filled first, which would write each page twice.
    struct FreePage {
        void operator()(T* page) const { FreeLargeBlock(page); }
    };
    using Page = std::unique_ptr<T, FreePage>;
    // Out of line: once per page, and the check above runs for every element.
    [[gnu::noinline]] void AddPages(std::size_t count) {
        while (capacity_ - size_ < count) {
            pages_.reserve(pages_.size() + 1);
            pages_.emplace_back(static_cast<T*>(AllocateLargeBlock(!pages_.empty())));
            capacity_ = pages_.size() * kPageSize;
        }
    }

    std::vector<Page> pages_;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;  // pages_.size() * kPageSize
};

// The cell texts of every row of a list, rows in the order they were added (the display
// order is the list's own affair). Each cell is 8 bytes: a text of up to 7 bytes, or of 8
// ending in an ASCII byte (a hexadecimal offset of up to 4 GiB, a decimal one below 100 MB),
// is held in them, a longer one in a shared arena of 2 MiB blocks only ever appended to. A
// text equal to the one above it in the same column (a keyword or time repeated row after
// row) shares its bytes. Row and cell indexes are 0-based; cell 0 is the row's first text.
class ListCells {
public:
    // One cell, by its last byte: below 0x80, the cell is an 8-byte text; 0x80 + n, a text of
    // n < 8 bytes in the first n; 0xC0 and above, where the text stands in the arena (a
    // 40-bit position in bytes 0 to 4, a 22-bit length in bytes 5, 6 and the low bits of
    // 7). Two cells with the same bits hold the same text.
    struct Cell {
        unsigned char bytes[8] = {0, 0, 0, 0, 0, 0, 0, kShortTag};
        bool operator==(const Cell&) const = default;
    };

    std::size_t RowCount() const { return rowFirstCell_.size(); }
    std::size_t CellCount(std::size_t row) const { return CellEnd(row) - FirstCell(row); }
    // Appends a row whose only cell is `text`. Out of memory (std::bad_alloc), the rows
    // stay as they were, as for AddCell and SetText.
    void AddRow(std::string_view text);
    // Appends a row of these cells, texts[0] first: all of them, or none when memory runs
    // out. There must be at least one.
    void AddRow(std::span<const std::string_view> texts);
    // Appends a cell to the last row; there must be one.
    void AddCell(std::string_view text);
    // The row and cell must exist. The view holds until the next change of the store.
    std::string_view Text(std::size_t row, std::size_t cell) const { return TextOf(cells_[FirstCell(row) + cell]); }
    // The texts of one row by cell, empty past its last cell (or past `limit` cells):
    // views that hold until the next change of the store.
    class RowView {
    public:
        std::string_view operator()(std::size_t cell) const {
            return cell < held_ ? store_->TextOf(store_->cells_[first_ + cell]) : std::string_view();
        }

    private:
        friend class ListCells;
        RowView(const ListCells& store, std::size_t first, std::size_t held)
            : store_(&store), first_(first), held_(held) {}
        const ListCells* store_;
        std::size_t first_;
        std::size_t held_;
    };
    RowView Row(std::size_t row, std::size_t limit = static_cast<std::size_t>(-1)) const {
        const std::size_t first = FirstCell(row);
        return RowView(*this, first, std::min(CellEnd(row) - first, limit));
    }
    // Text(row, k) into texts[k] for every k, empty past the row's last cell.
    void RowTexts(std::size_t row, std::span<std::string_view> texts) const {
        const RowView view = Row(row);
        for (std::size_t k = 0; k < texts.size(); ++k) texts[k] = view(k);
    }
    // Arena bytes may be shared with the cell below or above, so a change never writes over
    // them: a long text goes to the end of the arena, a short one into the cell itself.
    void SetText(std::size_t row, std::size_t cell, std::string_view text) {
        cells_[FirstCell(row) + cell] = MakeCell(text);
    }
    const Cell& CellAt(std::size_t row, std::size_t cell) const { return cells_[FirstCell(row) + cell]; }
    // Whether the cell holds its text itself; the text of any other stays where it is for the
    // store's life.
    static bool IsInline(const Cell& cell) { return (cell.bytes[7] & kTagMask) != kArenaTag; }
    // The text of a cell value; for an inline cell the view points into `cell` itself.
    std::string_view TextOf(const Cell& cell) const {
        const unsigned char last = cell.bytes[7];
        if (last < kShortTag) return {reinterpret_cast<const char*>(cell.bytes), 8};
        if ((last & kTagMask) == kShortTag)
            return {reinterpret_cast<const char*>(cell.bytes), std::size_t{last & 0x0Fu}};
        return ArenaText(cell);
    }
    // The index of a cell among all cells, a key that stays with it for the store's life.
    std::size_t CellIndex(std::size_t row, std::size_t cell) const { return FirstCell(row) + cell; }
    void Clear();
    // Drops the last row and its cells without allocating (a row left half-built when
    // memory ran out); arena bytes it used stay unused. Nothing happens without rows.
    void RemoveLastRow();

private:
    static constexpr unsigned char kTagMask = 0xC0;
    static constexpr unsigned char kShortTag = 0x80;
    static constexpr unsigned char kArenaTag = 0xC0;
    static constexpr std::size_t kShortBytes = 7;
    static bool FitsInCell(std::string_view text) {
        return text.size() <= kShortBytes || (text.size() == 8 && static_cast<unsigned char>(text[7]) < 0x80);
    }
    static constexpr std::size_t kBlockBytes = kLargeBlockBytes;
    static constexpr std::size_t kBlockBits = std::countr_zero(kBlockBytes);
    static constexpr std::uint64_t kLengthField = (std::uint64_t{1} << 22) - 1;  // longer texts: length before them

    // Rows start at a 64-bit cell index per 65,536 rows plus a 32-bit offset per row.
    static constexpr std::size_t kBaseBits = 16;
    static constexpr std::size_t kRowsPerBase = std::size_t{1} << kBaseBits;
    std::size_t FirstCell(std::size_t row) const { return pageFirstCell_[row >> kBaseBits] + rowFirstCell_[row]; }
    std::size_t CellEnd(std::size_t row) const { return row + 1 < RowCount() ? FirstCell(row + 1) : cells_.size(); }
    // The bytes of a text of at most 8 bytes as one little-endian word, zero above them. The
    // word is gathered by loads that may overlap rather than by a copy of unknown length:
    // a cell is made millions of times a second, and a byte copy read back as a word stalls.
    static std::uint64_t WordOf(std::string_view text) {
        static_assert(std::endian::native == std::endian::little);
        const auto* p = reinterpret_cast<const unsigned char*>(text.data());
        const std::size_t n = text.size();
        if (n >= 4) {
            std::uint32_t low = 0;
            std::uint32_t high = 0;
            std::memcpy(&low, p, 4);
            std::memcpy(&high, p + n - 4, 4);
            return std::uint64_t{low} | std::uint64_t{high} << (8 * (n - 4));
        }
        if (n == 0) return 0;
        return std::uint64_t{p[0]} | std::uint64_t{p[n / 2]} << (8 * (n / 2)) |
               std::uint64_t{p[n - 1]} << (8 * (n - 1));
    }
    // A text that FitsInCell.
    static Cell InlineCell(std::string_view text) {
        std::uint64_t word = WordOf(text);
        if (text.size() <= kShortBytes) word |= std::uint64_t{kShortTag | text.size()} << 56;
        Cell cell;
        std::memcpy(cell.bytes, &word, 8);
        return cell;
    }
    // TextOf a cell that is not inline: bytes 0 to 4 the position, the 22 bits above it the
    // length, in one little-endian word.
    std::string_view ArenaText(const Cell& cell) const {
        std::uint64_t word = 0;
        std::memcpy(&word, cell.bytes, 8);
        const std::uint64_t position = word & ((std::uint64_t{1} << 40) - 1);
        const std::uint64_t length = (word >> 40) & kLengthField;
        const char* text = At(position);
        if (length == kLengthField) [[unlikely]]
            return LongArenaText(text);
        return {text, static_cast<std::size_t>(length)};
    }
    static std::string_view LongArenaText(const char* text);  // the length in the 8 bytes before the text
    Cell MakeCell(std::string_view text) { return FitsInCell(text) ? InlineCell(text) : MakeArenaCell(text); }
    Cell MakeArenaCell(std::string_view text);  // a text that does not FitsInCell
    // The cell for `text` in column `column` of the row being added: shared with the row
    // above (its cells from `aboveFirst`, `aboveCount` of them) when that one holds the same
    // long text there.
    Cell MakeCellBelow(std::size_t aboveFirst, std::size_t aboveCount, std::size_t column, std::string_view text);
    // The same for a text that does not FitsInCell.
    Cell MakeLongCellBelow(std::size_t aboveFirst, std::size_t aboveCount, std::size_t column, std::string_view text);
    // Starts a row at the end of the cells: its page and first-cell entries.
    void BeginRow();
    // Room for `length` bytes in the arena; returns its position. Inline while the text fits
    // the current block, which is almost always.
    std::uint64_t Reserve(std::size_t length) {
        const std::uint64_t position = arenaEnd_;
        if (length > blockEnd_ - position) [[unlikely]]
            return ReserveInNewBlock(length);
        arenaEnd_ = position + length;
        return position;
    }
    std::uint64_t ReserveInNewBlock(std::size_t length);
    char* At(std::uint64_t position) const {
        return blocks_[position >> kBlockBits].get() + (position & (kBlockBytes - 1));
    }

    PagedArray<Cell> cells_;
    PagedArray<std::uint32_t> rowFirstCell_;
    std::vector<std::uint64_t> pageFirstCell_;
    // Blocks of the arena, large blocks; a text longer than a block takes blocks of its own,
    // the first a buffer that holds all of it and the others left empty, so positions stay
    // block-aligned.
    struct FreeBlock {
        bool large = true;
        void operator()(char* block) const {
            if (large)
                FreeLargeBlock(block);
            else
                delete[] block;
        }
    };
    std::vector<std::unique_ptr<char[], FreeBlock>> blocks_;
    std::uint64_t arenaEnd_ = 0;  // next free position
    std::uint64_t blockEnd_ = 0;  // the end of the block arenaEnd_ is in; 0 before the first
    // The last row's first cell, and the cells of the row above it, for MakeCellBelow.
    std::size_t lastRowFirst_ = 0;
    std::size_t aboveFirst_ = 0;
    std::size_t aboveCount_ = 0;
};

}  // namespace k2f
