/*
 * Runs the rescue passes and GNU ddrescue over one simulated failing disk and compares the
 * outcomes. The image is written first and served by the disk. The passes then read it through
 * callbacks into a memory buffer, and ddrescue reads it into files of its own. Both get the same
 * marked regions, so their sets of bad sectors can be compared directly, and the buffer is checked
 * sector by sector against the image.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <set>
#include <string>
#include <vector>

#include "formats/RescueMap.h"
#include "export/RescuePasses.h"
#include "tests/testing/FailingDisk.h"
#include "tests/testing/TempDir.h"

namespace k2f {
namespace {

using testing::RunShell;
using testing::ShellQuoted;
using testing::TempDir;

std::set<std::int64_t> BadSectorsOf(const RescueMap& map) {
    std::set<std::int64_t> bad;
    for (const SectorRun& run : map.Runs()) {
        // The status test sits in the loop condition, so a run of another status adds nothing.
        // End() is exclusive: a bad run from 3000 to 3101 adds 3000 to 3100.
        for (std::int64_t s = run.start; run.status == SectorStatus::BadSector && s < run.End(); ++s) bad.insert(s);
    }
    return bad;
}

// The passes and GNU ddrescue (given the domain mapfile of the same regions) read the same
// failing disk, served with direct I/O so each sector fails on its own: both end with the
// same unreadable sectors, and every byte the passes rescued is the image's.
TEST(RescueVersusDdrescueTest, SameUnreadableSectorsAsDdrescue) {
    if (!testing::HaveProgram("ddrescue")) GTEST_SKIP() << "ddrescue (gddrescue) is not installed";
    TempDir dir;
    constexpr std::int64_t kSectors = 4096;
    std::vector<std::uint8_t> image(kSectors * 512);
    // Each byte is from 3 to 255, never 0, so a sector of zeros in the output cannot be mistaken
    // for image data.
    for (std::size_t i = 0; i < image.size(); ++i)
        image[i] = static_cast<std::uint8_t>(3 + (i * 11 + i / 512 * 5) % 253);
    testing::WriteFileBytes(dir.File("image.img"), image);
    testing::FailingDiskOptions options;
    options.badSectors = {{100, 100}, {700, 760}, {1500, 1500}, {1599, 1601}, {2050, 2051}, {3000, 3100}, {3500, 3510}};
    options.directIo = true;
    options.delayMicroseconds = 200;
    testing::FailingDisk disk(dir.File("image.img"), options);
    if (std::string why = disk.Start(); !why.empty()) GTEST_SKIP() << why;

    std::vector<RescueRegion> regions;
    std::vector<SectorRegion> marked = {{100, 1000}, {1400, 200}, {2000, 600}, {2900, 300}};
    // Regions are packed in the output without gaps: 1000 sectors put the second region at byte
    // 512000, and all 2100 sectors take 1075200 bytes.
    std::int64_t offset = 0;
    for (const SectorRegion& region : marked) {
        regions.push_back({region.startSector, region.sectors, 0, offset});
        offset += region.sectors * 512;
    }

    int fd = ::open(disk.Path().c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    // The 0xEE fill makes a sector that was never written fail both checks at the end.
    std::vector<std::uint8_t> output(static_cast<std::size_t>(offset), 0xEE);
    RescueIo io;
    io.read = [&](std::int64_t first, std::int64_t count, std::uint8_t* data) {
        std::size_t size = static_cast<std::size_t>(count) * 512, done = 0;
        // A short read continues where it stopped, so an error or end of file anywhere in the
        // range fails the whole request.
        while (done < size) {
            ssize_t n = ::pread(fd, data + done, size - done, first * 512 + static_cast<off_t>(done));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            done += static_cast<std::size_t>(n);
        }
        return true;
    };
    io.write = [&](std::int64_t, std::int64_t at, const std::uint8_t* data, std::size_t bytes, bool) {
        std::copy(data, data + bytes, output.begin() + at);
        return true;
    };
    RescueOptions rescue;
    rescue.sourceSectors = kSectors;
    RescueMap ours;
    ASSERT_EQ(RunRescuePasses(regions, rescue, io, ours), RescueEnd::Finished);
    ::close(fd);

    testing::WriteFileText(dir.File("hits.map"), FormatDomainMapfile(marked));
    auto run =
        RunShell("ddrescue -d -b 512 -q -m " + ShellQuoted(dir.File("hits.map")) + " " + ShellQuoted(disk.Path()) +
                 " " + ShellQuoted(dir.File("rescue.img")) + " " + ShellQuoted(dir.File("rescue.map")) + " 2>&1");
    ASSERT_EQ(run.status, 0) << run.output;
    ParsedMapfile theirs;
    MapfileError error;
    ASSERT_TRUE(ParseMapfile(testing::ReadFileText(dir.File("rescue.map")), theirs, error)) << error.reason;

    EXPECT_EQ(BadSectorsOf(ours), BadSectorsOf(theirs.map));
    const auto bad = BadSectorsOf(ours);
    for (const RescueRegion& region : regions) {
        for (std::int64_t s = region.startSector; s < region.startSector + region.sectors; ++s) {
            // Sector 1401, the second of its region, is found at 512000 + 512 = 512512.
            auto at = output.begin() + region.outputOffset + (s - region.startSector) * 512;
            if (bad.count(s)) {
                ASSERT_TRUE(std::all_of(at, at + 512, [](std::uint8_t b) { return b == 0; })) << "sector " << s;
            } else {
                ASSERT_TRUE(std::equal(at, at + 512, image.begin() + s * 512)) << "sector " << s;
            }
        }
    }
}

}  // namespace
}  // namespace k2f
