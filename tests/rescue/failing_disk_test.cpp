#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <thread>
#include <string>
#include <vector>

#include "tests/testing/FailingDisk.h"
#include "tests/testing/TempDir.h"

namespace k2f {
namespace {

using testing::FailingDisk;
using testing::FailingDiskOptions;
using testing::TempDir;

constexpr std::int64_t kSectors = 256;

std::vector<std::uint8_t> PatternImage() {
    std::vector<std::uint8_t> bytes(kSectors * 512);
    // The cast keeps the low eight bits. Sector 0 starts with 0 and sector 1 with 7 + 512 % 251 =
    // 17; no two of the 256 sectors are alike, so data from a wrong sector fails the comparison.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>((i / 512) * 7 + i % 251);
    return bytes;
}

// Reads count sectors at first with one pread; the errno of a failure, or 0 and the bytes.
int ReadSectors(int fd, std::int64_t first, std::int64_t count, std::vector<std::uint8_t>& out) {
    // The buffer must have its full size before pread writes into it; after a failure it is left
    // holding zeros.
    out.assign(count * 512, 0);
    ssize_t n = ::pread(fd, out.data(), out.size(), first * 512);
    if (n < 0) return errno;
    // A short read shrinks the buffer, so comparing whole vectors also catches missing bytes.
    out.resize(static_cast<std::size_t>(n));
    return 0;
}

// Positions and counts are in 512-byte sectors.
struct ReadCase {
    const char* name;
    std::int64_t first;
    std::int64_t count;
    bool fails;
};

// Bad sectors 100-103 and 200. With direct I/O every read reaches the tool as asked, so
// exactly the reads that touch a bad sector fail; a block device reads whole pages.
class FailingDiskTest : public ::testing::TestWithParam<bool> {};

TEST_P(FailingDiskTest, FailsExactlyTheReadsThatTouchBadSectors) {
    const bool loop = GetParam();
    TempDir dir;
    auto image = PatternImage();
    testing::WriteFileBytes(dir.File("image.img"), image);
    FailingDiskOptions options;
    options.badSectors = {{100, 103}, {200, 200}};
    options.directIo = !loop;
    options.loopDevice = loop;
    FailingDisk disk(dir.File("image.img"), options);
    if (std::string why = disk.Start(); !why.empty()) GTEST_SKIP() << why;

    const std::string path = loop ? disk.Device() : disk.Path();
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0) << path;
    // A 4096-byte page holds 8 sectors. Through the loop device, reading the good sector 201 fails
    // because its page, 200..207, contains the bad sector 200, while the direct read of 201
    // succeeds. Likewise the page 96..103 fails as a whole, and 88..95 is the last healthy one
    // before it.
    const std::vector<ReadCase> cases = loop
        ? std::vector<ReadCase>{
              {"healthy start", 0, 8, false},
              {"page before the bad ones", 88, 8, false},
              {"page that holds sector 100", 96, 8, true},
              {"one good sector in the page of 200", 201, 1, true},
              {"healthy end", 248, 8, false},
          }
        : std::vector<ReadCase>{
              {"healthy start", 0, 16, false},
              {"sector before the bad ones", 99, 1, false},
              {"first bad sector", 100, 1, true},
              {"last bad sector", 103, 1, true},
              {"sector after the bad ones", 104, 1, false},
              {"large read over them", 64, 64, true},
              {"lone bad sector", 200, 1, true},
              {"its neighbours", 199, 1, false},
              {"its neighbours", 201, 1, false},
              {"to the end", 201, kSectors - 201, false},
          };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint8_t> bytes;
        int error = ReadSectors(fd, c.first, c.count, bytes);
        if (c.fails) {
            EXPECT_EQ(error, EIO);
        } else {
            ASSERT_EQ(error, 0);
            std::vector<std::uint8_t> expected(image.begin() + c.first * 512,
                                               image.begin() + (c.first + c.count) * 512);
            EXPECT_EQ(bytes, expected);
        }
    }
    ::close(fd);
    // Served read-only: the file refuses opening for writing, the read-only loop device
    // refuses the write itself.
    int writer = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    // A refused open is as good as a refused write; the comparison at the end applies to both.
    if (writer >= 0) {
        std::vector<std::uint8_t> zeros(512);
        EXPECT_LT(::pwrite(writer, zeros.data(), zeros.size(), 0), 0);
        ::close(writer);
    }
    EXPECT_EQ(testing::ReadFileBytes(dir.File("image.img")), image);
}

INSTANTIATE_TEST_SUITE_P(FileAndLoopDevice, FailingDiskTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "LoopDevice" : "DirectIoFile"; });

}  // namespace
}  // namespace k2f

namespace k2f {
namespace {

// The other ways a disk fails: sectors that read after failing twice, and a slow area.
TEST(FailingDiskPatternsTest, FlakyAndSlowPatternsBehaveAsTheirOptionsSay) {
    TempDir dir;
    auto image = PatternImage();
    testing::WriteFileBytes(dir.File("image.img"), image);
    FailingDiskOptions options;
    options.directIo = true;
    options.flakySectors = {{10, 11}};
    options.flakyTimes = 2;
    options.slowSectors = {{50, 59}};
    options.slowMicroseconds = 50000;
    FailingDisk disk(dir.File("image.img"), options);
    if (std::string why = disk.Start(); !why.empty()) GTEST_SKIP() << why;
    int fd = ::open(disk.Path().c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    std::vector<std::uint8_t> bytes;
    // A read over both flaky sectors takes one failure from each; sector 11 alone then has
    // one left, sector 10 too; after that both read.
    EXPECT_EQ(ReadSectors(fd, 10, 2, bytes), EIO);
    EXPECT_EQ(ReadSectors(fd, 11, 1, bytes), EIO);
    EXPECT_EQ(ReadSectors(fd, 11, 1, bytes), 0);
    EXPECT_EQ(ReadSectors(fd, 10, 1, bytes), EIO);
    EXPECT_EQ(ReadSectors(fd, 10, 2, bytes), 0);
    EXPECT_EQ(bytes, std::vector<std::uint8_t>(image.begin() + 10 * 512, image.begin() + 12 * 512));
    // Slow sectors read, and take their time.
    const auto before = std::chrono::steady_clock::now();
    EXPECT_EQ(ReadSectors(fd, 55, 1, bytes), 0);
    EXPECT_GE(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(45));
    ::close(fd);
}

// A disk that drops out for the last 300 ms of every 600 and comes back. Its clock starts
// somewhere inside the first read, so a later read tells which half of a period it met only
// when its whole span, widened by that first read, lies in one half; the test aims at the
// middle of each half and aims again at a later period when a loaded machine read too late.
TEST(FailingDiskPatternsTest, AnOutageFailsEveryReadForTheLastPartOfEachPeriodThenTheDiskAnswers) {
    TempDir dir;
    testing::WriteFileBytes(dir.File("image.img"), PatternImage());
    FailingDiskOptions options;
    options.directIo = true;
    options.outageMs = 300;
    options.outagePeriodMs = 600;
    FailingDisk disk(dir.File("image.img"), options);
    if (std::string why = disk.Start(); !why.empty()) GTEST_SKIP() << why;
    int fd = ::open(disk.Path().c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    std::vector<std::uint8_t> bytes;
    using Ms = std::chrono::milliseconds;
    const auto start = std::chrono::steady_clock::now();
    auto since = [&](std::chrono::steady_clock::time_point t) {
        return std::chrono::duration_cast<Ms>(t - start).count();
    };
    ASSERT_EQ(ReadSectors(fd, 0, 1, bytes), 0);
    const long long firstRead = since(std::chrono::steady_clock::now());
    bool sawAway = false;
    bool sawBack = false;  // an answer after an outage
    for (long long middle = 450; !sawBack && middle < 20000; middle += 300) {
        std::this_thread::sleep_until(start + Ms(middle + firstRead / 2));
        const long long earliest = since(std::chrono::steady_clock::now()) - firstRead;
        const int read = ReadSectors(fd, 0, 1, bytes);
        const long long latest = since(std::chrono::steady_clock::now());
        if (earliest < 0 || earliest / 300 != latest / 300) continue;
        const bool away = earliest % 600 >= 300;
        EXPECT_EQ(read, away ? EIO : 0) << "a read between " << earliest << " and " << latest << " ms";
        if (away)
            sawAway = true;
        else if (sawAway)
            sawBack = true;
    }
    EXPECT_TRUE(sawAway && sawBack) << "no read fell inside one half of a period within 20 s";
    ::close(fd);
}

}  // namespace
}  // namespace k2f
