#include "app/HitList.h"

#include <stdexcept>

#include "controls/listview/YListView.h"
#include "diskio/RawIo.h"
#include "support/Conversions.h"
#include "support/NumericText.h"

namespace k2f {

void InitHitListColumns(YListView& list) {
    struct Column {
        const char* caption;
        std::int32_t width;
    };
    static constexpr Column kColumns[] = {
        {"序号", 50},          {"偏移(Hex)", 80}, {"偏移(DEC)", 80}, {"偏移(Sector)", 80},
        {"大小(Sector)", 80}, {"关键词", 220},   {"时间", 124},
    };
    list.SetSort(true);
    for (const Column& column : kColumns) list.AddHeaderItem(column.caption, column.width);
}

void AppendHitRow(YListView& list, std::int64_t offset, const std::string& keyword, const std::string& time) {
    std::string decimal = std::to_string(offset);
    list.AddListItem(std::to_string(list.ListCount() + 1));
    list.AddListSubItem(DecToHex(decimal));
    list.AddListSubItem(decimal);
    list.AddListSubItem(std::to_string(offset / kSectorSize));
    list.AddListSubItem("0");
    list.AddListSubItem(keyword);
    list.AddListSubItem(time);
}

std::int64_t HitCellValue(const YListView& list, std::int32_t row, std::int32_t subItem) {
    return CellValue(list.SubItem(row, subItem));
}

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
        list.ModListSubItem(row, kSizeSubItem, std::to_string(sizeInSectors));
    } catch (const std::out_of_range&) {
        return false;  // the row holds fewer than four sub-items
    }
    return true;
}

std::int32_t FindRowByNumber(const YListView& list, std::int32_t number, std::int32_t likely) {
    if (number <= 0) return -1;
    const std::string text = std::to_string(number);
    std::int32_t count = list.ListCount();
    if (likely >= 0 && likely < count && list.Item(likely).Text == text) return likely;
    for (std::int32_t row = 0; row < count; ++row)
        if (list.Item(row).Text == text) return row;
    return -1;
}

std::int32_t FindRowByNumber(const YListView& list, std::int32_t number) {
    return FindRowByNumber(list, number, number - 1);
}

}  // namespace k2f
