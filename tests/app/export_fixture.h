#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "export/ExportProgress.h"
#include "app/MainWindow.h"
#include "tests/doubles/PixelCanvas.h"
#include "controls/common/PropertyBag.h"
#include "controls/listview/YListView.h"
#include "diskio/RawIo.h"
#include "tests/testing/ScriptedHost.h"
#include "tests/testing/TempDir.h"

namespace k2f::testing {

// Keeps all an export tells its sink, for tests that run an ExportJob themselves.
struct RecordingSink : ExportProgressSink {
    std::vector<ExportFigures> figures;
    std::vector<std::size_t> rowsDoneAtFigures;  // how many RowDone calls came before each figures
    std::vector<RowReport> rowsDone;
    std::vector<std::shared_ptr<const RescueMap>> maps;
    int readsBegun = 0;
    int readsEnded = 0;
    int readsOpen = 0;  // the most reads begun and not yet ended at once
    std::function<bool()> stop;
    void Figures(const ExportFigures& seen) override {
        figures.push_back(seen);
        rowsDoneAtFigures.push_back(rowsDone.size());
    }
    void RowDone(const RowReport& row) override { rowsDone.push_back(row); }
    void Map(std::shared_ptr<const RescueMap> map, const std::vector<SectorRegion>&) override { maps.push_back(map); }
    void ReadBegins() override {
        ++readsBegun;
        readsOpen = std::max(readsOpen, readsBegun - readsEnded);
    }
    void ReadEnds() override { ++readsEnded; }
    bool StopRequested() override { return stop && stop(); }
};

// The byte that the fixture images hold at `offset`: each 8 bytes hold their own 64-bit
// offset XOR a constant, little-endian, so that a byte copied from any other place, a
// shifted block or a zero fill always shows, and offset 0 is not zero.
inline std::uint8_t PatternByte(std::int64_t offset) {
    constexpr std::uint64_t kStamp = 0xA5C3E1F00F1E3C5Aull;
    const auto at = static_cast<std::uint64_t>(offset);
    return static_cast<std::uint8_t>(((at & ~std::uint64_t{7}) ^ kStamp) >> (8 * (at & 7)));
}

inline std::vector<std::uint8_t> PatternBytes(std::int64_t start, std::int64_t length) {
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(length));
    for (std::int64_t i = 0; i < length; ++i) bytes[static_cast<std::size_t>(i)] = PatternByte(start + i);
    return bytes;
}

// Writes `length` pattern bytes at `start` of the file, creating it; the file may stay sparse before.
void WritePattern(const std::string& path, std::int64_t start, std::int64_t length);

// A source in memory that fails reads touching chosen sectors (EIO, after the bytes before
// the bad sector, as a disk does) and, like a device, refuses reads past its end. It
// records every read so that tests can see the sizes asked for.
class FaultySourceIo : public RawIo {
public:
    struct ReadCall {
        std::int64_t offset;
        std::size_t count;
    };

    std::vector<std::uint8_t> bytes;
    std::set<std::int64_t> badSectors;
    bool lengthKnown = true;
    std::vector<ReadCall> reads;
    std::function<void(std::int64_t offset)> onRead;  // called before each read
    std::string sourcePath = "faulty-source";
    int openError = 0;  // when set, every open of the source fails with it

    std::unique_ptr<RawHandle> OpenForReading(const std::string& path, int& error) override;
    std::unique_ptr<RawHandle> OpenForWriting(const std::string& path, int& error) override {
        return SystemRawIo().OpenForWriting(path, error);
    }
    std::unique_ptr<RawHandle> CreateForWriting(const std::string& path, int& error) override {
        return SystemRawIo().CreateForWriting(path, error);
    }
    std::unique_ptr<FolderHandle> OpenFolder(const std::string& path, int& error) override {
        return SystemRawIo().OpenFolder(path, error);
    }
    std::unique_ptr<RawHandle> OpenToLock(const std::string& path, int& error) override {
        return SystemRawIo().OpenToLock(path, error);
    }
};

// A main window on a scripted host with a hit list of hand-made rows.
class ExportTest : public ::testing::Test {
protected:
    explicit ExportTest(RawIo& io = SystemRawIo(), FileSystemInfo& files = SystemFileSystemInfo())
        : main(host, list, io, files) {
        main.Load();
    }

    // Appends a marked row for the region [startSector, startSector + sizeSectors).
    void AddRow(std::int64_t startSector, std::int64_t sizeSectors, bool marked = true);
    std::vector<bool> Marks() const;
    static PropertyBag CheckBoxList() {
        PropertyBag bag;
        bag.Set("Style", 1);
        return bag;
    }

    TempDir dir;
    ScriptedHost host;
    FakeControlWindow window{Size{737, 457}};
    PropertyBag properties = CheckBoxList();
    YListView list{window, host, &properties};
    MainWindow main;
};

}  // namespace k2f::testing
