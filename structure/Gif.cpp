// GIF87a and GIF89a: the screen descriptor and its colour table, then images and extensions
// whose data are sub-blocks ending in an empty one, to the trailer 3B.
#include "structure/Readers.h"

namespace k2f::structure {
namespace {

// Passes the sub-blocks at pos; false when they cannot be read (Cut tells where).
bool SkipSubBlocks(Walk& walk, std::uint64_t& pos) {
    while (true) {
        const std::uint8_t* size = walk.Bytes(pos, 1);
        if (size == nullptr) return false;
        pos += 1 + *size;
        if (*size == 0) return true;
    }
}

}  // namespace

bool RecogniseGif(const std::uint8_t* head, std::size_t size) {
    return StartsWith(head, size, "GIF87a", 6) || StartsWith(head, size, "GIF89a", 6);
}

Finding WalkGif(Walk& walk) {
    const std::uint8_t* screen = walk.Bytes(6, 7);
    if (screen == nullptr) return walk.Cut();
    std::uint64_t pos = 13;
    if (screen[4] & 0x80) pos += 3u << ((screen[4] & 7) + 1);
    while (true) {
        const std::uint8_t* block = walk.Bytes(pos, 1);
        if (block == nullptr) return walk.Cut();
        switch (*block) {
            case 0x3B: return walk.End(pos + 1);
            case 0x21:  // extension: label, then sub-blocks
                pos += 2;
                if (walk.Bytes(pos - 1, 1) == nullptr || !SkipSubBlocks(walk, pos)) return walk.Cut();
                break;
            case 0x2C: {  // image: descriptor, local colour table, LZW code size, sub-blocks
                const std::uint8_t* descriptor = walk.Bytes(pos, 10);
                if (descriptor == nullptr) return walk.Cut();
                const std::uint8_t packed = descriptor[9];
                pos += 10;
                if (packed & 0x80) pos += 3u << ((packed & 7) + 1);
                pos += 1;
                if (walk.Bytes(pos - 1, 1) == nullptr || !SkipSubBlocks(walk, pos)) return walk.Cut();
                break;
            }
            default: return walk.Broken(pos, "未知的块");
        }
    }
}

}  // namespace k2f::structure
