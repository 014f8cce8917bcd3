#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <unistd.h>

#include "formats/RescueMap.h"
#include "export/RescuePicture.h"
#include "support/Png.h"
#include "tests/testing/FailingDisk.h"
#include "tests/testing/TempDir.h"

namespace k2f::testing {
namespace {

const std::uint32_t kGreen = StatusColour(SectorStatus::Finished);
const std::uint32_t kGrey = StatusColour(SectorStatus::NonTried);
const std::uint32_t kRed = StatusColour(SectorStatus::BadSector);
const std::uint32_t kBlue = StatusColour(SectorStatus::NonScraped);

// The colour of cell c of a picture in cells of `cell` pixels, `columns` to a row.
std::uint32_t CellColour(const Picture& picture, int c, int columns, int cell) {
    return picture.At((c % columns) * cell + cell / 2, (c / columns) * cell + cell / 2);
}

// One sector a cell: every cell shows its own sector, cells follow the regions in source
// order with nothing between them, and the rest of the last row is background.
TEST(RescuePicture, EachCellShowsTheStatusOfItsSectors) {
    RescueMap map(200);
    map.Set(100, 10, SectorStatus::Finished);
    map.Set(110, 1, SectorStatus::BadSector);
    map.Set(111, 4, SectorStatus::NonScraped);
    map.Set(150, 5, SectorStatus::Finished);
    // Rows given out of order and overlapping: [150, 155) and [100, 120) joined with [105, 112).
    const Picture picture = DrawRescuePicture(map, {{150, 5}, {100, 20}, {105, 7}}, {40, 4, 100});
    ASSERT_EQ(picture.width, 40);
    ASSERT_EQ(picture.height, 12);  // 25 sectors, 10 a row: 3 rows
    const std::uint32_t expected[25] = {
        kGreen, kGreen, kGreen, kGreen, kGreen, kGreen, kGreen, kGreen, kGreen, kGreen,  // 100..109
        kRed,   kBlue,  kBlue,  kBlue,  kBlue,  kGrey,  kGrey,  kGrey,  kGrey,  kGrey,   // 110..119
        kGreen, kGreen, kGreen, kGreen, kGreen,                                          // 150..154
    };
    for (int c = 0; c < 25; ++c) EXPECT_EQ(CellColour(picture, c, 10, 4), expected[c]) << "cell " << c;
    for (int c = 25; c < 30; ++c) EXPECT_EQ(CellColour(picture, c, 10, 4), kPictureBackground) << "cell " << c;
}

// Many sectors a cell: a cell shows the worst status among its sectors, so one bad sector
// in a million still shows.
TEST(RescuePicture, ASingleBadSectorShowsInALargeMap) {
    const std::int64_t sectors = 1'000'000;
    RescueMap map(sectors);
    map.Set(0, sectors, SectorStatus::Finished);
    map.Set(777'777, 1, SectorStatus::BadSector);
    const Picture picture = DrawRescuePicture(map, {}, {100, 2, 50});  // 50 columns, 50 rows
    ASSERT_EQ(picture.width, 100);
    ASSERT_EQ(picture.height, 100);
    const std::int64_t perCell = (sectors + 2499) / 2500;
    const int badCell = static_cast<int>(777'777 / perCell);
    int red = 0;
    for (int c = 0; c < 2500; ++c) {
        const std::uint32_t colour = CellColour(picture, c, 50, 2);
        if (colour == kRed) ++red;
        EXPECT_EQ(colour, c == badCell ? kRed : kGreen) << "cell " << c;
    }
    EXPECT_EQ(red, 1);
}

// The file ImageMagick reads back holds the same pixels.
TEST(RescuePicture, ThePngHoldsThePixelsOfThePicture) {
    if (!HaveProgram("convert")) GTEST_SKIP() << "convert (package imagemagick) is missing";
    Picture picture;
    picture.width = 3;
    picture.height = 2;
    picture.pixels = {0xFF0000, 0x00FF00, 0x0000FF, 0x123456, 0xFFFFFF, 0x000000};
    const std::vector<std::uint8_t> png = EncodePng(picture);
    ASSERT_FALSE(png.empty());
    TempDir dir;
    WriteFileBytes(dir.File("p.png"), png);
    const CommandResult result =
        RunShell("convert " + ShellQuoted(dir.File("p.png")) + " -depth 8 txt:- | tail -n +2 | awk '{print $3}'");
    ASSERT_EQ(result.status, 0);
    EXPECT_EQ(result.output, "#FF0000\n#00FF00\n#0000FF\n#123456\n#FFFFFF\n#000000");
}

TEST(RescuePicture, MapPictureWritesThePictureOfAMapfile) {
    const char* program = std::getenv("K2F_PROGRAM");
    if (program == nullptr || access(program, X_OK) != 0) GTEST_SKIP() << "K2F_PROGRAM is not a built program";
    if (!HaveProgram("convert")) GTEST_SKIP() << "convert (package imagemagick) is missing";
    TempDir dir;
    // ddrescue's own map: 16 sectors rescued, 1 bad, 15 not tried.
    WriteFileText(dir.File("r.map"),
                  "# Mapfile. Created by GNU ddrescue version 1.27\n"
                  "# current_pos  current_status  current_pass\n0x00000000     +               1\n"
                  "#      pos        size  status\n0x00000000  0x00002000  +\n0x00002000  0x00000200  -\n"
                  "0x00002200  0x00001E00  ?\n");
    const std::string png = dir.File("r.png");
    const CommandResult made = RunShell(ShellQuoted(program) + " map-picture " + ShellQuoted(dir.File("r.map")) + " " +
                                        ShellQuoted(png) + " --width 32 2>&1");
    ASSERT_EQ(made.status, 0) << made.output;
    // 32 sectors, 8 cells of 4 pixels a row: cell 16 (x 2, y 10) is the bad one.
    const CommandResult bad = RunShell("convert " + ShellQuoted(png) + " -format '%[hex:p{2,10}]' info:");
    EXPECT_EQ(bad.output, "DC1E1E");
    const CommandResult rescued = RunShell("convert " + ShellQuoted(png) + " -format '%[hex:p{30,2}]' info:");
    EXPECT_EQ(rescued.output, "2EB82E");

    const CommandResult same = RunShell(ShellQuoted(program) + " map-picture " + ShellQuoted(dir.File("r.map")) + " " +
                                        ShellQuoted(dir.File("r.map")) + " 2>&1");
    EXPECT_EQ(same.status, 2) << same.output;
}

}  // namespace
}  // namespace k2f::testing
