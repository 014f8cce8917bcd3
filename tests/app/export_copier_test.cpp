#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <set>
#include <vector>

#include "export/ExportCopier.h"
#include "export/ExportProgress.h"

namespace k2f {
namespace {

// Bytes in memory; a read stops at the first bad sector with EIO and comes back short at
// the end. The copy inside the system is refused or made, as asked.
class MemorySource final : public RawHandle {
public:
    std::vector<std::uint8_t> bytes;
    std::set<std::int64_t> bad;
    bool kernelRefused = true;
    int kernelCalls = 0;
    int reads = 0;

    bool SeekTo(std::int64_t offset) override {
        position_ = offset;
        return offset >= 0;
    }
    bool SeekToEnd() override { return SeekTo(static_cast<std::int64_t>(bytes.size())); }
    TransferResult Read(std::uint8_t* data, std::size_t count) override {
        ++reads;
        TransferResult result;
        for (; result.bytes < count && position_ < static_cast<std::int64_t>(bytes.size()); ++position_) {
            if (bad.count(position_ / kSectorSize) != 0) {
                result.error = EIO;
                break;
            }
            data[result.bytes++] = bytes[static_cast<std::size_t>(position_)];
        }
        return result;
    }
    TransferResult Write(const std::uint8_t*, std::size_t) override { return {0, EBADF}; }
    std::int64_t Length() override { return static_cast<std::int64_t>(bytes.size()); }
    KernelCopyResult CopyInKernel(std::int64_t offset, RawHandle& output, std::int64_t outputOffset,
                                  std::size_t count) override {
        ++kernelCalls;
        if (kernelRefused) return {0, true};
        std::vector<std::uint8_t> piece(count);
        const TransferResult read = ReadAt(offset, piece.data(), count);
        return {output.WriteAt(outputOffset, piece.data(), read.bytes).bytes, false};
    }

private:
    std::int64_t position_ = 0;
};

class MemoryOutput final : public RawHandle {
public:
    std::vector<std::uint8_t> bytes;
    bool SeekTo(std::int64_t offset) override {
        position_ = offset;
        return offset >= 0;
    }
    bool SeekToEnd() override { return SeekTo(static_cast<std::int64_t>(bytes.size())); }
    TransferResult Read(std::uint8_t*, std::size_t) override { return {0, EBADF}; }
    TransferResult Write(const std::uint8_t* data, std::size_t count) override {
        if (bytes.size() < static_cast<std::size_t>(position_) + count) bytes.resize(position_ + count);
        std::copy(data, data + count, bytes.begin() + position_);
        position_ += static_cast<std::int64_t>(count);
        return {count, 0};
    }
    std::int64_t Length() override { return static_cast<std::int64_t>(bytes.size()); }

private:
    std::int64_t position_ = 0;
};

struct Target final : public CopyTarget {
    MemoryOutput output;
    std::int64_t stopAfterPieces = -1;  // -1: never
    int pieces = 0;
    std::int64_t hashedBytes = 0;  // written through the buffer, where digests see them
    std::vector<std::pair<std::int64_t, std::int64_t>> finished;
    RawHandle& Output() override { return output; }
    bool OutputTakesKernelCopy() const override { return true; }
    int CutBeforeWriting() override { return 0; }
    bool OutputLost(RowReport&) override { return false; }
    void Wrote(std::size_t, std::int64_t, const std::uint8_t* data, std::size_t bytes) override {
        if (data != nullptr) hashedBytes += static_cast<std::int64_t>(bytes);
    }
    void GoodRead() override {}
    void MarkFinished(std::size_t, std::int64_t from, std::int64_t to) override { finished.emplace_back(from, to); }
    bool PieceDone(std::size_t, std::int64_t from, std::int64_t to, RowReport& entry) override {
        finished.emplace_back(from, to);
        entry.stoppedInside = ++pieces == stopAfterPieces;
        return !entry.stoppedInside;
    }
};

struct QuietSink final : public ExportProgressSink {
    int readsBegun = 0;
    int readsEnded = 0;
    void Figures(const ExportFigures&) override {}
    void RowDone(const RowReport&) override {}
    void ReadBegins() override { ++readsBegun; }
    void ReadEnds() override { ++readsEnded; }
    bool StopRequested() override { return false; }
};

std::vector<std::uint8_t> Pattern(std::size_t size) {
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + 3);
    return bytes;
}

CopySettings Pieces(std::int64_t piece, bool kernelCopy) {
    CopySettings settings;
    settings.pieceSize = piece;
    settings.kernelChunk = piece;
    settings.kernelCopy = kernelCopy;
    return settings;
}

// Each range goes whole to its place in the output, in pieces of the settings' size, each
// read told to the sink; inside the system where it may, through the buffer (where digests
// see the bytes) where it may not; a copy the system refuses is not asked for again.
TEST(ExportCopier, CopiesEachRangeToItsPlaceTheFastestWayItMay) {
    struct Case {
        const char* name;
        bool kernelCopy;
        bool kernelRefused;
        int kernelCalls;      // over both ranges
        std::int64_t hashed;  // bytes that passed through the buffer
    } cases[] = {
        {"ThroughTheBuffer", false, false, 0, 6144},
        {"InsideTheSystem", true, false, 6, 0},
        {"RefusedOnceThenThroughTheBuffer", true, true, 1, 6144},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MemorySource source;
        source.bytes = Pattern(8192);
        source.kernelRefused = c.kernelRefused;
        Target target;
        QuietSink sink;
        ExportReport report;
        CopyBuffer buffer;
        ExportCopier copier(source, Pieces(1024, c.kernelCopy), buffer, sink, report);
        RowReport first;
        RowReport second;
        copier.Copy(target, 0, 0, 4096, 100, first);
        copier.Copy(target, 1, 6144, 8192, 100 + 4096, second);
        EXPECT_FALSE(copier.ReadFailed());
        EXPECT_EQ(first.bytesWritten, 4096);
        EXPECT_EQ(second.bytesWritten, 2048);
        EXPECT_EQ(source.kernelCalls, c.kernelCalls);
        EXPECT_EQ(copier.Settings().kernelCopy, c.kernelCopy && !c.kernelRefused);
        EXPECT_EQ(target.hashedBytes, c.hashed);
        EXPECT_EQ(target.pieces, 6);
        EXPECT_EQ(report.reads, c.kernelRefused ? 7 : 6);  // the refused copy counts as a read
        EXPECT_EQ(sink.readsBegun, report.reads);
        EXPECT_EQ(sink.readsEnded, report.reads);
        ASSERT_EQ(target.output.bytes.size(), 100u + 6144u);
        EXPECT_TRUE(std::equal(source.bytes.begin(), source.bytes.begin() + 4096, target.output.bytes.begin() + 100));
        EXPECT_TRUE(std::equal(source.bytes.begin() + 6144, source.bytes.end(), target.output.bytes.begin() + 4196));
    }
}

// A range ends early at a stop after a piece, and at the end of the source, which it says
// is missing; neither is a failed read.
TEST(ExportCopier, EndsAtAStopOrAtTheEndOfTheSource) {
    MemorySource source;
    source.bytes = Pattern(3000);
    Target target;
    target.stopAfterPieces = 2;
    QuietSink sink;
    ExportReport report;
    CopyBuffer buffer;
    ExportCopier copier(source, Pieces(1024, false), buffer, sink, report);
    RowReport stopped;
    copier.Copy(target, 0, 0, 3000, 0, stopped);
    EXPECT_TRUE(stopped.stoppedInside);
    EXPECT_EQ(stopped.bytesWritten, 2048);
    RowReport past;
    copier.Copy(target, 1, 2048, 4096, 2048, past);
    EXPECT_FALSE(past.stoppedInside);
    EXPECT_EQ(past.bytesWritten, 3000 - 2048);
    EXPECT_EQ(past.bytesMissing, 4096 - 3000);
    EXPECT_FALSE(copier.ReadFailed());
    EXPECT_EQ(report.failedReads, 0);
}

class MemorySectorReader final : public SourceSectorReader {
public:
    explicit MemorySectorReader(const MemorySource& source) : source_(source) {}
    std::int64_t DeviceSectors() const override { return 1; }
    bool Read(std::int64_t first, std::int64_t count, std::uint8_t* data) override {
        for (std::int64_t s = first; s < first + count; ++s)
            if (source_.bad.count(s) != 0) return false;
        std::copy(source_.bytes.begin() + first * kSectorSize, source_.bytes.begin() + (first + count) * kSectorSize,
                  data);
        return true;
    }

private:
    const MemorySource& source_;
};

// A read of the fast copy that fails keeps the whole sectors that came before the bad one
// and hands the rest to the rescue passes, which take that read as failed (no copying read
// of theirs starts where it did) and rescue every sector but the bad one, read apart.
TEST(ExportCopier, AFailedReadGoesToTheRescuePassesAsFailed) {
    MemorySource source;
    source.bytes = Pattern(64 * 512);
    source.bad = {20};
    Target target;
    QuietSink sink;
    ExportReport report;
    CopyBuffer buffer;
    ExportCopier copier(source, Pieces(16 * 512, false), buffer, sink, report);
    RowReport entry;
    copier.Copy(target, 0, 0, 64 * 512, 0, entry);
    ASSERT_TRUE(copier.ReadFailed());
    EXPECT_TRUE(report.readFailed);
    EXPECT_EQ(report.failedReads, 1);
    EXPECT_EQ(entry.bytesWritten, 20 * 512);  // the first piece and the four sectors before the bad one
    ASSERT_FALSE(target.finished.empty());
    const std::pair<std::int64_t, std::int64_t> kept{16 * 512, 20 * 512};
    EXPECT_EQ(target.finished.back(), kept);

    RescueMap map(64);
    map.Set(0, 20, SectorStatus::Finished);
    RescueOptions options;
    options.sourceSectors = 64;
    std::vector<std::pair<RescuePhase, std::int64_t>> reads;
    RescueIo io;
    io.write = [&](std::int64_t, std::int64_t offset, const std::uint8_t* data, std::size_t bytes, bool) {
        return !target.output.WriteAt(offset, data, bytes).Failed();
    };
    io.afterRead = [&](const RescueProgress& progress) {
        reads.emplace_back(progress.phase, progress.sector);
        return false;
    };
    const RescueEnd end = copier.Rescue(
        {{0, 64, 0, 0, 0}}, options, io, map,
        [&](RawHandle&) -> std::unique_ptr<SourceSectorReader> { return std::make_unique<MemorySectorReader>(source); },
        [] { return false; });
    EXPECT_EQ(end, RescueEnd::Finished);
    for (const auto& [phase, sector] : reads)
        EXPECT_FALSE(phase == RescuePhase::Copy && sector == 20) << "the failed read was made again";
    EXPECT_EQ(map.Figures().Sectors(SectorStatus::BadSector), 1);
    EXPECT_EQ(map.StatusAt(20), SectorStatus::BadSector);
    ASSERT_EQ(target.output.bytes.size(), 64u * 512u);
    std::vector<std::uint8_t> expected = source.bytes;
    std::fill(expected.begin() + 20 * 512, expected.begin() + 21 * 512, 0);
    EXPECT_EQ(target.output.bytes, expected);
}

// A stop seen once the passes' reader is open ends the rescue before it reads anything.
TEST(ExportCopier, AStopWithTheFailedReadEndsTheRescueUnread) {
    MemorySource source;
    source.bytes = Pattern(8 * 512);
    source.bad = {2};
    Target target;
    QuietSink sink;
    ExportReport report;
    CopyBuffer buffer;
    ExportCopier copier(source, Pieces(8 * 512, false), buffer, sink, report);
    RowReport entry;
    copier.Copy(target, 0, 0, 8 * 512, 0, entry);
    ASSERT_TRUE(copier.ReadFailed());
    RescueMap map(8);
    RescueOptions options;
    options.sourceSectors = 8;
    int reads = 0;
    bool opened = false;
    RescueIo io;
    io.write = [](std::int64_t, std::int64_t, const std::uint8_t*, std::size_t, bool) { return true; };
    io.afterRead = [&](const RescueProgress&) { return ++reads < 0; };
    const RescueEnd end = copier.Rescue(
        {{0, 8, 0, 0, 0}}, options, io, map,
        [&](RawHandle&) -> std::unique_ptr<SourceSectorReader> {
            opened = true;
            return std::make_unique<MemorySectorReader>(source);
        },
        [&] { return opened; });
    EXPECT_EQ(end, RescueEnd::Stopped);
    EXPECT_EQ(reads, 0);
}

}  // namespace
}  // namespace k2f
