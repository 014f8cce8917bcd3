#pragma once
#include <cstdint>
#include <vector>

namespace k2f {

// A picture in memory: width × height pixels, row by row from the top, each 0x00RRGGBB.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;
    std::uint32_t At(int x, int y) const {
        return pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)];
    }
};

// The bytes of a PNG file of the picture: 8-bit RGB, one IDAT chunk compressed by zlib.
// Empty when zlib fails (it only does so when memory runs out) or the picture is empty.
std::vector<std::uint8_t> EncodePng(const Picture& picture);

}  // namespace k2f
