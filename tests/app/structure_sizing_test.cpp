#include "app/StructureSizing.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <new>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/app/core_fixture.h"
#include "tests/app/export_fixture.h"
#include "tests/testing/TempDir.h"

namespace k2f::testing {
namespace {

std::vector<std::string> SplitOn(const std::string& line, char separator) {
    std::vector<std::string> fields;
    std::string field;
    std::istringstream in(line);
    while (std::getline(in, field, separator)) fields.push_back(field);
    if (!line.empty() && line.back() == separator) fields.emplace_back();
    return fields;
}

RowStructure Row(std::int32_t number, std::int64_t offset, structure::Verdict verdict, std::uint64_t length) {
    RowStructure row;
    row.number = number;
    row.offset = offset;
    row.finding.verdict = verdict;
    row.finding.type = verdict == structure::Verdict::Unrecognised ? "" : "JPEG";
    row.finding.length = length;
    return row;
}

TEST(StructureSizing, AHitInsideAnEarlierRowsFileIsEmbeddedInThatRow) {
    using structure::Verdict;
    std::vector<RowStructure> rows = {
        Row(1, 1000, Verdict::Complete, 5000),   // holds 2 and 3
        Row(2, 1200, Verdict::Complete, 300),    // a thumbnail
        Row(3, 5999, Verdict::Unrecognised, 0),  // inside 1's last byte
        Row(4, 6000, Verdict::Complete, 100),    // just past 1's end
        Row(5, 6050, Verdict::Truncated, 10),    // inside 4
        Row(6, 7000, Verdict::Unrecognised, 0),
    };
    FindEmbedded(rows);
    const std::int32_t expected[] = {0, 1, 1, 0, 4, 0};
    for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i].embeddedIn, expected[i]) << "row " << i + 1;
    EXPECT_EQ(StructureCellText(rows[1]), "JPEG 300 字节 嵌入于第 1 行");
}

TEST(StructureSizing, TheSizeRunsFromTheHitsSectorToTheFilesLastByte) {
    using structure::Verdict;
    struct Case {
        std::int64_t offset;
        std::uint64_t length;
        Verdict verdict;
        std::int64_t sectors;
    } cases[] = {
        {0, 512, Verdict::Complete, 1},          {0, 513, Verdict::Complete, 2},
        {511, 1, Verdict::Complete, 1},          {511, 2, Verdict::Complete, 2},
        {1024 + 100, 412, Verdict::Complete, 1}, {1024 + 100, 413, Verdict::Complete, 2},
        {77, 1000, Verdict::Truncated, 3},       {77, 0, Verdict::Unrecognised, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(StructureSectors(Row(1, c.offset, c.verdict, c.length)), c.sectors) << c.offset << "+" << c.length;
}

// A source whose sector fails: the file that crosses it is cut there, and the sector is read
// once however many rows cross it.
TEST(StructureSizing, AFailingSectorCutsTheFileThereAndIsNotReadAgain) {
    FaultySourceIo io;
    io.bytes.assign(64 * 512, 0);
    // A PNG of one IHDR and a long chunk that runs over sector 10.
    const std::vector<std::uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n',
                                           0,    0,   0,   13,  'I',  'H',  'D',  'R'};
    std::copy(png.begin(), png.end(), io.bytes.begin() + 512 * 8);
    const std::uint32_t ihdrCrc = static_cast<std::uint32_t>(crc32(0, io.bytes.data() + 512 * 8 + 12, 17));
    for (int i = 0; i < 4; ++i) io.bytes[512 * 8 + 29 + i] = static_cast<std::uint8_t>(ihdrCrc >> (24 - 8 * i));
    const std::size_t chunk = 512 * 8 + 33;
    io.bytes[chunk + 2] = 0x10;  // 4096 bytes of data
    std::copy_n("IDAT", 4, io.bytes.begin() + static_cast<std::ptrdiff_t>(chunk + 4));
    io.badSectors = {10};
    std::string why;
    const auto source = SourceRanges::Open(io, io.sourcePath, why);
    ASSERT_NE(source, nullptr) << why;
    for (int pass = 0; pass < 2; ++pass) {
        const auto from = source->From(512 * 8);
        const structure::Finding found = structure::Identify(*from);
        EXPECT_EQ(found.type, "PNG");
        EXPECT_EQ(found.verdict, structure::Verdict::Truncated);
        EXPECT_EQ(found.brokenAt, 512u * 2);
        EXPECT_EQ(found.problem, "无法读取的扇区");
    }
    std::size_t readsOfBadSector = 0;
    for (const auto& read : io.reads)
        if (read.offset <= 512 * 10 && read.offset + static_cast<std::int64_t>(read.count) > 512 * 10)
            ++readsOfBadSector;
    EXPECT_LE(readsOfBadSector, 2u);  // the plain read that failed, and the sector's own
}

std::vector<std::uint8_t> GzipOf(const std::vector<std::uint8_t>& data) {
    std::vector<std::uint8_t> out(compressBound(static_cast<uLong>(data.size())) + 32);
    z_stream z{};
    deflateInit2(&z, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);  // with gzip's header and trailer
    z.next_in = const_cast<Bytef*>(data.data());
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// Rows walked side by side: each row gets its own file's finding, whatever thread walked it,
// and a stop keeps the rows of the rounds done.
TEST(StructureSizing, RowsWalkedOnSeveralThreadsGetTheirOwnFiles) {
    TempDir dir;
    std::vector<std::uint8_t> image;
    std::vector<RowStructure> rows;
    std::vector<std::uint64_t> lengths;
    for (int i = 0; i < 1500; ++i) {
        image.resize(image.size() + static_cast<std::size_t>(i % 7) * 61, 0x5A);  // odd offsets
        std::vector<std::uint8_t> file;
        if (i % 2 == 0) {
            file = {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0,    0,    0, 0x2C, 0,
                    0,   0,   0,   1,   0,   1,   0, 0, 2, 2, 0x4C, 0x01, 0, 0x3B};
        } else {
            std::vector<std::uint8_t> text(100 + static_cast<std::size_t>(i) % 900);
            for (std::size_t k = 0; k < text.size(); ++k) text[k] = static_cast<std::uint8_t>('a' + (k * k + i) % 26);
            file = GzipOf(text);
        }
        RowStructure row;
        row.number = i + 1;
        row.offset = static_cast<std::int64_t>(image.size());
        rows.push_back(row);
        lengths.push_back(file.size());
        image.insert(image.end(), file.begin(), file.end());
    }
    image.resize(image.size() - 3);  // the last file runs past the source's end
    WriteFileBytes(dir.File("image.img"), image);
    std::string why;
    const auto source = SourceRanges::Open(SystemRawIo(), dir.File("image.img"), why);
    ASSERT_NE(source, nullptr) << why;
    for (unsigned threads : {1u, 4u}) {
        std::vector<RowStructure> sized = rows;
        SizingCallbacks callbacks;
        callbacks.threads = threads;
        SizeRows(*source, sized, callbacks);
        ASSERT_EQ(sized.size(), rows.size());
        for (std::size_t i = 0; i < sized.size(); ++i) {
            const structure::Finding& f = sized[i].finding;
            const bool last = i + 1 == sized.size();
            ASSERT_EQ(f.type, i % 2 == 0 ? "GIF" : "gzip") << threads << " threads, row " << i + 1;
            ASSERT_EQ(f.verdict, last ? structure::Verdict::Truncated : structure::Verdict::Complete)
                << threads << " threads, row " << i + 1 << ": " << f.problem;
            if (!last) {
                ASSERT_EQ(f.length, lengths[i]) << threads << " threads, row " << i + 1;
            }
            ASSERT_EQ(sized[i].embeddedIn, 0);
        }
        // Stopped after the first progress: the rounds done so far, the first row at least.
        sized = rows;
        std::size_t reported = 0;
        callbacks.progress = [&](std::size_t done, std::size_t all) {
            EXPECT_EQ(all, rows.size());
            reported = done;
        };
        callbacks.shouldStop = [&] { return reported != 0; };
        SizeRows(*source, sized, callbacks);
        EXPECT_EQ(sized.size(), 1u) << threads << " threads";
        EXPECT_EQ(sized[0].finding.type, "GIF");
    }
}

// A row that cannot be sized for want of memory, on whichever thread: the failure reaches
// the caller, as it would on one thread, once the other threads have finished their rows.
TEST(StructureSizing, AFailureOnAnotherThreadReachesTheCaller) {
    FaultySourceIo io;
    io.bytes.assign(64 * 512, 0);
    std::string why;
    const auto source = SourceRanges::Open(io, io.sourcePath, why);
    ASSERT_NE(source, nullptr) << why;
    std::vector<RowStructure> rows(400);
    for (std::size_t i = 0; i < rows.size(); ++i) rows[i].offset = static_cast<std::int64_t>(i % 60) * 512;
    int reads = 0;
    io.onRead = [&](std::int64_t) {
        if (++reads == 150) throw std::bad_alloc();
    };
    SizingCallbacks callbacks;
    callbacks.threads = 4;
    EXPECT_THROW(SizeRows(*source, rows, callbacks), std::bad_alloc);
}

// Rows on several threads that all cross one bad sector: it is read as before, once as part
// of a plain read and once on its own, whichever thread met it first.
TEST(StructureSizing, ABadSectorMetByManyThreadsIsReadOnce) {
    FaultySourceIo io;
    io.bytes.assign(64 * 512, 0);
    const std::vector<std::uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n',
                                           0,    0,   0,   13,  'I',  'H',  'D',  'R'};
    std::copy(png.begin(), png.end(), io.bytes.begin() + 512 * 8);
    const std::uint32_t ihdrCrc = static_cast<std::uint32_t>(crc32(0, io.bytes.data() + 512 * 8 + 12, 17));
    for (int i = 0; i < 4; ++i) io.bytes[512 * 8 + 29 + i] = static_cast<std::uint8_t>(ihdrCrc >> (24 - 8 * i));
    const std::size_t chunk = 512 * 8 + 33;
    io.bytes[chunk + 2] = 0x10;  // 4096 bytes of data, over sector 10
    std::copy_n("IDAT", 4, io.bytes.begin() + static_cast<std::ptrdiff_t>(chunk + 4));
    io.badSectors = {10};
    std::string why;
    const auto source = SourceRanges::Open(io, io.sourcePath, why);
    ASSERT_NE(source, nullptr) << why;
    std::vector<RowStructure> rows(400);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        rows[i].number = static_cast<std::int32_t>(i + 1);
        rows[i].offset = 512 * 8;
    }
    SizingCallbacks callbacks;
    callbacks.threads = 4;
    SizeRows(*source, rows, callbacks);
    ASSERT_EQ(rows.size(), 400u);
    for (const RowStructure& row : rows) {
        EXPECT_EQ(row.finding.verdict, structure::Verdict::Truncated);
        EXPECT_EQ(row.finding.brokenAt, 512u * 2);
    }
    std::size_t readsOfBadSector = 0;
    for (const auto& read : io.reads)
        if (read.offset <= 512 * 10 && read.offset + static_cast<std::int64_t>(read.count) > 512 * 10)
            ++readsOfBadSector;
    EXPECT_LE(readsOfBadSector, 2u);
}
}  // namespace
}  // namespace k2f::testing

namespace k2f::testing {
namespace {

// A GIF of 29 bytes: header, screen without a colour table, one image of two data bytes, trailer.
std::vector<std::uint8_t> TinyGif() {
    return {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0,    0,    0, 0x2C, 0,
            0,   0,   0,   1,   0,   1,   0, 0, 2, 2, 0x4C, 0x01, 0, 0x3B};
}

class SizeByStructureTest : public ExportTest {
protected:
    SizeByStructureTest() : ExportTest(io) {
        io.bytes.assign(40 * 512, 0);
        for (std::int64_t sector : {2, 6, 12}) {
            const std::vector<std::uint8_t> gif = TinyGif();
            std::copy(gif.begin(), gif.end(), io.bytes.begin() + sector * 512);
        }
        main.SourcePath = io.sourcePath;
        AddRow(2, 4);          // a GIF
        AddRow(6, 2);          // a GIF
        AddRow(8, 4);          // zeros: nothing to recognise
        AddRow(12, 9, false);  // not marked
        // Each pause lets the next progress caption and pump through.
        host.onPump = [this] {
            greyedDuringRun = greyedDuringRun && !main.IsEnabled(MenuCommand::OpenPositionFile) &&
                              !main.IsEnabled(MenuCommand::SaveMerged) &&
                              !main.IsEnabled(MenuCommand::SizeByStructure) &&
                              !main.IsEnabled(MenuCommand::ExactExport) && main.IsEnabled(MenuCommand::StopExport);
            host.clock.Advance(1000);
        };
    }
    std::vector<std::int64_t> Sizes() const {
        std::vector<std::int64_t> sizes;
        for (std::int32_t row = 0; row < list.ListCount(); ++row)
            sizes.push_back(HitCellValue(list, row, kSizeSubItem));
        return sizes;
    }

    FaultySourceIo io;
    bool greyedDuringRun = true;
};

TEST_F(SizeByStructureTest, MarkedRowsTakeTheirFilesSizesAndTheRestKeepTheirs) {
    main.SizeByStructure();
    EXPECT_EQ(Sizes(), (std::vector<std::int64_t>{1, 1, 4, 9}));
    EXPECT_GT(host.pumps, 0);
    EXPECT_TRUE(greyedDuringRun);
    EXPECT_TRUE(main.IsEnabled(MenuCommand::OpenPositionFile));
    EXPECT_EQ(host.labelCaption, "按文件结构定大小 3 行：完整 2，截断 0，嵌入 0，未识别 1");
    EXPECT_TRUE(host.messages.empty());
}

// The verdicts stand in the view's column after 时间; a PXT file keeps its seven fields.
TEST_F(SizeByStructureTest, TheVerdictsShowInTheirOwnColumnAndNoPxtKeepsThem) {
    main.SizeByStructure();
    ASSERT_EQ(list.ListColumn(), kStructureSubItem + 1);
    EXPECT_EQ(list.HeaderItem(kStructureSubItem + 1), "文件结构");
    const std::vector<std::string> texts = {"GIF 29 字节 完整", "GIF 29 字节 完整", "未识别", ""};
    for (std::int32_t row = 0; row < list.ListCount(); ++row)
        EXPECT_EQ(list.SubItem(row, kStructureSubItem), texts[static_cast<std::size_t>(row)]) << row;
    main.SizeByStructure();  // again: the same column, not a second one
    EXPECT_EQ(list.ListColumn(), kStructureSubItem + 1);

    const std::string saved = dir.File("saved.pxt");
    host.dialogAnswers.push_back(saved);
    main.SavePxt();
    std::istringstream lines(ReadFileText(saved));
    std::string line;
    std::getline(lines, line);
    int rows = 0;
    for (; std::getline(lines, line); ++rows) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        EXPECT_EQ(SplitOn(line, '\t').size(), 7u) << line;
        EXPECT_EQ(line.find("GIF"), std::string::npos) << line;
    }
    EXPECT_EQ(rows, 4);
    main.ClearHitList();
    EXPECT_EQ(list.ListColumn(), kTimeSubItem + 1);
}

// 停止 while the first row's file is read: that read returns and the row is sized, the
// others are not reached.
TEST_F(SizeByStructureTest, StopLeavesTheRowsNotReachedAsTheyWere) {
    io.onRead = [this](std::int64_t offset) {
        if (offset >= 2 * 512 && offset < 3 * 512) main.StopExport();
    };
    main.SizeByStructure();
    EXPECT_EQ(Sizes(), (std::vector<std::int64_t>{1, 2, 4, 9}));
    EXPECT_NE(host.labelCaption.find("已停止，其余 2 行保持原来的大小"), std::string::npos) << host.labelCaption;
}

TEST_F(SizeByStructureTest, WithNoRowMarkedItSaysSoAndChangesNothing) {
    for (std::int32_t row = 0; row < list.ListCount(); ++row) list.SetItemState(row, false);
    const int stateChanges = host.commandStateChanges;
    main.SizeByStructure();
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_EQ(host.messages[0].text, "没有勾选任何行");
    EXPECT_EQ(Sizes(), (std::vector<std::int64_t>{4, 2, 4, 9}));
    EXPECT_EQ(host.commandStateChanges, stateChanges);
}

TEST_F(SizeByStructureTest, ASourceThatCannotBeReadIsSaidAndNoSizeChanges) {
    TempDir folder;
    struct Case {
        std::function<void()> arrange;
        const char* said;
    } cases[] = {
        {[this] { io.openError = ENOENT; }, "无法打开源"},
        {[this] { main.SourcePath.clear(); }, "尚未选择源"},
    };
    for (const Case& c : cases) {
        host.messages.clear();
        c.arrange();
        main.SizeByStructure();
        ASSERT_EQ(host.messages.size(), 1u);
        EXPECT_NE(host.messages[0].text.find(c.said), std::string::npos) << host.messages[0].text;
        EXPECT_EQ(Sizes(), (std::vector<std::int64_t>{4, 2, 4, 9}));
        EXPECT_TRUE(main.IsEnabled(MenuCommand::OpenPositionFile));
        EXPECT_EQ(list.ListColumn(), kTimeSubItem + 1);
    }
    // A folder is no disk or image (Windows does not open it at all; POSIX opens it and it is
    // told by its kind).
    std::string why;
    EXPECT_EQ(SourceRanges::Open(SystemRawIo(), folder.Path().string(), why), nullptr);
#ifndef _WIN32
    EXPECT_NE(why.find("文件夹"), std::string::npos) << why;
#endif
}

}  // namespace
}  // namespace k2f::testing

namespace k2f::testing {
namespace {

// A 24-bit BMP of 10 × 42 pixels: 54 bytes of headers and 42 rows of 32 bytes, 1398 bytes.
std::vector<std::uint8_t> SmallBmp() {
    std::vector<std::uint8_t> bmp(1398, 0);
    auto le = [&bmp](std::size_t at, std::uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) bmp[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
    };
    bmp[0] = 'B', bmp[1] = 'M';
    le(2, 1398, 4), le(10, 54, 4), le(14, 40, 4), le(18, 10, 4), le(22, 42, 4), le(26, 1, 2), le(28, 24, 2);
    for (std::size_t i = 54; i < bmp.size(); ++i) bmp[i] = static_cast<std::uint8_t>(i * 13 + 1);
    return bmp;
}

class ExactExportTest : public ExportTest {
protected:
    ExactExportTest() : ExportTest(io) {
        io.bytes.assign(20 * 512, 0xEE);
        std::copy(bmp.begin(), bmp.end(), io.bytes.begin() + kBmpAt);
        std::copy(gif.begin(), gif.end(), io.bytes.begin() + kGifAt);
        main.SourcePath = io.sourcePath;
        main.ExportExtra.exact = true;
        main.ExportExtra.mapfileBesideOutput = false;
        AddHit(kBmpAt, 6);
        AddHit(kGifAt, 2);
        AddHit(14 * 512 + 5, 2);  // nothing there: whole sectors
    }
    // A row of a hit at byte `offset`, as a position file gives it.
    void AddHit(std::int64_t offset, std::int64_t sectors) {
        const std::int32_t row = list.ListCount();
        list.AddListItem(std::to_string(row + 1));
        list.AddListSubItem("0");
        list.AddListSubItem(std::to_string(offset));
        list.AddListSubItem(std::to_string(offset / kSectorSize));
        list.AddListSubItem(std::to_string(sectors));
        list.AddListSubItem("");
        list.AddListSubItem("");
        list.SetItemState(row, true);
    }
    std::vector<std::uint8_t> Expected(bool sectorFiveBad) const {
        std::vector<std::uint8_t> out = bmp;
        if (sectorFiveBad) std::fill(out.begin() + (5 * 512 - kBmpAt), out.begin() + (6 * 512 - kBmpAt), 0);
        out.insert(out.end(), gif.begin(), gif.end());
        out.insert(out.end(), io.bytes.begin() + 14 * 512, io.bytes.begin() + 16 * 512);
        return out;
    }

    static constexpr std::int64_t kBmpAt = 4 * 512 + 300;  // in sectors 4 to 7
    static constexpr std::int64_t kGifAt = 10 * 512 + 33;
    FaultySourceIo io;
    std::vector<std::uint8_t> bmp = SmallBmp();
    std::vector<std::uint8_t> gif = TinyGif();
};

TEST_F(ExactExportTest, EachFileIsCutFromItsOwnByteToItsLastAndTheRestAsSectors) {
    const std::string out = dir.File("exact.bin");
    const ExportReport report = main.ExportMerged(out);
    EXPECT_EQ(ReadFileBytes(out), Expected(false));
    EXPECT_EQ(report.regionsCopied, 3);
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_NE(host.messages[0].text.find("未识别文件结构，按整扇区导出的行：3"), std::string::npos)
        << host.messages[0].text;
}

// 按文件长度截取 is a choice of the 导出数据 menu: ticked, the next 合并保存 cuts exactly.
TEST_F(ExactExportTest, TheMenuChoiceTurnsExactCuttingOnAndOff) {
    main.ExportExtra.exact = false;
    EXPECT_EQ(main.IsChecked(MenuCommand::ExactExport), false);
    EXPECT_EQ(main.IsChecked(MenuCommand::SaveMerged), std::nullopt);
    const int changes = host.commandStateChanges;
    main.RunMenuCommand(MenuCommand::ExactExport);
    EXPECT_EQ(main.IsChecked(MenuCommand::ExactExport), true);
    EXPECT_EQ(host.commandStateChanges, changes + 1);  // the hosts tick the item
    const std::string out = dir.File("exact.bin");
    host.dialogAnswers.push_back(out);
    main.SaveMerged();
    EXPECT_EQ(ReadFileBytes(out), Expected(false));
    main.RunMenuCommand(MenuCommand::ExactExport);
    EXPECT_EQ(main.IsChecked(MenuCommand::ExactExport), false);
}

// The export's options dialog opens with the menu's tick; its own tick decides, and the
// menu follows it for the next export.
TEST_F(ExactExportTest, TheOptionsDialogsTickDecidesAndTheMenuFollowsIt) {
    main.ExportExtra.exact = false;
    host.optionsAnswers = {{"", std::nullopt, true}};
    const std::string exact = dir.File("exact.bin");
    main.ExportMerged(exact);
    ASSERT_EQ(host.optionsShown.size(), 1u);
    EXPECT_FALSE(host.optionsShown[0].exact);
    EXPECT_EQ(ReadFileBytes(exact), Expected(false));
    EXPECT_EQ(main.IsChecked(MenuCommand::ExactExport), true);

    for (std::int32_t row = 0; row < list.ListCount(); ++row)
        list.SetItemState(row, true);  // copied rows lose their ticks
    host.optionsAnswers = {{"", std::nullopt, false}};
    const std::string sectors = dir.File("sectors.bin");
    main.ExportMerged(sectors);
    ASSERT_EQ(host.optionsShown.size(), 2u);
    EXPECT_TRUE(host.optionsShown[1].exact);
    const std::vector<std::uint8_t> whole = ReadFileBytes(sectors);
    EXPECT_EQ(whole.size() % 512, 0u);
    EXPECT_NE(whole, Expected(false));
    EXPECT_EQ(main.IsChecked(MenuCommand::ExactExport), false);
}

TEST_F(ExactExportTest, AFileLongerThanItsRowsRegionEndsWhereTheRegionEnds) {
    SetRowSize(list, 0, 2);  // sectors 4 and 5: 724 of the BMP's bytes
    const std::string out = dir.File("exact.bin");
    main.ExportMerged(out);
    std::vector<std::uint8_t> expected(bmp.begin(), bmp.begin() + (6 * 512 - kBmpAt));
    expected.insert(expected.end(), gif.begin(), gif.end());
    expected.insert(expected.end(), io.bytes.begin() + 14 * 512, io.bytes.begin() + 16 * 512);
    EXPECT_EQ(ReadFileBytes(out), expected);
}

// The BMP's walk reads its header and its last byte, not the sector between: the export
// finds it bad, and the rescue passes write the file's bytes from its own first byte on,
// the bad sector as zeros, nothing of the sector's bytes before the file.
TEST_F(ExactExportTest, AFailingSectorInsideAFileAtAnOddOffsetStaysInItsPlace) {
    io.badSectors = {5};
    const std::string out = dir.File("exact.bin");
    const ExportReport report = main.ExportMerged(out);
    EXPECT_EQ(ReadFileBytes(out), Expected(true));
    ASSERT_EQ(report.rows.size(), 3u);
    EXPECT_EQ(report.rows[0].status, RowStatus::Incomplete);
    EXPECT_EQ(report.rows[0].unreadableSectors, 1);
    EXPECT_EQ(report.rows[1].status, RowStatus::Copied);
    EXPECT_EQ(report.rows[2].status, RowStatus::Copied);
}

}  // namespace
}  // namespace k2f::testing
