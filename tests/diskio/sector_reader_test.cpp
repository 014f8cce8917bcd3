/*
 * Checks how SectorReader turns a request in 512-byte sectors into aligned device reads and
 * reports which sectors were read, failed or not tried. Most reader tests use an in-memory device
 * that enforces alignment, injects bad sectors and records its calls, so both the bytes and the
 * number of reads can be checked. The later tests open real files, where the descriptor's flags in
 * /proc show whether reads bypass the cache. The last one puts chosen errors in front of the real
 * system calls to follow the change from direct to cached reading; its steps build on each other.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "diskio/posix/PosixSectorDevice.h"
#include "diskio/SectorReader.h"
#include "tests/diskio/SectorExpectations.h"
#include "tests/testing/TempDir.h"

namespace k2f {
namespace {

using testing::ExpectSectorRead;
using testing::SectorPattern;
using testing::TempDir;

// A source that fails every read touching one of its bad device sectors, as a disk read past
// the cache does, and keeps to the rules a direct read has to follow.
class FailingDevice final : public SectorDevice {
public:
    struct Options {
        std::size_t sectorBytes = 512;
        std::set<std::int64_t> bad;   // device sectors
        bool partial = false;         // a failing read first hands over the sectors before the bad one
        int interruptions = 0;        // the first reads are cut short by a signal
        std::size_t mostPerRead = 0;  // reads move at most this many bytes (0: no limit)
    };
    // One entry per ReadAt in the order made, which lets a test check how often and where the disk
    // was asked.
    struct Call {
        std::int64_t offset;
        std::size_t count;
    };

    FailingDevice(std::vector<std::uint8_t> image, Options options)
        : image_(std::move(image)), options_(std::move(options)) {}

    std::size_t SectorBytes() const override { return options_.sectorBytes; }
    // At least 8192, more than either sector size used here, so a buffer aligned merely to the
    // sector is caught.
    std::size_t BufferAlignment() const override { return std::max<std::size_t>(8192, options_.sectorBytes); }
    bool BypassesCache() const override { return true; }

    Transfer ReadAt(std::int64_t offset, std::uint8_t* data, std::size_t count) override {
        // Recorded before any check, so refused, interrupted and failed reads count as well.
        calls.push_back({offset, count});
        const std::size_t unit = options_.sectorBytes;
        // The rules of a direct read: offset and length are whole device sectors and the buffer's
        // address is aligned. Breaking one fails the test at once, even if the reader would
        // recover from the EINVAL.
        if (offset % static_cast<std::int64_t>(unit) != 0 || count % unit != 0 || count == 0 ||
            reinterpret_cast<std::uintptr_t>(data) % BufferAlignment() != 0) {
            ADD_FAILURE() << "unaligned read at " << offset << " of " << count;
            return {0, EINVAL, false};
        }
        // An interruption moves no bytes and carries no error, just the flag; without the flag it
        // would look like the end of the device.
        if (options_.interruptions > 0) {
            --options_.interruptions;
            return {0, 0, true};
        }
        const auto length = static_cast<std::int64_t>(image_.size());
        // Zero bytes with neither error nor interruption is how the device tells its end.
        if (offset >= length) return {0, 0, false};
        // The end may cut a device sector: with a 5000-byte image, a read of 8192 at 0 moves 5000
        // bytes.
        std::size_t n =
            static_cast<std::size_t>(std::min<std::int64_t>(static_cast<std::int64_t>(count), length - offset));
        if (options_.mostPerRead != 0) n = std::min(n, options_.mostPerRead);
        // Looks only at device sectors within the n bytes that would be moved. With a limit of
        // 8192 and sector 7 of 4096 bytes bad, a long read at 0 moves sectors 0 and 1 and
        // succeeds; the one at 24576 covers 6 and 7 and fails.
        for (std::int64_t device = offset / static_cast<std::int64_t>(unit);
             device * static_cast<std::int64_t>(unit) < offset + static_cast<std::int64_t>(n); ++device) {
            if (options_.bad.count(device) == 0) continue;
            // The healthy bytes in front of the bad sector. A partial device hands these over
            // without an error, and the error comes when a read starts at the bad sector itself.
            std::size_t before = static_cast<std::size_t>(device * static_cast<std::int64_t>(unit) - offset);
            if (!options_.partial || before == 0) return {0, EIO, false};
            n = before;
            break;
        }
        std::memcpy(data, image_.data() + offset, n);
        return {n, 0, false};
    }

    std::vector<Call> calls;

private:
    std::vector<std::uint8_t> image_;
    Options options_;
};

// A device of sectorBytes whose bad device sectors fail every read that touches them.
FailingDevice::Options Failing(std::size_t sectorBytes, std::set<std::int64_t> bad = {}, bool partial = false,
                               std::size_t mostPerRead = 0) {
    FailingDevice::Options options;
    options.sectorBytes = sectorBytes;
    options.bad = std::move(bad);
    options.partial = partial;
    options.mostPerRead = mostPerRead;
    return options;
}

// The units differ: first and count are in 512-byte sectors, the bad set inside device is in
// device sectors, and imageBytes is in bytes.
struct ReadCase {
    const char* name;
    std::size_t imageBytes;
    FailingDevice::Options device;
    std::int64_t first;
    std::int64_t count;
};

TEST(SectorReader, CutsTheSectorsAskedForAndNamesExactlyTheFailedOnes) {
    // For the 4096-byte device with sector 1 bad, a request for 6 to 17 loses 8 to 15, the eight
    // small sectors inside the bad one, and must still deliver 6, 7, 16 and 17.
    const ReadCase cases[] = {
        {"healthy, 512-byte device", 64 * 512, Failing(512), 3, 20},
        {"healthy, starts and ends inside 4096-byte device sectors", 8 * 4096, Failing(4096), 3, 10},
        {"one bad sector inside the span", 64 * 512, Failing(512, {5}), 0, 16},
        {"one bad sector, the failing read hands over what came before", 64 * 512, Failing(512, {5}, true), 0, 16},
        {"bad device sector of 4096 bytes in the middle", 8 * 4096, Failing(4096, {1}), 6, 12},
        {"bad 4096-byte sectors on both edges, asked from inside them", 8 * 4096, Failing(4096, {0, 2}), 5, 14},
        {"scattered bad sectors, partial reads", 16 * 4096, Failing(4096, {1, 2, 5, 9}, true), 1, 100},
        {"the end cuts a 512-byte sector", 10 * 512 + 100, Failing(512), 8, 6},
        {"the end inside a 4096-byte device sector", 5000, Failing(4096), 0, 16},
        {"the request ends inside the last device sector", 5000, Failing(4096), 0, 9},
        {"wholly past the end", 4096, Failing(512), 20, 4},
        {"a bad sector next to the end", 12 * 512, Failing(512, {11}), 8, 8},
        {"larger than one read, bad sector in the second piece", 3 << 20, Failing(512, {2500}), 10, 4000},
        {"short reads everywhere", 32 * 4096, Failing(4096, {7}, false, 8192), 2, 200},
    };
    for (const ReadCase& c : cases) {
        std::vector<std::uint8_t> image = SectorPattern(c.imageBytes);
        auto device = std::make_unique<FailingDevice>(image, c.device);
        SectorReader reader(std::move(device));
        // Filled with a value other than zero, so that a place the reader never wrote can be told
        // from one it zeroed.
        std::vector<std::uint8_t> out(static_cast<std::size_t>(c.count) * 512, 0xEE);
        SectorReadReport report = reader.Read(c.first, c.count, out.data());
        ExpectSectorRead(report, out, image, c.device.sectorBytes, c.device.bad, c.first, c.count, c.name);
    }
}

TEST(SectorReader, FailedRunsCarryTheDeviceError) {
    FailingDevice::Options options = Failing(4096, {1});
    SectorReader reader(std::make_unique<FailingDevice>(SectorPattern(4 * 4096), options));
    std::vector<std::uint8_t> out(32 * 512);
    SectorReadReport report = reader.Read(0, 32, out.data());
    // Device sector 1 covers the small sectors 8 to 15. Neighbours with the same outcome are
    // joined: 16 to 31 span two device sectors but form one run.
    const std::vector<SectorReadRun> expected = {
        {0, 8, SectorState::Read, 0}, {8, 8, SectorState::Failed, EIO}, {16, 16, SectorState::Read, 0}};
    EXPECT_EQ(report.runs, expected);
    // The request ends exactly where the device does, at sector 32; since nothing asked for is
    // missing, this does not count as reaching the end.
    EXPECT_FALSE(report.reachedEnd);
}

// On a dying disk each failed read can take seconds: a healthy span costs one read, a span
// that fails one read plus one per device sector, and a single failing sector one read.
TEST(SectorReader, ReadsAFailedSpanOnceMoreSectorBySectorAndNoMore) {
    struct Case {
        const char* name;
        FailingDevice::Options device;
        std::int64_t first, count;
        // The healthy 4096-byte case asks for bytes 1536 to 6656 and must cost one read of 0 to
        // 8192. In the partial case the first read yields sector 0, the rest is tried once from
        // 4096 and fails, and then sectors 1 and 2 are read alone; sector 0 is not read again.
        std::vector<std::pair<std::int64_t, std::size_t>> calls;  // offset, bytes
    } cases[] = {
        {"healthy", Failing(512), 4, 12, {{2048, 6144}}},
        {"healthy, 4096-byte device", Failing(4096), 3, 10, {{0, 8192}}},
        {"one failing sector asked alone", Failing(512, {5}), 5, 1, {{2560, 512}}},
        {"a failing 4096-byte sector asked through one of its 512-byte sectors",
         Failing(4096, {1}),
         9,
         1,
         {{4096, 4096}}},
        {"a failing span", Failing(4096, {1}), 0, 24, {{0, 12288}, {0, 4096}, {4096, 4096}, {8192, 4096}}},
        {"a failing span after a partial read",
         Failing(4096, {1}, true),
         0,
         24,
         {{0, 12288}, {4096, 8192}, {4096, 4096}, {8192, 4096}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto device = std::make_unique<FailingDevice>(SectorPattern(64 * 4096), c.device);
        // The reader takes over the device, so the pointer is saved before the move and is valid
        // as long as the reader lives.
        FailingDevice* seen = device.get();
        SectorReader reader(std::move(device));
        std::vector<std::uint8_t> out(static_cast<std::size_t>(c.count) * 512);
        reader.Read(c.first, c.count, out.data());
        std::vector<std::pair<std::int64_t, std::size_t>> calls;
        for (const auto& call : seen->calls) calls.emplace_back(call.offset, call.count);
        EXPECT_EQ(calls, c.calls);
    }
}

TEST(SectorReader, RetriesInterruptedReads) {
    std::vector<std::uint8_t> image = SectorPattern(16 * 4096);
    FailingDevice::Options options = Failing(4096, {3});
    // The first three calls return nothing. The reader has to repeat them without reporting a
    // failure or the end; bad device sector 3 then still costs exactly the small sectors 24 to 31.
    options.interruptions = 3;
    SectorReader reader(std::make_unique<FailingDevice>(image, options));
    std::vector<std::uint8_t> out(100 * 512);
    SectorReadReport report = reader.Read(1, 100, out.data());
    ExpectSectorRead(report, out, image, 4096, {3}, 1, 100, "interrupted three times");
}

// A stop is heeded within one read: the sectors not yet tried are left NotRead, as zeros.
TEST(SectorReader, StopsBetweenSingleReads) {
    std::vector<std::uint8_t> image = SectorPattern(64 * 512);
    FailingDevice::Options options = Failing(512, {2});
    auto device = std::make_unique<FailingDevice>(image, options);
    FailingDevice* seen = device.get();
    SectorReader reader(std::move(device));
    int asked = 0;
    std::vector<std::uint8_t> out(16 * 512, 0xEE);
    // The callback says no three times and yes the fourth. The read of the whole span fails
    // because of sector 2; the three refusals then let sectors 0, 1 and 2 be tried singly, and the
    // fourth answer stops before sector 3.
    SectorReadReport report = reader.Read(0, 16, out.data(), [&] { return ++asked > 3; });
    const std::vector<SectorReadRun> expected = {
        {0, 2, SectorState::Read, 0}, {2, 1, SectorState::Failed, EIO}, {3, 13, SectorState::NotRead, 0}};
    EXPECT_EQ(report.runs, expected);
    EXPECT_EQ(seen->calls.size(), 4u);  // the span, then sectors 0, 1 and 2
    // The buffer held 0xEE before, so these zeros were written by the reader: a stopped read
    // leaves no stale bytes from the caller.
    EXPECT_EQ(std::vector<std::uint8_t>(out.begin() + 3 * 512, out.end()), std::vector<std::uint8_t>(13 * 512, 0));
    EXPECT_EQ(std::vector<std::uint8_t>(out.begin(), out.begin() + 1024),
              std::vector<std::uint8_t>(image.begin(), image.begin() + 1024));
}

TEST(SectorReader, StopsBetweenThePiecesOfALargeRead) {
    auto device = std::make_unique<FailingDevice>(SectorPattern(8 << 20), FailingDevice::Options{});
    FailingDevice* seen = device.get();
    SectorReader reader(std::move(device));
    std::vector<std::uint8_t> out(std::size_t{6} << 20);
    // 6 << 11 is 12288 sectors, or 6 MiB. The callback asks to stop from the start, yet the first
    // piece is still read.
    SectorReadReport report = reader.Read(0, 6 << 11, out.data(), [] { return true; });
    ASSERT_EQ(report.runs.size(), 2u);
    EXPECT_EQ(report.runs[0].state, SectorState::Read);
    EXPECT_EQ(report.runs[1].state, SectorState::NotRead);
    // The two runs together cover the request to its end. Where the first one stops is the
    // reader's piece size, which this test leaves open.
    EXPECT_EQ(report.runs[1].firstSector + report.runs[1].sectorCount, 6 << 11);
    EXPECT_EQ(seen->calls.size(), 1u);
}

TEST(SectorReader, RefusesRangesThatAreNoSectors) {
    // INT64_MAX / 512 is 2^54 - 1. One sector more ends at 2^54, which is byte 2^63 and just too
    // large for a signed 64-bit offset. An empty range is valid and simply does nothing.
    struct Case {
        std::int64_t first, count;
        bool valid;
    } cases[] = {
        {-1, 1, false}, {0, -1, false}, {INT64_MAX / 512, 1, false}, {1, INT64_MAX / 512, false}, {5, 0, true},
    };
    for (const Case& c : cases) {
        auto device = std::make_unique<FailingDevice>(SectorPattern(4096), FailingDevice::Options{});
        FailingDevice* seen = device.get();
        SectorReader reader(std::move(device));
        // Room for a single sector although some counts are huge: a bad range has to be refused
        // before the buffer is touched.
        std::uint8_t out[512];
        SectorReadReport report = reader.Read(c.first, c.count, out);
        EXPECT_EQ(report.valid, c.valid) << c.first << " " << c.count;
        EXPECT_TRUE(report.runs.empty());
        EXPECT_TRUE(seen->calls.empty());
    }
}

// ---- The Linux device on real files ----

// The open descriptor of path in this process: its flags from /proc/self/fdinfo.
int FlagsOfOpenFile(const std::string& path) {
    namespace fs = std::filesystem;
    // The first descriptor that links to the path decides, so the tests keep the file open once.
    // If none does, -1 is returned, which has all bits set and therefore fails the comparisons
    // with O_RDONLY and with 0.
    for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        if (fs::read_symlink(entry.path(), error) != fs::path(path)) continue;
        std::ifstream info("/proc/self/fdinfo/" + entry.path().filename().string());
        std::string key;
        while (info >> key) {
            if (key == "flags:") {
                std::string octal;
                info >> octal;
                // The kernel prints this field in octal, hence base 8.
                return static_cast<int>(std::stol(octal, nullptr, 8));
            }
        }
    }
    return -1;
}

class SectorFiles : public ::testing::Test {
protected:
    TempDir dir;
    // Fills the caller's vector with the expected bytes and returns the path of the file holding
    // them. The size makes the name, so two images of the same size in one test would share a
    // file.
    std::string Image(std::size_t bytes, std::vector<std::uint8_t>& image) {
        image = SectorPattern(bytes);
        std::string path = dir.File("image-" + std::to_string(bytes) + ".img");
        testing::WriteFileBytes(path, image);
        return path;
    }
};

TEST_F(SectorFiles, ReadsAnImageFileReadOnlyPastTheCache) {
    // 3 * 4096 bytes are 24 sectors, so asking for 26 runs two past the end. With 100 bytes more,
    // sector 24 exists in part. In the 1000-byte image sector 3 starts at byte 1536, wholly past
    // the end.
    struct Case {
        std::size_t imageBytes;
        std::int64_t first, count;
    } cases[] = {{3 * 4096, 1, 5}, {3 * 4096, 0, 26}, {3 * 4096 + 100, 20, 10}, {3 << 20, 7, 5000}, {1000, 3, 2}};
    for (const Case& c : cases) {
        std::vector<std::uint8_t> image;
        std::string path = Image(c.imageBytes, image);
        int error = -1;
        auto reader = SectorReader::Open(path, error);
        ASSERT_TRUE(reader) << std::strerror(error);
        EXPECT_EQ(error, 0);
        // The file system here takes direct reads; its alignment is the sector.
        EXPECT_TRUE(reader->BypassesCache());
        int flags = FlagsOfOpenFile(path);
        EXPECT_EQ(flags & O_ACCMODE, O_RDONLY);
        EXPECT_NE(flags & O_DIRECT, 0);
        // A descriptor left non-blocking after the open would show here.
        EXPECT_EQ(flags & O_NONBLOCK, 0);
        std::vector<std::uint8_t> out(static_cast<std::size_t>(c.count) * 512);
        SectorReadReport report = reader->Read(c.first, c.count, out.data());
        ExpectSectorRead(report, out, image, reader->DeviceSectorBytes(), {}, c.first, c.count, path);
    }
}

// procfs refuses O_DIRECT when the file is opened: the reader falls back to the cache.
TEST_F(SectorFiles, AFileSystemWithoutDirectReadsIsReadThroughTheCache) {
    const std::string path = "/proc/version";
    std::vector<std::uint8_t> text = testing::ReadFileBytes(path);
    ASSERT_FALSE(text.empty());
    int error = -1;
    auto reader = SectorReader::Open(path, error);
    ASSERT_TRUE(reader) << std::strerror(error);
    EXPECT_FALSE(reader->BypassesCache());
    EXPECT_EQ(FlagsOfOpenFile(path) & (O_ACCMODE | O_DIRECT), O_RDONLY);
    // Four sectors are 2048 bytes, more than the version text, so the read meets the end and
    // reachedEnd has to be set.
    std::vector<std::uint8_t> out(4 * 512, 0xEE);
    SectorReadReport report = reader->Read(0, 4, out.data());
    ExpectSectorRead(report, out, text, 512, {}, 0, 4, path);
    EXPECT_TRUE(report.reachedEnd);
}

TEST_F(SectorFiles, APathThatCannotBeOpenedGivesItsError) {
    // The device name is tried with and without its prefix: both have to be taken as a device and
    // give ENOENT when there is none.
    struct Case {
        std::string path;
        int error;
    } cases[] = {{dir.File("missing.img"), ENOENT}, {"\\\\.\\PhysicalDrive97", ENOENT}, {"PhysicalDrive97", ENOENT}};
    for (const Case& c : cases) {
        int error = 0;
        EXPECT_FALSE(SectorReader::Open(c.path, error)) << c.path;
        EXPECT_EQ(error, c.error) << c.path;
    }
}

// Real descriptor, chosen failures: what the device does after a refused or failed read.
class ScriptedCalls final : public SectorSystemCalls {
public:
    // A failure belongs to a byte and not to a call: it hits whichever read covers that byte,
    // whatever its start or length, until times has counted down to 0.
    struct Failure {
        std::int64_t offset;  // a read that covers this byte fails
        int error;
        int times;
    };
    std::vector<Failure> failures;
    std::vector<std::pair<std::int64_t, std::int64_t>> dropped;

    long long ReadAt(int descriptor, std::uint8_t* data, std::size_t count, std::int64_t offset, int& error) override {
        for (Failure& failure : failures) {
            if (failure.offset >= offset && failure.offset < offset + static_cast<std::int64_t>(count) &&
                failure.times > 0) {
                --failure.times;
                error = failure.error;
                // Same form as a failed system call: -1 with the reason in error, and the buffer
                // left alone. Only one failure is used up per read.
                return -1;
            }
        }
        // Without a matching failure the real read runs, so the bytes compared come from the file.
        return SectorSystemCalls::ReadAt(descriptor, data, count, offset, error);
    }
    void DropCached(int descriptor, std::int64_t offset, std::int64_t length) override {
        // Noted and then really done, so the test can check the ranges while the device behaves as
        // usual.
        dropped.emplace_back(offset, length);
        SectorSystemCalls::DropCached(descriptor, offset, length);
    }
};

TEST_F(SectorFiles, ARefusedDirectReadGoesThroughTheCacheAndDropsWhatFails) {
    std::vector<std::uint8_t> image;
    std::string path = Image(16 * 512, image);
    // Declared before the reader so that it outlives the device inside it. The test changes the
    // failures between reads, which works because the device calls this same object.
    ScriptedCalls calls;
    int error = -1;
    auto device = OpenPosixSectorDevice(path, error, calls);
    ASSERT_TRUE(device) << std::strerror(error);
    ASSERT_TRUE(device->BypassesCache());
    SectorReader reader(std::move(device));

    // The file system refuses the direct read: no bad sector, the bytes come through the cache.
    calls.failures = {{0, EINVAL, 1}, {512, EINTR, 2}};
    std::vector<std::uint8_t> out(2 * 512);
    // The direct read fails once with EINVAL, which a direct read gives for alignment the file
    // system does not accept. It must not become a bad sector: the device turns direct reading off
    // and tries again.
    SectorReadReport report = reader.Read(0, 1, out.data());
    ExpectSectorRead(report, out, image, 512, {}, 0, 1, "refused once");
    EXPECT_FALSE(reader.BypassesCache());
    // The flag is gone from the open descriptor itself, so the reads that follow go through the
    // cache too.
    EXPECT_EQ(FlagsOfOpenFile(path) & O_DIRECT, 0);
    report = reader.Read(1, 1, out.data());
    ExpectSectorRead(report, out, image, 512, {}, 1, 1, "interrupted twice");
    // Neither the refusal nor the two interruptions said anything about the disk, so no cached
    // pages were dropped for them.
    EXPECT_TRUE(calls.dropped.empty());

    // Through the cache a failed read drops its pages, so that the retry asks the disk.
    calls.failures = {{2048, EIO, 2}};
    out.assign(8 * 512, 0);
    // Sectors 2 to 9 are bytes 1024 to 5120. The read of the span fails at byte 2048, and so does
    // the single read of sector 4 that follows, which uses up both failures; the other seven
    // sectors are delivered.
    report = reader.Read(2, 8, out.data());
    ExpectSectorRead(report, out, image, 512, {4}, 2, 8, "failing through the cache");
    // One entry for each failed read, with the range that read had asked for: first the whole
    // span, then the bad sector alone.
    const std::vector<std::pair<std::int64_t, std::int64_t>> dropped = {{1024, 8 * 512}, {2048, 512}};
    EXPECT_EQ(calls.dropped, dropped);
}

}  // namespace
}  // namespace k2f
