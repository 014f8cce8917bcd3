// The icon files the desktop and Explorer show are the window's own icon.
#include <QImage>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/qt/Icons.h"

namespace k2f {
namespace {

TEST(DesktopIcon, AtThirtyTwoPixelsItIsTheWindowsIconPixelForPixel) {
    const QImage drawn = WindowIconImage(32);
    const QImage window = ToQImage(*WindowIcon());
    ASSERT_EQ(drawn.size(), window.size());
    EXPECT_TRUE(drawn == window);
}

TEST(DesktopIcon, EverySizeHasTheMarkedRunAndClearCorners) {
    for (int size : {16, 24, 48, 64, 128, 256}) {
        SCOPED_TRACE(size);
        const QImage image = WindowIconImage(size);
        ASSERT_EQ(image.size(), QSize(size, size));
        EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0);
        EXPECT_EQ(qAlpha(image.pixel(size - 1, size - 1)), 0);
        // The second cell of the second row is marked: orange, at (13.5, 13.5) of 32.
        const QRgb marked = image.pixel(size * 27 / 64, size * 27 / 64);
        EXPECT_EQ(QColor(marked), QColor(255, 160, 40));
    }
}

// Explorer's large icons and the installer take the 256 px image of the .ico; Windows
// wants it stored as PNG.
TEST(DesktopIcon, TheWindowsIconFileHoldsEverySizeUpTo256AsPng) {
    std::ifstream in(K2F_SOURCE_DIR "/platform/win32/kestrand2file.ico", std::ios::binary);
    const std::vector<unsigned char> ico((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GE(ico.size(), 6u);
    auto u16 = [&](std::size_t at) { return static_cast<unsigned>(ico[at] | ico[at + 1] << 8); };
    auto u32 = [&](std::size_t at) { return static_cast<std::size_t>(u16(at) | u16(at + 2) << 16); };
    const unsigned count = u16(4);
    ASSERT_GE(ico.size(), 6u + 16u * count);
    std::vector<int> sizes;
    for (unsigned i = 0; i < count; ++i) {
        const std::size_t entry = 6 + 16 * i;
        const int size = ico[entry] == 0 ? 256 : ico[entry];
        sizes.push_back(size);
        const std::size_t offset = u32(entry + 12);
        ASSERT_LE(offset + 8, ico.size());
        if (size == 256) {
            const std::string png(ico.begin() + offset + 1, ico.begin() + offset + 4);
            EXPECT_EQ(png, "PNG");
            QImage image;
            ASSERT_TRUE(image.loadFromData(ico.data() + offset, static_cast<int>(u32(entry + 8)), "PNG"));
            EXPECT_TRUE(image.convertToFormat(QImage::Format_ARGB32) == WindowIconImage(256));
        }
    }
    EXPECT_EQ(sizes, (std::vector<int>{16, 24, 32, 48, 64, 256}));
}

}  // namespace
}  // namespace k2f
