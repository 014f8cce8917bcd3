// Copies from a block device into a file inside the system (through a pipe), so that the
// bytes never pass through the program, and the export that uses them: every byte in its
// place, a short device, a stop within a piece.
#include <atomic>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdio>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "hits/HitList.h"
#include "app/MainWindow.h"
#include "controls/listview/YListView.h"
#include "diskio/RawIo.h"
#include "diskio/SectorReader.h"
#include "tests/doubles/PixelCanvas.h"
#include "tests/testing/LoopDevice.h"
#include "tests/testing/ScriptedHost.h"
#include "tests/testing/Shell.h"
#include "tests/testing/TempDir.h"

namespace k2f {
namespace {

using testing::ReadFileBytes;
using testing::ScriptedHost;
using testing::TempDir;

// An image whose every byte differs from its neighbours' and from those of other sectors,
// attached read-only as a loop device.
class DeviceCopyTest : public ::testing::Test {
protected:
    // 8 MiB, which is 16384 sectors of 512 bytes.
    static constexpr std::int64_t kDeviceBytes = 8 << 20;

    // A skip here leaves out the test's body, but TearDown still runs, so node and lock_ must hold
    // values it can deal with at each way out.
    void SetUp() override {
        if (::geteuid() != 0) GTEST_SKIP() << "loop devices need root";
        // Test processes that use this lock file take turns with loop devices: flock waits until
        // the holder closes its descriptor. O_CLOEXEC keeps the shell commands started below from
        // inheriting the descriptor and holding the lock longer. If the file cannot be opened, the
        // test goes on without a lock.
        lock_ = ::open("/tmp/k2f-loop-devices.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        if (lock_ >= 0) ::flock(lock_, LOCK_EX);
        image.resize(kDeviceBytes);
        // Neighbouring bytes differ by 7, and bytes at the same place in neighbouring sectors by
        // 13: byte 0 is 1, byte 1 is 8, byte 512 is 14. Data copied from one byte or one sector
        // off therefore shows.
        for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(i * 7 + i / 512 * 13 + 1);
        testing::WriteFileBytes(dir.File("disk.img"), image);
        node = testing::ShellOutput("losetup -f --show -r " + testing::ShellQuoted(dir.File("disk.img"))).value_or("");
        if (node.empty()) {
            node.clear();
            GTEST_SKIP() << "losetup cannot attach a loop device here";
        }
    }
    // Detaches the device before the lock is released, so the next holder does not meet it. The
    // image file goes later still, with dir.
    void TearDown() override {
        if (!node.empty()) testing::DetachLoopDevice(node);
        if (lock_ >= 0) ::close(lock_);
    }

    // The range must lie within the image; callers cut it at the device's end first.
    std::vector<std::uint8_t> Bytes(std::int64_t start, std::int64_t length) const {
        return {image.begin() + start, image.begin() + start + length};
    }

    TempDir dir;
    std::vector<std::uint8_t> image;
    std::string node;

private:
    // -1 while no lock file is open.
    int lock_ = -1;
};

TEST_F(DeviceCopyTest, ABlockDeviceCopiesIntoAFileInsideTheSystem) {
    struct Case {
        const char* name;
        std::int64_t offset;
        std::size_t count;
        std::int64_t outputOffset;
        std::size_t copied;  // what the device holds of it
    };
    // Offsets and counts are in bytes. The fourth case asks for 4096 bytes with 1000 left and must
    // come back short; the last starts exactly at the end and gets none.
    const Case cases[] = {
        {"from the start", 0, 1 << 20, 0, 1 << 20},
        {"inside, odd lengths", 4096 + 512, 300001, 7, 300001},
        {"more than a pipe holds", 1 << 20, 3 << 20, 1 << 20, 3 << 20},
        {"past the end", kDeviceBytes - 1000, 4096, 0, 1000},
        {"at the end", kDeviceBytes, 512, 0, 0},
    };
    int error = 0;
    auto source = SystemRawIo().OpenForReading(node, error);
    ASSERT_TRUE(source) << ErrorText(error);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string out = dir.File(std::string(c.name) + ".bin");
        auto output = SystemRawIo().CreateForWriting(out, error);
        ASSERT_TRUE(output) << ErrorText(error);

        const KernelCopyResult result = source->CopyInKernel(c.offset, *output, c.outputOffset, c.count);

        // Holds for the case at the end too: copying 0 bytes there is a plain result and must not
        // be reported as unsupported.
        EXPECT_FALSE(result.unsupported);
        EXPECT_EQ(result.bytes, c.copied);
        // Closes the output before the file is read back by its path.
        output.reset();
        const std::vector<std::uint8_t> written = ReadFileBytes(out);
        // A copy to a later place makes the file longer by that offset: 7 + 300001 = 300008 bytes.
        // With nothing copied the file stays empty, whatever the offset.
        ASSERT_EQ(written.size(), c.copied == 0 ? 0 : c.outputOffset + c.copied);
        if (c.copied > 0) {
            EXPECT_TRUE(std::vector<std::uint8_t>(written.begin() + c.outputOffset, written.end()) ==
                        Bytes(c.offset, static_cast<std::int64_t>(c.copied)));
        }
    }
}

// The system's source handle, with each copy inside the system counted: a test stops the
// export after a chosen one.
class CountingHandle final : public RawHandle {
public:
    // Takes over the inner handle; afterCopy must be callable, as it is called without a check.
    CountingHandle(std::unique_ptr<RawHandle> inner, std::function<void()> afterCopy)
        : inner_(std::move(inner)), afterCopy_(std::move(afterCopy)) {}
    bool SeekTo(std::int64_t offset) override { return inner_->SeekTo(offset); }
    bool SeekToEnd() override { return inner_->SeekToEnd(); }
    TransferResult Read(std::uint8_t* data, std::size_t count) override { return inner_->Read(data, count); }
    TransferResult Write(const std::uint8_t* data, std::size_t count) override { return inner_->Write(data, count); }
    TransferResult ReadAt(std::int64_t offset, std::uint8_t* data, std::size_t count) override {
        return inner_->ReadAt(offset, data, count);
    }
    bool CanSeek() override { return inner_->CanSeek(); }
    FileIdentity Identity() const override { return inner_->Identity(); }
    std::int64_t Length() override { return inner_->Length(); }
    int NativeDescriptor() const override { return inner_->NativeDescriptor(); }
    // The callback runs when the piece is already in the output but before the caller sees the
    // result, so a stop set there falls between two pieces. It runs after each call, whatever the
    // copy gave.
    KernelCopyResult CopyInKernel(std::int64_t offset, RawHandle& output, std::int64_t outputOffset,
                                  std::size_t count) override {
        const KernelCopyResult result = inner_->CopyInKernel(offset, output, outputOffset, count);
        afterCopy_();
        return result;
    }
    void DropCached(std::int64_t offset, std::int64_t count) override { inner_->DropCached(offset, count); }

private:
    std::unique_ptr<RawHandle> inner_;
    std::function<void()> afterCopy_;
};

// Wraps only the handles opened for reading or as a source. Outputs and sector readers come
// straight from the system, so copies counts just the calls made on a source handle.
class CountingIo final : public RawIo {
public:
    std::unique_ptr<RawHandle> OpenForReading(const std::string& path, int& error) override {
        return Wrap(SystemRawIo().OpenForReading(path, error));
    }
    std::unique_ptr<RawHandle> OpenSource(const std::string& path, int& error) override {
        return Wrap(SystemRawIo().OpenSource(path, error));
    }
    std::unique_ptr<RawHandle> OpenForWriting(const std::string& path, int& error) override {
        return SystemRawIo().OpenForWriting(path, error);
    }
    std::unique_ptr<RawHandle> CreateForWriting(const std::string& path, int& error) override {
        return SystemRawIo().CreateForWriting(path, error);
    }
    std::unique_ptr<SectorReader> OpenSectorReader(const std::string& path, int& error) override {
        return SystemRawIo().OpenSectorReader(path, error);
    }

    int copies = 0;
    int stopAfter = 0;  // copies; 0: never
    // Not owned; while it is null the copies are only counted.
    std::atomic<bool>* stop = nullptr;

private:
    std::unique_ptr<RawHandle> Wrap(std::unique_ptr<RawHandle> handle) {
        // A failed open stays null, so the caller still sees the failure together with its error
        // code.
        if (!handle) return handle;
        // The callback keeps a pointer to this object, which must therefore outlive the handles it
        // gave out.
        return std::make_unique<CountingHandle>(std::move(handle), [this] {
            // The count is raised before it is compared, so it starts at 1 and a stopAfter of 0
            // never matches.
            if (++copies == stopAfter && stop != nullptr) *stop = true;
        });
    }
};

TEST_F(DeviceCopyTest, AnExportFromADeviceCopiesInsideTheSystemAndStopsWithinAPiece) {
    struct Case {
        const char* name;
        int stopAfter;
        std::vector<std::int64_t> rows;  // start sector and sectors, in pairs
    };
    const std::int64_t deviceSectors = kDeviceBytes / 512;
    // The last row of the first case starts at sector 16376 and asks for 16, of which the device
    // holds 8. The single row of the second case covers the whole device, so the stop has to come
    // inside a row.
    const Case cases[] = {
        {"whole, the last row past the device's end", 0, {1, 6000, 9000, 3000, deviceSectors - 8, 16}},
        {"stopped after the second piece", 2, {0, deviceSectors}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedHost host;
        PropertyBag listProperties;
        listProperties.Set("Style", 1);
        FakeControlWindow listWindow(Size{737, 457});
        YListView list(listWindow, host, &listProperties);
        CountingIo io;
        // Declared after io, so it ends first; io.stop points into it and is not used after that.
        MainWindow main(host, list, io);
        main.Load();
        io.stopAfter = c.stopAfter;
        io.stop = &main.StopRequested;
        main.SourcePath = node;
        std::vector<std::uint8_t> expected;
        for (std::size_t r = 0; r < c.rows.size(); r += 2) {
            // The count before appending is the index the new row gets.
            const std::int32_t row = list.ListCount();
            AppendHitRow(list, c.rows[r] * 512, "k2f", "");
            // The size is given in sectors, while the row's position above is in bytes.
            SetRowSize(list, row, static_cast<std::int32_t>(c.rows[r + 1]));
            list.SetItemState(row, true);
            // Cut at the device's end, so for the row that runs past it only the 8 sectors that
            // exist are expected, with no filling after them.
            const std::int64_t end = std::min(kDeviceBytes, (c.rows[r] + c.rows[r + 1]) * 512);
            const std::vector<std::uint8_t> part = Bytes(c.rows[r] * 512, end - c.rows[r] * 512);
            expected.insert(expected.end(), part.begin(), part.end());
        }
        const std::string out = dir.File(std::string(c.name) + ".bin");

        const ExportReport report = main.ExportMerged(out);

        // Without this the test could pass on an export that went through the program's own
        // buffer, as the bytes would be the same.
        EXPECT_GT(io.copies, 0) << "no copy inside the system";
        if (c.stopAfter == 0) {
            EXPECT_FALSE(report.stopped);
            EXPECT_TRUE(ReadFileBytes(out) == expected);
            ASSERT_EQ(report.rows.size(), 3u);
            // 16 sectors asked for less the 8 present: 4096 bytes.
            EXPECT_EQ(report.rows[2].bytesMissing, 8 * 512);
        } else {
            // The piece in hand when the stop came is the last one copied.
            EXPECT_TRUE(report.stopped);
            ASSERT_EQ(report.rows.size(), 1u);
            EXPECT_TRUE(report.rows[0].stoppedInside);
            // Both copies that were let through count in full, and the file must end where the
            // report says.
            EXPECT_EQ(report.rows[0].bytesWritten, 2 * kExportPieceSize);
            EXPECT_TRUE(ReadFileBytes(out) == Bytes(0, 2 * kExportPieceSize));
        }
    }
}

TEST(CachePieceSize, HalfTheSecondLevelCacheAsAPowerOfTwoWithinBounds) {
    struct Case {
        std::int64_t cache;
        std::size_t piece;
    };
    // Half the cache, rounded down to a power of two and kept between 128 KiB and 1 MiB. 1280 KiB
    // halves to 640 and rounds down to 512; 64 KiB halves to 32 and is raised to 128; 32 MiB
    // halves to 16 and is cut to 1 MiB.
    const Case cases[] = {
        {-1, 128 << 10},                                                          // not said
        {0, 128 << 10},                                                           // not said
        {64 << 10, 128 << 10},                                                    // small: as cat reads
        {256 << 10, 128 << 10}, {512 << 10, 256 << 10}, {1280 << 10, 512 << 10},  // 1.25 MiB
        {2 << 20, 1 << 20},     {32 << 20, 1 << 20},  // never more than the pieces through the buffer have been
    };
    for (const Case& c : cases) EXPECT_EQ(CachePieceSizeFor(c.cache), c.piece) << c.cache;
    const std::size_t here = CachePieceSize();
    // The cache of the machine running the test is not known, so only the bounds and the form are
    // checked. A power of two has a single bit set, and clearing the lowest one with here & (here
    // - 1) leaves 0.
    EXPECT_TRUE(here >= (128u << 10) && here <= (1u << 20) && (here & (here - 1)) == 0) << here;
}

}  // namespace
}  // namespace k2f
