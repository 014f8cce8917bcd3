#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "export/Export.h"
#include "support/Selection.h"
#include "tests/app/export_fixture.h"
#include "tests/testing/LoopDevice.h"
#include "tests/testing/Shell.h"

namespace k2f::testing {
namespace {

// The 64-bit type matters: 5 * 1024 * kMiB is 5368709120, which does not fit a 32-bit int.
constexpr std::int64_t kMiB = 1 << 20;

// Start and size count sectors and are turned into bytes by the test. The name ends up in the name
// of the generated test, so it may hold letters, digits and underscores but no spaces.
struct RegionCase {
    const char* name;
    std::int64_t startSector;
    std::int64_t sizeSectors;
};

// Regions copied between two regular files (the in-kernel path).
class FileRegionTest : public ExportTest, public ::testing::WithParamInterface<RegionCase> {};

// The output is compared as a whole, so a missing or extra byte fails the test just as a wrong one
// does. The cleared mark and the empty message list show that the user is told nothing when a copy
// succeeds.
TEST_P(FileRegionTest, MergedOutputHoldsExactlyTheRegionsBytes) {
    const RegionCase& c = GetParam();
    const std::int64_t start = c.startSector * kSectorSize;
    const std::int64_t length = c.sizeSectors * kSectorSize;
    const std::string image = dir.File("image.img");
    // Different bytes on both sides of the region show a copy from the wrong place.
    const std::int64_t before = std::min<std::int64_t>(start, 8192);
    // Only the neighbourhood of the region is written, which keeps the image sparse when the
    // region lies far in. At start sector 2048 the pattern begins 8192 bytes ahead of byte
    // 1048576; at sector 8 it begins at byte 0, as only 4096 bytes lie ahead; at sector 0 there is
    // no margin in front.
    WritePattern(image, start - before, before + length + 8192);
    main.SourcePath = image;
    AddRow(c.startSector, c.sizeSectors);

    const ExportReport report = main.ExportMerged(dir.File("out.bin"));

    EXPECT_TRUE(report.AllCopied());
    EXPECT_EQ(report.regionsCopied, 1);
    EXPECT_EQ(report.bytesWritten, length);
    EXPECT_TRUE(ReadFileBytes(dir.File("out.bin")) == PatternBytes(start, length));
    EXPECT_FALSE(list.Selected(0));
    EXPECT_TRUE(host.messages.empty());
}

// The sizes sit around multiples of 16 MiB, or 32768 sectors: 32770 sectors leave a tail of 1024
// bytes, 65536 leave none. The sparse case starts at sector 10485763, byte 5368710656, so an
// offset cut to 32 bits would read from the wrong place.
INSTANTIATE_TEST_SUITE_P(Regions, FileRegionTest,
                         ::testing::Values(RegionCase{"FourSectorsAtSector2048", 2048, 4},
                                           RegionCase{"AboveFourGiBInASparseImage", (5 * 1024 * kMiB) / 512 + 3, 16},
                                           RegionCase{"OneChunkAndTwoSectors", 8, 16 * kMiB / 512 + 2},
                                           RegionCase{"ExactlyTwoChunks", 0, 32 * kMiB / 512}),
                         [](const auto& info) { return std::string(info.param.name); });

// The read/write path: which reads reach the source.
struct FaultyIoHolder {
    // Kept in a base class of its own because bases are constructed in the order they are listed,
    // ahead of members. As a member of the fixture it would not exist yet when ExportTest's
    // constructor is handed it.
    FaultySourceIo faulty;
};

// FaultyIoHolder has to stay first in the base list, so that the fake source is built before
// ExportTest and destroyed after it.
class BufferedCopyTest : public FaultyIoHolder, public ExportTest {
protected:
    // The path comes from the fake itself, so the export asks for the source under the name the
    // fake goes by.
    BufferedCopyTest() : ExportTest(faulty) { main.SourcePath = faulty.sourcePath; }
};

TEST_F(BufferedCopyTest, RegionEndingAtTheEndOfADeviceIsReadInPiecesAndTheLastOfItsOwnLength) {
    // Two pieces + 1024 bytes that end exactly at the device's end, which refuses any read beyond.
    faulty.bytes = PatternBytes(0, 2 * kExportPieceSize + 2048);
    // The region starts at sector 2, byte 1024, and is two pieces and two sectors long, so it ends
    // at 2 * kExportPieceSize + 2048, the exact size of the fake device.
    AddRow(2, 2 * kExportPieceSize / 512 + 2);

    const ExportReport report = main.ExportMerged(dir.File("out.bin"));

    EXPECT_TRUE(report.AllCopied());
    // Asserted, not just expected, because the checks below index into the list of reads.
    ASSERT_EQ(faulty.reads.size(), 3u);
    for (std::int64_t k = 0; k < 2; ++k) {
        EXPECT_EQ(faulty.reads[k].offset, 1024 + k * kExportPieceSize);
        EXPECT_EQ(faulty.reads[k].count, static_cast<std::size_t>(kExportPieceSize));
    }
    EXPECT_EQ(faulty.reads[2].offset, 1024 + 2 * kExportPieceSize);
    // The last read asks for the 1024 bytes that remain. A request for a full piece would reach
    // past the device's end and be refused.
    EXPECT_EQ(faulty.reads[2].count, 1024u);
    EXPECT_TRUE(ReadFileBytes(dir.File("out.bin")) == PatternBytes(1024, 2 * kExportPieceSize + 1024));
    EXPECT_FALSE(list.Selected(0));
}

// Guards the boundary where the length is an exact multiple of the piece: after the second piece
// nothing remains, and a third read of zero bytes or past the end would show up in the count.
TEST_F(BufferedCopyTest, ExactlyTwoPiecesAreTwoReadsAndNothingMore) {
    faulty.bytes = PatternBytes(0, 2 * kExportPieceSize);
    AddRow(0, 2 * kExportPieceSize / 512);

    main.ExportMerged(dir.File("out.bin"));

    ASSERT_EQ(faulty.reads.size(), 2u);
    EXPECT_EQ(faulty.reads[0].count, static_cast<std::size_t>(kExportPieceSize));
    EXPECT_EQ(faulty.reads[1].count, static_cast<std::size_t>(kExportPieceSize));
    EXPECT_EQ(std::filesystem::file_size(dir.File("out.bin")), static_cast<std::uintmax_t>(2 * kExportPieceSize));
}

// The rows counted done are those whose bytes are all written, also inside a range of
// touching rows copied as one: the count moves as each row's last piece lands, before the
// range ends and the rows are handed back one by one.
TEST_F(BufferedCopyTest, RowsDoneCountsEachRowOfAJoinedRangeAsItsLastPieceLands) {
    const std::int64_t row = 3 * kExportPieceSize / 2 / 512;  // 1.5 pieces
    faulty.bytes = PatternBytes(0, 6 * row * 512);
    ExportRequest request;
    request.sourcePath = faulty.sourcePath;
    request.outputPath = dir.File("out.bin");
    for (std::int32_t k = 0; k < 6; ++k) {
        AddRow(k * row, row);
        request.rows.push_back({std::to_string(k + 1), k, RowRegion(list, k)});
    }
    request.clock = [] { return 1000u; };  // no time passes: only row ends are told
    RecordingSink sink;
    ExportJob job(request, faulty, SystemFileSystemInfo(), sink);
    ASSERT_TRUE(job.Prepare());

    job.Run();

    ASSERT_TRUE(job.report().AllCopied());
    ASSERT_EQ(sink.rowsDone.size(), 6u);
    // Rows 2 to 6 go as one range (the first goes alone while the sink is due).
    EXPECT_LT(faulty.reads.size(), 12u);
    std::vector<int> counted;
    for (std::size_t k = 0; k < sink.figures.size(); ++k) {
        const ExportFigures& figures = sink.figures[k];
        EXPECT_EQ(figures.rowsMarked, 6);
        if (sink.rowsDoneAtFigures[k] < static_cast<std::size_t>(figures.rowsDone)) counted.push_back(figures.rowsDone);
    }
    // Counted ahead of their RowDone: rows 2 to 5 inside the range; the range's last row
    // ends with the range.
    EXPECT_EQ(counted, (std::vector<int>{2, 3, 4, 5, 6}));
    EXPECT_EQ(sink.figures.back().rowsDone, 6);
    EXPECT_EQ(sink.figures.back().bytesWritten, 6 * row * 512);
    EXPECT_EQ(sink.figures.back().bytesTotal, 6 * row * 512);
    EXPECT_EQ(sink.readsBegun, sink.readsEnded);
    EXPECT_EQ(sink.readsOpen, 1);
}

// Rows that follow each other in the source and in the merged output are copied as one
// range once the window has had its turn; a stop inside the range leaves the row in hand
// part-copied and the rows after it not reached.
TEST_F(BufferedCopyTest, TouchingRowsAreOneRangeAndAStopInsideItEndsThere) {
    const std::int64_t row = 3 * kExportPieceSize / 2 / 512;  // 1.5 pieces
    // The five rows end at sector 4 * row + 6, well inside the 5 * row sectors and 4096 bytes
    // provided, so no read here meets the end of the source.
    faulty.bytes = PatternBytes(0, 5 * row * 512 + 4096);
    for (int k = 0; k < 4; ++k) AddRow(k * row, row);
    // The gap of two sectors after the fourth row keeps this one out of the joined range and gives
    // it a read of its own.
    AddRow(4 * row + 2, 4);  // not touching

    main.ExportMerged(dir.File("whole.bin"));

    // The first row alone (2 reads), the next three as one range (5 reads), the last.
    EXPECT_EQ(faulty.reads.size(), 8u);
    // The touching rows come out as one unbroken stretch, and the last row follows directly: the
    // two sectors of the gap are not written.
    std::vector<std::uint8_t> expected = PatternBytes(0, 4 * row * 512);
    const auto last = PatternBytes((4 * row + 2) * 512, 4 * 512);
    expected.insert(expected.end(), last.begin(), last.end());
    EXPECT_TRUE(ReadFileBytes(dir.File("whole.bin")) == expected);
    EXPECT_EQ(Marks(), (std::vector<bool>{false, false, false, false, false}));

    // The first export cleared the marks, so the rows are marked again, and the recorded reads are
    // dropped so that the count below starts from zero.
    for (std::int32_t r = 0; r < 5; ++r) list.SetItemState(r, true);
    faulty.reads.clear();
    faulty.onRead = [this](std::int64_t) {
        // The first row takes reads one and two, so the third read is the first piece of the range
        // that joins rows 1 to 3. The read is already recorded when this runs, and its data is
        // still written.
        if (faulty.reads.size() == 3) main.StopRequested = true;
    };
    const ExportReport report = main.ExportMerged(dir.File("stopped.bin"));

    EXPECT_TRUE(report.stopped);
    // The stopped output holds row 0 and one piece of row 1. Row 1 is 1.5 pieces long, so it stays
    // marked with one piece written, and the rows after it stay marked as not reached.
    EXPECT_EQ(Marks(), (std::vector<bool>{false, true, true, true, true}));
    EXPECT_TRUE(ReadFileBytes(dir.File("stopped.bin")) == PatternBytes(0, row * 512 + kExportPieceSize));
    EXPECT_EQ(report.rows[1].bytesWritten, kExportPieceSize);
    EXPECT_EQ(report.rows[2].status, RowStatus::NotReached);
}

// Each update of the label during an export is one caption, the window's progress line (the
// command line's own when it gives one), set once: the worker's note on a read that has not
// returned follows the line shown, and no update sets the same line twice.
TEST_F(BufferedCopyTest, EachProgressUpdateSetsTheLabelOnceWithTheWindowsOwnLine) {
    faulty.bytes = PatternBytes(0, 64 * 512);
    for (int row = 0; row < 5; ++row) AddRow(row * 8, 4);
    faulty.onRead = [](std::int64_t) { std::this_thread::sleep_for(std::chrono::milliseconds(20)); };
    main.ProgressLine = [](const ExportFigures& figures) {
        return "进度 " + std::to_string(figures.bytesWritten) + " 字节，" + std::to_string(figures.elapsedMs) + " ms";
    };
    std::vector<std::string> captions;
    host.onLabelCaption = [&captions](const std::string& caption) { captions.push_back(caption); };

    const ExportReport report = main.ExportMerged(dir.File("out.bin"));

    ASSERT_TRUE(report.AllCopied());
    ASSERT_FALSE(captions.empty());
    EXPECT_EQ(captions.back(), ExportSummary(report));
    captions.pop_back();
    EXPECT_GE(captions.size(), 2u);  // the start and the rows done
    for (std::size_t i = 0; i < captions.size(); ++i) {
        EXPECT_EQ(captions[i].rfind("进度 ", 0), 0u) << captions[i];
        if (i > 0) {
            EXPECT_NE(captions[i], captions[i - 1]) << "set twice";
        }
    }
}

// The row number is the list index counted from 0, unlike the numbers in messages, which count
// from 1.
struct NameCase {
    const char* chosen;
    std::int32_t row;
    const char* expected;
};

class SeparateNameTest : public ::testing::TestWithParam<NameCase> {};

// The search for the extension must stop at the last separator, slash or backslash. Otherwise the
// dot in a folder name such as /x.y/data would be taken for the start of an extension and the
// number would land in the folder's name.
TEST_P(SeparateNameTest, RowGoesBeforeTheExtensionOfTheLastComponentOnly) {
    EXPECT_EQ(SeparateOutputName(GetParam().chosen, GetParam().row), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Names, SeparateNameTest,
    ::testing::Values(NameCase{"/out/part.bin", 0, "/out/part_0.bin"}, NameCase{"/out/part.bin", 7, "/out/part_7.bin"},
                      NameCase{"/tmp/a.bin/x.bin", 0, "/tmp/a.bin/x_0.bin"},
                      NameCase{"D:\\a.bin\\x.bin", 0, "D:\\a.bin\\x_0.bin"},
                      NameCase{"/out/a.tar.gz", 2, "/out/a.tar_2.gz"}, NameCase{"/out/part", 3, "/out/part_3"},
                      NameCase{"/x.y/data", 1, "/x.y/data_1"}, NameCase{"/out/part.", 4, "/out/part_4"}));

struct SeparateCase {
    const char* name;
    const char* folder;  // created inside the test folder
    const char* chosen;
    std::array<const char*, 2> files;  // for rows 0 and 3
};

class SeparateExportTest : public ExportTest, public ::testing::WithParamInterface<SeparateCase> {};

// Rows 1 and 2 are left unmarked on purpose: the outputs are still numbered 0 and 3, which shows
// that the number is the row's place in the list and not a running count of files.
TEST_P(SeparateExportTest, EachMarkedRowGetsItsOwnFile) {
    const SeparateCase& c = GetParam();
    std::filesystem::create_directories(dir.File(c.folder));
    const std::string image = dir.File("image.img");
    WritePattern(image, 0, 64 * 512);
    main.SourcePath = image;
    AddRow(0, 4);
    AddRow(4, 4, false);
    AddRow(8, 4, false);
    AddRow(12, 8);

    const ExportReport report = main.ExportSeparately(dir.File(c.chosen));

    EXPECT_TRUE(report.AllCopied());
    EXPECT_TRUE(ReadFileBytes(dir.File(c.files[0])) == PatternBytes(0, 4 * 512));
    EXPECT_TRUE(ReadFileBytes(dir.File(c.files[1])) == PatternBytes(12 * 512, 8 * 512));
    // Counting the entries shows that the unmarked rows produced no file and that the chosen name
    // itself was not created. The image lies outside this folder, so it is not counted.
    int filesInFolder = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.File(c.folder))) ++filesInFolder;
    EXPECT_EQ(filesInFolder, 2);
    EXPECT_EQ(Marks(), (std::vector<bool>{false, false, false, false}));
    // SavePath keeps the name as the user chose it, not one of the numbered names made from it.
    EXPECT_EQ(main.SavePath, dir.File(c.chosen));
}

INSTANTIATE_TEST_SUITE_P(
    Separate, SeparateExportTest,
    ::testing::Values(SeparateCase{"Extension", "out", "out/part.bin", {"out/part_0.bin", "out/part_3.bin"}},
                      SeparateCase{
                          "FolderWithTheSameExtension", "a.bin", "a.bin/x.bin", {"a.bin/x_0.bin", "a.bin/x_3.bin"}},
                      SeparateCase{"NoExtension", "out", "out/part", {"out/part_0", "out/part_3"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(BufferedCopyTest, StopDuringTheThirdOfFiveRegionsFinishesItAndNamesTheRowsNotReached) {
    faulty.bytes = PatternBytes(0, 64 * 512);
    for (int row = 0; row < 5; ++row) AddRow(row * 8, 4);
    faulty.onRead = [this](std::int64_t offset) {
        if (offset == 2 * 8 * 512) main.StopExport();  // 停止 chosen while the third region is read
    };

    const ExportReport report = main.ExportMerged(dir.File("out.bin"));

    EXPECT_TRUE(report.stopped);
    EXPECT_EQ(report.regionsCopied, 3);
    EXPECT_EQ(Marks(), (std::vector<bool>{false, false, false, true, true}));
    std::vector<std::uint8_t> expected;
    for (int row = 0; row < 3; ++row) {
        const auto region = PatternBytes(row * 8 * 512, 4 * 512);
        expected.insert(expected.end(), region.begin(), region.end());
    }
    EXPECT_TRUE(ReadFileBytes(dir.File("out.bin")) == expected);
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_THAT(host.messages[0].text,
                ::testing::HasSubstr("序号 4：未导出（导出已停止）\n序号 5：未导出（导出已停止）"));
    EXPECT_THAT(host.messages[0].text, ::testing::Not(::testing::HasSubstr("序号 3")));
    EXPECT_EQ(host.labelCaption, "已停止：已导出 3/5 个区域，共 6.0 KiB；2 项未完整导出");
}

struct TamperCase {
    const char* name;
    void (*tamper)(const std::string& output);
    const char* says;
};

// An output cut short, removed or replaced while the export runs ends it as a failed write:
// the rows stay ticked, the map marks nothing of them rescued, and the message says why.
class TamperedOutputTest : public BufferedCopyTest, public ::testing::WithParamInterface<TamperCase> {};

TEST_P(TamperedOutputTest, EndsTheExportAndMarksNothingMoreRescued) {
    constexpr std::int64_t kPiece = kExportPieceSize;
    faulty.bytes = PatternBytes(0, 6 * kPiece);
    AddRow(0, 4 * kPiece / 512);
    AddRow(4 * kPiece / 512, kPiece / 512);
    const std::string out = dir.File("out.bin");
    main.ExportExtra.mapfilePath = out + ".map";
    main.ExportExtra.mapfileBesideOutput = false;
    faulty.onRead = [&](std::int64_t offset) {
        if (offset == 2 * kPiece) GetParam().tamper(out);
    };

    const ExportReport report = main.ExportMerged(out);

    EXPECT_FALSE(report.AllCopied());
    EXPECT_TRUE(report.outputLost);
    EXPECT_EQ(report.regionsCopied, 0);
    EXPECT_EQ(Marks(), (std::vector<bool>{true, true}));
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_THAT(host.messages[0].text, ::testing::HasSubstr(GetParam().says));
    EXPECT_THAT(host.labelCaption, ::testing::HasSubstr("导出已中止"));
    EXPECT_THAT(ReadFileText(out + ".map"), ::testing::Not(::testing::ContainsRegex("0x[0-9A-F]+  0x[0-9A-F]+  \\+")));
}

INSTANTIATE_TEST_SUITE_P(
    Outputs, TamperedOutputTest,
    ::testing::Values(
        TamperCase{"TruncatedToZero", [](const std::string& out) { std::filesystem::resize_file(out, 0); }, "被截短"},
        TamperCase{"Removed", [](const std::string& out) { std::filesystem::remove(out); }, "被删除或改名"},
        TamperCase{"ReplacedByAStranger",
                   [](const std::string& out) {
                       WriteFileBytes(out + ".new", std::vector<std::uint8_t>(100, 0x55));
                       std::filesystem::rename(out + ".new", out);
                   },
                   "被换成了另一个文件"}),
    [](const auto& info) { return std::string(info.param.name); });

// While an export runs, its output and its map are locked, so a second export is refused.
TEST_F(BufferedCopyTest, TheOutputAndTheMapStayLockedWhileTheExportRuns) {
    faulty.bytes = PatternBytes(0, 64 * 512);
    for (int row = 0; row < 3; ++row) AddRow(row * 16, 8);
    const std::string out = dir.File("out.bin");
    main.ExportExtra.mapfilePath = dir.File("out.map");
    main.ExportExtra.mapfileBesideOutput = false;
    std::vector<int> lockErrors;
    faulty.onRead = [&](std::int64_t offset) {
        if (offset != 16 * 512) return;
        for (const std::string& path : {out, main.ExportExtra.mapfilePath}) {
            const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
            lockErrors.push_back(fd < 0 ? -1 : ::flock(fd, LOCK_EX | LOCK_NB) == 0 ? 0 : errno);
            if (fd >= 0) ::close(fd);
        }
    };

    const ExportReport report = main.ExportMerged(out);

    EXPECT_TRUE(report.AllCopied());
    EXPECT_EQ(lockErrors, (std::vector<int>{EWOULDBLOCK, EWOULDBLOCK}));
    // Once it has ended, both are free again.
    for (const std::string& path : {out, main.ExportExtra.mapfilePath}) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        EXPECT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0) << path;
        ::close(fd);
    }
}

// The output folder swapped while a separate export runs (renamed, and made again under
// its name): no part and no map lands in the new folder, and the export ends saying so.
TEST_F(BufferedCopyTest, PartsNeverLandInAFolderSwappedInDuringTheExport) {
    faulty.bytes = PatternBytes(0, 64 * 512);
    for (int row = 0; row < 3; ++row) AddRow(row * 16, 8);
    const std::string folder = dir.File("out");
    std::filesystem::create_directory(folder);
    main.ExportExtra.mapfilePath = folder + "/parts.map";
    main.ExportExtra.mapfileBesideOutput = false;
    faulty.onRead = [&](std::int64_t offset) {
        if (offset != 16 * 512) return;
        std::filesystem::rename(folder, dir.File("moved"));
        std::filesystem::create_directory(folder);
    };

    const ExportReport report = main.ExportSeparately(folder + "/part.bin");

    EXPECT_FALSE(report.AllCopied());
    EXPECT_TRUE(report.outputLost);
    EXPECT_TRUE(std::filesystem::is_empty(folder));
    EXPECT_TRUE(ReadFileBytes(dir.File("moved/part_0.bin")) == PatternBytes(0, 8 * 512));
    EXPECT_TRUE(ReadFileBytes(dir.File("moved/part_1.bin")) == PatternBytes(16 * 512, 8 * 512));
    EXPECT_FALSE(std::filesystem::exists(dir.File("moved/part_2.bin")));
    EXPECT_EQ(Marks(), (std::vector<bool>{false, true, true}));
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_THAT(host.messages[0].text, ::testing::HasSubstr("被删除或改名"));
}

// Every part of a separate export is locked from before the first byte to the end: the
// one not reached yet as well as the one done.
TEST_F(BufferedCopyTest, EveryPartStaysLockedFromTheStartToTheEndOfTheExport) {
    faulty.bytes = PatternBytes(0, 64 * 512);
    for (int row = 0; row < 3; ++row) AddRow(row * 16, 8);
    const std::string folder = dir.File("out");
    std::filesystem::create_directory(folder);
    auto lockedByAnother = [](const std::string& path) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        const bool locked = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
        if (fd >= 0) ::close(fd);
        return locked;
    };
    std::vector<bool> locked;
    faulty.onRead = [&](std::int64_t offset) {
        if (offset != 16 * 512) return;
        for (int part = 0; part < 3; ++part)
            locked.push_back(lockedByAnother(folder + "/part_" + std::to_string(part) + ".bin"));
    };

    const ExportReport report = main.ExportSeparately(folder + "/part.bin");

    EXPECT_TRUE(report.AllCopied());
    EXPECT_EQ(locked, (std::vector<bool>{true, true, true}));
    for (int part = 0; part < 3; ++part) {
        const std::string path = folder + "/part_" + std::to_string(part) + ".bin";
        EXPECT_FALSE(lockedByAnother(path)) << path;
        EXPECT_TRUE(ReadFileBytes(path) == PatternBytes(part * 16 * 512, 8 * 512)) << path;
    }
}

// The map's folder swapped while the export runs: every save of the map, the last one too,
// lands in the folder it was in when the export began.
TEST_F(BufferedCopyTest, TheMapLandsInItsFirstFolderWhenItsFolderIsSwappedDuringTheExport) {
    faulty.bytes = PatternBytes(0, 64 * 512);
    for (int row = 0; row < 3; ++row) AddRow(row * 16, 8);
    const std::string maps = dir.File("maps");
    std::filesystem::create_directory(maps);
    main.ExportExtra.mapfilePath = maps + "/run.map";
    main.ExportExtra.mapfileBesideOutput = false;
    faulty.onRead = [&](std::int64_t offset) {
        if (offset != 16 * 512) return;
        std::filesystem::rename(maps, dir.File("moved"));
        std::filesystem::create_directory(maps);
    };

    const ExportReport report = main.ExportMerged(dir.File("out.bin"));

    EXPECT_TRUE(report.AllCopied());
    EXPECT_TRUE(std::filesystem::is_empty(maps));
    const std::string map = ReadFileText(dir.File("moved/run.map"));
    for (const char* rescued :
         {"0x00000000  0x00001000  \\+", "0x00002000  0x00001000  \\+", "0x00004000  0x00001000  \\+"})
        EXPECT_THAT(map, ::testing::ContainsRegex(rescued));
}

TEST_F(ExportTest, OpenImageSetsTheSourceAndTheStatusCaption) {
    // Answers are queued before the command runs. With the queue empty, the dialog acts as if the
    // user had cancelled it, which the second OpenImage below relies on.
    host.dialogAnswers.push_back("/images/disk.img");

    main.OpenImage();

    ASSERT_EQ(host.dialogRequests.size(), 1u);
    EXPECT_FALSE(host.dialogRequests[0].isSave);
    EXPECT_EQ(host.dialogRequests[0].title, "请选择文件");
    EXPECT_EQ(host.dialogRequests[0].filter, "磁盘文件 |*.img;*.dsk|所有文件 (*.*)|*.*");
    EXPECT_EQ(main.SourcePath, "/images/disk.img");
    EXPECT_EQ(ProgramSelection().SelectedSource, "/images/disk.img");
    EXPECT_EQ(host.frameCaption, "/images/disk.img");

    main.OpenImage();  // cancelled: the source stays
    EXPECT_EQ(main.SourcePath, "/images/disk.img");

    // A name with a line feed opens as it is; the caption shows the control character.
    host.dialogAnswers.push_back("/images/a\nb.img");
    main.OpenImage();
    EXPECT_EQ(main.SourcePath, "/images/a\nb.img");
    // Only the caption replaces the line feed, byte 0x0A, by its two hex digits in angle brackets;
    // SourcePath must keep the real character or the file could not be opened.
    EXPECT_EQ(host.frameCaption, "/images/a<0A>b.img");
}

// The source does not exist, so an attempt to open it would leave a message behind. StopExport is
// called first to show that the save commands leave StopRequested false even when they are
// cancelled.
TEST_F(ExportTest, CancelledSaveDialogsReadAndWriteNothing) {
    main.SourcePath = dir.File("missing.img");
    AddRow(0, 1);
    main.StopExport();

    main.SaveMerged();
    main.SaveSeparately();

    // An answer that comes back at once is asked again, so each command shows its dialog
    // once or twice; every one of them is the export's save dialog.
    ASSERT_GE(host.dialogRequests.size(), 2u);
    for (const FileDialogRequest& request : host.dialogRequests) {
        EXPECT_TRUE(request.isSave);
        EXPECT_EQ(request.title, "保存文件到");
        EXPECT_EQ(request.filter, "*.*");
        EXPECT_EQ(request.fileName, "");
        EXPECT_EQ(request.existing, ExistingFile::Append);
    }
    EXPECT_FALSE(main.StopRequested);
    EXPECT_TRUE(list.Selected(0));
    EXPECT_TRUE(host.messages.empty());
    EXPECT_TRUE(std::filesystem::is_empty(dir.Path()));
}

// A real block device: a loop device over an image, so that reads meet a device's end.
// Attaching renumbers the drives, so this takes turns with the other loop-device tests
// through their lock file.
class BlockDeviceExportTest : public ExportTest {
protected:
    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "attaching a loop device needs root";
        lock_ = ::open("/tmp/k2f-loop-devices.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        if (lock_ >= 0) ::flock(lock_, LOCK_EX);
        image_ = dir.File("disk.img");
        WritePattern(image_, 0, 17 * kMiB);
        device_ = ShellOutput("losetup --find --show --read-only " + ShellQuoted(image_)).value_or("");
        if (device_.empty()) GTEST_SKIP() << "no loop device could be attached here (losetup failed)";
    }
    void TearDown() override {
        if (!device_.empty()) DetachLoopDevice(device_);
        if (lock_ >= 0) ::close(lock_);
    }

    std::string image_;
    std::string device_;
    int lock_ = -1;
};

// The image is 17 MiB, or 34816 sectors, and the region runs from sector 1024 for 33792 sectors,
// which ends exactly there. The expected pattern starts at 512 * kMiB / 1024, which is 524288, the
// byte offset of sector 1024.
TEST_F(BlockDeviceExportTest, RegionUpToTheDevicesEndIsCopiedInFull) {
    main.SourcePath = device_;
    AddRow(1024, 32768 + 1024);  // the last 16 MiB + 512 KiB of the device

    const ExportReport report = main.ExportMerged(dir.File("out.bin"));

    EXPECT_TRUE(report.AllCopied()) << (report.problems.empty() ? "" : report.problems[0]);
    EXPECT_TRUE(ReadFileBytes(dir.File("out.bin")) == PatternBytes(512 * kMiB / 1024, 16 * kMiB + 512 * 1024));
    EXPECT_FALSE(list.Selected(0));
}

}  // namespace
}  // namespace k2f::testing
