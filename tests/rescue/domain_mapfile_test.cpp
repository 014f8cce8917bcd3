/*
 * Checks the domain mapfile that FormatDomainMapfile writes for a list of sector regions, first as
 * text and then by its effect on ddrescue. The text cases compare the whole output, heading
 * included. The ddrescue test serves a patterned image through a disk with chosen bad sectors,
 * runs ddrescue with the mapfile, and then checks three things: the disk's read log, the mapfile
 * ddrescue wrote, and the rescued bytes. It is skipped where ddrescue is not installed or the disk
 * cannot start.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formats/RescueMap.h"
#include "tests/testing/FailingDisk.h"
#include "tests/testing/TempDir.h"

namespace k2f {
namespace {

using S = SectorStatus;
using testing::RunShell;
using testing::ShellQuoted;
using testing::TempDir;

// Positions and sizes below are in bytes while regions are in sectors of 512, so each expected
// number is a sector count times 0x200.
constexpr const char* kDomainHead =
    "# Mapfile. Created by Kestrand2File\n"
    "# current_pos  current_status  current_pass\n"
    "0x00000000     ?               1\n"
    "#      pos        size  status\n";

struct DomainCase {
    const char* name;
    std::vector<SectorRegion> regions;
    std::string blocks;  // the lines after the heading
};

class DomainMapfileTest : public ::testing::TestWithParam<DomainCase> {};

TEST_P(DomainMapfileTest, MarksTheMergedRegionsFinished) {
    EXPECT_EQ(FormatDomainMapfile(GetParam().regions), kDomainHead + GetParam().blocks);
}

// In "One", sector 2048 gives 2048 * 512 = 0x100000 and 4 sectors give 0x800; the gap before it is
// written as '?', but nothing follows the last region. Regions with a size of zero or less add no
// line. In "BeyondFourGiB", 0x1000000 * 512 = 0x200000000, so eight digits are a minimum width and
// not a limit.
INSTANTIATE_TEST_SUITE_P(Cases, DomainMapfileTest,
                         ::testing::Values(DomainCase{"NoRegions", {}, ""},
                                           DomainCase{"OnlyEmptyRegions", {{5, 0}, {7, -3}}, ""},
                                           DomainCase{"FromZero", {{0, 8}}, "0x00000000  0x00001000  +\n"},
                                           DomainCase{"One",
                                                      {{2048, 4}},
                                                      "0x00000000  0x00100000  ?\n"
                                                      "0x00100000  0x00000800  +\n"},
                                           DomainCase{"OverlappingAndTouchingMerge",
                                                      {{10, 10}, {15, 10}, {25, 5}, {40, 1}},
                                                      "0x00000000  0x00001400  ?\n"
                                                      "0x00001400  0x00002800  +\n"  // sectors 10..29
                                                      "0x00003C00  0x00001400  ?\n"
                                                      "0x00005000  0x00000200  +\n"},
                                           DomainCase{"InAnyOrder",
                                                      {{40, 1}, {0, 1}, {20, 2}, {21, 4}},
                                                      "0x00000000  0x00000200  +\n"
                                                      "0x00000200  0x00002600  ?\n"
                                                      "0x00002800  0x00000A00  +\n"  // sectors 20..24
                                                      "0x00003200  0x00001E00  ?\n"
                                                      "0x00005000  0x00000200  +\n"},
                                           DomainCase{"Contained",
                                                      {{100, 50}, {110, 10}},
                                                      "0x00000000  0x0000C800  ?\n"
                                                      "0x0000C800  0x00006400  +\n"},
                                           DomainCase{"BeyondFourGiB",
                                                      {{0x1000000, 1}},
                                                      "0x00000000  0x200000000  ?\n"
                                                      "0x200000000  0x00000200  +\n"}),
                         [](const auto& info) { return std::string(info.param.name); });

// ddrescue given the domain mapfile reads the marked regions only, and within them finds
// exactly the bad sectors there.
TEST(DomainMapfileDdrescueTest, DdrescueRescuesOnlyTheMarkedRegions) {
    if (!testing::HaveProgram("ddrescue")) GTEST_SKIP() << "ddrescue (gddrescue) is not installed";
    TempDir dir;
    constexpr std::int64_t kSectors = 2048;
    std::vector<std::uint8_t> image(kSectors * 512);
    // The values run from 1 to 255 and are never zero, so a zero-filled hole in the output cannot
    // pass for rescued data. Neighbouring sectors differ too: sector 0 starts with 1, sector 1
    // with 1 + 3585 % 255 = 16.
    for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(1 + (i * 7 + i / 512) % 255);
    testing::WriteFileBytes(dir.File("image.img"), image);
    testing::FailingDiskOptions options;
    options.badSectors = {{130, 131}, {300, 310}, {1100, 1100}, {2000, 2047}};  // 300-310 and 2000- lie outside
    options.directIo = true;
    options.logReads = true;
    testing::FailingDisk disk(dir.File("image.img"), options);
    if (std::string why = disk.Start(); !why.empty()) GTEST_SKIP() << why;

    const std::vector<SectorRegion> regions = {{100, 50}, {120, 100}, {400, 10}, {410, 5}, {1000, 200}};
    testing::WriteFileText(dir.File("hits.map"), FormatDomainMapfile(regions));
    // -d reads the disk directly, past the kernel cache, whose read-ahead could otherwise put
    // sectors outside the regions in the log. -b 512 sets the sector size that the checks below
    // count in, and -m passes the domain.
    auto run =
        RunShell("ddrescue -d -b 512 -q -m " + ShellQuoted(dir.File("hits.map")) + " " + ShellQuoted(disk.Path()) +
                 " " + ShellQuoted(dir.File("rescue.img")) + " " + ShellQuoted(dir.File("rescue.map")) + " 2>&1");
    ASSERT_EQ(run.status, 0) << run.output;

    // The merged domain, worked out by hand: 100..219, 400..414, 1000..1199.
    const std::vector<std::pair<std::int64_t, std::int64_t>> domain = {{100, 220}, {400, 415}, {1000, 1200}};
    auto inDomain = [&](std::int64_t sector) {
        for (auto [first, end] : domain) {
            if (sector >= first && sector < end) return true;
        }
        return false;
    };
    auto reads = disk.ReadLog();
    // With an empty log the loop below would pass without having checked a single read.
    ASSERT_FALSE(reads.empty());
    for (const auto& read : reads) {
        // The end is rounded up so that a partly read sector counts: 1000 bytes from offset 51200
        // give the end 52711 / 512 = 102, hence sectors 100 and 101.
        for (std::int64_t s = read.offset / 512; s < (read.offset + read.size + 511) / 512; ++s) {
            ASSERT_TRUE(inDomain(s)) << "ddrescue read sector " << s << " outside the marked regions";
        }
    }
    ParsedMapfile parsed;
    MapfileError error;
    ASSERT_TRUE(ParseMapfile(testing::ReadFileText(dir.File("rescue.map")), parsed, error)) << error.reason;
    auto rescued = testing::ReadFileBytes(dir.File("rescue.img"));
    for (std::int64_t s = 0; s < kSectors; ++s) {
        const bool bad = (s >= 130 && s <= 131) || s == 1100;
        // The domain is tested first, so the bad sectors 300..310 and 2000..2047 are expected as
        // NonTried: ddrescue should not have touched them.
        const S expected = !inDomain(s) ? S::NonTried : bad ? S::BadSector : S::Finished;
        ASSERT_EQ(static_cast<char>(parsed.map.StatusAt(s)), static_cast<char>(expected)) << "sector " << s;
        if (expected == S::Finished) {
            // This must come before the comparison, which would otherwise read past the end of a
            // short file. The output may well be shorter than the image, as the last marked sector
            // is 1199 of 2048.
            ASSERT_GE(rescued.size(), static_cast<std::size_t>((s + 1) * 512));
            ASSERT_TRUE(std::equal(image.begin() + s * 512, image.begin() + (s + 1) * 512, rescued.begin() + s * 512))
                << "sector " << s;
        }
    }
}

}  // namespace
}  // namespace k2f
