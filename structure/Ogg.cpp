// Ogg (RFC 3533): pages, each with its CRC, until every logical stream that began has
// ended with its end-of-stream page.
#include <algorithm>
#include <array>
#include <cstring>
#include <set>

#include "structure/Readers.h"

namespace k2f::structure {
namespace {

// Ogg's CRC: polynomial 0x04C11DB7, not reflected, initial value 0.
const std::array<std::uint32_t, 256>& CrcTable() {
    // Entry i is what a register holding only byte i in its top eight bits becomes after eight
    // shifts. For i = 1, seven shifts give 0x80000000 and the eighth leaves 0x04C11DB7.
    static const std::array<std::uint32_t, 256> table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t r = i << 24;
            for (int bit = 0; bit < 8; ++bit) r = (r & 0x80000000u) ? (r << 1) ^ 0x04C11DB7u : r << 1;
            t[i] = r;
        }
        return t;
    }();
    return table;
}

// Takes the running CRC, so a page can be summed in pieces by passing each result to the next
// call.
std::uint32_t OggCrc(std::uint32_t crc, const std::uint8_t* data, std::size_t size) {
    const auto& table = CrcTable();
    for (std::size_t i = 0; i < size; ++i) crc = (crc << 8) ^ table[((crc >> 24) ^ data[i]) & 0xFF];
    return crc;
}

}  // namespace

bool RecogniseOgg(const std::uint8_t* head, std::size_t size) {
    return StartsWith(head, size, "OggS", 4) && size >= 6 && head[4] == 0 && (head[5] & 0x02);
}

Finding WalkOgg(Walk& walk) {
    std::set<std::uint32_t> open;
    std::uint64_t pos = 0;
    while (true) {
        const std::uint8_t* p = walk.Bytes(pos, 27);
        if (p == nullptr) return walk.Cut();
        if (std::memcmp(p, "OggS", 4) != 0 || p[4] != 0) return walk.Broken(pos, "缺少页头");
        const std::uint8_t flags = p[5];
        const std::uint32_t serial = Le32(p + 14);
        const std::size_t segments = p[26];
        // Only byte 26 tells how long the segment table is, so the page is asked for in three
        // growing steps. Its largest size is 27 + 255 + 255 * 255 = 65307 bytes.
        const std::uint8_t* page = walk.Bytes(pos, 27 + segments);
        if (page == nullptr) return walk.Cut();
        std::size_t body = 0;
        for (std::size_t i = 0; i < segments; ++i) body += page[27 + i];
        const std::size_t total = 27 + segments + body;
        page = walk.Bytes(pos, total);
        if (page == nullptr) return walk.Cut();
        static const std::uint8_t kZero[4] = {};
        // The stored CRC was computed with its own field, bytes 22 to 25, set to zero, so four
        // zeros stand in for it.
        std::uint32_t crc = OggCrc(0, page, 22);
        crc = OggCrc(crc, kZero, 4);
        crc = OggCrc(crc, page + 26, total - 26);
        if (crc != Le32(page + 22)) walk.Damage(pos, "页的 CRC 不符");
        // Opening comes before the end test below, so a single page with both flags opens and
        // closes its stream.
        if (flags & 0x02)
            open.insert(serial);
        else if (!open.count(serial))
            return walk.Broken(pos, "页属于未开始的流");
        pos += total;
        // With streams 1 and 2 open, the end of 1 leaves 2 in the set and the walk goes on.
        if (flags & 0x04) {
            open.erase(serial);
            if (open.empty()) return walk.End(pos);
        }
        if (open.size() > 256) return walk.Broken(pos, "流过多");
    }
}

}  // namespace k2f::structure
