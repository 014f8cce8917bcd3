#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace k2f {

class YListView;

// The hit list lives only in the cells of the list control; these helpers are the one
// place that knows which cell holds what. Row indexes are positions in the control.
inline constexpr std::int32_t kHexOffsetSubItem = 0;
inline constexpr std::int32_t kDecimalOffsetSubItem = 1;
inline constexpr std::int32_t kStartSectorSubItem = 2;
inline constexpr std::int32_t kSizeSubItem = 3;
inline constexpr std::int32_t kKeywordSubItem = 4;
inline constexpr std::int32_t kTimeSubItem = 5;
// The view's 文件结构 column after 时间, added by 按文件结构定大小; no file keeps it.
inline constexpr std::int32_t kStructureSubItem = 6;
inline constexpr const char* kStructureCaption = "文件结构";
// The column count that PXT files are written with (ListColumn's way of counting): the seven
// columns of the hit list, whatever the view shows beside them.
std::int32_t PxtColumnCount(const YListView& list);
inline constexpr std::int32_t kHitListSubItems = 6;

// The region of a row: its start sector and size cells, and in bytes [start, start +
// length). Both byte values are 512 x a cell value, so a size cell reading -3 gives length
// -1536 and an empty or non-numeric cell gives 0. `representable` is false when a byte
// value, or the end of a region whose cells are not negative, does not fit 64 bits; start
// and length then mean nothing.
struct HitRegion {
    std::int64_t startSector = 0;
    std::int64_t sizeSectors = 0;
    std::int64_t start = 0;
    std::int64_t length = 0;
    bool representable = true;
};

// The keys the hit list sorts its columns by, in the order of what the cells hold; none for
// a text that is not such a value (a PXT line may hold anything). Decimal: an optional
// minus and digits within 64 bits. Hex: 1 to 16 hexadecimal digits. Time: "yyyy/M/d",
// optionally followed by " H:mm:ss", as the time column writes it.
std::optional<std::uint64_t> DecimalSortKey(std::string_view text);
std::optional<std::uint64_t> HexSortKey(std::string_view text);
std::optional<std::uint64_t> TimeSortKey(std::string_view text);

// Sort on, then the seven columns "序号" ... "时间" with their widths (714 pixels in all);
// "序号" widens as the numbers grow.
// The widths are those at 96 dots per inch, scaled to dotsPerInch.
void InitHitListColumns(YListView& list, int dotsPerInch = 96);

// Appends the row of a hit at byte offset `offset`: number ListCount + 1, the offset in
// hexadecimal and decimal, its start sector, size "0", keyword and time.
void AppendHitRow(YListView& list, std::int64_t offset, std::string_view keyword, std::string_view time);

// The cell value rule applied to SubItem(row, subItem): 0 for a missing row or cell.
std::int64_t HitCellValue(const YListView& list, std::int32_t row, std::int32_t subItem);

HitRegion RowRegion(const YListView& list, std::int32_t row);

// Sets the size cell of a row. False (nothing changed, nothing raised) when the row does
// not exist or lacks its size cell, as a row imported from a short PXT line does.
bool SetRowSize(YListView& list, std::int32_t row, std::int64_t sizeInSectors);

// The position of the row whose first-column text is the sequence number `number`, or -1.
// Position `likely` is tried first, then every row.
std::int32_t FindRowByNumber(const YListView& list, std::int32_t number, std::int32_t likely);
// Rows stand in insertion order until a header sort, so position number - 1 is tried first.
std::int32_t FindRowByNumber(const YListView& list, std::int32_t number);

// --- the row limit ----------------------------------------------------------------------
// The most rows the hit list holds. A position file or PXT file that would take the list
// past it is refused before a row is added, rather than exhausting memory part way.
inline constexpr std::int32_t kMaxHitListRows = 50'000'000;

}  // namespace k2f
