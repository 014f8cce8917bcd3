/*
 * Runs exports on a scripted host and checks the bytes written, the marks left on the rows, the
 * report and the words shown to the user. The cases cover input during a pause, lack of space,
 * sources and outputs of the wrong kind, outputs swapped or unlockable, and lack of memory. Fakes
 * for raw I/O and file system facts reach the window through the fixture's constructor, from
 * holder bases that are built before it. Where a change must fall between the look at the outputs
 * and their opening, a test drives ExportJob itself, Prepare first and then Run.
 */
#include <fcntl.h>
#include <gmock/gmock.h>
#include <stdlib.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "export/Export.h"
#include "controls/common/WindowMessages.h"
#include "tests/app/export_fixture.h"

namespace k2f::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Joins the parts in order, which gives the expected content of a merged output.
std::vector<std::uint8_t> Concat(std::initializer_list<std::vector<std::uint8_t>> parts) {
    std::vector<std::uint8_t> all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// Rows 1 to 3 at sectors 0, 8 and 16, four sectors each, in a 64-sector image.
class PauseTest : public ExportTest {
protected:
    void SetUp() override {
        WritePattern(dir.File("image.img"), 0, 64 * 512);
        main.SourcePath = dir.File("image.img");
        AddRow(0, 4);
        // Row 2 starts without a mark, so an export of this list takes rows 1 and 3.
        AddRow(8, 4, false);
        AddRow(16, 4);
        host.clock.Advance(100);
    }
    // A header click on 偏移(DEC), as a person makes it.
    void ClickDecimalOffsetHeader() {
        const std::int32_t x = 50 + 80 + 40;
        SendWindowMessage(list.hwnd(), WM_LBUTTONDOWN, MK_LBUTTON, MakeLParam(x, 5));
        SendWindowMessage(list.hwnd(), WM_LBUTTONUP, 0, MakeLParam(x, 5));
        // Time moves on after the click, so two clicks in a row do not fall on the same instant of
        // the scripted clock.
        host.clock.Advance(100);
    }
    // The row that carries a number, wherever a sort put it.
    bool MarkedNumber(const std::string& number) const {
        // Looks the row up by its item text, because its index changes with each sort.
        for (std::int32_t row = 0; row < list.ListCount(); ++row)
            if (list.ListItem(row) == number) return list.Selected(row);
        // ADD_FAILURE and not ASSERT: a fatal assertion returns without a value, which a function
        // returning bool cannot do.
        ADD_FAILURE() << "no row " << number;
        return false;
    }
};

TEST_F(PauseTest, SortsAndTicksDuringAPauseChangeNothingOfWhatTheExportCopies) {
    // The pump can run many times in one export. The flag is set before the clicks, so the list is
    // changed once, and a pump reached from within the clicks returns at once.
    bool paused = false;
    host.onPump = [&] {
        if (paused) return;
        paused = true;
        ClickDecimalOffsetHeader();
        ClickDecimalOffsetHeader();  // descending: row 3 first, row 1 last
        // A failed ASSERT leaves the lambda only; the export and the checks after it still run.
        ASSERT_EQ(list.ListItem(0), "3") << "the header click did not sort the list";
        // Row 2 is the middle one of three, so it has index 1 after the descending sort as well.
        list.SetItemState(1, true);  // row 2, ticked now: for the next export
    };

    const ExportReport report = main.ExportMerged(dir.File("out.bin"));

    EXPECT_TRUE(report.AllCopied());
    // Rows 1 and 3 in their first order, without row 2: the export keeps to the rows, marks and
    // order it had at its start, although the list now reads 3, 2, 1 with row 2 ticked.
    EXPECT_TRUE(ReadFileBytes(dir.File("out.bin")) ==
                Concat({PatternBytes(0, 4 * 512), PatternBytes(16 * 512, 4 * 512)}));
    // A copied row loses its mark, wherever the sort has moved it. Row 2 was not part of this
    // export and keeps the tick it got during the pause.
    EXPECT_FALSE(MarkedNumber("1"));
    EXPECT_TRUE(MarkedNumber("2"));
    EXPECT_FALSE(MarkedNumber("3"));
    // Two regions of 2048 bytes make 4096 bytes, shown as 4.0 KiB.
    EXPECT_EQ(host.labelCaption, "已导出 2 个区域，共 4.0 KiB");
}

// The window greys the export commands while one runs, and the core refuses them too.
TEST_F(PauseTest, SecondExportDuringAPauseIsRefusedAndTheOutputHoldsTheFirstOnly) {
    const std::string output = dir.File("out.bin");
    WriteFileBytes(output, std::vector<std::uint8_t>(100, 0xEE));
    // The output exists already, so the outer export asks what to do with it; this answer is
    // "append to the end".
    host.optionsAnswers = {{"追加到末尾"}};
    std::vector<ExportReport> inner;
    host.onPump = [&] {
        // The first pump fills inner, and later pumps find it filled and do nothing.
        if (!inner.empty()) return;
        // Both ways in are tried: the commands, which would ask for a path, and the export calls
        // beneath them, which are given one. The two queued answers must still be there at the
        // end, as a dialog would have used one up.
        host.dialogAnswers.push_back(output);
        main.SaveMerged();
        host.dialogAnswers.push_back(dir.File("inner.bin"));
        main.SaveSeparately();
        inner.push_back(main.ExportMerged(output));
        inner.push_back(main.ExportSeparately(dir.File("inner.bin")));
    };

    const ExportReport outer = main.ExportMerged(output);

    ASSERT_EQ(inner.size(), 2u);
    // An export refused because another one is running reports itself as cancelled.
    for (const ExportReport& report : inner) EXPECT_TRUE(report.cancelled);
    EXPECT_EQ(host.dialogAnswers.size(), 2u) << "a greyed command showed its dialog";
    EXPECT_TRUE(outer.AllCopied());
    EXPECT_TRUE(ReadFileBytes(output) == Concat({std::vector<std::uint8_t>(100, 0xEE), PatternBytes(0, 4 * 512),
                                                 PatternBytes(16 * 512, 4 * 512)}));
    ASSERT_EQ(outer.rows.size(), 2u);
    // Appending starts behind the 100 bytes already there, and the second region follows the 2048
    // bytes of the first, at 2148.
    EXPECT_EQ(outer.rows[0].outputOffset, 100);
    EXPECT_EQ(outer.rows[1].outputOffset, 100 + 4 * 512);
    // Separate outputs carry the index of their row, counted from 0: the marked rows 1 and 3 would
    // have given inner_0 and inner_2.
    EXPECT_FALSE(std::filesystem::exists(dir.File("inner_0.bin")));
    EXPECT_FALSE(std::filesystem::exists(dir.File("inner_2.bin")));
}

// Holds the fake I/O as a base class. Bases are built in the order they are listed, so a fixture
// that names this one before ExportTest can pass faulty to ExportTest's constructor, and faulty
// also outlives it.
struct FaultyIoHolder {
    FaultySourceIo faulty;
};

// The file systems of this machine, with the free space and file-size limit a test sets.
class SpaceOverride : public FileSystemInfo {
public:
    // Returned for any path that is asked about. The other questions go to the real system, so
    // identities and access rights stay true ones.
    FileSystemSpace space;
    FileIdentity Identify(const std::string& path) override { return SystemFileSystemInfo().Identify(path); }
    SourceFoundation FoundationOf(const FileIdentity& device) override {
        return SystemFileSystemInfo().FoundationOf(device);
    }
    DeviceSet DevicesUnder(const std::string& path) override { return SystemFileSystemInfo().DevicesUnder(path); }
    FileSystemSpace SpaceFor(const std::string&) override { return space; }
    int WriteAccess(const std::string& path) override { return SystemFileSystemInfo().WriteAccess(path); }
    bool NameTaken(const std::string& path) override { return SystemFileSystemInfo().NameTaken(path); }
};

// Does for the file system facts what FaultyIoHolder does for the I/O: it must come before
// ExportTest in the list of bases.
struct SpaceHolder {
    SpaceOverride files;
};

// One row of the table below. A fileSizeLimit of -1 stands for no limit, separately chooses one
// file per region, and name becomes the last part of the test's name.
struct SpaceCase {
    const char* name;
    std::int64_t freeBytes;
    std::int64_t fileSizeLimit;
    bool separately;
    const char* asks;  // null: no question
};

// The order of the bases matters: both holders come before ExportTest, whose constructor takes
// references to their members.
class SpaceTest : public FaultyIoHolder,
                  public SpaceHolder,
                  public ExportTest,
                  public ::testing::WithParamInterface<SpaceCase> {
protected:
    SpaceTest() : ExportTest(faulty, files) { main.SourcePath = faulty.sourcePath; }
};

// 100 bytes in the output, then rows of 8 sectors and of 4 sectors of which 2 lie past
// the end of the 18-sector source: 4096 + 1024 bytes to write.
TEST_P(SpaceTest, AnExportThatWillNotFitIsAskedAboutBeforeAnythingIsRead) {
    const SpaceCase& c = GetParam();
    faulty.bytes = PatternBytes(0, 18 * 512);
    // The file system is given a name only where it has a file-size limit, since the question
    // about the limit quotes that name.
    files.space = {true, c.freeBytes, c.fileSizeLimit, c.fileSizeLimit >= 0 ? "FAT" : ""};
    AddRow(0, 8);
    AddRow(16, 4);
    const std::string output = dir.File(c.separately ? "part.bin" : "out.bin");
    // These 100 bytes count towards the size of the merged file but not towards the bytes still to
    // be written.
    if (!c.separately) WriteFileBytes(output, std::vector<std::uint8_t>(100, 0xEE));
    main.ExportExtra.existingOutputs = ExistingOutput::Append;

    // "No" comes first because it must change nothing: marks and output stay as they were, so the
    // same export can be asked for again and answered with "yes".
    for (bool answer : {false, true}) {
        SCOPED_TRACE(answer ? "yes" : "no");
        host.questions.clear();
        host.answerYes = answer;
        const ExportReport report = c.separately ? main.ExportSeparately(output) : main.ExportMerged(output);
        // With no question expected, the first pass already exports although the host would say
        // no. Its rows are then done, so the test ends here without a second pass.
        if (c.asks == nullptr) {
            EXPECT_TRUE(host.questions.empty());
            EXPECT_FALSE(report.declined);
            return;
        }
        ASSERT_EQ(host.questions.size(), 1u);
        EXPECT_THAT(host.questions[0], HasSubstr(c.asks));
        if (!answer) {
            EXPECT_TRUE(report.declined);
            // The question comes before the first read, so declining costs no access to the
            // source.
            EXPECT_TRUE(faulty.reads.empty());
            EXPECT_EQ(Marks(), (std::vector<bool>{true, true}));
            EXPECT_EQ(std::filesystem::exists(dir.File("part_0.bin")), false);
            if (!c.separately) {
                EXPECT_EQ(ReadFileBytes(output).size(), 100u);
            }
            EXPECT_TRUE(host.messages.empty());
        } else {
            EXPECT_FALSE(report.declined);
            // The 4 sectors of the second row count as 2, because the source ends at sector 18:
            // 4096 + 1024 = 5120 bytes.
            EXPECT_EQ(report.bytesWritten, 8 * 512 + 2 * 512);
        }
    }
}

// The cases sit on both sides of each bound. 5120 free bytes hold the 5120 to write and 5119 do
// not, though both round to 5.0 KiB. The merged file grows to 100 + 5120 = 5220 bytes, so a limit
// of 5220 passes and 5219 asks. Separate files are measured one by one against the limit, where
// the larger has 4096 bytes, but together against the free space.
INSTANTIATE_TEST_SUITE_P(
    Space, SpaceTest,
    ::testing::Values(SpaceCase{"Fits", 5120, -1, false, nullptr},
                      SpaceCase{"OneByteShort", 5119, -1, false, "只剩 5.0 KiB 可用，导出要写入 5.0 KiB"},
                      SpaceCase{"SeparateFilesShort", 4096, -1, true, "只剩 4.0 KiB 可用"},
                      SpaceCase{"MergedPastTheFileSizeLimit", 1 << 30, 5219, false, "超过 FAT 文件系统单个文件的上限"},
                      SpaceCase{"MergedUpToTheFileSizeLimit", 1 << 30, 5220, false, nullptr},
                      SpaceCase{"SeparateFilesEachWithinTheLimit", 1 << 30, 4096, true, nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

class HugeRegionsTest : public FaultyIoHolder, public SpaceHolder, public ExportTest {
protected:
    HugeRegionsTest() : ExportTest(faulty, files) { main.SourcePath = faulty.sourcePath; }
};

// A source that does not tell its length: the regions count whole, and two of 2^62 bytes
// once added up to a negative total that any file system seemed to hold.
TEST_F(HugeRegionsTest, RegionsBeyondAnyFileSystemAreAskedAbout) {
    // With a known length the regions would be cut to the end of the source, and the sum would
    // stay small.
    faulty.lengthKnown = false;
    files.space = {true, std::int64_t{1} << 30, -1, ""};
    // 2^53 sectors of 512 bytes are 2^62 bytes. Two such regions make 2^63, one more than a signed
    // 64-bit integer can hold.
    AddRow(0, std::int64_t{1} << 53);
    AddRow(0, std::int64_t{1} << 53);

    const ExportReport report = main.ExportMerged(dir.File("out.bin"));

    // No answer is set here: the test relies on the scripted host saying no unless told otherwise.
    EXPECT_TRUE(report.declined);
    ASSERT_EQ(host.questions.size(), 1u);
    EXPECT_THAT(host.questions[0], HasSubstr("只剩 1.0 GiB 可用"));
    EXPECT_TRUE(faulty.reads.empty());
}

// says is the name of the kind of file as the refusal words it, placed between the path and the
// rest of the sentence.
struct SourceKindCase {
    const char* name;
    const char* says;
};

class SourceKindTest : public ExportTest, public ::testing::WithParamInterface<SourceKindCase> {};

// A FIFO without a writer once blocked the export for ever in its open.
TEST_P(SourceKindTest, OnlyARegularFileOrABlockDeviceIsASource) {
    const std::string name = GetParam().name;
    std::string source = dir.File("source");
    if (name == "Fifo")
        ASSERT_EQ(::mkfifo(source.c_str(), 0600), 0);
    else if (name == "Folder")
        std::filesystem::create_directory(source);
    else
        source = "/dev/zero";
    main.SourcePath = source;
    AddRow(0, 2);

    const ExportReport report = main.ExportMerged(dir.File("out.bin"));

    EXPECT_TRUE(report.refused);
    // A refusal keeps the mark, makes no output and shows exactly one message.
    EXPECT_TRUE(list.Selected(0));
    EXPECT_FALSE(std::filesystem::exists(dir.File("out.bin")));
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_THAT(host.messages[0].text, HasSubstr("源 “" + source + "” 是" + GetParam().says + "，不是磁盘或镜像"));
}

INSTANTIATE_TEST_SUITE_P(Sources, SourceKindTest,
                         ::testing::Values(SourceKindCase{"Fifo", "管道（FIFO）"}, SourceKindCase{"Folder", "文件夹"},
                                           SourceKindCase{"DevZero", "字符设备"}),
                         [](const auto& info) { return std::string(info.param.name); });

class UnseekableOutputTest : public FaultyIoHolder,
                             public ExportTest,
                             public ::testing::WithParamInterface<const char*> {
protected:
    UnseekableOutputTest() : ExportTest(faulty) { main.SourcePath = faulty.sourcePath; }
};

// Each region goes to its own offset, which a pipe cannot take: refused before any read.
TEST_P(UnseekableOutputTest, IsRefusedBeforeAnythingIsRead) {
    const std::string kind = GetParam();
    faulty.bytes = PatternBytes(0, 8 * 512);
    AddRow(0, 2);
    std::string output = dir.File("fifo");
    // -1 marks a descriptor that was not opened; the clean-up at the end passes over it.
    int fds[2] = {-1, -1};
    std::vector<int> readers;
    if (kind == "Pipe") {
        ASSERT_EQ(::pipe(fds), 0);
        // A pipe has no path of its own, but Linux gives each open descriptor one under
        // /proc/self/fd, which lets the export reach the write end by name.
        output = "/proc/self/fd/" + std::to_string(fds[1]);
    } else if (kind == "Terminal") {
        // fds[0] is the controlling side of a new terminal pair and stays open while the export is
        // given the path of the other side. O_NOCTTY keeps it from becoming the terminal of the
        // test process.
        fds[0] = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (fds[0] < 0 || ::grantpt(fds[0]) != 0 || ::unlockpt(fds[0]) != 0)
            GTEST_SKIP() << "no terminal to be had here";
        output = ::ptsname(fds[0]);
    } else {
        for (const std::string& fifo : {output, dir.File("fifo_0")}) {  // the merged output and the separate name
            ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
            // Without a reader, opening a FIFO for writing would block; with one it succeeds, so
            // the refusal must hold in both cases. O_NONBLOCK lets the reader open without waiting
            // for a writer.
            if (kind == "FifoWithAReader") readers.push_back(::open(fifo.c_str(), O_RDONLY | O_NONBLOCK));
        }
    }

    // The refused merged export leaves the row marked, so the separate one that follows has the
    // same row to work on.
    for (bool separately : {false, true}) {
        host.messages.clear();
        const ExportReport report = separately ? main.ExportSeparately(output) : main.ExportMerged(output);
        if (separately && (kind == "Pipe" || kind == "Terminal")) continue;  // its separate names are other paths

        EXPECT_TRUE(report.refused);
        EXPECT_TRUE(faulty.reads.empty());
        EXPECT_TRUE(list.Selected(0));
        ASSERT_EQ(host.messages.size(), 1u);
        EXPECT_THAT(host.messages[0].text,
                    HasSubstr(kind == "Terminal" ? "是字符设备，不能定位写入" : "是管道（FIFO），不能定位写入"));
        if (separately) {
            // The message must name the path made for the region and not the one that was asked
            // for.
            EXPECT_THAT(host.messages[0].text, HasSubstr("fifo_0"));
        }
    }
    readers.insert(readers.end(), {fds[0], fds[1]});
    for (int fd : readers)
        if (fd >= 0) ::close(fd);
}

INSTANTIATE_TEST_SUITE_P(Outputs, UnseekableOutputTest,
                         ::testing::Values("Fifo", "FifoWithAReader", "Pipe", "Terminal"),
                         [](const auto& info) { return std::string(info.param); });

struct SwapCase {
    const char* name;
    const char* atTheLook;  // what the output's path is when Prepare looks: "Missing", "EmptyFile", "LinkToNowhere"
    const char*
        swappedIn;  // put in its place, by rename, between the look and the open: "Nothing", "LinkToTheSource", "OtherFile"
    const char* says;
};

// The table at the end of the tests for locks supplies the cases; each runs once merged and once
// separately, in a folder of its own.
class OutputSwapTest : public ExportTest, public ::testing::WithParamInterface<SwapCase> {};

// What is at an output's path when it is opened must be what the look before the first
// write saw: a file that was missing is created, and a name taken meanwhile is refused; one
// that existed must still be the same file. Separately, the swapped output is the second one.
TEST_P(OutputSwapTest, AnOutputReplacedBetweenTheLookAndTheOpenIsNotWritten) {
    const SwapCase& c = GetParam();
    const std::string image = dir.File("image.img");
    WritePattern(image, 0, 16 * 512);
    const std::vector<std::uint8_t> imageBytes = ReadFileBytes(image);
    const std::vector<std::uint8_t> other(100, 0x5A);
    AddRow(0, 2);
    AddRow(4, 2);

    for (OutputRule rule : {OutputRule::Merged, OutputRule::Separate}) {
        const bool merged = rule == OutputRule::Merged;
        SCOPED_TRACE(merged ? "merged" : "separate");
        const std::string folder = dir.File(merged ? "merged" : "separate");
        std::filesystem::create_directory(folder);
        // Separately, row 0 goes to out_0.bin and row 1 to out_1.bin. Swapping the second shows
        // what becomes of a first part that had nothing wrong with it.
        const std::string target = folder + (merged ? "/out.bin" : "/out_1.bin");
        const std::string atTheLook = c.atTheLook;
        if (atTheLook == "EmptyFile") WriteFileBytes(target, {});

        // The request is built by hand rather than through the window, because the swap has to
        // happen between Prepare and Run.
        ExportRequest request;
        request.sourcePath = image;
        request.rule = rule;
        request.outputPath = folder + "/out.bin";
        for (std::int32_t row = 0; row < 2; ++row)
            request.rows.push_back({std::to_string(row + 1), row, RowRegion(list, row)});
        RecordingSink sink;
        ExportJob job(request, SystemRawIo(), SystemFileSystemInfo(), sink);
        ASSERT_TRUE(job.Prepare()) << job.report().failure;

        const std::string swappedIn = c.swappedIn;
        // The replacement is made under another name in the same folder and then renamed over the
        // target, which replaces an existing file in one step. Renaming a symbolic link moves the
        // link itself and leaves the file it points to alone.
        const std::string swap = folder + "/swap.tmp";
        if (swappedIn == "LinkToTheSource") std::filesystem::create_symlink(image, swap);
        if (swappedIn == "OtherFile") WriteFileBytes(swap, other);
        if (swappedIn != "Nothing") std::filesystem::rename(swap, target);
        job.Run();

        // Every part is opened before the first byte: the swap refuses the whole export,
        // and the first part, made ahead of its row, is gone again.
        const ExportReport& report = job.report();
        EXPECT_FALSE(report.AllCopied());
        EXPECT_TRUE(report.refused);
        EXPECT_THAT(report.failure, HasSubstr(c.says));
        if (!merged) {
            EXPECT_NE(report.rows[0].status, RowStatus::Copied);
            EXPECT_FALSE(std::filesystem::exists(folder + "/out_0.bin"));
        }
        if (swappedIn == "OtherFile") {
            EXPECT_TRUE(ReadFileBytes(target) == other);
        }
        EXPECT_FALSE(std::filesystem::exists(folder + "/nowhere.bin"));
    }
    // Writing through the swapped-in link would have changed the image, so its bytes are compared
    // once both rules have run.
    EXPECT_TRUE(ReadFileBytes(image) == imageBytes);
}

// Outputs of the system whose locks cannot be had (a file system without them).
class NoLockIo final : public RawIo {
public:
    // Passes each call on to the real handle except LockExclusive, so opening, writing and
    // identity checks behave as usual and the export fails at the lock alone.
    class Handle final : public RawHandle {
    public:
        explicit Handle(std::unique_ptr<RawHandle> inner) : inner_(std::move(inner)) {}
        bool SeekTo(std::int64_t offset) override { return inner_->SeekTo(offset); }
        bool SeekToEnd() override { return inner_->SeekToEnd(); }
        TransferResult Read(std::uint8_t* data, std::size_t count) override { return inner_->Read(data, count); }
        TransferResult Write(const std::uint8_t* data, std::size_t count) override {
            return inner_->Write(data, count);
        }
        TransferResult WriteAt(std::int64_t offset, const std::uint8_t* data, std::size_t count) override {
            return inner_->WriteAt(offset, data, count);
        }
        FileIdentity Identity() const override { return inner_->Identity(); }
        std::int64_t Length() override { return inner_->Length(); }
        int NativeDescriptor() const override { return inner_->NativeDescriptor(); }
        int LockExclusive() override { return ENOLCK; }

    private:
        std::unique_ptr<RawHandle> inner_;
    };
    // Files can also be opened or made through a folder, so the handles from here are wrapped as
    // well; otherwise their locks would succeed.
    class Folder final : public FolderHandle {
    public:
        explicit Folder(std::unique_ptr<FolderHandle> inner) : inner_(std::move(inner)) {}
        std::unique_ptr<RawHandle> OpenForWriting(const std::string& name, int& error) override {
            return Wrap(inner_->OpenForWriting(name, error));
        }
        std::unique_ptr<RawHandle> CreateForWriting(const std::string& name, int& error) override {
            return Wrap(inner_->CreateForWriting(name, error));
        }
        int Sync() override { return inner_->Sync(); }
        ReplaceResult Replace(const std::string& name, const ContentProducer& produce,
                              std::unique_ptr<RawHandle>* held) override {
            return inner_->Replace(name, produce, held);
        }
        // made may be a wrapped Handle. The real folder sees it through the RawHandle interface,
        // where Identity and NativeDescriptor still give the values of the file beneath.
        bool RemoveIfUntouched(const std::string& name, std::unique_ptr<RawHandle> made) override {
            return inner_->RemoveIfUntouched(name, std::move(made));
        }

    private:
        std::unique_ptr<FolderHandle> inner_;
    };
    // A failed open stays null, so the caller sees the failure together with the error that the
    // inner call set.
    static std::unique_ptr<RawHandle> Wrap(std::unique_ptr<RawHandle> handle) {
        return handle ? std::make_unique<Handle>(std::move(handle)) : nullptr;
    }

    // The source is not wrapped: the missing lock concerns outputs only.
    std::unique_ptr<RawHandle> OpenForReading(const std::string& path, int& error) override {
        return SystemRawIo().OpenForReading(path, error);
    }
    std::unique_ptr<RawHandle> OpenForWriting(const std::string& path, int& error) override {
        return Wrap(SystemRawIo().OpenForWriting(path, error));
    }
    std::unique_ptr<RawHandle> CreateForWriting(const std::string& path, int& error) override {
        return Wrap(SystemRawIo().CreateForWriting(path, error));
    }
    std::unique_ptr<FolderHandle> OpenFolder(const std::string& path, int& error) override {
        auto folder = SystemRawIo().OpenFolder(path, error);
        return folder ? std::make_unique<Folder>(std::move(folder)) : nullptr;
    }
};

// An output on which no lock can be had is refused with the reason before anything is
// written, and no file made for the export is left behind.
TEST_F(ExportTest, AnOutputThatCannotBeLockedIsRefusedAndNothingIsLeft) {
    const std::string image = dir.File("image.img");
    WritePattern(image, 0, 16 * 512);
    AddRow(0, 2);
    AddRow(4, 2);
    NoLockIo io;
    struct Case {
        const char* name;
        OutputRule rule;
        bool existing;
    };
    // Each case gets its own folder, so the count of files below sees the leftovers of that case
    // alone.
    for (const Case& c :
         {Case{"merged-new", OutputRule::Merged, false}, Case{"separate-new", OutputRule::Separate, false},
          Case{"merged-existing", OutputRule::Merged, true}}) {
        SCOPED_TRACE(c.name);
        const std::string folder = dir.File(c.name);
        std::filesystem::create_directory(folder);
        if (c.existing) WriteFileText(folder + "/out.bin", "kept");
        ExportRequest request;
        request.sourcePath = image;
        request.rule = c.rule;
        request.outputPath = folder + "/out.bin";
        request.existing = ExistingOutput::Append;
        for (std::int32_t row = 0; row < 2; ++row)
            request.rows.push_back({std::to_string(row + 1), row, RowRegion(list, row)});
        RecordingSink sink;
        ExportJob job(request, io, SystemFileSystemInfo(), sink);
        // Prepare still succeeds: the lock is found missing in Run, when the outputs are opened.
        ASSERT_TRUE(job.Prepare()) << job.report().failure;

        job.Run();

        EXPECT_TRUE(job.report().refused);
        EXPECT_THAT(job.report().failure, HasSubstr("无法锁定输出文件"));
        int files = 0;
        for (const auto& entry : std::filesystem::directory_iterator(folder)) files += entry.exists();
        // A file made for the export is removed again, while one that was there before stays with
        // its old text.
        EXPECT_EQ(files, c.existing ? 1 : 0);
        if (c.existing) {
            EXPECT_EQ(ReadFileText(folder + "/out.bin"), "kept");
        }
    }
}

// A name that was missing is refused as soon as something stands there, whatever it is. For an
// output that existed the reason depends on what is found: the source itself, or a different file.
INSTANTIATE_TEST_SUITE_P(
    Swaps, OutputSwapTest,
    ::testing::Values(SwapCase{"MissingThenALinkToTheSource", "Missing", "LinkToTheSource",
                               "要创建时却已有同名的文件或链接"},
                      SwapCase{"MissingThenAnotherFile", "Missing", "OtherFile", "要创建时却已有同名的文件或链接"},
                      SwapCase{"ExistingThenALinkToTheSource", "EmptyFile", "LinkToTheSource", "就是源"},
                      SwapCase{"ExistingThenAnotherFile", "EmptyFile", "OtherFile", "被换成了另一个文件"}),
    [](const auto& info) { return std::string(info.param.name); });

#if defined(__SANITIZE_ADDRESS__)
// GCC announces AddressSanitizer with a macro and Clang through __has_feature. That test is
// nested, because a compiler without __has_feature could not parse it in the same condition.
#define K2F_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define K2F_UNDER_ASAN 1
#endif
#endif

// The address space of this process now, in bytes.
std::int64_t AddressSpaceInUse() {
    // The first number in statm is the total size of the process in pages. If it cannot be read,
    // pages is 0 and so is the result.
    std::ifstream statm("/proc/self/statm");
    std::int64_t pages = 0;
    statm >> pages;
    return pages * ::sysconf(_SC_PAGESIZE);
}

class ExportOutOfMemoryTest : public FaultyIoHolder, public ExportTest {
protected:
    ExportOutOfMemoryTest() : ExportTest(faulty) { main.SourcePath = faulty.sourcePath; }
};

// The copy buffer cannot be had: the export stops at the first region, says so and keeps
// the marks; the program goes on. Run in a child, whose address space is then capped
// below the buffer's size.
TEST_F(ExportOutOfMemoryTest, ExportStopsKeepsTheMarksAndSaysSo) {
#ifdef K2F_UNDER_ASAN
    GTEST_SKIP() << "AddressSanitizer reserves more address space than any cap leaves";
#else
    faulty.bytes = PatternBytes(0, 4 << 20);
    AddRow(0, 2);
    AddRow(8, (2 << 20) / 512);
    // The room for messages is taken before the cap, so that storing the report of the failure
    // does not have to grow the vector when memory is short.
    host.messages.reserve(4);
    auto exportUnderACap = [this] {
        // Half a piece above present use leaves room for small allocations but not for a buffer of
        // kExportPieceSize.
        const rlim_t cap = static_cast<rlim_t>(AddressSpaceInUse() + (kExportPieceSize / 2));
        const struct rlimit limit { cap, cap };
        ::setrlimit(RLIMIT_AS, &limit);
        const ExportReport report = main.ExportMerged("/dev/null");
        const bool said = host.messages.size() == 1 &&
                          host.messages[0].text.find("内存不足：导出序号 1 的区域时") != std::string::npos;
        const bool marks = Marks() == std::vector<bool>{true, true};
        // _Exit ends the child without running destructors or exit handlers, so the fixture it
        // shares by copy with the parent is not torn down there. The exit code carries all three
        // checks: 0 if they hold, 1 if not.
        std::_Exit(report.outOfMemory && said && marks ? 0 : 1);
    };
    EXPECT_EXIT(exportUnderACap(), ::testing::ExitedWithCode(0), "");
#endif
}

}  // namespace
}  // namespace k2f::testing
