/*
 * Checks the writer of position files in two ways. The first tests compare its output, byte for
 * byte, with headers and records assembled here by separate helpers, so a mistake in the writer
 * can't hide in shared code; the conversions of time cells and keywords are also tested alone. The
 * fixture tests then go through the main window: rows are put in the hit list, saved to a
 * temporary folder, and the list is cleared and loaded again from that file. A scripted host
 * supplies the dialog answers and collects the messages that the tests examine.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <limits>
#include <sstream>
#include <streambuf>

#include "hits/HitList.h"
#include "formats/PositionWriter.h"
#include "support/CodePage.h"
#include "support/Conversions.h"
#include "tests/app/core_fixture.h"

namespace k2f::testing {
namespace {

using Cells = std::vector<std::string>;

// File times count units of 100 ns from 1601-01-01, so a second is ten million of them.
constexpr std::uint64_t kTicksPerSecond = 10'000'000;
constexpr std::uint64_t kTicksPerDay = 86'400 * kTicksPerSecond;
constexpr std::uint64_t k2000 = 125911584000000000;      // 2000-01-01 00:00:00
constexpr std::uint64_t k1950June = 110263680000000000;  // 1950-06-01 00:00:00

// Writes the low `width` bytes of the value, lowest first, over bytes that are already there. The
// string must reach at least `at + width`, since nothing here makes it longer.
void Put(std::string& bytes, std::size_t at, std::uint64_t value, int width) {
    for (int i = 0; i < width; ++i) bytes[at + static_cast<std::size_t>(i)] = static_cast<char>(value >> (8 * i));
}

// The header is 24 bytes: 15 of signature, five left zero, and the record count in the last four.
std::string Header(std::uint32_t count) {
    std::string bytes(24, '\0');
    bytes.replace(0, 15, "WinHex Pos v2.1");
    Put(bytes, 20, count, 4);
    return bytes;
}

// A record laid out field by field at the offsets WinHex gives them.
std::string Record(std::uint64_t offset, std::uint64_t sizeBytes, std::uint64_t fileTime,
                   const std::string& description, std::size_t padding = 0) {
    // 34 fixed bytes come before the description. Starting from zeros matters, because bytes 2, 3
    // and 28 to 30 are never set below yet are compared with the writer's output.
    std::string bytes(34 + description.size() + padding, '\0');
    // The record's length counts itself and the whole of the record, so "alpha" gives 34 + 5 = 39.
    Put(bytes, 0, bytes.size(), 2);
    Put(bytes, 4, offset, 8);
    Put(bytes, 12, sizeBytes, 8);
    Put(bytes, 20, fileTime, 8);
    bytes[31] = 0x01;
    Put(bytes, 32, description.size(), 2);
    bytes.replace(34, description.size(), description);
    return bytes;
}

// The writer is told the count before it sees a record, so the count passed here must equal the
// number of Add calls for Finish to succeed. The check is an EXPECT because a fatal ASSERT can't
// be used in a function that returns a value.
std::string Encode(const std::vector<PositionRecord>& records) {
    std::ostringstream out;
    PositionFileWriter writer(out, static_cast<std::uint32_t>(records.size()));
    for (const PositionRecord& record : records) writer.Add(record);
    EXPECT_TRUE(writer.Finish());
    return out.str();
}

// The second number of a row counts 512-byte units while the record holds bytes: 2048 becomes
// 1048576. Negative sizes and offsets become 0, and a size too large to multiply becomes
// 0x7FFFFFFFFFFFFE00, the largest multiple of 512 below 2^63.
TEST(PositionWriterTest, EachRowBecomesARecordOfItsOwnLength) {
    struct Case {
        const char* name;
        PositionRecord record;
        std::string expected;
    } cases[] = {
        {"a hit, its region and its date",
         {1048576, 2048, "2000/1/1", "alpha"},
         Record(1048576, 1048576, k2000, "alpha")},
        {"time of day", {512, 1, "2000/1/1 1:01:01", "k"}, Record(512, 512, k2000 + 3661 * kTicksPerSecond, "k")},
        {"empty cells", {0, 0, "", ""}, Record(0, 0, 0, "")},
        {"negative size, unreadable time", {4096, -3, "yesterday", "x"}, Record(4096, 0, 0, "x")},
        {"offset past 48 bits",
         {std::int64_t{1} << 50, 2, "1601/1/1", "k"},
         Record(std::uint64_t{1} << 50, 1024, 0, "k")},
        {"negative offset", {-512, 1, "", "k"}, Record(0, 512, 0, "k")},
        {"keyword in the code page", {0, 1, "1950/6/1", "数据"}, Record(0, 512, k1950June, "\xCA\xFD\xBE\xDD")},
        {"size beyond 64 bits of bytes",
         {0, std::numeric_limits<std::int64_t>::max(), "", ""},
         Record(0, 0x7FFFFFFFFFFFFE00, 0, "")},
    };
    for (const Case& c : cases) EXPECT_EQ(Encode({c.record}), Header(1) + c.expected) << c.name;

    // An empty list still makes a complete file, the header with count 0. With two rows, the
    // second record starts directly after the first, with no filler between them.
    EXPECT_EQ(Encode({}), Header(0));
    EXPECT_EQ(Encode({{512, 1, "", "ab"}, {1024, 2, "", "ab"}}),
              Header(2) + Record(512, 512, 0, "ab") + Record(1024, 1024, 0, "ab"));
}

// 0 is the answer both for 1601/1/1 and for text that can't be read, so a caller can't tell them
// apart from the result. The date may stand alone, but a time needs all three parts. 2000/2/29
// lies 31 + 28 = 59 days after New Year, while 1900 was no leap year and its 29 February gives 0.
TEST(PositionWriterTest, TimeCellsBecomeFileTimes) {
    struct Case {
        const char* text;
        std::uint64_t fileTime;
    } cases[] = {
        {"1601/1/1", 0},
        {"1601/1/1 0:00:01", kTicksPerSecond},
        {"2000/1/1", k2000},
        {"1950/6/1", k1950June},
        {"2000/2/29", k2000 + 59 * kTicksPerDay},
        {"2000/01/01 01:01:01", k2000 + 3661 * kTicksPerSecond},
        {"2000/1/1 23:59:59", k2000 + kTicksPerDay - kTicksPerSecond},
        // unreadable, or no such day: 0
        {"", 0},
        {"yesterday", 0},
        {"2000/2/30", 0},
        {"1900/2/29", 0},
        {"1600/12/31", 0},
        {"2000/13/1", 0},
        {"2000/0/1", 0},
        {"2000/1/1 24:00:00", 0},
        {"2000/1/1 1:60:00", 0},
        {"2000/1/1 1:01", 0},
        {"2000/1/1 ", 0},
        {" 2000/1/1", 0},
        {"2000/1/1 1:01:01x", 0},
        {"2000/100/1", 0},
        {"2000-1-1", 0},
        {"99999/12/31", 0},  // past what 64 bits of 100 ns hold
        {"123456/1/1", 0},
    };
    // The quotes in the failure text make a leading or trailing space visible.
    for (const Case& c : cases) EXPECT_EQ(HitTimeToFileTime(c.text), c.fileTime) << '"' << c.text << '"';
}

TEST(PositionWriterTest, TimesTheReaderShowsParseBackToTheirFileTime) {
    // The last whole second that 64 bits of 100 ns hold, in the year 60056.
    const std::uint64_t largest = std::numeric_limits<std::uint64_t>::max() / kTicksPerSecond * kTicksPerSecond;
    // The values in the braces must all have one type for the loop to deduce its list, hence the
    // explicit std::uint64_t on the plain numbers.
    for (std::uint64_t fileTime :
         {std::uint64_t{0}, k2000 + 12345 * kTicksPerSecond, k1950June + kTicksPerDay - kTicksPerSecond,
          std::uint64_t{2650467743990000000} /* 9999-12-31 23:59:59 */, largest}) {
        std::uint8_t bytes[8];
        // The reader's conversion takes the eight bytes as they lie in a file, lowest first.
        for (int i = 0; i < 8; ++i) bytes[i] = static_cast<std::uint8_t>(fileTime >> (8 * i));
        const std::string text = FormatHitTime(BytesToDate(bytes));
        EXPECT_EQ(HitTimeToFileTime(text), fileTime) << text;
    }
}

// The limit is 65,500 bytes in the code page, not characters. The leading "a" shifts the two-byte
// characters so that one of them takes bytes 65,500 and 65,501; keeping its first half would leave
// a broken character, so the result stops at 65,499. Without the "a", 32,750 characters would fill
// the limit exactly and the case would test nothing.
TEST(PositionWriterTest, LongKeywordsAreCutAtACharacterBoundary) {
    std::string chinese = "a";
    for (int i = 0; i < 40000; ++i) chinese += "数";
    std::string expectedChinese = "a";
    for (int i = 0; i < 32749; ++i) expectedChinese += "\xCA\xFD";  // 1 + 2 x 32749 = 65,499 bytes
    struct Case {
        const char* name;
        std::string keyword;
        std::string description;
    } cases[] = {
        {"ASCII past the limit", std::string(70000, 'x'), std::string(65500, 'x')},
        {"ASCII at the limit", std::string(65500, 'y'), std::string(65500, 'y')},
        {"a double-byte character across the limit", chinese, expectedChinese},
        {"a character the code page lacks", "a😀b", "a?b"},
    };
    for (const Case& c : cases) {
        const std::string description = PositionDescription(c.keyword);
        EXPECT_EQ(description.size(), c.description.size()) << c.name;
        // Compared inside EXPECT_TRUE so that a failure doesn't print two strings of some 65,000
        // bytes; the size check above gives the useful number.
        EXPECT_TRUE(description == c.description) << c.name;
    }
    // The longest record still fits its 16-bit length.
    const std::string file = Encode({{0, 1, "", std::string(70000, 'x')}});
    // The first record starts at byte 24, right after the header. 34 + 65500 = 65534 is stored as
    // FE FF, and without the unsigned casts both bytes could widen to negative numbers.
    EXPECT_EQ(static_cast<unsigned char>(file[24]) | static_cast<unsigned char>(file[25]) << 8, 34 + 65500);
}

// A stream that refuses every byte, as a full disk does.
class RefusingBuffer : public std::streambuf {
protected:
    // Single characters come through here and blocks through xsputn. Both have to refuse, or a
    // writer using the other route would seem to succeed.
    int_type overflow(int_type) override { return traits_type::eof(); }
    std::streamsize xsputn(const char*, std::streamsize) override { return 0; }
};

// The first writer gets exactly the one record it was promised, so its failure can come only from
// the stream. The other two have a working stream and fall one short of, or one over, the promised
// 2.
TEST(PositionWriterTest, FinishFailsWhenTheStreamFailsOrTheCountIsWrong) {
    RefusingBuffer refusing;
    std::ostream full(&refusing);
    PositionFileWriter toFull(full, 1);
    toFull.Add({0, 1, "", "k"});
    EXPECT_FALSE(toFull.Finish());

    for (int added : {1, 3}) {
        std::ostringstream out;
        PositionFileWriter writer(out, 2);
        for (int i = 0; i < added; ++i) writer.Add({0, 1, "", "k"});
        EXPECT_FALSE(writer.Finish()) << added;
    }
}

// A main window whose hit list has check boxes, as the program's has.
class PositionWriterRoundTripTest : public ::testing::Test {
protected:
    // Load runs in the body, once all members exist. They are built in the order declared below,
    // which must keep the host, window and properties ahead of the list, and the list ahead of the
    // main window that refers to it.
    PositionWriterRoundTripTest() : main(host, list) { main.Load(); }
    static PropertyBag CheckBoxList() {
        PropertyBag bag;
        bag.Set("Style", 1);
        return bag;
    }
    // The first cell is the item's own text and the rest are its sub-items, whose indexes start at
    // 0: cell i is sub-item i - 1.
    Cells Row(std::int32_t index) const {
        Cells cells{list.ListItem(index)};
        for (std::int32_t i = 0; i < list.Item(index).SubCount(); ++i) cells.push_back(list.SubItem(index, i));
        return cells;
    }
    // Sub-items are added without naming a row, so they must follow their own AddListItem before
    // the next row begins. The tick goes to the last row for the same reason.
    void AddRow(const Cells& cells, bool ticked = false) {
        list.AddListItem(cells[0]);
        for (std::size_t i = 1; i < cells.size(); ++i) list.AddListSubItem(cells[i]);
        if (ticked) list.SetItemState(list.ListCount() - 1, true);
    }
    // The list is emptied first, so the rows returned can't be left over from before the save.
    std::vector<Cells> ReadBack(const std::string& path) {
        main.ClearHitList();
        EXPECT_TRUE(main.LoadPositionFile(path));
        std::vector<Cells> rows;
        for (std::int32_t r = 0; r < list.ListCount(); ++r) rows.push_back(Row(r));
        return rows;
    }

    TempDir dir;
    ScriptedHost host;
    FakeControlWindow window{Size{737, 457}};
    PropertyBag properties = CheckBoxList();
    YListView list{window, host, &properties};
    MainWindow main;
};

TEST_F(PositionWriterRoundTripTest, OpeningTheSavedFileGivesTheSameRowsWithSizesChained) {
    AddRow({"1", "100000", "1048576", "2048", "5", "ab", "2000/1/1"});
    AddRow({"2", "200000", "2097152", "4096", "-7", "a", "2026/12/22 13:05:07"});
    AddRow({"3", "100400", "1049600", "2050", "0", "abc", ""});
    AddRow({"4", "0", "0", "0", "1", "数据", "1950/6/1"});
    const std::string path = dir.File("saved.pos");

    ASSERT_TRUE(main.SavePositionFile(path));  // nothing ticked: every row

    // The fifth cell isn't kept: on loading it becomes the distance from a row's fourth cell to
    // the next row's, and 0 in the last row. So 4096 - 2048 = 2048, then 2050 - 4096 = -2046. The
    // empty date was stored as file time 0 and comes back as 1601/1/1.
    EXPECT_EQ(ReadBack(path),
              (std::vector<Cells>{{"1", "100000", "1048576", "2048", "2048", "ab", "2000/1/1"},
                                  {"2", "200000", "2097152", "4096", "-2046", "a", "2026/12/22 13:05:07"},
                                  {"3", "100400", "1049600", "2050", "-2050", "abc", "1601/1/1"},
                                  {"4", "0", "0", "0", "0", "数据", "1950/6/1"}}));
    EXPECT_TRUE(host.messages.empty());

    // Keywords of three lengths whose records add up to three times the first: a reader
    // that took the file for fixed-length records would read the second and third from the
    // wrong bytes, unless the last record is made one byte longer.
    main.ClearHitList();
    AddRow({"1", "0", "0", "0", "0", "ab", ""});
    AddRow({"2", "512", "512", "1", "0", "a", ""});
    AddRow({"3", "1024", "1024", "2", "0", "abc", ""});
    ASSERT_TRUE(main.SavePositionFile(path));
    // The plain lengths would be 36, 35 and 37, which make 108 = 3 x 36. The last record is
    // therefore written with 38 bytes, and its keyword must still read back as "abc".
    EXPECT_EQ(ReadFileBytes(path).size(), 24u + 36 + 35 + 38);
    EXPECT_EQ(ReadBack(path), (std::vector<Cells>{{"1", "0", "0", "0", "1", "ab", "1601/1/1"},
                                                  {"2", "200", "512", "1", "1", "a", "1601/1/1"},
                                                  {"3", "400", "1024", "2", "0", "abc", "1601/1/1"}}));
}

TEST_F(PositionWriterRoundTripTest, OnlyTheTickedRowsAreSavedWhenAnyIs) {
    AddRow({"1", "0", "0", "0", "10", "k", "2000/1/1"});
    AddRow({"2", "1400", "5120", "10", "10", "k", "2000/1/1"}, true);
    AddRow({"3", "2800", "10240", "20", "10", "k", "2000/1/1"});
    AddRow({"4", "3C00", "15360", "30", "0", "k", "2000/1/1"}, true);
    const std::string path = dir.File("ticked.pos");
    ASSERT_TRUE(main.SavePositionFile(path));
    // Rows are numbered afresh on loading, and the distance is taken between the rows that were
    // saved: 30 - 10 = 20, although row 3 stood between them in the list.
    EXPECT_EQ(ReadBack(path), (std::vector<Cells>{{"1", "1400", "5120", "10", "20", "k", "2000/1/1"},
                                                  {"2", "3C00", "15360", "30", "0", "k", "2000/1/1"}}));
}

// A record holds 48 bits of offset: a row at 2^48 + 51200 came back at 51200. Such rows
// are left out, and the message says how many.
TEST_F(PositionWriterRoundTripTest, RowsAtOrPast2To48BytesAreLeftOutAndCounted) {
    AddRow({"1", "C800", "51200", "100", "0", "k", "2000/1/1"});
    AddRow({"2", "1000000000000", "281474976710656", "549755813888", "0", "k", "2000/1/1"});
    AddRow({"3", "100000000C800", "281474976761856", "549755813988", "0", "k", "2000/1/1"});
    AddRow({"4", "FFFFFFFFFE00", "281474976710144", "549755813887", "0", "k", "2000/1/1"});
    const std::string path = dir.File("far.pos");
    // Leaving rows out doesn't make the save fail. Row 2 lies at exactly 2^48 and is dropped,
    // while row 4, 512 bytes lower, is kept, so the limit itself is already too far.
    ASSERT_TRUE(main.SavePositionFile(path));
    EXPECT_EQ(ReadBack(path),
              (std::vector<Cells>{{"1", "C800", "51200", "100", "549755813787", "k", "2000/1/1"},
                                  {"2", "FFFFFFFFFE00", "281474976710144", "549755813887", "0", "k", "2000/1/1"}}));
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_EQ(host.messages[0].text, "2 行的偏移不小于 2^48 字节，位置文件无法记录，未写入。\n" + path);
}

TEST_F(PositionWriterRoundTripTest, SavePosAsksForTheFileAndACancelWritesNothing) {
    AddRow({"1", "200", "512", "1", "1", "k", "2000/1/1"});
    // An empty answer stands for a cancelled dialog.
    host.dialogAnswers.push_back("");
    main.SavePos();
    ASSERT_EQ(host.dialogRequests.size(), 1u);
    const FileDialogRequest& request = host.dialogRequests[0];
    EXPECT_TRUE(request.isSave);
    EXPECT_EQ(request.title, "保存文件到");
    EXPECT_EQ(request.filter, "Winhex Position Files |*.pos");
    EXPECT_EQ(request.fileName, "Kestrand.pos");
    EXPECT_EQ(request.existing, ExistingFile::AskToReplace);
    EXPECT_TRUE(std::filesystem::is_empty(dir.Path()));

    // A running load or export leaves it enabled, as 另存PXT.
    const std::string path = dir.File("chosen.pos");
    WriteFileText(path, "an older file");
    // The scope marks an export as running until the end of the test, so both the menu check and
    // the save below happen during it.
    MainWindow::CommandScope running(main, RunningCommand::Export);
    EXPECT_TRUE(main.IsEnabled(MenuCommand::SavePos));
    host.dialogAnswers.push_back(path);
    main.SavePos();
    // Comparing the whole file shows that nothing of the older text remains.
    EXPECT_EQ(ReadFileText(path), Header(1) + Record(512, 512, k2000, "k"));
    EXPECT_TRUE(host.messages.empty());
}

TEST_F(PositionWriterRoundTripTest, AFailedSaveNamesThePathAndLeavesWhatWasThere) {
    AddRow({"1", "200", "512", "1", "1", "k", "2000/1/1"});
    const std::string folder = dir.File("a folder");
    std::filesystem::create_directory(folder);
    WriteFileText(folder + "/inside", "kept");
    // Two ways to fail: the target's folder doesn't exist, or the target is itself a folder. The
    // file inside that folder would reveal a save that removed or replaced it.
    for (const std::string& path : {dir.File("missing/saved.pos"), folder}) {
        // Cleared for each path, so that the single message counted below belongs to this attempt.
        host.messages.clear();
        EXPECT_FALSE(main.SavePositionFile(path)) << path;
        ASSERT_EQ(host.messages.size(), 1u) << path;
        EXPECT_NE(host.messages[0].text.find(path), std::string::npos) << host.messages[0].text;
    }
    // Saving must not create the missing folder.
    EXPECT_FALSE(std::filesystem::exists(dir.File("missing")));
    EXPECT_EQ(ReadFileText(folder + "/inside"), "kept");
    std::size_t entries = 0;
    // The iterator doesn't go into subfolders, so "a folder" counts as one entry and the file
    // inside it isn't counted.
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) {
        (void)entry;
        ++entries;
    }
    EXPECT_EQ(entries, 1u);  // no temporary file left beside the target
}

}  // namespace
}  // namespace k2f::testing
