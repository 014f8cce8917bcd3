// JPEG (ITU-T T.81): marker segments, entropy-coded data after each SOS up to the next
// marker, to EOI. An EXIF thumbnail lies inside APP1 and is passed over with it; the
// further images that an MPF index (CIPA DC-007, in APP2) lists follow the first image's
// EOI, so the file ends at the furthest of them.
#include <algorithm>
#include <cstring>

#include "structure/Readers.h"

namespace k2f::structure {
namespace {

constexpr std::uint8_t kSoi = 0xD8, kEoi = 0xD9, kSos = 0xDA, kApp2 = 0xE2;

// The end of the images an MPF segment lists, from the file's start; 0 when it lists none.
// base is the offset of the segment's TIFF header, from which MPF offsets count.
std::uint64_t MpfEnd(Walk& walk, std::uint64_t base, std::size_t size) {
    const std::uint8_t* tiff = walk.Bytes(base, size);
    if (tiff == nullptr || size < 8) return 0;
    const bool little = tiff[0] == 'I' && tiff[1] == 'I';
    if (!little && !(tiff[0] == 'M' && tiff[1] == 'M')) return 0;
    auto u16 = [&](std::size_t at) { return little ? Le16(tiff + at) : Be16(tiff + at); };
    auto u32 = [&](std::size_t at) { return little ? Le32(tiff + at) : Be32(tiff + at); };
    const std::uint32_t ifd = u32(4);
    if (ifd > size - 2) return 0;
    const std::uint16_t count = u16(ifd);
    std::uint64_t end = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::size_t entry = ifd + 2 + std::size_t{12} * i;
        if (entry + 12 > size) break;
        if (u16(entry) != 0xB002) continue;  // MP Entry: 16 bytes per image
        const std::uint32_t bytes = u32(entry + 4);
        const std::uint32_t at = u32(entry + 8);
        if (at > size || bytes > size - at) break;
        for (std::uint32_t image = 0; image + 16 <= bytes; image += 16) {
            const std::uint32_t imageSize = u32(at + image + 4);
            const std::uint32_t imageOffset = u32(at + image + 8);
            if (imageOffset != 0) end = std::max(end, base + imageOffset + imageSize);
        }
    }
    return end;
}

}  // namespace

bool RecogniseJpeg(const std::uint8_t* head, std::size_t size) {
    return size >= 4 && head[0] == 0xFF && head[1] == kSoi && head[2] == 0xFF && head[3] >= 0xC0 && head[3] != 0xFF;
}

Finding WalkJpeg(Walk& walk) {
    std::uint64_t pos = 2;
    std::uint64_t listedEnd = 0;  // the end of the further images an MPF index lists
    bool frame = false;
    while (true) {
        const std::uint8_t* marker = walk.Bytes(pos, 2);
        if (marker == nullptr) return walk.Cut();
        if (marker[0] != 0xFF) return walk.Broken(pos, "缺少标记");
        if (marker[1] == 0xFF) {  // fill byte before a marker
            ++pos;
            continue;
        }
        const std::uint8_t code = marker[1];
        pos += 2;
        if (code == kEoi) break;
        if (code == kSoi || code == 0x00) return walk.Broken(pos - 2, "标记无效");
        if ((code >= 0xD0 && code <= 0xD7) || code == 0x01) continue;  // no length
        const std::uint8_t* field = walk.Bytes(pos, 2);
        if (field == nullptr) return walk.Cut();
        const std::uint16_t length = Be16(field);
        if (length < 2) return walk.Broken(pos, "段长度无效");
        if (code >= 0xC0 && code <= 0xCF && code != 0xC4 && code != 0xC8 && code != 0xCC) frame = true;
        if (code == kApp2 && length >= 2 + 4 + 8) {
            const std::uint8_t* id = walk.Bytes(pos + 2, 4);
            if (id == nullptr) return walk.Cut();
            if (std::memcmp(id, "MPF\0", 4) == 0) listedEnd = std::max(listedEnd, MpfEnd(walk, pos + 6, length - 6));
        }
        if (walk.Bytes(pos, length) == nullptr) return walk.Cut();
        pos += length;
        if (code != kSos) continue;
        if (!frame) return walk.Broken(pos - length - 2, "扫描之前没有帧头");
        // Entropy-coded data: FF 00 is a stuffed byte and FF D0..D7 a restart; any other
        // marker ends the scan.
        bool ended = false;
        while (!ended) {
            // What the window holds: the scan's end is not known before it is found.
            std::size_t piece = 0;
            const std::uint8_t* data = walk.Upto(pos, 1 << 16, piece);
            if (data != nullptr && piece < 2) {
                data = walk.Bytes(pos, 2);
                piece = 2;
            }
            if (data == nullptr) {
                walk.Bytes(pos, 2);
                return walk.Cut();
            }
            std::size_t i = 0;
            while (i + 1 < piece) {
                const void* ff = std::memchr(data + i, 0xFF, piece - 1 - i);
                if (ff == nullptr) {
                    i = piece - 1;
                    break;
                }
                i = static_cast<std::size_t>(static_cast<const std::uint8_t*>(ff) - data);
                const std::uint8_t next = data[i + 1];
                if (next == 0x00 || (next >= 0xD0 && next <= 0xD7)) {
                    i += 2;
                    continue;
                }
                if (next == 0xFF) {
                    ++i;
                    continue;
                }
                ended = true;
                break;
            }
            pos += i;
        }
    }
    if (!frame) return walk.Broken(pos - 2, "没有图像数据");
    if (listedEnd > pos) {
        // The further images follow the first; the file holds them whole.
        if (walk.Bytes(listedEnd - 1, 1) == nullptr) return walk.Cut();
        return walk.End(listedEnd);
    }
    return walk.End(pos);
}

}  // namespace k2f::structure
