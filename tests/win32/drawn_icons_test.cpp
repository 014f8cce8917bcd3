// The disk dialog's two pictures, drawn without Qt, against the Qt host's pictures of the
// same drawing: the pixels that show each part, as the Qt host's painter gives them.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>

#include "platform/win32/DrawnIcons.h"

namespace k2f {
namespace {

struct PixelCase {
    const char* part;
    bool disc;  // the optical drive's picture, else the hard disk's
    int x;
    int y;
    std::uint32_t argb;  // the Qt host's pixel, non-premultiplied 0xAARRGGBB
};

void PrintTo(const PixelCase& c, std::ostream* os) { *os << c.part; }

class DrawnIconPixels : public testing::TestWithParam<PixelCase> {};

// Smoothing may differ by a few steps at an edge; a colour, a gradient's place or a
// shape's outline in the wrong place differs by far more.
TEST_P(DrawnIconPixels, MatchTheQtHostsPicture) {
    const PixelCase& c = GetParam();
    const IconRef icon = c.disc ? OpticalDriveIcon() : HardDiskIcon();
    ASSERT_EQ(icon->width, c.disc ? 32 : 16);
    ASSERT_EQ(icon->height, icon->width);
    ASSERT_EQ(icon->pixels.size(), static_cast<std::size_t>(icon->width * icon->height));
    const std::uint32_t seen = icon->pixels[static_cast<std::size_t>(c.y * icon->width + c.x)];
    for (int shift = 0; shift < 32; shift += 8) {
        const int got = static_cast<int>(seen >> shift & 255);
        const int want = static_cast<int>(c.argb >> shift & 255);
        EXPECT_LE(std::abs(got - want), 8) << std::hex << "0x" << seen << " for 0x" << c.argb;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Parts, DrawnIconPixels,
    testing::Values(
        PixelCase{"disk_corner_clear", false, 0, 0, 0x00000000}, PixelCase{"disk_lamp", false, 10, 11, 0xFF28DC3C},
        PixelCase{"disk_front", false, 5, 11, 0xFF7F8591}, PixelCase{"disk_top_face", false, 7, 6, 0xFFD8DBE1},
        PixelCase{"disk_side", false, 14, 8, 0xFE515864}, PixelCase{"disk_outline", false, 8, 4, 0xFF464E5A},
        PixelCase{"disk_below_clear", false, 15, 15, 0x00000000},
        PixelCase{"disc_corner_clear", true, 0, 0, 0x00000000}, PixelCase{"disc_hole_clear", true, 16, 16, 0x00000000},
        PixelCase{"disc_rim", true, 16, 1, 0xF8707684}, PixelCase{"disc_hub", true, 16, 11, 0xFFADB2BE},
        PixelCase{"disc_sheen_blue", true, 8, 8, 0xFFC0D8E5}, PixelCase{"disc_sheen_pink", true, 24, 8, 0xFFDCC1D4},
        PixelCase{"disc_sheen_yellow", true, 16, 24, 0xFFE1E4C8}, PixelCase{"disc_silver", true, 16, 5, 0xFFCCCEE1}),
    [](const testing::TestParamInfo<PixelCase>& info) { return std::string(info.param.part); });

}  // namespace
}  // namespace k2f
