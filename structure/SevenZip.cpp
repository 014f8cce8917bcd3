// 7z: the signature header's start header (its own CRC) gives the next header's offset and
// size; the file ends after the next header, whose CRC is checked too.
#include "structure/Readers.h"

namespace k2f::structure {

bool RecogniseSevenZip(const std::uint8_t* head, std::size_t size) {
    return StartsWith(head, size, "7z\xBC\xAF\x27\x1C", 6);
}

Finding WalkSevenZip(Walk& walk) {
    const std::uint8_t* header = walk.Bytes(0, 32);
    if (header == nullptr) return walk.Cut();
    if (Crc32(0, header + 12, 20) != Le32(header + 8)) return walk.Broken(8, "起始头的 CRC 不符");
    const std::uint64_t offset = Le64(header + 12);
    const std::uint64_t size = Le64(header + 20);
    const std::uint32_t crc = Le32(header + 28);
    if (size == 0) return walk.Broken(20, "没有结尾头");
    const std::uint64_t next = AddClamped(32, offset);
    std::uint32_t sum = 0;
    if (!walk.Each(next, size, [&sum](const std::uint8_t* data, std::size_t n) {
            sum = Crc32(sum, data, n);
            return true;
        }))
        return walk.Cut();
    if (sum != crc) walk.Damage(next, "结尾头的 CRC 不符");
    return walk.End(next + size);
}

}  // namespace k2f::structure
