#pragma once
#include <cstdint>
#include <memory>
#include <vector>

namespace k2f {

// A picture drawn at a requested square size (DrawIconEx). Pixels are non-premultiplied
// 0xAARRGGBB, row by row from the top; any canvas can draw it.
struct Icon {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;
};

using IconRef = std::shared_ptr<const Icon>;  // shared reference, released with its entry

}  // namespace k2f
