/*
 * Drives exports through unreadable sectors, rows that cannot be exported, stops, refused opens
 * and outputs that must not or cannot be written, and checks what is left behind. FaultySourceIo
 * plays the source where reads or opens must fail or a stop must fall at a known offset, through
 * its onRead hook; the other tests use image files in the test folder. A test ticks rows, runs the
 * export through main and then looks at the output, the ticks and the message. Throughout, a row
 * loses its tick only once it is copied in full, so what stays ticked can be exported again.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "system/StopRequest.h"
#include "tests/app/core_fixture.h"
#include "tests/app/export_fixture.h"

#ifdef _WIN32
#include <chrono>
#include <future>
#include <thread>

#include "system/win32/WindowsApi.h"
#include "system/win32/Win32StopRequest.h"
#endif

namespace k2f::testing {
namespace {

using ::testing::HasSubstr;

// Joins the parts with nothing between them, as a merged output holds its regions, so that a gap
// or padding in the export shows as a difference.
std::vector<std::uint8_t> Concat(std::initializer_list<std::vector<std::uint8_t>> parts) {
    std::vector<std::uint8_t> all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// Holds the fake source in a base class of its own. Bases are constructed in the order they are
// listed, so a fixture that names this one before ExportTest can hand ExportTest a source that
// already exists; as a plain member it would be constructed too late.
struct FaultyIoHolder {
    FaultySourceIo faulty;
};

// The order of the bases matters: FaultyIoHolder has to come first, because the constructor passes
// its member on to ExportTest.
class FaultySourceExportTest : public FaultyIoHolder, public ExportTest {
protected:
    FaultySourceExportTest() : ExportTest(faulty) { main.SourcePath = faulty.sourcePath; }
};

TEST_F(FaultySourceExportTest, UnreadableSectorsBecomeZerosAndTheRowKeepsItsMark) {
    faulty.bytes = PatternBytes(0, 80 * 512);
    // All three lie in the first row (sectors 0 to 63). Two are neighbours and one stands alone,
    // and the message has to count sectors, 3, not the two places where they lie.
    faulty.badSectors = {5, 6, 40};
    AddRow(0, 64);
    AddRow(70, 2);

    const ExportReport report = main.ExportMerged(dir.File("out.bin"));

    std::vector<std::uint8_t> first = PatternBytes(0, 64 * 512);
    for (std::int64_t sector : {5, 6, 40}) std::fill_n(first.begin() + sector * 512, 512, std::uint8_t{0});
    // Zeros hold the place of the bad sectors, so the second row still starts at byte 64 * 512 =
    // 32768. Leaving them out would shift everything behind them.
    EXPECT_TRUE(ReadFileBytes(dir.File("out.bin")) == Concat({first, PatternBytes(70 * 512, 2 * 512)}));
    EXPECT_EQ(Marks(), (std::vector<bool>{true, false}));
    EXPECT_FALSE(report.AllCopied());
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_THAT(host.messages[0].text, HasSubstr("序号 1"));
    EXPECT_THAT(host.messages[0].text, HasSubstr("3 个扇区无法读取"));
}

// The parameter says whether the source can tell its length. If not, the end shows only when reads
// come back short, and the result has to be the same.
class PastTheEndTest : public FaultySourceExportTest, public ::testing::WithParamInterface<bool> {};

TEST_P(PastTheEndTest, RegionIsWrittenAsFarAsTheSourceGoesAndKeepsItsMark) {
    faulty.lengthKnown = GetParam();
    faulty.bytes = PatternBytes(0, 10 * 512);
    // The source has sectors 0 to 9, so this row gets 8 and 9 and lacks 10 and 11: 2 * 512 = 1024
    // bytes. The next row lacks all of its 3 * 512 = 1536.
    AddRow(8, 4);   // two sectors lie beyond the end
    AddRow(20, 3);  // wholly beyond it
    AddRow(0, 2);

    const ExportReport report = main.ExportMerged(dir.File("out.bin"));

    // What lies past the end is not filled with zeros, unlike an unreadable sector: the third row
    // follows directly on the two sectors the first one got.
    EXPECT_TRUE(ReadFileBytes(dir.File("out.bin")) ==
                Concat({PatternBytes(8 * 512, 2 * 512), PatternBytes(0, 2 * 512)}));
    EXPECT_EQ(Marks(), (std::vector<bool>{true, true, false}));
    // Only the third row counts as copied. The first wrote 1024 bytes but is not complete.
    EXPECT_EQ(report.regionsCopied, 1);
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_THAT(host.messages[0].text, HasSubstr("序号 1：超出源的末尾，缺少 1024 字节"));
    EXPECT_THAT(host.messages[0].text, HasSubstr("序号 2：超出源的末尾，缺少 1536 字节"));
}

INSTANTIATE_TEST_SUITE_P(SourceLength, PastTheEndTest, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Known" : "FoundByReading"; });

TEST_F(FaultySourceExportTest, NegativeSizeIsSkippedAndNamed) {
    faulty.bytes = PatternBytes(0, 16 * 512);
    AddRow(0, 2);
    // The bad row stands between two good ones, which shows that it is skipped without ending the
    // export.
    AddRow(4, -3);
    AddRow(6, 1);

    main.ExportMerged(dir.File("out.bin"));

    EXPECT_TRUE(ReadFileBytes(dir.File("out.bin")) == Concat({PatternBytes(0, 2 * 512), PatternBytes(6 * 512, 512)}));
    EXPECT_EQ(Marks(), (std::vector<bool>{false, true, false}));
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_THAT(host.messages[0].text, HasSubstr("序号 2：大小为负（-3 扇区）"));
    // No read may even start where the skipped row points.
    for (const auto& read : faulty.reads) EXPECT_NE(read.offset, 4 * 512);
}

// Cells typed or imported by hand: a negative start, or sectors whose bytes do not fit 64 bits.
TEST_F(FaultySourceExportTest, RowsThatCannotBeAddressedAreSkippedAndNamed) {
    faulty.bytes = PatternBytes(0, 16 * 512);
    // 18014398509481984 is 2^54, and times 512 that is 2^63, one more than a signed 64-bit offset
    // can hold. Row 2 fails on its start and row 4 on its length. Row 3 starts at 2^63 - 512,
    // which still fits, but its one sector ends at 2^63, so the end has to be checked as well as
    // the start.
    struct Case {
        const char* startSector;
        const char* sizeSectors;
        const char* says;  // null: exported
    } cases[] = {
        {"-1", "1", "序号 1：起始扇区为负（-1）"},
        {"18014398509481984", "1", "序号 2：区域超出可寻址范围"},
        {"18014398509481983", "1", "序号 3：区域超出可寻址范围"},
        {"1", "18014398509481984", "序号 4：区域超出可寻址范围"},
        {"3", "2", nullptr},
    };
    for (const Case& c : cases) {
        const std::int32_t row = list.ListCount();
        list.AddListItem(std::to_string(row + 1));
        // The cells go in as text, the way typed or imported ones arrive, so the export has to
        // parse and check them itself. The start and the size are the third and fourth cells after
        // the row's name.
        for (const char* cell : {"0", "0", c.startSector, c.sizeSectors, "", ""}) list.AddListSubItem(cell);
        list.SetItemState(row, true);
    }

    main.ExportMerged(dir.File("out.bin"));

    EXPECT_TRUE(ReadFileBytes(dir.File("out.bin")) == PatternBytes(3 * 512, 2 * 512));
    EXPECT_EQ(Marks(), (std::vector<bool>{true, true, true, true, false}));
    ASSERT_EQ(host.messages.size(), 1u);
    for (const Case& c : cases) {
        if (c.says == nullptr) continue;
        EXPECT_THAT(host.messages[0].text, HasSubstr(c.says));
    }
    // Only the last row is good, so each read has to start at its first byte, 1536.
    for (const auto& read : faulty.reads) EXPECT_EQ(read.offset, 3 * 512);
}

TEST_F(FaultySourceExportTest, InterruptDuringTheThirdOfFiveRegionsStopsAfterItWithoutAPump) {
    faulty.bytes = PatternBytes(0, 64 * 512);
    for (int row = 0; row < 5; ++row) AddRow(row * 8, 4);
    // The type a signal handler may write to. The export only holds a pointer to it, so it has to
    // outlive the call.
    volatile std::sig_atomic_t interrupt = 0;
    main.InterruptFlag = &interrupt;
    // The clock stands still, so no pending messages run after the first: the flag alone stops it.
    faulty.onRead = [&interrupt](std::int64_t offset) {
        // Offset 8192 is the start of the third row, whose 2048 bytes are in hand when the flag
        // goes up. That row is still finished, and rows 4 and 5 keep their ticks.
        if (offset == 2 * 8 * 512) interrupt = 1;
    };

    const ExportReport report = main.ExportMerged(dir.File("out.bin"));

    EXPECT_TRUE(report.stopped);
    EXPECT_EQ(Marks(), (std::vector<bool>{false, false, false, true, true}));
    EXPECT_TRUE(ReadFileBytes(dir.File("out.bin")) ==
                Concat({PatternBytes(0, 4 * 512), PatternBytes(8 * 512, 4 * 512), PatternBytes(16 * 512, 4 * 512)}));
}

// The system's requests to stop (Linux: SIGINT, SIGTERM, SIGHUP; Windows: Ctrl-C,
// Ctrl-Break, the console closed) reach the export through the stop-request guard and
// take effect after the read in hand, inside the region: it is left part-copied, the
// rows after it are not reached, and the mapfile and the report are still written. A
// closed console gives the program about 5 seconds; the handler lets it end as soon as
// the command is done.
#ifdef _WIN32
const unsigned long kSystemStops[] = {CTRL_C_EVENT, CTRL_BREAK_EVENT, CTRL_CLOSE_EVENT};
#else
const int kSystemStops[] = {SIGINT, SIGTERM, SIGHUP};
#endif

TEST_F(FaultySourceExportTest, SystemStopTakesEffectWithinOneReadInsideTheRegion) {
    constexpr std::int64_t kPiece = kExportPieceSize;
    // The first row is eight pieces long, so a stop in its third read falls well inside it. The
    // second row, 8 sectors, follows directly and must not be reached.
    faulty.bytes = PatternBytes(0, 8 * kPiece + 8 * 512);
    main.ExportExtra.mapfileBesideOutput = false;
    for (const auto stop : kSystemStops) {
        SCOPED_TRACE(stop);
        const std::string out = dir.File("out-" + std::to_string(stop) + ".bin");
        main.ExportExtra.mapfilePath = out + ".map";
        main.ExportExtra.reportPath = out + ".csv";
        // The stopped pass leaves both rows in the list and ticked, so each pass starts from an
        // empty one.
        list.Clear();
        AddRow(0, 8 * kPiece / 512);
        AddRow(8 * kPiece / 512, 8);
        // The guard has to be alive before the stop is raised. Without a handler in place, the
        // default action of these signals would end the test program.
        std::optional<StopRequestGuard> guard(std::in_place);
        main.InterruptFlag = guard->Flag();
#ifdef _WIN32
        // The system calls the handler on a thread of its own; a closed console's handler
        // returns only once the command has ended.
        std::future<bool> handled;
        faulty.onRead = [&](std::int64_t offset) {
            if (offset != 2 * kPiece) return;
            // Runs on its own thread and is not waited for here: this hook is inside the command,
            // and the handler returns only after the command, so waiting would never end. The loop
            // below waits for the flag alone, so that the stop falls within this read.
            handled = std::async(std::launch::async, [stop] { return win32::OnConsoleControlEvent(stop); });
            while (*guard->Flag() == 0) std::this_thread::yield();
        };
#else
        faulty.onRead = [stop](std::int64_t offset) {
            // raise returns only after the handler has run, so the flag is already set when this
            // third read comes back.
            if (offset == 2 * kPiece) std::raise(stop);
        };
#endif

        const ExportReport report = main.ExportMerged(out);

        EXPECT_TRUE(report.stopped);
        ASSERT_EQ(report.rows.size(), 2u);
        EXPECT_TRUE(report.rows[0].stoppedInside);
        EXPECT_EQ(report.rows[0].bytesWritten, 3 * kPiece);  // the read in hand is the last
        EXPECT_EQ(report.rows[1].status, RowStatus::NotReached);
        EXPECT_EQ(Marks(), (std::vector<bool>{true, true}));
        EXPECT_TRUE(ReadFileBytes(out) == PatternBytes(0, 3 * kPiece));
        // Three pieces of 1 MiB are done, so the open part starts at 0x300000. Its length is the
        // five pieces left plus the second row's 4096 bytes: 0x500000 + 0x1000 = 0x501000. Both
        // rows touch in the source, so one line covers them.
        EXPECT_THAT(ReadFileText(out + ".map"), HasSubstr("0x00300000  0x00501000  ?"));
        EXPECT_TRUE(std::filesystem::exists(out + ".csv"));
        // This has to come before the wait for the handler below, which is released by the end of
        // the guard.
        guard.reset();  // the command has ended
#ifdef _WIN32
        ASSERT_TRUE(handled.valid());
        ASSERT_EQ(handled.wait_for(std::chrono::seconds(2)), std::future_status::ready);
        EXPECT_TRUE(handled.get());
#endif
        faulty.onRead = nullptr;
        // The pointer came from the guard that is now gone, so it is dropped before anything can
        // read it again.
        main.InterruptFlag = nullptr;
    }
}

// A program about to be ended (Windows: the console closed) writes the report, the hash
// log and the map in its last seconds: a digest that would take a read of an output is left
// out and named, where a stop the user asked for waits for it.
TEST_F(FaultySourceExportTest, AProgramAboutToBeEndedWritesItsProofsWithoutReadingOutputsBack) {
    constexpr std::int64_t kPiece = kExportPieceSize;
    faulty.bytes = PatternBytes(0, 4 * kPiece);
    main.ExportExtra.mapfileBesideOutput = false;
    main.ExportExtra.existingOutputs = ExistingOutput::Append;
    // Both kinds of stop run through the same steps. Only kStopNow stands for a program about to
    // be ended; the other is a user's stop, which leaves time for the digest.
    for (const std::sig_atomic_t stop : {StopRequestGuard::kStopAfterRegion, StopRequestGuard::kStopNow}) {
        SCOPED_TRACE(stop);
        const std::string out = dir.File("held-" + std::to_string(stop) + ".bin");
        // With Append these bytes stay at the front of the output. They never pass through the
        // export, so a digest of the whole file cannot be made from the copied data alone.
        WriteFileText(out, "what the output held");  // its digest needs a read of the whole file
        main.ExportExtra.hashLogPath = out + ".sha256";
        main.ExportExtra.reportPath = out + ".csv";
        main.ExportExtra.mapfilePath = out + ".map";
        list.Clear();
        AddRow(0, 4 * kPiece / 512);
        volatile std::sig_atomic_t flag = 0;
        main.InterruptFlag = &flag;
        faulty.onRead = [&flag, stop](std::int64_t offset) {
            // Raised during the second of four reads, so that the export is under way and has
            // output to account for.
            if (offset == kPiece) flag = stop;
        };

        const ExportReport report = main.ExportMerged(out);

        EXPECT_TRUE(report.stopped);
        EXPECT_TRUE(std::filesystem::exists(out + ".csv"));
        EXPECT_TRUE(std::filesystem::exists(out + ".map"));
        // The log names an output beside its digest, so finding the file's name means the digest
        // was made.
        const bool named = ReadFileText(out + ".sha256").find("held-") != std::string::npos;
        EXPECT_EQ(named, stop != StopRequestGuard::kStopNow);
        // A digest left out has to be reported. Together with the check above, each pass shows
        // exactly one of the two: a digest in the log or a line among the problems.
        const bool missing = std::any_of(report.problems.begin(), report.problems.end(), [](const std::string& line) {
            return line.find("的 SHA-256") != std::string::npos;
        });
        EXPECT_EQ(missing, stop == StopRequestGuard::kStopNow);
        faulty.onRead = nullptr;
        // The flag and the hook's reference to it end with this pass, so neither may stay set for
        // the next one.
        main.InterruptFlag = nullptr;
    }
}

// Refused for want of rights, a disk or volume source gets the hint how to get them, as
// the raw I/O seam of the system numbers its errors (errno; Win32 error codes).
struct PermissionCase {
    const char* source;
    // Counted as the platform's raw I/O does, so the same number can mean different things on
    // Linux and Windows; the cases are therefore listed per platform.
    int error;
    bool hint;
};

// FaultyIoHolder comes first here too, for the same reason as above. The source path is left to
// the test, since it differs from case to case.
class SourcePermissionTest : public FaultyIoHolder,
                             public ExportTest,
                             public ::testing::WithParamInterface<PermissionCase> {
protected:
    SourcePermissionTest() : ExportTest(faulty) {}
};

TEST_P(SourcePermissionTest, PermissionDeniedOnADiskSaysHowToGetTheRight) {
    faulty.sourcePath = GetParam().source;
    faulty.openError = GetParam().error;
    main.SourcePath = GetParam().source;
    AddRow(0, 2);

    const ExportReport report = main.ExportMerged(dir.File("out.bin"));

    EXPECT_TRUE(report.refused);
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_THAT(host.messages[0].text, HasSubstr("无法打开源 “" + std::string(GetParam().source) + "”"));
    // Compared as true or false, so the test also fails when the hint appears where it does not
    // help.
    EXPECT_EQ(host.messages[0].text.find(DiskAccessHint()) != std::string::npos, GetParam().hint)
        << host.messages[0].text;
}

#ifdef _WIN32
// 13 is EACCES as errno counts, ERROR_INVALID_DATA as Windows does.
INSTANTIATE_TEST_SUITE_P(Sources, SourcePermissionTest,
                         ::testing::Values(PermissionCase{"\\\\.\\PhysicalDrive1", ERROR_ACCESS_DENIED, true},
                                           PermissionCase{"\\\\.\\C:", ERROR_PRIVILEGE_NOT_HELD, true},
                                           PermissionCase{"\\\\.\\PhysicalDrive1", ERROR_INVALID_DATA, false},
                                           PermissionCase{"C:\\no-such-image.img", ERROR_ACCESS_DENIED, false}));
#else
// The hint needs both a disk or volume path and an error about rights. EIO on a disk fails the
// second condition, and EACCES on an ordinary image file fails the first.
INSTANTIATE_TEST_SUITE_P(Sources, SourcePermissionTest,
                         ::testing::Values(PermissionCase{"\\\\.\\PhysicalDrive1", EACCES, true},
                                           PermissionCase{"/dev/loop0", EPERM, true},
                                           PermissionCase{"\\\\.\\PhysicalDrive1", EIO, false},
                                           PermissionCase{"/tmp/no-such-image.img", EACCES, false}));
#endif

TEST_F(FaultySourceExportTest, MessageNamesTheFirstFortyRowsAndCountsTheRest) {
    faulty.bytes = PatternBytes(0, 4 * 512);
    // A negative size makes a row fail without any read, a cheap way to get 45 problems. The
    // message names 40 and counts the other 45 - 40 = 5, while the report keeps them all.
    for (int row = 0; row < 45; ++row) AddRow(0, -1);

    const ExportReport report = main.ExportMerged(dir.File("out.bin"));

    EXPECT_EQ(report.problems.size(), 45u);
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_THAT(host.messages[0].text, HasSubstr("序号 40："));
    EXPECT_THAT(host.messages[0].text, ::testing::Not(HasSubstr("序号 41：")));
    EXPECT_THAT(host.messages[0].text, HasSubstr("另有 5 项"));
}

TEST_F(ExportTest, FullOutputEndsTheExportAtOnceAndKeepsEveryMark) {
    const std::string image = dir.File("image.img");
    WritePattern(image, 0, 16 * 512);
    main.SourcePath = image;
    AddRow(0, 2);
    AddRow(2, 2);
    AddRow(4, 2);

    // /dev/full can be opened, but writes to it fail with no space left, so the failure comes in
    // the first row's write and not when the output is opened.
    const ExportReport report = main.ExportMerged("/dev/full");

    EXPECT_FALSE(report.AllCopied());
    EXPECT_EQ(report.regionsCopied, 0);
    // The first row failed and the other two were never tried, so all three are still to be
    // exported.
    EXPECT_EQ(Marks(), (std::vector<bool>{true, true, true}));
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_THAT(host.messages[0].text, HasSubstr("序号 1：写入"));
    EXPECT_THAT(host.messages[0].text, HasSubstr("导出已中止"));
    // The rows never reached are named once, not named and then counted again as further rows.
    EXPECT_THAT(host.messages[0].text, HasSubstr("序号 2：未导出（导出已中止）"));
    EXPECT_THAT(host.messages[0].text, HasSubstr("序号 3：未导出（导出已中止）"));
    EXPECT_THAT(host.messages[0].text, ::testing::Not(HasSubstr("其后")));
}

struct OpenFailureCase {
    const char* name;
    const char* image;  // the file that exists, inside the test folder
    const char* source;
    const char* mergedOutput;
    const char* separateChoice;
    const char* says;
    // The path the message has to name: the source when that is at fault, otherwise the output. In
    // a separate export that is the file made for row 0, not the name chosen.
    const char* mergedPathShown;
    const char* separatePathShown;
};

class OpenFailureTest : public ExportTest, public ::testing::WithParamInterface<OpenFailureCase> {};

TEST_P(OpenFailureTest, MessageSaysWhichAndWhyAndNothingIsWritten) {
    const OpenFailureCase& c = GetParam();
    WritePattern(dir.File(c.image), 0, 8 * 512);
    const auto imageBytes = ReadFileBytes(dir.File(c.image));
    main.SourcePath = dir.File(c.source);
    AddRow(0, 2);

    // The first, failed export leaves the row ticked, so the same row serves the second one
    // without being set again.
    for (bool separately : {false, true}) {
        SCOPED_TRACE(separately ? "separately" : "merged");
        host.messages.clear();
        const ExportReport report = separately ? main.ExportSeparately(dir.File(c.separateChoice))
                                               : main.ExportMerged(dir.File(c.mergedOutput));

        EXPECT_FALSE(report.AllCopied());
        EXPECT_TRUE(list.Selected(0));
        ASSERT_EQ(host.messages.size(), 1u);
        EXPECT_THAT(host.messages[0].text, HasSubstr(c.says));
        EXPECT_THAT(host.messages[0].text, HasSubstr(dir.File(separately ? c.separatePathShown : c.mergedPathShown)));
    }
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.Path()))
        names.push_back(entry.path().filename().string());
    // The walk goes into subfolders, so this also shows that the missing folder was not created
    // and that no empty output was left behind.
    EXPECT_EQ(names, (std::vector<std::string>{c.image}));
    EXPECT_TRUE(ReadFileBytes(dir.File(c.image)) == imageBytes);
}

// In OutputIsTheSource the separate export chooses image.img, a harmless name, but row 0 turns it
// into image_0.img, the source. The check therefore has to look at the names made from the choice.
INSTANTIATE_TEST_SUITE_P(
    Opens, OpenFailureTest,
    ::testing::Values(OpenFailureCase{"MissingSource", "image.img", "missing.img", "out.bin", "out.bin", "无法打开源",
                                      "missing.img", "missing.img"},
                      OpenFailureCase{"OutputInAMissingFolder", "image.img", "image.img", "missing/out.bin",
                                      "missing/out.bin", "无法创建：文件夹", "missing/out.bin", "missing/out_0.bin"},
                      OpenFailureCase{"SourceIsAFolder", "image.img", ".", "out.bin", "out.bin",
                                      "是文件夹，不是磁盘或镜像", ".", "."},
                      OpenFailureCase{"OutputIsTheSource", "image_0.img", "image_0.img", "image_0.img", "image.img",
                                      "就是源", "image_0.img", "image_0.img"}),
    [](const auto& info) { return std::string(info.param.name); });

// Both ways take the loaded hits out of the list, after which their file may be written again. An
// import also puts the .pxt file itself in their place.
enum class Emptied { No, ByClearHitList, ByPxtImport };

struct LoadedFileCase {
    const char* name;
    std::vector<std::string> loaded;  // position files loaded into the list, in order
    Emptied emptied;                  // how the list was emptied after the loads, if at all
    bool separately;
    std::string choice;   // the output chosen in the save dialog
    const char* refused;  // the loaded file the refusal names; null: the export goes ahead
};

class LoadedPositionFileOutputTest : public ExportTest, public ::testing::WithParamInterface<LoadedFileCase> {};

TEST_P(LoadedPositionFileOutputTest, IsRefusedUntilTheListNoLongerHoldsItsHits) {
    const LoadedFileCase& c = GetParam();
    // In the cases that go ahead, the chosen output already exists. Append keeps its old bytes,
    // which the comparison below expects in front of the new ones.
    main.ExportExtra.existingOutputs = ExistingOutput::Append;
    WritePattern(dir.File("image.img"), 0, 8 * 512);
    main.SourcePath = dir.File("image.img");
    std::set<std::string> files = {"image.img"};
    for (const std::string& name : c.loaded) {
        WriteFileBytes(dir.File(name), PositionFileBytes(HitsAtSectors({0, 2, 4})));
        ASSERT_TRUE(main.LoadPositionFile(dir.File(name))) << name;
        files.insert(name);
    }
    if (c.emptied == Emptied::ByClearHitList) {
        main.ClearHitList();
        // The list is empty after the clear and an export needs a row. This one covers the same
        // two sectors as the row in the .pxt text, so both cases share one expected output.
        AddRow(0, 2);
    } else if (c.emptied == Emptied::ByPxtImport) {
        WriteFileText(dir.File("list.pxt"), "WinHex Pos v2.1\r\n1\t0\t0\t0\t2\tk\t2000/1/1\r\n");
        ASSERT_TRUE(main.LoadPxtFile(dir.File("list.pxt")));
        files.insert("list.pxt");
    }
    for (std::int32_t row = 0; row < list.ListCount(); ++row) list.SetItemState(row, true);
    // Taken after the loads and before the export, so any difference later is the export's doing.
    std::map<std::string, std::vector<std::uint8_t>> before;
    for (const std::string& name : files) before[name] = ReadFileBytes(dir.File(name));
    // Anything the loads reported is dropped, so that the messages counted below come from the
    // export.
    host.messages.clear();

    host.dialogAnswers.push_back(dir.File(c.choice));
    if (c.separately)
        main.SaveSeparately();
    else
        main.SaveMerged();

    std::set<std::string> after;
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path()))
        after.insert(entry.path().filename().string());
    if (c.refused == nullptr) {
        EXPECT_TRUE(host.messages.empty());
        EXPECT_EQ(Marks(), std::vector<bool>(static_cast<std::size_t>(list.ListCount()), false));
        const std::string& output = c.loaded.front();
        // In the cases that go ahead, the chosen output is the file loaded first: its old content,
        // then the row's 1024 bytes.
        EXPECT_TRUE(ReadFileBytes(dir.File(output)) == Concat({before[output], PatternBytes(0, 2 * 512)}));
        EXPECT_EQ(after, files);
        return;
    }
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_THAT(host.messages[0].text, HasSubstr("是已载入列表的位置文件 “" + dir.File(c.refused) + "”"));
    EXPECT_THAT(host.messages[0].text, HasSubstr("位置文件不可写入"));
    EXPECT_EQ(Marks(), std::vector<bool>(static_cast<std::size_t>(list.ListCount()), true));
    // The folder holds the same names as before, so in a separate export no file was created for
    // the rows ahead of the refused one either.
    EXPECT_EQ(after, files);
    for (const std::string& name : files) EXPECT_TRUE(ReadFileBytes(dir.File(name)) == before[name]) << name;
}

INSTANTIATE_TEST_SUITE_P(
    Outputs, LoadedPositionFileOutputTest,
    ::testing::Values(
        LoadedFileCase{"MergedOntoTheLoadedFile", {"hits.pos"}, Emptied::No, false, "hits.pos", "hits.pos"},
        LoadedFileCase{"MergedOntoTheFirstOfTwo", {"a.pos", "b.pos"}, Emptied::No, false, "a.pos", "a.pos"},
        LoadedFileCase{"AnotherSpellingOfItsPath", {"hits.pos"}, Emptied::No, false, "./hits.pos", "hits.pos"},
        LoadedFileCase{"SeparateFileNamedLikeALoadedOne", {"hits_0.pos"}, Emptied::No, true, "hits.pos", "hits_0.pos"},
        // Every name is looked at before the first region is written.
        LoadedFileCase{
            "SeparateFileOfTheLastRowNamedLikeALoadedOne", {"hits_2.pos"}, Emptied::No, true, "hits.pos", "hits_2.pos"},
        LoadedFileCase{"MergedOntoTheImportedPxt", {"hits.pos"}, Emptied::ByPxtImport, false, "list.pxt", "list.pxt"},
        LoadedFileCase{"AfterClearHitList", {"hits.pos"}, Emptied::ByClearHitList, false, "hits.pos", nullptr},
        LoadedFileCase{"AfterAPxtImport", {"hits.pos"}, Emptied::ByPxtImport, false, "hits.pos", nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace k2f::testing
