#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <thread>

#include "hits/HitList.h"
#include "controls/common/WindowMessages.h"
#include "tests/app/core_fixture.h"
#include "tests/app/position_bytes.h"

namespace k2f::testing {
namespace {

using Cells = std::vector<std::string>;

class PositionFileTest : public CoreTest {};

// Hits at 1048576, 2097152 and 1049600 bytes: one forward, one back, one last.
std::vector<PosHit> ThreeHits() {
    // Sectors of 512 bytes make these 2048, 4096 and 2050. The third field is the record length,
    // where 0 leaves it to PositionFileBytes, and the fourth is the time in 100 ns units:
    // 36,610,000,000 of them are 3661 seconds, so gamma's cell reads 1:01:01.
    return {{1048576, "alpha"}, {2097152, "beta"}, {1049600, "gamma", 0, 125911584000000000 + 36'610'000'000}};
}

TEST_F(PositionFileTest, FixedAndChainedLayoutsGiveTheSameRows) {
    // Fixed: 24 + 3 x 60 bytes; the later records' own lengths are nonsense and unread.
    std::vector<PosHit> fixed = ThreeHits();
    // One common length is what lets the file be read as fixed: its size is then 24 plus the
    // record count times the first record's length.
    for (PosHit& hit : fixed) hit.recordLength = 60;
    std::vector<std::uint8_t> fixedBytes = PositionFileBytes(fixed);
    ASSERT_EQ(fixedBytes.size(), 24u + 180u);
    fixedBytes[24 + 60] = 7;
    fixedBytes[24 + 120] = 0;
    WriteFileBytes(dir.File("fixed.pos"), fixedBytes);

    std::vector<PosHit> chained = ThreeHits();
    chained[0].recordLength = 60;
    // 60 + 64 + 60 bytes after the header give 208, not the 204 that three records of 60 would, so
    // the records' own lengths must be followed. Stepping by 60 would read gamma 4 bytes too
    // early.
    chained[1].recordLength = 64;
    chained[2].recordLength = 60;
    std::string chainedPath = WritePos("chained.pos", chained);
    ASSERT_EQ(ReadFileBytes(chainedPath).size(), 208u);

    for (const std::string& path : {dir.File("fixed.pos"), chainedPath}) {
        main.ClearHitList();
        ASSERT_TRUE(main.LoadPositionFile(path)) << path;
        ASSERT_EQ(list.ListCount(), 3) << path;
        EXPECT_EQ(Row(0), (Cells{"1", "100000", "1048576", "2048", "2048", "alpha", "2000/1/1"})) << path;
        EXPECT_EQ(Row(1), (Cells{"2", "200000", "2097152", "4096", "-2046", "beta", "2000/1/1"})) << path;
        EXPECT_EQ(Row(2), (Cells{"3", "100400", "1049600", "2050", "0", "gamma", "2000/1/1 1:01:01"})) << path;
    }
    EXPECT_TRUE(host.messages.empty());
}

TEST_F(PositionFileTest, SizesChainAcrossFilesAndTheCaptionCountsTheWholeList) {
    std::vector<std::int64_t> first;
    for (int i = 0; i < 14; ++i) first.push_back(10 + i);
    // Sector 300 lies beyond the second file's first sector, 100, so the size across the two files
    // is 100 - 300 = -200, which no pair within one file gives.
    first.push_back(300);
    std::vector<std::int64_t> second = {100, 101, 102, 103, 104, 105, 106, 107, 108, 109};
    ASSERT_TRUE(main.LoadPositionFile(WritePos("a.pos", HitsAtSectors(first))));
    EXPECT_EQ(host.frameCaption, " | WinHex Pos v2.1 | Found 15 times");
    EXPECT_EQ(list.SubItem(14, kSizeSubItem), "0");

    ProgramSelection().SelectedSource = "/images/disk.img";
    ASSERT_TRUE(main.LoadPositionFile(WritePos("b.pos", HitsAtSectors(second))));
    EXPECT_EQ(list.ListCount(), 25);
    EXPECT_EQ(list.SubItem(14, kSizeSubItem), "-200");
    EXPECT_EQ(list.ListItem(15), "16");
    EXPECT_EQ(host.frameCaption, "/images/disk.img | WinHex Pos v2.1 | Found 25 times");
}

// The three older layouts give the rows, the chained sizes and the caption of version
// 2.1, with no version warning; version 1.0 stores no time.
TEST_F(PositionFileTest, EveryWinHexVersionLoadsAsVersion21Does) {
    const std::string chinese("\x2D\x4E\x87\x65", 4);  // 中文 in UTF-16LE
    struct Case {
        const char* magic;
        std::vector<std::uint8_t> bytes;
        std::vector<Cells> rows;
    } cases[] = {
        {"WinHex Pos v1.0",
         OldPositionFileBytes(OldPosVersion::V10, {{1048576, "alpha"}, {2097152, "\xCA\xFD\xBE\xDD"}}),
         {{"1", "100000", "1048576", "2048", "2048", "alpha", ""},
          {"2", "200000", "2097152", "4096", "0", "数据", ""}}},
        {"WinHex Pos v1.1",
         OldPositionFileBytes(OldPosVersion::V11,
                              {{1048576, "alpha"}, {1049600, "b", 125911584000000000 + 36'610'000'000}},
                              {.trailer = std::string("strings\0", 8)}),
         {{"1", "100000", "1048576", "2048", "2", "alpha", "2000/1/1"},
          {"2", "100400", "1049600", "2050", "0", "b", "2000/1/1 1:01:01"}}},
        {"WinHex Pos v2.0",
         OldPositionFileBytes(OldPosVersion::V20, {{512, chinese}, {0xFFFFFFFFFFFF, std::string("A\0", 2)}},
                              {.headerFlags = 1}),
         {{"1", "200", "512", "1", "549755813886", "中文", "2000/1/1"},
          {"2", "FFFFFFFFFFFF", "281474976710655", "549755813887", "0", "A", "2000/1/1"}}},
    };
    for (const Case& c : cases) {
        main.ClearHitList();
        WriteFileBytes(dir.File("old.pos"), c.bytes);
        ASSERT_TRUE(main.LoadPositionFile(dir.File("old.pos"))) << c.magic;
        ASSERT_EQ(list.ListCount(), static_cast<std::int32_t>(c.rows.size())) << c.magic;
        for (std::int32_t r = 0; r < list.ListCount(); ++r) EXPECT_EQ(Row(r), c.rows[r]) << c.magic;
        EXPECT_EQ(host.frameCaption, std::string(" | ") + c.magic + " | Found 2 times");
    }
    EXPECT_TRUE(host.messages.empty()) << host.messages[0].text;
}

TEST_F(PositionFileTest, AnExtendedChunkStopsTheLoadWithTheDamagedFileWarning) {
    WriteFileBytes(
        dir.File("ext.pos"),
        OldPositionFileBytes(OldPosVersion::V20, {{512, "a"}, {1024, "b"}, {2048, "c", 0, 0x41}, {4096, "d"}}));
    ASSERT_TRUE(main.LoadPositionFile(dir.File("ext.pos")));
    EXPECT_EQ(Column(kStartSectorSubItem), (Cells{"1", "2"}));
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_NE(host.messages[0].text.find("文件头记录数为 4，只读取了 2 条记录"), std::string::npos)
        << host.messages[0].text;
}

// A line feed in the magic cut the caption short; control characters show as their codes.
TEST_F(PositionFileTest, TheCaptionShowsControlCharactersOfTheMagicAndTheSource) {
    ProgramSelection().SelectedSource = "/images/a\tb.img";
    PosFileOptions options;
    options.magic = "WinHex Pos\nv2.1\x7f";
    ASSERT_TRUE(main.LoadPositionFile(WritePos("lf.pos", HitsAtSectors({1, 2, 3}), options)));
    EXPECT_EQ(host.frameCaption, "/images/a<09>b.img | WinHex Pos<0A>v2.1<7F> | Found 3 times");
}

// A start sector near the 64-bit limit, imported from a PXT file: the distance to the next
// hit does not fit, and the size stays as it was.
TEST_F(PositionFileTest, ChainingOntoAStartSectorNearTheLimitLeavesTheSize) {
    // Twenty nines go past the signed 64-bit range, which ends near -9.2 x 10^18. From a start
    // sector that low, the distance to sector 100 would overflow, so the row's size of 5 must
    // stay.
    WriteFileText(dir.File("far.pxt"), "WinHex Pos v2.1\r\n1\t0\t0\t-99999999999999999999\t5\tk\tt\r\n");
    ASSERT_TRUE(main.LoadPxtFile(dir.File("far.pxt")));
    ASSERT_TRUE(main.LoadPositionFile(WritePos("a.pos", HitsAtSectors({100, 102}))));
    EXPECT_EQ(Column(kSizeSubItem), (Cells{"5", "2", "0"}));
}

// The limit is checked against what the file can hold, before any row is added: a sparse
// file of empty version 1.0 records, 9 bytes each, is never read.
TEST_F(PositionFileTest, AFileThatWouldPassTheRowLimitIsRefusedBeforeLoading) {
    main.LoadPositionFile(WritePos("a.pos", HitsAtSectors({1, 2, 3, 4, 5})));
    ASSERT_EQ(list.ListCount(), 5);
    const std::string caption = host.frameCaption;
    // The second count is below the limit by itself and passes it by one with the five rows
    // present: 50,000,000 - 4 + 5 = 50,000,001.
    struct Case {
        const char* name;
        std::int64_t recordCount;
        bool refused;
    } cases[] = {
        {"more records than the limit", kMaxHitListRows + 1, true},
        {"with the rows already there", kMaxHitListRows - 4, true},
    };
    for (const Case& c : cases) {
        host.messages.clear();
        const std::string path = dir.File("sparse.pos");
        WriteFileBytes(path, OldPositionFileBytes(OldPosVersion::V10, {}, {.recordCount = c.recordCount}));
        // Extending the file fills it with zeros that take up little disk space. After the 20-byte
        // header there is room for limit + 1 records, so the file's size does not bring the count
        // down and the row limit decides.
        ASSERT_EQ(::truncate(path.c_str(), 20 + 9 * (std::int64_t{kMaxHitListRows} + 1)), 0);
        EXPECT_FALSE(main.LoadPositionFile(path)) << c.name;
        ASSERT_EQ(host.messages.size(), 1u) << c.name;
        EXPECT_NE(host.messages[0].text.find("50000000"), std::string::npos) << host.messages[0].text;
        EXPECT_NE(host.messages[0].text.find(path), std::string::npos) << host.messages[0].text;
        EXPECT_EQ(list.ListCount(), 5) << c.name;
        EXPECT_EQ(host.frameCaption, caption) << c.name;
        EXPECT_EQ(main.LoadedPositionFiles.size(), 1u) << c.name;
    }
}

TEST_F(PositionFileTest, ChainingSkipsAPreviousRowWithoutSizeCell) {
    list.AddListItem("1");
    list.AddListSubItem("0");  // a short PXT line: no size cell
    // The first hit would end the short row's region, but that row has no size cell to write to.
    // It must keep its one cell rather than grow, while the new hits chain as usual: 6 - 4 = 2.
    ASSERT_TRUE(main.LoadPositionFile(WritePos("a.pos", HitsAtSectors({4, 6}))));
    EXPECT_EQ(list.ListCount(), 3);
    EXPECT_EQ(list.Item(0).SubCount(), 1);
    EXPECT_EQ(Column(kSizeSubItem), (Cells{"", "2", "0"}));
}

TEST_F(PositionFileTest, KeywordsDecodeByTheHeaderFlagAndTheCodePage) {
    struct Case {
        const char* name;
        std::uint32_t flags;
        PosHit hit;
        std::string keyword;
    } cases[] = {
        {"300 bytes", 0, {512, std::string(300, 'k')}, std::string(300, 'k')},
        {"GBK as a whole",
         0,
         {512,
          "\xCA\xFD\xBE\xDD"
          "ab"},
         "数据ab"},
        {"empty", 0, {512, ""}, ""},
        // Unicode flag: 2 x KeywordLength bytes when the record holds them...
        {"UTF-16LE", 1, {512, std::string("\x2D\x4E\x87\x65", 4), 38, 125911584000000000, 2}, "中文"},
        // ...else KeywordLength bytes.
        {"UTF-16LE short record", 1, {512, std::string("A\0B\0", 4), 38, 125911584000000000, 4}, "AB"},
    };
    for (const Case& c : cases) {
        main.ClearHitList();
        PosFileOptions options;
        options.flags = c.flags;
        ASSERT_TRUE(main.LoadPositionFile(WritePos("k.pos", {c.hit}, options))) << c.name;
        ASSERT_EQ(list.ListCount(), 1) << c.name;
        EXPECT_EQ(list.SubItem(0, kKeywordSubItem), c.keyword) << c.name;
        EXPECT_EQ(list.SubItem(0, kTimeSubItem), "2000/1/1") << c.name;
    }
    EXPECT_TRUE(host.messages.empty());
}

// Records of different lengths that add up to the count times the first one's: read at
// fixed steps the third hit was taken from inside the second record and the second row
// came out 768 MiB long, without a word.
TEST_F(PositionFileTest, RecordsOfDifferentLengthsAreFollowedByTheirOwnLengths) {
    ASSERT_TRUE(
        main.LoadPositionFile(WritePos("mixed.pos", {{1048576, "IHDR"}, {2097152, "GIF89a"}, {3145728, "MZ"}})));
    EXPECT_EQ(Column(kStartSectorSubItem), (Cells{"2048", "4096", "6144"}));
    EXPECT_EQ(Column(kSizeSubItem), (Cells{"2048", "2048", "0"}));
    EXPECT_EQ(Column(kKeywordSubItem), (Cells{"IHDR", "GIF89a", "MZ"}));
    EXPECT_TRUE(host.messages.empty());
}

// A chain that breaks, and a file that is no multiple of the first record, are read as
// far as the chain holds, with the damaged-file warning.
TEST_F(PositionFileTest, ABrokenChainIsReadAsFarAsItHoldsWithOneWarning) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        Cells sectors;
        const char* warning;
    };
    std::vector<PosHit> zeroFirst = HitsAtSectors({8, 16, 24});
    std::vector<std::uint8_t> zero = PositionFileBytes(zeroFirst);
    zero[24] = zero[25] = 0;  // the first record's length: 0, shorter than its keyword
    zero.push_back(0);        // and no multiple of it either
    std::vector<PosHit> shortMiddle = {{512, "ab"}, {1024, "abc", 35}, {1536, "a"}};
    std::vector<std::uint8_t> trailing = PositionFileBytes(HitsAtSectors({8, 16}));
    trailing.insert(trailing.end(), {'x', 'y', 'z'});
    const Case cases[] = {
        {"a first record of length 0", zero, {}, "只读取了 0 条记录"},
        {"a middle record shorter than its keyword", PositionFileBytes(shortMiddle), {"1"}, "只读取了 1 条记录"},
        {"bytes after the last record", trailing, {"8", "16"}, "之后还有 3 字节"},
    };
    for (const Case& c : cases) {
        main.ClearHitList();
        host.messages.clear();
        WriteFileBytes(dir.File("broken.pos"), c.bytes);
        ASSERT_TRUE(main.LoadPositionFile(dir.File("broken.pos"))) << c.name;
        EXPECT_EQ(Column(kStartSectorSubItem), c.sectors) << c.name;
        ASSERT_EQ(host.messages.size(), 1u) << c.name;
        EXPECT_NE(host.messages[0].text.find(c.warning), std::string::npos) << c.name << ": " << host.messages[0].text;
    }
}

// A hit at 2^48 + 51200 listed at 51200, and its export copied from byte 51200: such
// records add no row, the hits around them chain onto each other, and one warning counts them.
TEST_F(PositionFileTest, OffsetsPast48BitsAddNoRowAndAreCountedInOneWarning) {
    std::vector<std::uint8_t> bytes = PositionFileBytes(HitsAtSectors({100, 100, 300, 100, 400}));
    for (std::size_t record : {1u, 3u}) bytes[24 + record * 36 + 10] = 0x01;  // bit 48 of the offset
    WriteFileBytes(dir.File("far.pos"), bytes);
    ASSERT_TRUE(main.LoadPositionFile(dir.File("far.pos")));
    EXPECT_EQ(Column(kStartSectorSubItem), (Cells{"100", "300", "400"}));
    EXPECT_EQ(Column(kSizeSubItem), (Cells{"200", "100", "0"}));
    EXPECT_EQ(Column(kKeywordSubItem), (Cells{"k0", "k2", "k4"}));
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_EQ(host.messages[0].text,
              "位置文件中有 2 条记录的偏移超出 48 位（不小于 2^48 字节），不是有效的位置，未加入列表。\n" +
                  dir.File("far.pos"));
    EXPECT_EQ(host.labelCaption, "已读取 3 条记录");
}

// Text renamed .pos is no position file: said, and nothing of it is listed.
TEST_F(PositionFileTest, AFileThatIsNoPositionFileAddsNoRow) {
    ASSERT_TRUE(main.LoadPositionFile(WritePos("a.pos", HitsAtSectors({1, 2}))));
    const std::string caption = host.frameCaption;
    struct Case {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"text", "hello, this is a text file\r\nwith lines of words long enough to look like records\r\n" +
                     std::string(300, 'x')},
        {"almost the magic", std::string("WinHex Po\0", 10) + std::string(100, '\0')},
        {"empty", ""},
        {"a PXT file", "WinHex Pos v2.1\r\n1\t0\t0\t0\t0\tk\tt\r\n"},  // begins with the magic: read as 2.1
    };
    for (const Case& c : cases) {
        host.messages.clear();
        WriteFileText(dir.File("not.pos"), c.bytes);
        const bool isPosition = c.bytes.starts_with("WinHex Pos");
        EXPECT_EQ(main.LoadPositionFile(dir.File("not.pos")), isPosition) << c.name;
        if (isPosition) continue;
        EXPECT_EQ(list.ListCount(), 2) << c.name;
        ASSERT_EQ(host.messages.size(), 1u) << c.name;
        EXPECT_EQ(host.messages[0].text, "不是 WinHex 位置文件，未读取：" + dir.File("not.pos")) << c.name;
        EXPECT_EQ(host.frameCaption, caption) << c.name;
    }
}

TEST_F(PositionFileTest, WrongMagicWarnsThenReadsInFull) {
    PosFileOptions options;
    options.magic = "WinHex Pos v2.2";
    // An unknown version is a warning, not a refusal: the call returns true, the three hits load
    // and the caption shows the magic as it stands in the file.
    ASSERT_TRUE(main.LoadPositionFile(WritePos("v22.pos", HitsAtSectors({1, 2, 3}), options)));
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_EQ(host.messages[0].text, "版本不兼容，可能存在识别异常");
    EXPECT_EQ(host.messages[0].title, "Kestrand");
    EXPECT_EQ(list.ListCount(), 3);
    EXPECT_EQ(host.frameCaption, " | WinHex Pos v2.2 | Found 3 times");
}

TEST_F(PositionFileTest, HeaderOnlyFilesAddNoRowsAndStillSetTheCaption) {
    std::vector<std::uint8_t> cut = PositionFileBytes({});
    cut.resize(20);  // the magic and no record count
    WriteFileBytes(dir.File("cut.pos"), cut);
    ASSERT_TRUE(main.LoadPositionFile(dir.File("cut.pos")));
    EXPECT_TRUE(host.messages.empty());
    EXPECT_EQ(host.frameCaption, " | WinHex Pos v2.1 | Found 0 times");

    ASSERT_TRUE(main.LoadPositionFile(WritePos("none.pos", {})));
    EXPECT_TRUE(host.messages.empty());
    EXPECT_EQ(list.ListCount(), 0);
    EXPECT_EQ(host.frameCaption, " | WinHex Pos v2.1 | Found 0 times");
}

// Damaged files: reading stops at the first record that does not lie within the data,
// never adds more than (size - 24) / 34 rows, and warns once with the count read.
TEST_F(PositionFileTest, DamagedFilesStopAtTheDataAndWarnOnce) {
    struct Case {
        const char* name;
        std::int64_t recordCount;
        std::size_t cutBytes;  // removed from the end
        bool zeroLengths;      // the first record's length 0: shorter than its keyword
        std::int32_t rows;
    } cases[] = {
        {"huge count", 1'000'000, 0, false, 3},
        {"count beyond int32", 0xFFFFFFFFLL, 0, false, 0},
        {"truncated last keyword", 3, 1, false, 2},
        {"truncated inside a record", 3, 20, false, 2},
        {"huge count, zero lengths", 1'000'000, 0, true, 0},
    };
    for (const Case& c : cases) {
        main.ClearHitList();
        host.messages.clear();
        PosFileOptions options;
        options.recordCount = c.recordCount;
        std::vector<std::uint8_t> bytes = PositionFileBytes(HitsAtSectors({10, 20, 30}), options);
        bytes.resize(bytes.size() - c.cutBytes);
        if (c.zeroLengths) bytes[24] = bytes[25] = 0;
        WriteFileBytes(dir.File("damaged.pos"), bytes);
        ASSERT_TRUE(main.LoadPositionFile(dir.File("damaged.pos"))) << c.name;
        EXPECT_EQ(list.ListCount(), c.rows) << c.name;
        ASSERT_EQ(host.messages.size(), 1u) << c.name;
        EXPECT_NE(host.messages[0].text.find("只读取了 " + std::to_string(c.rows) + " 条记录"), std::string::npos)
            << c.name << ": " << host.messages[0].text;
        EXPECT_NE(host.messages[0].text.find(std::to_string(c.recordCount)), std::string::npos) << c.name;
    }
}

TEST_F(PositionFileTest, UnreadableFileSaysWhichAndWhyAndAddsNothing) {
    main.LoadPositionFile(WritePos("a.pos", HitsAtSectors({1})));
    std::string caption = host.frameCaption;

    std::string missing = dir.File("missing.pos");
    EXPECT_FALSE(main.LoadPositionFile(missing));
    std::string huge = dir.File("huge.pos");
    WriteFileBytes(huge, PositionFileBytes(HitsAtSectors({1})));
    // One byte over 4 GiB, without writing the data. The int64_t is needed because 4 << 30 does
    // not fit a 32-bit int.
    ASSERT_EQ(::truncate(huge.c_str(), (std::int64_t{4} << 30) + 1), 0);
    EXPECT_FALSE(main.LoadPositionFile(huge));

    ASSERT_EQ(host.messages.size(), 2u);
    EXPECT_NE(host.messages[0].text.find(missing), std::string::npos);
    EXPECT_NE(host.messages[0].text.find("No such file or directory"), std::string::npos);
    EXPECT_NE(host.messages[1].text.find(huge), std::string::npos);
    EXPECT_NE(host.messages[1].text.find("4 GiB"), std::string::npos);
    EXPECT_EQ(list.ListCount(), 1);
    EXPECT_EQ(host.frameCaption, caption);
}

// A source whose every read fails, and that records how files were opened.
class FailingReadIo : public RawIo {
public:
    // Opening, seeking and asking for the length succeed, so the load gets as far as its first
    // Read before it meets EIO.
    class Handle : public RawHandle {
    public:
        bool SeekTo(std::int64_t) override { return true; }
        bool SeekToEnd() override { return true; }
        TransferResult Read(std::uint8_t*, std::size_t) override { return {0, EIO}; }
        TransferResult Write(const std::uint8_t*, std::size_t) override { return {0, EBADF}; }
        std::int64_t Length() override { return 4096; }
    };
    // CreateForWriting goes through OpenForWriting, so this counts both ways of opening for
    // writing, failed tries included.
    int writeOpens = 0;
    std::unique_ptr<RawHandle> OpenForReading(const std::string&, int& error) override {
        error = 0;
        return std::make_unique<Handle>();
    }
    std::unique_ptr<RawHandle> OpenForWriting(const std::string&, int& error) override {
        ++writeOpens;
        error = EACCES;
        return nullptr;
    }
    std::unique_ptr<RawHandle> CreateForWriting(const std::string& path, int& error) override {
        return OpenForWriting(path, error);
    }
};

TEST_F(PositionFileTest, FailedReadShowsAMessageAndAddsNothing) {
    FailingReadIo io;
    MainWindow failing(host, list, io);
    EXPECT_FALSE(failing.LoadPositionFile("/evidence/hits.pos"));
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_NE(host.messages[0].text.find("/evidence/hits.pos"), std::string::npos);
    EXPECT_NE(host.messages[0].text.find("Input/output error"), std::string::npos);
    EXPECT_EQ(list.ListCount(), 0);
    EXPECT_EQ(io.writeOpens, 0);
}

TEST_F(PositionFileTest, RecordsPast16MiBAreRead) {
    std::vector<std::int64_t> sectors(260);
    for (std::size_t i = 0; i < sectors.size(); ++i) sectors[i] = 1000 + 3 * static_cast<std::int64_t>(i);
    std::vector<PosHit> hits = HitsAtSectors(sectors);
    // The largest 16-bit length makes the file 24 + 260 x 65535 = 17,039,124 bytes. The 257th
    // record starts at 16,776,984 and crosses the 16 MiB mark at 16,777,216; the last three lie
    // beyond it.
    for (PosHit& hit : hits) hit.recordLength = 65535;
    std::string path = WritePos("big.pos", hits);
    ASSERT_GT(ReadFileBytes(path).size(), std::size_t{16} << 20);
    ASSERT_TRUE(main.LoadPositionFile(path));
    ASSERT_EQ(list.ListCount(), 260);
    EXPECT_EQ(Row(259), (Cells{"260", "DE200", "909824", "1777", "0", "k259", "2000/1/1"}));
    EXPECT_TRUE(host.messages.empty());
}

TEST_F(PositionFileTest, PipeOfUnknownLengthIsReadToItsEnd) {
    std::string fifo = dir.File("hits.fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::vector<std::uint8_t> bytes = PositionFileBytes(HitsAtSectors({5, 9, 12}));
    // Opening a pipe for reading waits for a writer, and the reverse, so the two ends need two
    // threads. The lambda holds fifo and bytes by reference, so neither may go away before the
    // join.
    std::thread writer([&] { WriteFileBytes(fifo, bytes); });
    bool loaded = main.LoadPositionFile(fifo);
    // The join comes before the assertion: a failed ASSERT returns at once, and destroying a
    // thread that is still joinable ends the program.
    writer.join();
    ASSERT_TRUE(loaded);
    EXPECT_EQ(Column(kStartSectorSubItem), (Cells{"5", "9", "12"}));
    EXPECT_TRUE(host.messages.empty());
}

TEST_F(PositionFileTest, ReadOnlyFileReadsNormally) {
    std::string path = WritePos("ro.pos", HitsAtSectors({5, 9}));
    // A load that asked for write access would fail here, unless the tests run as root, which
    // ignores these permission bits.
    ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
    ASSERT_TRUE(main.LoadPositionFile(path));
    EXPECT_EQ(list.ListCount(), 2);
    EXPECT_TRUE(host.messages.empty());
}

// A clock that moves 1 ms each time it is read, as a busy load would see it.
class TickingHost : public ScriptedHost {
public:
    // Moves the clock before returning it, so two calls in a row differ by 1. Reading host.clock
    // directly does not move it, which lets a test take the time without changing it.
    std::uint32_t TickCount() override {
        clock.SetTick(clock.TickCount() + 1);
        return clock.TickCount();
    }
};

// A load long enough to pause several times, into a list on a window of its own.
class BusyLoadTest : public ::testing::Test {
protected:
    BusyLoadTest() {
        main.Load();
        main.LoadBatchRecords = 100;
    }

    // 3000 hits one sector apart.
    std::string WriteManyHits() {
        std::vector<std::int64_t> sectors(3000);
        for (std::size_t i = 0; i < sectors.size(); ++i) sectors[i] = static_cast<std::int64_t>(i);
        const std::string path = dir.File("many.pos");
        WriteFileBytes(path, PositionFileBytes(HitsAtSectors(sectors)));
        return path;
    }

    TempDir dir;
    // Declaration order is construction order: list takes window and host, and main takes host and
    // list, so each must come after what it uses. Destruction runs the other way.
    TickingHost host;
    FakeControlWindow window{Size{737, 457}};
    YListView list{window, host, nullptr};
    MainWindow main{host, list};
};

// The window takes the rows in batches between its messages, not one message per record,
// and shows how far the load is.
TEST_F(BusyLoadTest, HandsTheWindowItsRowsInBatches) {
    WriteManyHits();
    std::vector<std::string> progress;
    std::vector<std::int32_t> rowsAtPump;
    host.onPump = [&] {
        progress.push_back(host.labelCaption);
        rowsAtPump.push_back(list.ListCount());
    };
    ASSERT_TRUE(main.LoadPositionFile(dir.File("many.pos")));
    EXPECT_EQ(list.ListCount(), 3000);
    ASSERT_FALSE(rowsAtPump.empty());
    for (std::int32_t rows : rowsAtPump) EXPECT_EQ(rows % 100, 0) << rows;
    ASSERT_FALSE(progress.empty());
    EXPECT_NE(progress.back().find("条记录"), std::string::npos);
    EXPECT_EQ(host.labelCaption, "已读取 3000 条记录");
}

// 停止 ends a load soon after: the rows read so far stay, and the message says how many
// there are.
TEST_F(BusyLoadTest, StopEndsTheLoadAndKeepsTheRowsReadSoFar) {
    const std::string path = WriteManyHits();
    host.onPump = [&] {
        if (list.ListCount() > 0) main.StopExport();
    };
    EXPECT_TRUE(main.LoadPositionFile(path));
    const std::int32_t rows = list.ListCount();
    EXPECT_GT(rows, 0);
    EXPECT_LT(rows, 3000);
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_EQ(host.messages[0].text,
              "已停止读取位置文件，已读取 " + std::to_string(rows) + " 条记录，其余记录未读取：" + path);
    EXPECT_EQ(host.labelCaption, "已读取 " + std::to_string(rows) + " 条记录");
    // The next load starts afresh.
    host.onPump = nullptr;
    EXPECT_TRUE(main.LoadPositionFile(path));
    EXPECT_EQ(list.ListCount(), rows + 3000);
}

TEST_F(BusyLoadTest, StopEndsAnImportAndKeepsTheRowsImportedSoFar) {
    std::string text = "WinHex Pos v2.1\r\n";
    for (int n = 1; n <= 3000; ++n) text += std::to_string(n) + "\t0\t0\t0\t1\tk\tt\r\n";
    const std::string path = dir.File("many.pxt");
    WriteFileText(path, text);
    host.onPump = [&] {
        if (list.ListCount() > 0) main.StopExport();
    };
    EXPECT_TRUE(main.LoadPxtFile(path));
    const std::int32_t rows = list.ListCount();
    EXPECT_GT(rows, 0);
    EXPECT_LT(rows, 3000);
    EXPECT_EQ(list.ListItem(rows - 1), std::to_string(rows));
    EXPECT_EQ(list.SubItem(rows - 1, kKeywordSubItem), "k");
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_EQ(host.messages[0].text,
              "已停止导入 PXT 文件，已导入 " + std::to_string(rows) + " 条记录，其余未导入：" + path);
    EXPECT_EQ(host.labelCaption, "已导入 " + std::to_string(rows) + " 条记录");
}

// A header press while the load lets messages run re-sorts the list; the records read
// after it still end the region of the hit read before them, not of whatever row the sort
// put next to last.
TEST_F(BusyLoadTest, SizesChainOntoThePreviousHitThroughASortDuringTheLoad) {
    const std::vector<std::int64_t> first = {7, 40, 41};
    std::vector<std::int64_t> second(3000);
    // i * i % 97 lies between 0 and 96, so the sectors rise by at least 4 and by uneven amounts:
    // 100, 201, 304. A size written to the wrong row is then likely to differ from the expected
    // one.
    for (std::size_t i = 0; i < second.size(); ++i) second[i] = 100 + static_cast<std::int64_t>(i * i % 97 + 100 * i);
    WriteFileBytes(dir.File("a.pos"), PositionFileBytes(HitsAtSectors(first)));
    WriteFileBytes(dir.File("b.pos"), PositionFileBytes(HitsAtSectors(second)));
    ASSERT_TRUE(main.LoadPositionFile(dir.File("a.pos")));

    // Two presses on the decimal offset header: descending, the reverse of the load order.
    int sorts = 0;
    host.onPump = [&] {
        const std::int32_t headerY = 5;
        const std::int32_t decimalColumnX = 50 + 80 + 40;
        for (int click = 0; click < 2; ++click) {
            host.clock.Advance(100);
            SendWindowMessage(list.hwnd(), WM_LBUTTONDOWN, MK_LBUTTON, MakeLParam(decimalColumnX, headerY));
            SendWindowMessage(list.hwnd(), WM_LBUTTONUP, 0, MakeLParam(decimalColumnX, headerY));
        }
        ++sorts;
    };
    ASSERT_TRUE(main.LoadPositionFile(dir.File("b.pos")));
    // Without a pause, and a first row that is no longer number 1, the sizes below would be right
    // even though nothing had been sorted.
    ASSERT_GT(sorts, 0);
    ASSERT_NE(list.ListItem(0), "1") << "the header press did not sort the list";

    std::vector<std::int64_t> sectors = first;
    sectors.insert(sectors.end(), second.begin(), second.end());
    ASSERT_EQ(list.ListCount(), static_cast<std::int32_t>(sectors.size()));
    std::vector<std::string> expected(sectors.size(), "0");
    // Expected sizes in load order; where the two files meet this is 100 - 41 = 59.
    for (std::size_t n = 0; n + 1 < sectors.size(); ++n) expected[n] = std::to_string(sectors[n + 1] - sectors[n]);
    // The sort has moved the rows, so the number cell, counted from 1, says where a size belongs.
    // A number that no row carries leaves (none) behind, and at() throws on one out of range.
    std::vector<std::string> sizes(sectors.size(), "(none)");
    for (std::int32_t row = 0; row < list.ListCount(); ++row)
        sizes.at(std::stoul(list.ListItem(row)) - 1) = list.SubItem(row, kSizeSubItem);
    EXPECT_EQ(sizes, expected);
}

// 清空列表 chosen while a load lets messages run is refused: every row of the file stays,
// and the list still counts the file as loaded.
TEST_F(BusyLoadTest, ClearingTheListDuringALoadIsRefused) {
    const std::string path = WriteManyHits();
    int tried = 0;
    host.onPump = [&] {
        const std::int32_t before = list.ListCount();
        main.ClearHitList();
        ++tried;
        EXPECT_EQ(list.ListCount(), before) << "the list was emptied under the load";
    };
    ASSERT_TRUE(main.LoadPositionFile(path));
    ASSERT_GT(tried, 0) << "the load let no messages run";
    EXPECT_EQ(list.ListCount(), 3000);
    EXPECT_EQ(main.LoadedPositionFiles, std::vector<std::string>{path});
}

// 导入PXT chosen during a pause of a load is refused: the load goes on with the rows it
// appended and chains every size among them.
TEST_F(BusyLoadTest, AnImportDuringALoadIsRefused) {
    const std::string path = WriteManyHits();
    WriteFileText(dir.File("other.pxt"), "WinHex Pos v2.1\r\n1\t0\t0\t0\t7\tx\tt\r\n");
    int refused = 0;
    host.onPump = [&] {
        // An answer is waiting, so an ImportPxt that did get as far as its dialog would have a
        // file to load and would disturb the rows.
        host.dialogAnswers.push_back(dir.File("other.pxt"));
        main.ImportPxt();
        refused += main.LoadPxtFile(dir.File("other.pxt")) ? 0 : 1;
    };
    ASSERT_TRUE(main.LoadPositionFile(path));
    ASSERT_GT(refused, 0);
    ASSERT_EQ(list.ListCount(), 3000);
    std::vector<std::string> expected(3000, "1");
    expected.back() = "0";
    std::vector<std::string> sizes;
    for (std::int32_t row = 0; row < list.ListCount(); ++row) sizes.push_back(list.SubItem(row, kSizeSubItem));
    EXPECT_EQ(sizes, expected);
}

// Should the list be rebuilt during a pause all the same (as an import would), the load
// chains no size onto the rows now there, even where one carries the number it remembers.
TEST_F(BusyLoadTest, ALoadChainsNoSizeOntoRowsARebuildPutThere) {
    const std::string path = WriteManyHits();
    bool rebuilt = false;
    host.onPump = [&] {
        if (rebuilt) return;
        rebuilt = true;
        // Goes to the list directly, not through ClearHitList, so the load has to notice by itself
        // that the row it was chaining from is gone.
        list.Clear();
        main.InitHitListColumns();
        main.LoadedPositionFiles.push_back(dir.File("other.pxt"));
        // 4000 is above the 3000 hits of the load, so the number of whichever hit was read last is
        // sure to exist again among these rows.
        for (int n = 1; n <= 4000; ++n) {
            list.AddListItem(std::to_string(n));
            // The fourth of these cells is the size, 7, which no pair of this load's hits gives:
            // they are one sector apart.
            for (const char* cell : {"0", "0", "0", "7", "imported", "t"}) list.AddListSubItem(cell);
        }
    };
    ASSERT_TRUE(main.LoadPositionFile(path));
    ASSERT_TRUE(rebuilt);
    std::int32_t imported = 0;
    for (std::int32_t row = 0; row < list.ListCount(); ++row) {
        if (list.SubItem(row, kKeywordSubItem) != "imported") continue;
        ++imported;
        EXPECT_EQ(list.SubItem(row, kSizeSubItem), "7") << "imported row " << list.ListItem(row);
    }
    EXPECT_EQ(imported, 4000);
    // The hits after the rebuild still end each other's regions: one sector apart.
    EXPECT_EQ(list.SubItem(list.ListCount() - 2, kSizeSubItem), "1");
    EXPECT_EQ(main.LoadedPositionFiles, (std::vector<std::string>{dir.File("other.pxt"), path}));
}

TEST_F(PositionFileTest, Label1DescribesTheListAfterClearingAndImporting) {
    ASSERT_TRUE(main.LoadPositionFile(WritePos("a.pos", HitsAtSectors({1, 2, 3}))));
    EXPECT_EQ(host.labelCaption, "已读取 3 条记录");
    main.ClearHitList();
    EXPECT_EQ(host.labelCaption, "列表已清空");
    ASSERT_TRUE(main.LoadPositionFile(WritePos("b.pos", HitsAtSectors({1, 2, 3}))));
    WriteFileText(dir.File("two.pxt"), "WinHex Pos v2.1\r\n1\ta\r\n2\tb\r\n");
    ASSERT_TRUE(main.LoadPxtFile(dir.File("two.pxt")));
    // The label counts the two imported lines, not the three rows loaded before them.
    EXPECT_EQ(host.labelCaption, "已导入 2 条记录");
}

TEST_F(PositionFileTest, OpenPositionFileAsksOnceAndCancelChangesNothing) {
    host.dialogAnswers.push_back("");  // the user cancels
    main.OpenPositionFile();
    ASSERT_EQ(host.dialogRequests.size(), 1u);
    EXPECT_FALSE(host.dialogRequests[0].isSave);
    EXPECT_EQ(host.dialogRequests[0].title, "请选择文件");
    EXPECT_EQ(host.dialogRequests[0].filter, "Winhex Position Files |*.pos|所有文件 (*.*)|*.*");
    EXPECT_EQ(host.frameCaption, "Information");
    EXPECT_EQ(main.PositionFilePath, "");

    std::string path = WritePos("a.pos", HitsAtSectors({1, 2}));
    host.dialogAnswers.push_back(path);
    main.OpenPositionFile();
    EXPECT_EQ(main.PositionFilePath, path);
    EXPECT_EQ(list.ListCount(), 2);
}

}  // namespace
}  // namespace k2f::testing
