/*
 * Checks that the hit list is saved as tab-separated PXT text in GBK and comes back from such a
 * file. A test fills the list through AddRow or a file, runs SaveListView, LoadPxtFile or a menu
 * command, and compares bytes on disk or rows in memory. A refused import must leave the old rows
 * and a failed save the old file. The host gathers messages over a whole test, so expected counts
 * add up unless a test clears them.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <filesystem>

#include "hits/HitList.h"
#include "app/PxtFile.h"
#include "tests/app/core_fixture.h"

namespace k2f::testing {
namespace {

using Cells = std::vector<std::string>;

// A sink that gathers the text.
PxtEncoder::Sink IntoText(std::string& text) {
    // The sink holds a reference, so the string must outlive it. Each call appends, which joins
    // the pieces whatever their sizes.
    return [&text](std::string_view bytes) {
        text.append(bytes);
        return true;
    };
}

class PxtFileTest : public CoreTest {
protected:
    // The item goes in first because the sub items belong to the row added last. cells[0] is read
    // unchecked, so a row needs at least one cell.
    void AddRow(const Cells& cells) {
        list.AddListItem(cells[0]);
        for (std::size_t i = 1; i < cells.size(); ++i) list.AddListSubItem(cells[i]);
    }
    std::vector<Cells> Rows() const {
        std::vector<Cells> rows;
        for (std::int32_t r = 0; r < list.ListCount(); ++r) rows.push_back(Row(r));
        return rows;
    }
    // Counts entries of every kind, folders and links included, but does not go into subfolders. A
    // count of 1 after a save means the target stands alone.
    std::size_t FilesIn(const std::string& folder) const {
        std::size_t n = 0;
        for (auto it = std::filesystem::directory_iterator(folder); it != std::filesystem::directory_iterator(); ++it)
            ++n;
        return n;
    }
};

TEST_F(PxtFileTest, SavesTheHeaderThenOneCrLfLinePerRowInTheCodePage) {
    AddRow({"1", "100000", "1048576", "2048", "2048", "数据", "2000/1/1"});
    AddRow({"2", "200000", "2097152", "4096", "-2046", "b", "2026/12/22 13:05:07"});
    std::string path = dir.File("two.pxt");
    ASSERT_TRUE(main.SaveListView(list, 6, path));
    // 数据 is four bytes here, two for each character in GBK, where UTF-8 would take six.
    std::string expected =
        "WinHex Pos v2.1\r\n"
        "1\t100000\t1048576\t2048\t2048\t\xCA\xFD\xBE\xDD\t2000/1/1\r\n"
        "2\t200000\t2097152\t4096\t-2046\tb\t2026/12/22 13:05:07\r\n";
    EXPECT_EQ(ReadFileText(path), expected);

    // The command line's `list` prints the very same bytes.
    std::string out;
    EXPECT_TRUE(WritePxt(list, 6, IntoText(out)));
    EXPECT_EQ(out, expected);

    main.ClearHitList();
    // Saved over the two-row file: with no rows left only the header line may remain, and nothing
    // of the longer text.
    ASSERT_TRUE(main.SaveListView(list, 6, path));
    EXPECT_EQ(ReadFileText(path), "WinHex Pos v2.1\r\n");
    EXPECT_EQ(FilesIn(dir.Path().string()), 1u);  // no temporary file left behind
}

TEST_F(PxtFileTest, RoundTripRenumbersAndKeepsTheRegions) {
    AddRow({"7", "200", "512", "1", "0010", "key", "2000/1/1"});
    AddRow({"3", "400", "1024", "2", "1", "left right", "2000/1/2"});
    std::string path = dir.File("trip.pxt");
    ASSERT_TRUE(main.SaveListView(list, 6, path));
    ASSERT_TRUE(main.LoadPxtFile(path));
    EXPECT_EQ(Rows(), (std::vector<Cells>{{"1", "200", "512", "1", "0010", "key", "2000/1/1"},
                                          {"2", "400", "1024", "2", "1", "left right", "2000/1/2"}}));
    // The cell keeps the text 0010 while the region reads it as decimal: 10 sectors, 5120 bytes.
    // Read as octal it would be 8.
    EXPECT_EQ(RowRegion(list, 0).length, 10 * 512);
    EXPECT_EQ(list.ColumnCount(), 7);
    EXPECT_TRUE(host.messages.empty());
}

// The PNG signature as the keyword of 3 hits came back as 9 rows: its CR LF and lone LF
// ended lines. Saved, they are spaces; the rows stay 3, and the message counts the cells
// and points to 另存POS, which keeps the bytes.
TEST_F(PxtFileTest, LineBreaksInCellsBecomeSpacesSoEveryRowStaysOneLine) {
    const std::string png("\x89PNG\r\n\x1A\n", 8);
    ASSERT_TRUE(main.LoadPositionFile(WritePos("png.pos", {{0, png}, {4096, png}, {8192, png}})));
    ASSERT_EQ(list.ListCount(), 3);
    // A tab separates fields, so it has to go as well. Kept, it would split this cell in two, and
    // the import would drop the second half as an eighth field.
    list.ModListSubItem(2, kTimeSubItem, "tab\there");
    const std::string path = dir.File("png.pxt");
    ASSERT_TRUE(main.SaveListView(list, 6, path));
    ASSERT_EQ(host.messages.size(), 1u);
    // The 4 counts cells, not characters: three keywords with three breaks each and one cell with
    // a tab. Counted by character it would be 10.
    EXPECT_EQ(host.messages[0].text, PxtBreaksReplacedText(4) + "\n" + path);
    EXPECT_NE(host.messages[0].text.find("另存POS"), std::string::npos);

    const std::string keyword = list.SubItem(0, kKeywordSubItem);
    ASSERT_TRUE(main.LoadPxtFile(path));
    ASSERT_EQ(list.ListCount(), 3);
    std::string spaced = keyword;
    for (char& c : spaced)
        if (c == '\r' || c == '\n') c = ' ';
    EXPECT_EQ(Column(kKeywordSubItem), (Cells{spaced, spaced, spaced}));
    EXPECT_EQ(Column(kTimeSubItem), (Cells{"2000/1/1", "2000/1/1", "tab here"}));
}

// Rows are numbered anew, so a first field of 9 gives way to the row's place. CR LF is one break,
// and a break at the very end closes the last line without adding a row: an empty line, 5 with x
// and another empty line give rows 1, 2 and 3. A last line without a break still counts, and an
// eighth field is dropped.
TEST_F(PxtFileTest, ImportSplitsLinesAtCrLfLoneCrAndLoneLf) {
    struct Case {
        const char* name;
        std::string text;
        std::vector<Cells> rows;
    } cases[] = {
        {"CR LF", "WinHex Pos v2.1\r\n1\ta\tb\tc\td\te\tf\r\n", {{"1", "a", "b", "c", "d", "e", "f"}}},
        {"LF only", "WinHex Pos v2.1\n9\ta\n9\tb\n", {{"1", "a"}, {"2", "b"}}},
        {"CR only", "WinHex Pos v2.1\r9\ta\r9\tb", {{"1", "a"}, {"2", "b"}}},
        {"blank lines inside and at the end", "WinHex Pos v2.1\r\n\r\n5\tx\r\n\r\n", {{"1"}, {"2", "x"}, {"3"}}},
        {"no line after the header", "WinHex Pos v2.1", {}},
        {"short and long lines",
         "WinHex Pos v2.1\r\nnumber only\r\n1\t2\t3\t4\t5\t6\t7\t8\r\n",
         {{"1"}, {"2", "2", "3", "4", "5", "6", "7"}}},
        {"GBK field", "WinHex Pos v2.1\r\n1\t\xCA\xFD\xBE\xDD\r\n", {{"1", "数据"}}},
    };
    for (const Case& c : cases) {
        WriteFileText(dir.File("in.pxt"), c.text);
        ASSERT_TRUE(main.LoadPxtFile(dir.File("in.pxt"))) << c.name;
        EXPECT_EQ(Rows(), c.rows) << c.name;
    }
    EXPECT_TRUE(host.messages.empty());
}

TEST_F(PxtFileTest, WrongHeaderIsRefusedAndTheListKept) {
    AddRow({"1", "0", "0", "0", "5", "kept", "2000/1/1"});
    // The first line must match exactly: a trailing space, lower case letters or an empty file are
    // each enough for a refusal.
    for (const char* text : {"WinHex Pos v2.1 \r\n1\ta\r\n", "winhex pos v2.1\r\n", ""}) {
        WriteFileText(dir.File("bad.pxt"), text);
        EXPECT_FALSE(main.LoadPxtFile(dir.File("bad.pxt"))) << text;
    }
    ASSERT_EQ(host.messages.size(), 3u);
    EXPECT_EQ(host.messages[0].text, "版本不兼容，识别异常");
    EXPECT_EQ(host.messages[0].title, "Kestrand");
    EXPECT_EQ(Rows(), (std::vector<Cells>{{"1", "0", "0", "0", "5", "kept", "2000/1/1"}}));

    EXPECT_FALSE(main.LoadPxtFile(dir.File("missing.pxt")));
    ASSERT_EQ(host.messages.size(), 4u);
    EXPECT_NE(host.messages[3].text.find(dir.File("missing.pxt")), std::string::npos);
    EXPECT_EQ(list.ListCount(), 1);
}

// A PXT file of blank lines is small and each line is a row: the rows are counted before
// the list is replaced.
TEST_F(PxtFileTest, AFileWithMoreRowsThanTheLimitIsRefusedAndTheListKept) {
    AddRow({"1", "0", "0", "0", "5", "kept", "2000/1/1"});
    std::string text = "WinHex Pos v2.1\r\n";
    // One line feed over the limit is enough, as each break after the header makes a row. The cast
    // comes before the addition, so the sum is done in size_t.
    text.append(static_cast<std::size_t>(kMaxHitListRows) + 1, '\n');
    WriteFileText(dir.File("blank.pxt"), text);
    EXPECT_FALSE(main.LoadPxtFile(dir.File("blank.pxt")));
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_NE(host.messages[0].text.find("50000001"), std::string::npos) << host.messages[0].text;
    EXPECT_NE(host.messages[0].text.find(dir.File("blank.pxt")), std::string::npos);
    EXPECT_EQ(Rows(), (std::vector<Cells>{{"1", "0", "0", "0", "5", "kept", "2000/1/1"}}));
}

// A long import lets the window run, as a load does, with the commands that would
// disturb it refused meanwhile.
TEST_F(PxtFileTest, ALongImportLetsTheWindowRunAndRefusesAClearMeanwhile) {
    std::string text = "WinHex Pos v2.1\r\n";
    for (int n = 1; n <= 5000; ++n) text += std::to_string(n) + "\t0\t0\t0\t0\tk\t2000/1/1\r\n";
    WriteFileText(dir.File("long.pxt"), text);
    int pausesInside = 0;
    // Runs when messages are let through and moves the test's clock on. A call outside the import
    // returns early, so only pauses within it are counted.
    host.onPump = [&] {
        host.clock.Advance(50);
        if (main.Running() != RunningCommand::ImportPxt) return;
        ++pausesInside;
        EXPECT_FALSE(main.IsEnabled(MenuCommand::ClearHitList));
        main.ClearHitList();  // refused: the import goes on into its own list
    };
    ASSERT_TRUE(main.LoadPxtFile(dir.File("long.pxt")));
    // Without this the test would also pass if the import never paused, as the checks in onPump
    // would not have run.
    EXPECT_GT(pausesInside, 0);
    EXPECT_EQ(list.ListCount(), 5000);
    EXPECT_EQ(list.ListItem(4999), "5000");
    EXPECT_TRUE(main.IsEnabled(MenuCommand::ClearHitList));
}

TEST_F(PxtFileTest, ImportDialogCancelKeepsTheList) {
    AddRow({"1", "0", "0", "0", "5", "kept", "2000/1/1"});
    // An empty answer stands for a cancelled dialog.
    host.dialogAnswers.push_back("");
    main.ImportPxt();
    ASSERT_EQ(host.dialogRequests.size(), 1u);
    EXPECT_EQ(host.dialogRequests[0].title, "请选择文件");
    EXPECT_EQ(host.dialogRequests[0].filter, "Winhex Position Txt |*.pxt");
    EXPECT_EQ(list.ListCount(), 1);

    WriteFileText(dir.File("new.pxt"), "WinHex Pos v2.1\r\n1\ta\r\n2\tb\r\n");
    host.dialogAnswers.push_back(dir.File("new.pxt"));
    main.ImportPxt();
    EXPECT_EQ(main.PositionFilePath, dir.File("new.pxt"));
    EXPECT_EQ(Rows(), (std::vector<Cells>{{"1", "a"}, {"2", "b"}}));
}

TEST_F(PxtFileTest, SavePxtAsksForTheNameAndStoresIt) {
    AddRow({"1", "0", "0", "0", "5", "k", "2000/1/1"});
    std::string path = dir.File("saved.pxt");
    host.dialogAnswers.push_back(path);
    main.SavePxt();
    ASSERT_EQ(host.dialogRequests.size(), 1u);
    EXPECT_TRUE(host.dialogRequests[0].isSave);
    EXPECT_EQ(host.dialogRequests[0].title, "保存文件到");
    EXPECT_EQ(host.dialogRequests[0].filter, "*.pxt");
    EXPECT_EQ(host.dialogRequests[0].fileName, "Kestrand.pxt");
    EXPECT_EQ(main.SavePath, path);
    EXPECT_EQ(ReadFileText(path), "WinHex Pos v2.1\r\n1\t0\t0\t0\t5\tk\t2000/1/1\r\n");

    host.dialogAnswers.push_back("");
    main.SavePxt();
    // A cancel stores the empty answer too, so the earlier path is gone from SavePath.
    EXPECT_EQ(main.SavePath, "");
    EXPECT_EQ(FilesIn(dir.Path().string()), 1u);
}

TEST_F(PxtFileTest, SaveOverAnExistingFileReplacesItAndKeepsItsPermissions) {
    std::string path = dir.File("old.pxt");
    WriteFileText(path, "old content that is longer than the new one\r\n");
    // chmod sets this mode whatever the umask is. A save that writes a new file has to carry the
    // mode over, or the new file would have its own.
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    ASSERT_TRUE(main.SaveListView(list, 6, path));
    EXPECT_EQ(ReadFileText(path), "WinHex Pos v2.1\r\n");
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);

    // Through a symbolic link the file it points to is replaced and the link stays.
    std::string link = dir.File("link.pxt");
    std::filesystem::create_symlink(path, link);
    AddRow({"1", "0", "0", "0", "5", "k", "t"});
    ASSERT_TRUE(main.SaveListView(list, 6, link));
    // A rename onto the link's own name would have made it a plain file and left old.pxt with the
    // header alone.
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(ReadFileText(path), "WinHex Pos v2.1\r\n1\t0\t0\t0\t5\tk\tt\r\n");
}

// A save goes to a new file renamed over the old one, which suits a file only: over a FIFO
// or a device node it would put a plain file in the node's place (/dev/full, or the node
// of a disk) and report success while the bytes reached nothing the user named.
TEST_F(PxtFileTest, SaveOverAFifoOrADeviceNodeIsRefusedAndTheNodeStays) {
    struct Case {
        const char* name;
        mode_t type;
    };
    const Case cases[] = {{"fifo", S_IFIFO}, {"device", S_IFCHR}};
    AddRow({"1", "0", "0", "0", "5", "k", "t"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case has its own folder, so the count at the end sees only the node and anything
        // the save left beside it.
        const std::string folder = dir.File(c.name);
        std::filesystem::create_directory(folder);
        const std::string node = folder + "/target.pxt";
        // The character device of /dev/null (1, 3); only root may make one.
        if (::mknod(node.c_str(), c.type | 0666, c.type == S_IFCHR ? makedev(1, 3) : 0) != 0) {
            // Making a device node may fail for lack of rights, and that case is then passed over.
            // A FIFO needs no such rights, so a failure there fails the test.
            EXPECT_EQ(c.type, S_IFCHR) << "cannot make a FIFO";
            continue;
        }
        host.messages.clear();

        EXPECT_FALSE(main.SaveListView(list, 6, node));

        EXPECT_EQ(host.messages.size(), 1u);
        struct stat st {};
        // lstat looks at the name itself without following a link, so a node swapped for a file or
        // a link shows in the type bits.
        ASSERT_EQ(::lstat(node.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & S_IFMT, c.type);
        EXPECT_EQ(FilesIn(folder), 1u);
    }
}

TEST_F(PxtFileTest, SavesEveryRowPast32767) {
    // 32767 is the largest signed 16-bit value, so a row index of that width could not reach the
    // last rows. With the header, 40000 rows make 40001 line feeds.
    for (int i = 1; i <= 40000; ++i) AddRow({std::to_string(i), "0", "0", "0", "1", "k", "t"});
    std::string text;
    WritePxt(list, 6, IntoText(text));
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 40001);
    EXPECT_NE(text.find("\r\n40000\t0\t0\t0\t1\tk\tt\r\n"), std::string::npos);
}

TEST_F(PxtFileTest, FailedSaveShowsAMessageAndTheOldFileSurvives) {
    AddRow({"1", "0", "0", "0", "5", "new", "2000/1/1"});
    // A target under a regular file: no folder can be there, even for root.
    WriteFileText(dir.File("plain"), "x");
    EXPECT_FALSE(main.SaveListView(list, 6, dir.File("plain/out.pxt")));
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_NE(host.messages[0].text.find(dir.File("plain/out.pxt")), std::string::npos);
    EXPECT_NE(host.messages[0].text.find("Not a directory"), std::string::npos);

    // A folder that even root cannot write to: the immutable attribute.
    std::string folder = dir.File("locked");
    std::filesystem::create_directory(folder);
    std::string old = folder + "/old.pxt";
    WriteFileText(old, "old content\r\n");
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    int flags = 0;
    // The flags are read first so that the folder's other attributes stay as they are; if that
    // fails, || stops before anything is written. Setting this attribute takes a privilege, so an
    // ordinary user ends in the skip, after the checks above have run.
    if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0 ||
        (flags |= FS_IMMUTABLE_FL, ::ioctl(fd, FS_IOC_SETFLAGS, &flags)) != 0) {
        ::close(fd);
        GTEST_SKIP() << "the file system cannot make a folder immutable";
    }
    bool saved = main.SaveListView(list, 6, old);
    // The attribute comes off before the result is checked: while it is set, no entry of the
    // folder can be removed, and a folder left that way could not be deleted.
    flags &= ~FS_IMMUTABLE_FL;
    ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
    ::close(fd);
    EXPECT_FALSE(saved);
    EXPECT_EQ(host.messages.size(), 2u);
    EXPECT_EQ(ReadFileText(old), "old content\r\n");
    EXPECT_EQ(FilesIn(folder), 1u);
}

}  // namespace
}  // namespace k2f::testing
