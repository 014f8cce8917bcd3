// OLE2 compound files (MS-CFB): DOC, XLS, PPT, MSG. The file ends after the highest sector
// the FAT marks in use; the FAT's sectors are listed in the header's DIFAT and the DIFAT
// sectors chained from it. The root directory's entries name what the file is.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "structure/Readers.h"

namespace k2f::structure {
namespace {

constexpr std::uint32_t kMaxRegular = 0xFFFFFFFA, kFree = 0xFFFFFFFF;

std::string EntryName(const std::uint8_t* entry) {
    const std::uint16_t bytes = std::min<std::uint16_t>(Le16(entry + 64), 64);
    std::string name;
    for (std::size_t i = 0; i + 1 < bytes; i += 2) {
        const std::uint16_t c = Le16(entry + i);
        if (c == 0) break;
        name.push_back(c < 0x80 ? static_cast<char>(c) : '?');
    }
    return name;
}

const char* TypeOfNames(const std::vector<std::string>& names) {
    for (const std::string& name : names) {
        if (name == "WordDocument") return "DOC";
        if (name == "Workbook" || name == "Book") return "XLS";
        if (name == "PowerPoint Document") return "PPT";
        if (name.rfind("__substg1.0_", 0) == 0 || name.rfind("__properties_version1.0", 0) == 0) return "MSG";
    }
    return nullptr;
}

}  // namespace

bool RecogniseOle2(const std::uint8_t* head, std::size_t size) {
    return StartsWith(head, size, "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
}

Finding WalkOle2(Walk& walk) {
    const std::uint8_t* header = walk.Bytes(0, 512);
    if (header == nullptr) return walk.Cut();
    const std::uint16_t shift = Le16(header + 0x1E);
    if ((shift != 9 && shift != 12) || Le16(header + 0x1C) != 0xFFFE) return walk.Broken(0x1C, "头部无效");
    const std::uint64_t sectorBytes = std::uint64_t{1} << shift;
    const std::uint32_t fatSectors = Le32(header + 0x2C);
    const std::uint32_t firstDirectory = Le32(header + 0x30);
    std::uint32_t difat = Le32(header + 0x44);
    const std::uint32_t difatSectors = Le32(header + 0x48);
    const std::uint64_t entriesPerSector = sectorBytes / 4;
    if (fatSectors > (1u << 17) || difatSectors > (1u << 17)) return walk.Broken(0x2C, "FAT 扇区数无效");
    auto sectorAt = [sectorBytes](std::uint64_t sector) { return (sector + 1) * sectorBytes; };
    std::vector<std::uint32_t> fat;
    for (std::size_t i = 0; i < 109 && fat.size() < fatSectors; ++i) fat.push_back(Le32(header + 0x4C + 4 * i));
    for (std::uint32_t n = 0; n < difatSectors && fat.size() < fatSectors; ++n) {
        if (difat > kMaxRegular) return walk.Broken(0x44, "DIFAT 链无效");
        const std::uint8_t* sector = walk.Bytes(sectorAt(difat), static_cast<std::size_t>(sectorBytes));
        if (sector == nullptr) return walk.Cut();
        for (std::uint64_t i = 0; i + 1 < entriesPerSector && fat.size() < fatSectors; ++i)
            fat.push_back(Le32(sector + 4 * i));
        difat = Le32(sector + sectorBytes - 4);
    }
    if (fat.size() < fatSectors) return walk.Broken(0x2C, "FAT 扇区不全");
    // The highest sector in use; the FAT's own sectors and the DIFAT's are marked in it.
    std::uint64_t highest = 0;
    for (std::size_t f = 0; f < fat.size(); ++f) {
        if (fat[f] > kMaxRegular) return walk.Broken(0x4C, "FAT 扇区无效");
        const std::uint8_t* sector = walk.Bytes(sectorAt(fat[f]), static_cast<std::size_t>(sectorBytes));
        if (sector == nullptr) return walk.Cut();
        for (std::uint64_t i = 0; i < entriesPerSector; ++i) {
            const std::uint32_t next = Le32(sector + 4 * i);
            if (next != kFree) highest = std::max<std::uint64_t>(highest, f * entriesPerSector + i + 1);
        }
    }
    if (highest == 0) return walk.Broken(0x4C, "FAT 为空");
    const std::uint64_t end = sectorAt(highest);
    // The names in the directory's first sector tell DOC, XLS, PPT and MSG apart.
    if (firstDirectory <= kMaxRegular) {
        const std::uint8_t* directory = walk.Bytes(sectorAt(firstDirectory), static_cast<std::size_t>(sectorBytes));
        if (directory == nullptr) return walk.Cut();
        std::vector<std::string> names;
        for (std::uint64_t at = 0; at + 128 <= sectorBytes; at += 128) names.push_back(EntryName(directory + at));
        if (const char* type = TypeOfNames(names)) walk.type = type;
    }
    if (walk.Bytes(end - 1, 1) == nullptr) return walk.Cut();
    return walk.End(end);
}

}  // namespace k2f::structure
