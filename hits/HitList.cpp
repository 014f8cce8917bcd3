#include "hits/HitList.h"

#include <algorithm>
#include <array>
#include <optional>
#include <stdexcept>

#include "controls/listview/YListView.h"
#include "diskio/RawIo.h"
#include "support/Conversions.h"
#include "support/NumericText.h"

namespace k2f {

std::optional<std::uint64_t> DecimalSortKey(std::string_view text) {
    const bool negative = !text.empty() && text.front() == '-';
    const std::string_view digits = text.substr(negative ? 1 : 0);
    if (digits.empty() || digits.size() > 19) return std::nullopt;
    std::uint64_t magnitude = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        magnitude = magnitude * 10 + static_cast<std::uint64_t>(c - '0');
    }
    constexpr std::uint64_t kSign = std::uint64_t{1} << 63;
    if (magnitude > (negative ? kSign : kSign - 1)) return std::nullopt;
    // Two's complement with the sign bit flipped orders as the signed values do.
    const std::uint64_t bits = negative ? 0 - magnitude : magnitude;
    return bits ^ kSign;
}

std::optional<std::uint64_t> HexSortKey(std::string_view text) {
    // Each byte's digit value, 0xFF for a byte that is none: ten million cells a sort.
    static constexpr auto kDigits = [] {
        std::array<std::uint8_t, 256> digits{};
        digits.fill(0xFF);
        for (int c = 0; c < 10; ++c) digits['0' + c] = static_cast<std::uint8_t>(c);
        for (int c = 0; c < 6; ++c) digits['A' + c] = digits['a' + c] = static_cast<std::uint8_t>(10 + c);
        return digits;
    }();
    if (text.empty() || text.size() > 16) return std::nullopt;
    std::uint64_t value = 0;
    std::uint8_t bad = 0;
    for (const char c : text) {
        const std::uint8_t digit = kDigits[static_cast<unsigned char>(c)];
        bad |= digit & 0xF0;
        value = value << 4 | (digit & 0x0F);
    }
    if (bad != 0) return std::nullopt;
    return value;
}

namespace {

// Reads a number of 1 to `most` digits at `at`, no greater than `limit`.
bool ReadField(std::string_view text, std::size_t& at, std::size_t most, std::uint64_t limit, std::uint64_t& value) {
    const std::size_t first = at;
    value = 0;
    while (at < text.size() && at - first < most && text[at] >= '0' && text[at] <= '9')
        value = value * 10 + static_cast<std::uint64_t>(text[at++] - '0');
    return at > first && value <= limit;
}

bool Expect(std::string_view text, std::size_t& at, char c) {
    if (at >= text.size() || text[at] != c) return false;
    ++at;
    return true;
}

}  // namespace

std::optional<std::uint64_t> TimeSortKey(std::string_view text) {
    std::size_t at = 0;
    std::uint64_t year, month, day, hour = 0, minute = 0, second = 0;
    if (!ReadField(text, at, 5, 99999, year) || !Expect(text, at, '/') || !ReadField(text, at, 2, 12, month) ||
        !Expect(text, at, '/') || !ReadField(text, at, 2, 31, day))
        return std::nullopt;
    if (at < text.size()) {
        if (!Expect(text, at, ' ') || !ReadField(text, at, 2, 23, hour) || !Expect(text, at, ':') ||
            !ReadField(text, at, 2, 59, minute) || !Expect(text, at, ':') || !ReadField(text, at, 2, 59, second) ||
            at != text.size())
            return std::nullopt;
    }
    return ((((year * 13 + month) * 32 + day) * 24 + hour) * 60 + minute) * 60 + second;
}

void InitHitListColumns(YListView& list, int dotsPerInch) {
    struct Column {
        const char* caption;
        std::int32_t width;
    };
    static constexpr Column kColumns[] = {
        {"序号", 50},         {"偏移(Hex)", 80}, {"偏移(DEC)", 80}, {"偏移(Sector)", 80},
        {"大小(Sector)", 80}, {"关键词", 220},   {"时间", 124},
    };
    list.SetSort(true);
    // The running number outgrows the 50 pixels of "序号" at 100,000 rows.
    list.SetFitsFirstColumn(true);
    for (const Column& column : kColumns) list.AddHeaderItem(column.caption, (column.width * dotsPerInch + 48) / 96);
    // Every column by what it holds, stably, so that equal keys keep their 序号 order and
    // the list's order (the merged export's order) is the one the header promises.
    using Rule = YListView::ColumnSortRule;
    const Rule decimal{Rule::Kind::Value, DecimalSortKey};
    // Column k + 1 shows sub-item k.
    list.SetColumnSortRule(0, decimal);
    list.SetColumnSortRule(kHexOffsetSubItem + 1, Rule{Rule::Kind::Value, HexSortKey});
    list.SetColumnSortRule(kDecimalOffsetSubItem + 1, decimal);
    list.SetColumnSortRule(kStartSectorSubItem + 1, decimal);
    list.SetColumnSortRule(kSizeSubItem + 1, decimal);
    list.SetColumnSortRule(kKeywordSubItem + 1, Rule{Rule::Kind::Text, nullptr});
    list.SetColumnSortRule(kTimeSubItem + 1, Rule{Rule::Kind::Value, TimeSortKey});
}

namespace {

// Decimal and upper-case hexadecimal texts of a number, formatted in place from the last
// digit back, two decimal digits a step: four numbers a row, millions of rows.
class NumberText {
public:
    NumberText(std::int64_t value, int base) {
        char* at = digits_ + sizeof digits_;
        // The magnitude as unsigned, so that the most negative value has one too.
        std::uint64_t rest = value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
        if (base == 16) {
            do {
                *--at = "0123456789ABCDEF"[rest & 0xF];
                rest >>= 4;
            } while (rest != 0);
        } else {
            // Eight digits at a time in 32 bits, which divide faster than 64.
            while (rest >= 100'000'000) {
                auto eight = static_cast<std::uint32_t>(rest % 100'000'000);
                rest /= 100'000'000;
                for (int k = 0; k < 4; ++k) {
                    PutPair(at, eight % 100);
                    eight /= 100;
                }
            }
            auto low = static_cast<std::uint32_t>(rest);
            while (low >= 100) {
                PutPair(at, low % 100);
                low /= 100;
            }
            if (low >= 10) {
                PutPair(at, low);
            } else {
                *--at = static_cast<char>('0' + low);
            }
        }
        if (value < 0) *--at = '-';
        begin_ = at;
    }
    std::string_view View() const { return {begin_, static_cast<std::size_t>(digits_ + sizeof digits_ - begin_)}; }

private:
    static void PutPair(char*& at, std::uint32_t pair) {
        static constexpr char kPairs[] =
            "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
            "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
            "8081828384858687888990919293949596979899";
        at -= 2;
        at[0] = kPairs[pair * 2];
        at[1] = kPairs[pair * 2 + 1];
    }

    char digits_[24];
    const char* begin_;
};

}  // namespace

void AppendHitRow(YListView& list, std::int64_t offset, std::string_view keyword, std::string_view time) {
    // Rows come by the million: every cell is formatted on the stack and the row goes into
    // the list in one call. DecToHex reads a decimal text; a negative offset, which no
    // position file holds, keeps its answer.
    const NumberText number(std::int64_t{list.ListCount()} + 1, 10);
    const NumberText decimal(offset, 10);
    const NumberText sector(offset / kSectorSize, 10);
    if (offset >= 0) {
        const NumberText hex(offset, 16);
        const std::string_view cells[] = {number.View(), hex.View(), decimal.View(), sector.View(), "0", keyword, time};
        list.AddListRow(cells);
    } else {
        const std::string hex = DecToHex(std::string(decimal.View()));
        const std::string_view cells[] = {number.View(), hex, decimal.View(), sector.View(), "0", keyword, time};
        list.AddListRow(cells);
    }
}

std::int64_t HitCellValue(const YListView& list, std::int32_t row, std::int32_t subItem) {
    return CellValue(list.SubItemView(row, subItem));
}

std::int32_t PxtColumnCount(const YListView& list) { return std::min(list.ListColumn(), kTimeSubItem + 1); }

HitRegion RowRegion(const YListView& list, std::int32_t row) {
    // Start sectors of hits reach 2^39 - 1, so the byte values need 64 bits; a cell typed
    // or imported by hand can hold more than that.
    HitRegion region;
    region.startSector = HitCellValue(list, row, kStartSectorSubItem);
    region.sizeSectors = HitCellValue(list, row, kSizeSubItem);
    region.representable = !__builtin_mul_overflow(region.startSector, kSectorSize, &region.start) &&
                           !__builtin_mul_overflow(region.sizeSectors, kSectorSize, &region.length);
    std::int64_t end = 0;
    if (region.representable && region.startSector >= 0 && region.sizeSectors >= 0)
        region.representable = !__builtin_add_overflow(region.start, region.length, &end);
    return region;
}

bool SetRowSize(YListView& list, std::int32_t row, std::int64_t sizeInSectors) {
    if (row < 0 || row >= list.ListCount()) return false;
    try {
        list.ModListSubItem(row, kSizeSubItem, NumberText(sizeInSectors, 10).View());
    } catch (const std::out_of_range&) {
        return false;  // the row holds fewer than four sub-items
    }
    return true;
}

std::int32_t FindRowByNumber(const YListView& list, std::int32_t number, std::int32_t likely) {
    if (number <= 0) return -1;
    const std::string text = std::to_string(number);
    std::int32_t count = list.ListCount();
    if (likely >= 0 && likely < count && list.ListItemView(likely) == text) return likely;
    for (std::int32_t row = 0; row < count; ++row)
        if (list.ListItemView(row) == text) return row;
    return -1;
}

std::int32_t FindRowByNumber(const YListView& list, std::int32_t number) {
    return FindRowByNumber(list, number, number - 1);
}

}  // namespace k2f
