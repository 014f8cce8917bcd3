/*
 * Reads a 1 MiB image through a real loop device, once with 512-byte and once with 4096-byte
 * logical sectors, and compares the result with the image. SetUp writes the pattern file, attaches
 * it and keeps the node, which the test opens with SectorReader; TearDown detaches it. Requests
 * count 512-byte sectors whatever the device's sector size, so the reader has to widen and cut
 * them. Without root or a working losetup the tests are skipped.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "diskio/SectorReader.h"
#include "tests/diskio/SectorExpectations.h"
#include "tests/testing/LoopDevice.h"
#include "tests/testing/Shell.h"
#include "tests/testing/TempDir.h"

namespace k2f {
namespace {

using testing::ExpectSectorRead;
using testing::SectorPattern;
using testing::ShellOutput;
using testing::ShellQuoted;
using testing::TempDir;

// Finds the descriptor of this process whose /proc link names the node and parses its octal flags
// field, keeping the access mode and O_DIRECT. The result is -1 when the node is not open, so the
// reader must still be alive when this is called.
int AccessAndDirectFlags(const std::string& node) {
    namespace fs = std::filesystem;
    for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        // With an error code, a link that cannot be read gives an empty path and is skipped
        // instead of throwing.
        if (fs::read_symlink(entry.path(), error) != fs::path(node)) continue;
        std::ifstream info("/proc/self/fdinfo/" + entry.path().filename().string());
        std::string key, octal;
        while (info >> key) {
            if (key == "flags:" && info >> octal)
                return static_cast<int>(std::stol(octal, nullptr, 8)) & (O_ACCMODE | O_DIRECT);
        }
    }
    return -1;
}

// An image attached read-only as a block device, with the logical sector size of the case.
// Attaching renumbers the machine's drives, so this takes turns with the other loop-device
// tests through their lock file.
class SectorLoopDevice : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override {
        if (::geteuid() != 0) GTEST_SKIP() << "loop devices need root";
        lock = ::open("/tmp/k2f-loop-devices.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        if (lock >= 0) ::flock(lock, LOCK_EX);
        // 2048 sectors of 512 bytes, or 256 of 4096: a whole number for both sizes.
        image = SectorPattern(1 << 20);
        path = dir.File("disk.img");
        testing::WriteFileBytes(path, image);
        node = ShellOutput("losetup -r -b " + std::to_string(GetParam()) + " --find --show " + ShellQuoted(path))
                   .value_or("");
        if (node.empty()) GTEST_SKIP() << "losetup cannot attach a loop device here";
    }
    void TearDown() override {
        // Detached before the lock is released, so that the next holder does not see the drives
        // renumbered.
        if (!node.empty()) testing::DetachLoopDevice(node);
        if (lock >= 0) ::close(lock);
    }

    int lock = -1;
    TempDir dir;
    std::vector<std::uint8_t> image;
    std::string path;
    std::string node;
};

TEST_P(SectorLoopDevice, ReadsThroughTheEnclosingDeviceSectorsAndCutsExactly) {
    int error = -1;
    auto reader = SectorReader::Open(node, error);
    ASSERT_TRUE(reader) << std::strerror(error);
    EXPECT_EQ(reader->DeviceSectorBytes(), static_cast<std::size_t>(GetParam()));
    // With 4096-byte sectors, first 3 and count 10 mean bytes 1536 to 6656, which need device
    // bytes 0 to 8192. First 2040 and count 12 ask for 4 sectors beyond the last one, 2047.
    struct Case {
        const char* name;
        std::int64_t first, count;
    } cases[] = {
        {"starts inside a 4096-byte sector, ends inside another", 3, 10},
        {"one 512-byte sector from the middle of a 4096-byte one", 13, 1},
        {"whole device sectors", 8, 16},
        {"runs past the end of the disk", 2040, 12},
        {"the whole disk in pieces", 0, 2048},
    };
    for (const Case& c : cases) {
        std::vector<std::uint8_t> out(static_cast<std::size_t>(c.count) * 512, 0xEE);
        SectorReadReport report = reader->Read(c.first, c.count, out.data());
        ExpectSectorRead(report, out, image, reader->DeviceSectorBytes(), {}, c.first, c.count, c.name);
    }
    // Still past the cache: a read the device refused for its alignment would have turned it off.
    EXPECT_TRUE(reader->BypassesCache());
    EXPECT_EQ(AccessAndDirectFlags(node), O_RDONLY | O_DIRECT);
}

INSTANTIATE_TEST_SUITE_P(LogicalSectors, SectorLoopDevice, ::testing::Values(512, 4096));

}  // namespace
}  // namespace k2f
