// BMP: the file header's size, checked against where the pixel data start and how many
// bytes the info header's width, height and bits per pixel make them.
#include <cstdlib>

#include "structure/Readers.h"

namespace k2f::structure {

bool RecogniseBmp(const std::uint8_t* head, std::size_t size) {
    if (!StartsWith(head, size, "BM", 2) || size < 18) return false;
    const std::uint32_t info = Le32(head + 14);
    return (info == 12 || info == 40 || info == 52 || info == 56 || info == 64 || info == 108 || info == 124) &&
           Le16(head + 6) == 0 && Le16(head + 8) == 0;
}

Finding WalkBmp(Walk& walk) {
    const std::uint8_t* header = walk.Bytes(0, 26);
    if (header == nullptr) return walk.Cut();
    const std::uint32_t fileSize = Le32(header + 2);
    const std::uint32_t pixels = Le32(header + 10);
    const std::uint32_t info = Le32(header + 14);
    if (pixels < 14 + info) return walk.Broken(10, "像素数据的位置无效");
    std::uint64_t width, height, bits, compression = 0, imageSize = 0;
    if (info == 12) {
        width = Le16(header + 18);
        height = Le16(header + 20);
        bits = Le16(header + 24);
    } else {
        const std::uint8_t* core = walk.Bytes(14, 40);
        if (core == nullptr) return walk.Cut();
        width = static_cast<std::uint64_t>(std::llabs(static_cast<std::int32_t>(Le32(core + 4))));
        height = static_cast<std::uint64_t>(std::llabs(static_cast<std::int32_t>(Le32(core + 8))));
        bits = Le16(core + 14);
        compression = Le32(core + 16);
        imageSize = Le32(core + 20);
    }
    if (width > (1u << 24) || height > (1u << 24)) return walk.Broken(18, "图像尺寸无效");
    // Uncompressed rows are padded to four bytes; compressed data say their own size.
    const bool plain = compression == 0 || compression == 3 || compression == 6;
    const std::uint64_t data = plain ? (width * bits + 31) / 32 * 4 * height : imageSize;
    if (plain && bits != 1 && bits != 2 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32)
        return walk.Broken(28, "每像素位数无效");
    const std::uint64_t end = std::uint64_t{pixels} + data;
    if (fileSize < end) return walk.Broken(2, "头部的文件大小小于像素数据");
    if (walk.Bytes(fileSize - 1, 1) == nullptr) return walk.Cut();
    return walk.End(fileSize);
}

}  // namespace k2f::structure
