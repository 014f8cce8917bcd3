// PNG (ISO/IEC 15948) and APNG: chunks of length, type, data and a CRC-32 over type and
// data, from IHDR to IEND. An acTL chunk makes the file an animated PNG.
#include <cstring>

#include "structure/Readers.h"

namespace k2f::structure {

bool RecognisePng(const std::uint8_t* head, std::size_t size) { return StartsWith(head, size, "\x89PNG\r\n\x1a\n", 8); }

Finding WalkPng(Walk& walk) {
    std::uint64_t pos = 8;
    bool first = true;
    while (true) {
        const std::uint8_t* header = walk.Bytes(pos, 8);
        if (header == nullptr) return walk.Cut();
        const std::uint32_t length = Be32(header);
        char type[4];
        std::memcpy(type, header + 4, 4);
        if (length > 0x7FFFFFFFu) return walk.Broken(pos, "块长度无效");
        for (char c : type)
            if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) return walk.Broken(pos, "块类型无效");
        if (first && std::memcmp(type, "IHDR", 4) != 0) return walk.Broken(pos, "第一块不是 IHDR");
        first = false;
        if (std::memcmp(type, "acTL", 4) == 0) walk.type = "APNG";
        std::uint32_t crc = Crc32(0, header + 4, 4);
        if (!walk.Each(pos + 8, length, [&crc](const std::uint8_t* data, std::size_t n) {
                crc = Crc32(crc, data, n);
                return true;
            }))
            return walk.Cut();
        const std::uint8_t* stored = walk.Bytes(pos + 8 + length, 4);
        if (stored == nullptr) return walk.Cut();
        if (Be32(stored) != crc) walk.Damage(pos, std::string("块 ") + std::string(type, 4) + " 的 CRC 不符");
        pos += std::uint64_t{12} + length;
        if (std::memcmp(type, "IEND", 4) == 0) return walk.End(pos);
    }
}

}  // namespace k2f::structure
