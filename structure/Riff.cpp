// RIFF: WAVE, AVI and WebP. The RIFF chunk's size bounds the file; the chunks inside are
// walked to check that they fill it. An OpenDML AVI continues in RIFF AVIX chunks.
#include <cstring>

#include "structure/Readers.h"

namespace k2f::structure {
namespace {

bool Printable(const std::uint8_t* id) {
    for (int i = 0; i < 4; ++i)
        if (id[i] < 0x20 || id[i] > 0x7E) return false;
    return true;
}

}  // namespace

bool RecogniseRiff(const std::uint8_t* head, std::size_t size) {
    return StartsWith(head, size, "RIFF", 4) && size >= 12 && Printable(head + 8);
}

Finding WalkRiff(Walk& walk) {
    const std::uint8_t* header = walk.Bytes(0, 12);
    if (header == nullptr) return walk.Cut();
    if (std::memcmp(header + 8, "WAVE", 4) == 0)
        walk.type = "WAV";
    else if (std::memcmp(header + 8, "AVI ", 4) == 0)
        walk.type = "AVI";
    else if (std::memcmp(header + 8, "WEBP", 4) == 0)
        walk.type = "WebP";
    const bool avi = walk.type == "AVI";
    std::uint64_t start = 0;
    while (true) {
        header = walk.Bytes(start, 12);
        if (header == nullptr) return walk.Cut();
        const std::uint64_t end = start + 8 + Le32(header + 4);
        std::uint64_t pos = start + 12;
        std::uint64_t last = pos;  // the last chunk's header
        while (pos + 8 <= end) {
            last = pos;
            const std::uint8_t* chunk = walk.Bytes(pos, 8);
            if (chunk == nullptr) return walk.Cut();
            if (!Printable(chunk)) return walk.Broken(pos, "块标识无效");
            const std::uint32_t size = Le32(chunk + 4);
            pos += 8 + std::uint64_t{size} + (size & 1);
        }
        // A last chunk of odd size may omit its pad byte.
        if (pos != end && pos != end + 1) return walk.Broken(last, "块超出 RIFF 的大小");
        if (walk.Bytes(end - 1, 1) == nullptr) return walk.Cut();
        start = end;
        // OpenDML: the next RIFF AVIX chunk is part of the same file.
        const std::uint8_t* more = avi ? walk.Bytes(end, 12) : nullptr;
        if (more == nullptr || std::memcmp(more, "RIFF", 4) != 0 || std::memcmp(more + 8, "AVIX", 4) != 0)
            return walk.End(end);
    }
}

}  // namespace k2f::structure
