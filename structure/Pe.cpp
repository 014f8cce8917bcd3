// PE/COFF (Microsoft's PE format): the file ends at the furthest of its headers, the
// sections' raw data, the COFF symbol and string tables, and the certificate table, whose
// directory entry holds a file offset.
#include <algorithm>

#include "structure/Readers.h"

namespace k2f::structure {

bool RecognisePe(const std::uint8_t* head, std::size_t size) {
    if (!StartsWith(head, size, "MZ", 2) || size < 64) return false;
    return Le32(head + 0x3C) >= 64 && Le32(head + 0x3C) < (1u << 16);
}

Finding WalkPe(Walk& walk) {
    const std::uint8_t* p = walk.Bytes(0x3C, 4);
    if (p == nullptr) return walk.Cut();
    const std::uint64_t pe = Le32(p);
    p = walk.Bytes(pe, 24);
    if (p == nullptr) return walk.Cut();
    if (Le32(p) != 0x00004550) return walk.Broken(pe, "缺少 PE 签名");
    const std::uint16_t sections = Le16(p + 6);
    const std::uint32_t symbols = Le32(p + 12);
    const std::uint32_t symbolCount = Le32(p + 16);
    const std::uint16_t optionalBytes = Le16(p + 20);
    const std::uint64_t optional = pe + 24;
    std::uint64_t end = optional + optionalBytes + std::uint64_t{40} * sections;
    if (optionalBytes >= 2) {
        const std::uint8_t* o = walk.Bytes(optional, optionalBytes);
        if (o == nullptr) return walk.Cut();
        const std::uint16_t magic = Le16(o);
        const std::size_t countAt = magic == 0x20B ? 108 : 92;
        if (magic != 0x10B && magic != 0x20B) return walk.Broken(optional, "可选头无效");
        if (optionalBytes >= countAt + 4) {
            const std::uint32_t directories = Le32(o + countAt);
            const std::size_t certificate = countAt + 4 + 4 * 8;  // entry 4
            if (directories > 4 && optionalBytes >= certificate + 8 && Le32(o + certificate) != 0)
                end = std::max(end, std::uint64_t{Le32(o + certificate)} + Le32(o + certificate + 4));
        }
        const std::uint32_t headersBytes = optionalBytes >= 64 ? Le32(o + 60) : 0;
        end = std::max<std::uint64_t>(end, headersBytes);
    }
    for (std::uint16_t i = 0; i < sections; ++i) {
        const std::uint8_t* s = walk.Bytes(optional + optionalBytes + std::uint64_t{40} * i, 40);
        if (s == nullptr) return walk.Cut();
        const std::uint32_t raw = Le32(s + 16), at = Le32(s + 20);
        if (raw != 0 && at != 0) end = std::max(end, std::uint64_t{at} + raw);
    }
    if (symbols != 0) {
        // The string table follows the symbols; its first four bytes are its own size.
        const std::uint64_t strings = std::uint64_t{symbols} + std::uint64_t{18} * symbolCount;
        const std::uint8_t* size = walk.Bytes(strings, 4);
        if (size == nullptr) return walk.Cut();
        end = std::max(end, strings + std::max<std::uint32_t>(4, Le32(size)));
    }
    if (walk.Bytes(end - 1, 1) == nullptr) return walk.Cut();
    return walk.End(end);
}

}  // namespace k2f::structure
