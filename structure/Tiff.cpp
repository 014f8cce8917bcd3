// TIFF 6.0, BigTIFF and the camera raws built on them (CR2, DNG, NEF, ARW, ORF, RW2): the
// IFD chain and the IFDs it points to (EXIF, GPS, interoperability, sub-IFDs), to the
// furthest byte of any IFD, value, strip, tile or JPEG thumbnail.
#include <algorithm>
#include <set>
#include <vector>

#include "structure/Readers.h"

namespace k2f::structure {
namespace {

// How to read the file's numbers. WalkTiff sets both flags from the header before any IFD is read,
// and ReadValues depends on them too.
struct Layout {
    bool little = true;
    bool big = false;  // BigTIFF: 8-byte counts and offsets
    std::uint16_t U16(const std::uint8_t* p) const { return little ? Le16(p) : Be16(p); }
    std::uint32_t U32(const std::uint8_t* p) const { return little ? Le32(p) : Be32(p); }
    std::uint64_t U64(const std::uint8_t* p) const { return little ? Le64(p) : Be64(p); }
    std::uint64_t Offset(const std::uint8_t* p) const { return big ? U64(p) : U32(p); }
};

// Bytes in one value of a TIFF field type. An unknown type gives 0, so its entry's byte count is 0
// and cannot move the end of the file.
std::uint64_t TypeBytes(std::uint16_t type) {
    switch (type) {
        case 1:
        case 2:
        case 6:
        case 7: return 1;
        case 3:
        case 8: return 2;
        case 4:
        case 9:
        case 11:
        case 13: return 4;
        case 5:
        case 10:
        case 12:
        case 16:
        case 17:
        case 18: return 8;
        default: return 0;
    }
}

// Bounds the work on files whose IFDs point to ever more IFDs.
constexpr std::size_t kMaxIfds = 512;
constexpr std::uint64_t kMaxValues = 1u << 20;  // strips or tiles of one IFD

// Values of an entry as offsets or sizes (SHORT, LONG or LONG8), read where they lie.
bool ReadValues(Walk& walk, const Layout& layout, const std::uint8_t* entry, std::vector<std::uint64_t>& out) {
    const std::uint16_t type = layout.U16(entry + 2);
    const std::uint64_t count = layout.big ? layout.U64(entry + 4) : layout.U32(entry + 4);
    const std::uint64_t size = TypeBytes(type);
    if ((type != 3 && type != 4 && type != 13 && type != 16 && type != 18) || count > kMaxValues) return true;
    const std::size_t inline_ = layout.big ? 8 : 4;
    const std::uint8_t* valueField = entry + (layout.big ? 12 : 8);
    // The test above holds count to 1 << 20 and size to 8, so this buffer takes at most 8 MiB.
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(count * size));
    // Values that fit the entry's value field lie in it; otherwise the field holds their offset.
    // In classic TIFF two SHORTs (4 bytes) are inline, while three (6 bytes) lie elsewhere.
    if (count * size <= inline_) {
        std::copy(valueField, valueField + bytes.size(), bytes.begin());
    } else {
        std::uint64_t at = layout.Offset(valueField);
        std::size_t copied = 0;
        // The data may come in several pieces, so copied keeps the place in the buffer. False is
        // returned only when they cannot be read, which WalkTiff reports as a cut file.
        if (!walk.Each(at, bytes.size(), [&](const std::uint8_t* data, std::size_t n) {
                std::copy(data, data + n, bytes.begin() + static_cast<std::ptrdiff_t>(copied));
                copied += n;
                return true;
            }))
            return false;
    }
    out.clear();
    for (std::uint64_t i = 0; i < count; ++i) {
        const std::uint8_t* p = bytes.data() + i * size;
        out.push_back(size == 2 ? layout.U16(p) : size == 4 ? layout.U32(p) : layout.U64(p));
    }
    return true;
}

}  // namespace

bool RecogniseTiff(const std::uint8_t* head, std::size_t size) {
    if (size < 8) return false;
    return StartsWith(head, size, "II*\0", 4) || StartsWith(head, size, "MM\0*", 4) ||
           StartsWith(head, size, "II+\0", 4) || StartsWith(head, size, "MM\0+", 4) ||
           StartsWith(head, size, "IIRO", 4) || StartsWith(head, size, "IIU\0", 4);
}

// Works through a stack of IFD offsets, raising end to the furthest byte that any of them accounts
// for. Since end is a maximum, the order in which IFDs are visited does not change it.
Finding WalkTiff(Walk& walk) {
    // Classic TIFF needs 8 bytes of header, BigTIFF 16; CR2 marks itself in bytes 8 and 9.
    std::uint8_t header[16] = {};
    const std::uint8_t* first = walk.Bytes(0, 16);
    const bool sixteen = first != nullptr;
    // A classic file of 8 to 15 bytes fails the 16-byte read but still has a whole header.
    if (first == nullptr) first = walk.Bytes(0, 8);
    if (first == nullptr) return walk.Cut();
    std::copy(first, first + (sixteen ? 16 : 8), header);
    Layout layout;
    layout.little = header[0] == 'I';
    // The byte order must be set first, since U16 depends on it.
    layout.big = layout.U16(header + 2) == 43;
    // BigTIFF keeps its first IFD offset in bytes 8 to 15, so all 16 bytes must be there.
    if (layout.big && (layout.U16(header + 4) != 8 || !sixteen)) return walk.Broken(4, "BigTIFF 头部无效");
    if (sixteen && header[8] == 'C' && header[9] == 'R')
        walk.type = "CR2";
    else if (header[2] == 'R')
        walk.type = "ORF";
    else if (header[2] == 'U')
        walk.type = "RW2";
    const std::size_t countBytes = layout.big ? 8 : 2;
    const std::size_t entryBytes = layout.big ? 20 : 12;
    std::uint64_t end = layout.big ? 16 : 8;
    std::vector<std::uint64_t> pending{layout.big ? layout.U64(header + 8) : layout.U32(header + 4)};
    std::set<std::uint64_t> seen;
    std::vector<std::uint64_t> strips, tiles, values;
    while (!pending.empty()) {
        const std::uint64_t ifd = pending.back();
        pending.pop_back();
        // Offset 0 ends a chain. An offset already seen is skipped, so IFDs that point to each
        // other cannot loop forever.
        if (ifd == 0 || !seen.insert(ifd).second) continue;
        if (seen.size() > kMaxIfds) return walk.Broken(ifd, "IFD 过多");
        const std::uint8_t* countField = walk.Bytes(ifd, countBytes);
        if (countField == nullptr) return walk.Cut();
        const std::uint64_t count = layout.big ? layout.U64(countField) : layout.U16(countField);
        if (count == 0 || count > 4096) return walk.Broken(ifd, "IFD 的条目数无效");
        // The count, the entries and the next IFD's offset. A classic IFD with 10 entries takes 2
        // + 120 + 4 = 126 bytes.
        const std::uint64_t ifdBytes = countBytes + count * entryBytes + (layout.big ? 8 : 4);
        const std::uint8_t* table = walk.Bytes(ifd, static_cast<std::size_t>(ifdBytes));
        if (table == nullptr) return walk.Cut();
        std::vector<std::uint8_t> copy(table, table + ifdBytes);  // later reads move the window
        end = std::max(end, ifd + ifdBytes);
        const std::uint8_t* next = copy.data() + countBytes + count * entryBytes;
        pending.push_back(layout.big ? layout.U64(next) : layout.U32(next));
        // strips and tiles outlive one IFD, so stripOffsets and tileOffsets are flags, not
        // offsets: they tell whether this IFD set the lists.
        std::uint64_t stripOffsets = 0, tileOffsets = 0, thumbnail = 0, thumbnailBytes = 0;
        std::vector<std::uint64_t> stripSizes, tileSizes;
        for (std::uint64_t i = 0; i < count; ++i) {
            const std::uint8_t* entry = copy.data() + countBytes + i * entryBytes;
            const std::uint16_t tag = layout.U16(entry);
            const std::uint16_t type = layout.U16(entry + 2);
            const std::uint64_t valueCount = layout.big ? layout.U64(entry + 4) : layout.U32(entry + 4);
            const std::uint64_t bytes = TypeBytes(type) * valueCount;
            // Inline values are already covered by the IFD's own bytes. The limit on valueCount
            // keeps the product at or below 2^35, so a wrapped product is never used.
            if (bytes > (layout.big ? 8u : 4u) && valueCount <= (std::uint64_t{1} << 32))
                end = std::max(end, AddClamped(layout.Offset(entry + (layout.big ? 12 : 8)), bytes));
            if (tag == 50706) walk.type = "DNG";
            // Offsets and sizes of strips (273, 279), tiles (324, 325) and the JPEG thumbnail
            // (513, 514), then pointers to sub-IFDs (330), EXIF (34665), GPS (34853) and
            // interoperability (40965).
            const bool wanted = tag == 273 || tag == 279 || tag == 324 || tag == 325 || tag == 513 || tag == 514 ||
                                tag == 330 || tag == 34665 || tag == 34853 || tag == 40965;
            if (!wanted) continue;
            if (!ReadValues(walk, layout, entry, values)) return walk.Cut();
            switch (tag) {
                case 273:
                    strips = values;
                    stripOffsets = 1;
                    break;
                case 279: stripSizes = values; break;
                case 324:
                    tiles = values;
                    tileOffsets = 1;
                    break;
                case 325: tileSizes = values; break;
                case 513:
                    if (!values.empty()) thumbnail = values[0];
                    break;
                case 514:
                    if (!values.empty()) thumbnailBytes = values[0];
                    break;
                // The four pointer tags land here, and their values join the stack as further
                // IFDs.
                default: pending.insert(pending.end(), values.begin(), values.end()); break;
            }
        }
        // Pairs each offset with the size at the same index, stopping at the shorter list. It runs
        // after the entry loop because both lists must have been read. A strip at 1000 of 500
        // bytes raises end to at least 1500.
        auto reach = [&end](const std::vector<std::uint64_t>& at, const std::vector<std::uint64_t>& bytes) {
            for (std::size_t i = 0; i < at.size() && i < bytes.size(); ++i)
                end = std::max(end, AddClamped(at[i], bytes[i]));
        };
        if (stripOffsets) reach(strips, stripSizes);
        if (tileOffsets) reach(tiles, tileSizes);
        if (thumbnail != 0) end = std::max(end, AddClamped(thumbnail, thumbnailBytes));
    }
    // end starts at 8 or 16 and only grows, so end - 1 cannot wrap. Reading that last byte shows
    // whether the file reaches as far as its IFDs say.
    if (walk.Bytes(end - 1, 1) == nullptr) return walk.Cut();
    return walk.End(end);
}

}  // namespace k2f::structure
