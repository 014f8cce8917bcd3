/*
 * Checks the mapfile text both ways: a sector map, a status line and the export's own records are
 * formatted, parsed back and compared, and malformed texts must be refused with a line number and
 * a reason in Chinese. GNU ddrescue serves as the outside judge: ddrescuelog has to accept the
 * written files and count the same bytes and areas as the map does, and a mapfile ddrescue makes
 * from a simulated failing disk has to parse to that disk's bad sectors. The last tests go through
 * real files, saving and loading one map and checking the messages of failed loads. Tests that
 * need those tools or the simulated disk skip when they cannot run.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <string>
#include <vector>

#include "formats/RescueMap.h"
#include "formats/RescueMapFile.h"
#include "tests/rescue/DdrescueLog.h"
#include "tests/testing/FailingDisk.h"
#include "tests/testing/TempDir.h"

namespace k2f {
namespace {

using S = SectorStatus;
using testing::RunShell;
using testing::ShellQuoted;
using testing::TempDir;

// Paints the runs in the order given, so a later run overwrites an earlier one where they overlap:
// {0, 400, Finished} then {100, 50, BadSector} gives finished, bad from 100 to 149, finished.
// Sectors that no run covers stay non-tried up to the extent.
RescueMap MapOf(std::int64_t extent, const std::vector<SectorRun>& runs) {
    RescueMap map(extent);
    for (const SectorRun& run : runs) map.Set(run.start, run.sectors, run.status);
    return map;
}

// The records used wherever a test needs notes. The order of a row's figures is position, number,
// start sector, sectors, output, offset in the output.
MapfileNotes SampleNotes() {
    MapfileNotes notes;
    notes.source = "/dev/sdb";
    notes.sourceLength = 1 << 20;
    // The paths carry what could break a line-based, quoted format: a space, a '#', non-ASCII
    // letters, backslashes, quotes and a newline. Only the first output has the two extra figures,
    // so only it gets a "# k2f file" line.
    notes.outputs = {{"/home/恢复/out put #1.bin", 100, 0xFE00000001, 0xFFFFFFFFFFFFFFFF}, {"C:\\x\\\"q\"\nnext", 0}};
    notes.rows = {{0, 1, 16, 8, 0, 100}, {4, 5, 40, 24, 1, 0x1000}};
    return notes;
}

// Compares the whole text byte for byte, so a change of spacing, digit case, escaping or record
// order fails here.
TEST(MapfileWriterTest, WritesDdrescueFormatWithOurRecordsInComments) {
    RescueMap map = MapOf(64, {{16, 8, S::Finished}, {40, 2, S::BadSector}, {42, 22, S::NonScraped}});
    MapfileNotes notes = SampleNotes();
    // Blocks are in bytes and leave no gaps: sectors 16 to 23 become 0x2000 with size 0x1000, and
    // the unset sectors around them are written as '?' blocks. The last block ends at 0x5400 +
    // 0x2C00 = 0x8000, the 64 sectors of the extent.
    const std::string expected =
        "# Mapfile. Created by Kestrand2File\n"
        "# The source, the outputs with their lengths when the export first started, and each row:\n"
        "# position, number, start sector, sectors, output, offset in the output.\n"
        "# k2f source 0x00100000 \"/dev/sdb\"\n"
        "# k2f output 0 0x00000064 \"/home/恢复/out put #1.bin\"\n"
        "# k2f file 0 0xFE00000001 0xFFFFFFFFFFFFFFFF\n"
        "# k2f output 1 0x00000000 \"C:\\\\x\\\\\\\"q\\\"\\x0Anext\"\n"
        "# k2f row 0 1 16 8 0 0x00000064\n"
        "# k2f row 4 5 40 24 1 0x00001000\n"
        "# current_pos  current_status  current_pass\n"
        "0x00005000     /               2\n"
        "#      pos        size  status\n"
        "0x00000000  0x00002000  ?\n"
        "0x00002000  0x00001000  +\n"
        "0x00003000  0x00002000  ?\n"
        "0x00005000  0x00000400  -\n"
        "0x00005400  0x00002C00  /\n";
    EXPECT_EQ(FormatMapfile(map, {0x5000, '/', 2}, &notes), expected);
}

TEST(MapfileParserTest, ReadsBackWhatWasWritten) {
    // Sectors 41 to 89 are left unset, so a non-tried stretch has to survive the round trip
    // between two set ones.
    RescueMap map =
        MapOf(100, {{0, 10, S::Finished}, {10, 1, S::BadSector}, {11, 30, S::NonTrimmed}, {90, 10, S::Finished}});
    MapfileNotes notes = SampleNotes();
    ParsedMapfile parsed;
    MapfileError error;
    ASSERT_TRUE(ParseMapfile(FormatMapfile(map, {512, '*', 1}, &notes), parsed, error))
        << error.line << ": " << error.reason;
    EXPECT_EQ(parsed.map.Runs(), map.Runs());
    EXPECT_EQ(parsed.extentBytes, 100 * 512);
    EXPECT_EQ(parsed.state.currentPosition, 512);
    EXPECT_EQ(parsed.state.currentStatus, '*');
    ASSERT_TRUE(parsed.notes.has_value());
    EXPECT_EQ(*parsed.notes, notes);
}

TEST(MapfileParserTest, ReadsEverySpellingDdrescueAllows) {
    // Decimal, hexadecimal and octal numbers, CR LF, comments after fields, no pass, a
    // first block after 0, empty blocks, and blocks that are not whole sectors.
    const std::string text =
        "# made by hand\r\n"
        "\r\n"
        "0x200 + # finished\r\n"
        "01000 512 +\r\n"  // octal 01000 = 512: before it non-tried
        "1024 0x0 -\n"
        "1024 700 -\n"              // 1024..1723 touches sectors 2 and 3
        "1724 0x1000 +   # tail\n"  // 1724..5819 holds whole sectors 4..10, 11 is partial
        "5820 4 /\n";
    ParsedMapfile parsed;
    MapfileError error;
    ASSERT_TRUE(ParseMapfile(text, parsed, error)) << error.line << ": " << error.reason;
    EXPECT_EQ(parsed.state.currentPosition, 0x200);
    // The status line gave no pass, which reads as pass 1.
    EXPECT_EQ(parsed.state.currentPass, 1);
    EXPECT_FALSE(parsed.notes.has_value());
    // The extent is the end of the last block, 5820 + 4, and is not rounded to whole sectors; the
    // map still holds sector 11, of which only a part lies inside.
    EXPECT_EQ(parsed.extentBytes, 5824);
    // A sector counts as finished only when finished blocks cover all of it. Sector 3 is shared by
    // the bad block and the finished one and stays bad; sector 11 is shared by the finished block
    // and the '/' one and stays non-scraped.
    const std::vector<SectorRun> expected = {
        {0, 1, S::NonTried}, {1, 1, S::Finished}, {2, 2, S::BadSector}, {4, 7, S::Finished}, {11, 1, S::NonScraped}};
    EXPECT_EQ(parsed.map.Runs(), expected);
}

struct MalformedCase {
    const char* name;
    std::string text;
    // Counted from 1, comments and blank lines included; 0 when the text ends without a status
    // line, as there is no line to point at.
    std::int64_t line;
};

class MalformedMapfileTest : public ::testing::TestWithParam<MalformedCase> {};

// Checks the line as well as the refusal, so a text turned down for a fault on another line does
// not pass.
TEST_P(MalformedMapfileTest, IsRejectedWithTheLineNumber) {
    ParsedMapfile parsed;
    MapfileError error;
    EXPECT_FALSE(ParseMapfile(GetParam().text, parsed, error));
    EXPECT_EQ(error.line, GetParam().line) << error.reason;
    EXPECT_FALSE(error.reason.empty());
}

// Blocks must follow one another without gap or overlap, and the later block is the one blamed. A
// "# k2f" comment is parsed wherever it stands, also after the status line, and a row or file
// record needs its output declared before it. The large figures are picked for their sums: 2^55
// sectors times 512 is 2^64, which wraps to 0 in 64 bits, and 4503599627370000 + 1000 sectors ends
// 504 sectors past 2^52, which is 2^61 bytes.
INSTANTIATE_TEST_SUITE_P(
    Cases, MalformedMapfileTest,
    ::testing::Values(
        MalformedCase{"Empty", "", 0}, MalformedCase{"OnlyComments", "# a\n# b\n", 0},
        MalformedCase{"StatusNotANumber", "# x\npos ? 1\n", 2}, MalformedCase{"StatusCharacter", "0 x 1\n", 1},
        MalformedCase{"PassNotDecimal", "0 ? 0x1\n", 1}, MalformedCase{"PassZero", "0 ? 0\n", 1},
        MalformedCase{"BlockStatus", "0 ? 1\n0 512 F\n", 2}, MalformedCase{"BlockSizeMissing", "0 ? 1\n0 +\n", 2},
        MalformedCase{"FourFields", "0 ? 1\n0 512 + x\n", 2}, MalformedCase{"Negative", "0 ? 1\n-512 512 +\n", 2},
        MalformedCase{"BadDigit", "0 ? 1\n0 0x2G0 +\n", 2}, MalformedCase{"BadOctal", "0 ? 1\n0 0900 +\n", 2},
        MalformedCase{"Overflow", "0 ? 1\n0 0xFFFFFFFFFFFFFFFFFF +\n", 2},
        MalformedCase{"Gap", "0 ? 1\n0 512 +\n1024 512 -\n", 3},
        MalformedCase{"Overlap", "0 ? 1\n0 1024 +\n512 512 -\n", 3},
        MalformedCase{"PastTheLargestPosition", "0 ? 1\n0x7FFFFFFFFFFFFE00 0x400 +\n", 2},
        MalformedCase{"RowWithoutOutput", "# k2f row 0 1 2 3 0 0\n0 ? 1\n", 1},
        MalformedCase{"RowShort", "# k2f output 0 0 \"a\"\n# k2f row 0 1 2 3 0\n0 ? 1\n", 2},
        MalformedCase{"OutputOutOfOrder", "# k2f output 1 0 \"a\"\n0 ? 1\n", 1},
        MalformedCase{"FileWithoutItsOutput", "# k2f file 0 0x1 0x2\n0 ? 1\n", 1},
        MalformedCase{"FileOfAnotherOutput", "# k2f output 0 0 \"a\"\n# k2f file 1 0x1 0x2\n0 ? 1\n", 2},
        MalformedCase{"FileNotHexadecimal", "# k2f output 0 0 \"a\"\n# k2f file 0 12 0x2\n0 ? 1\n", 2},
        MalformedCase{"FileTooLarge", "# k2f output 0 0 \"a\"\n# k2f file 0 0x1 0x10000000000000000\n0 ? 1\n", 2},
        MalformedCase{"PathUnquoted", "0 ? 1\n# k2f source 0 /dev/sdb\n", 2},
        MalformedCase{"PathBadEscape", "# k2f source 0 \"a\\qb\"\n", 1},
        MalformedCase{"UnknownRecord", "0 ? 1\n0 512 +\n# k2f colour blue\n", 3},
        // Figures that do not fit: refused, not wrapped round in the sums of a resume.
        MalformedCase{"RowOf2To55Sectors", "# k2f output 0 0 \"a\"\n# k2f row 0 1 0 36028797018963968 0 0\n0 ? 1\n", 2},
        MalformedCase{"RowEndingPastTheLimit",
                      "# k2f output 0 0 \"a\"\n# k2f row 0 1 4503599627370000 1000 0 0\n0 ? 1\n", 2},
        MalformedCase{"RowPlacedPastTheLimit",
                      "# k2f output 0 0 \"a\"\n# k2f row 0 1 0 8 0 0x1FFFFFFFFFFFF200\n0 ? 1\n", 2},
        MalformedCase{"RowNumberPast32Bits", "# k2f output 0 0 \"a\"\n# k2f row 0 4294967296 0 8 0 0\n0 ? 1\n", 2},
        MalformedCase{"SourceLength", "# k2f source 0x4000000000000000 \"a\"\n0 ? 1\n", 1},
        MalformedCase{"OutputLength", "# k2f output 0 0x7FFFFFFFFFFFFFFF \"a\"\n0 ? 1\n", 1},
        MalformedCase{"StatusPosition", "0x7FFFFFFFFFFFFFFF ? 1\n", 1},
        MalformedCase{"BlockEndPastTheLimit", "0 ? 1\n0x1FFFFFFFFFFFFE00 0x400 +\n", 2}),
    [](const auto& info) { return std::string(info.param.name); });

// Every reason is said in Chinese: it reaches the user as it is.
TEST(MapfileParserTest, ReasonsAreChinese) {
    for (const char* text :
         {"", "pos ? 1\n", "0 x 1\n", "0 ? 0\n", "0 ? 1\n0 512 F\n", "0 ? 1\n0 512 + x\n",
          "0 ? 1\n0 512 +\n1024 512 -\n", "0 ? 1\n0x7FFFFFFFFFFFFE00 0x400 +\n", "# k2f row 0 1 2 3 0 0\n",
          "# k2f output 1 0 \"a\"\n", "# k2f colour blue\n", "# k2f source 0 /dev/sdb\n",
          "# k2f output 0 0 \"a\"\n# k2f row 0 1 0 36028797018963968 0 0\n"}) {
        ParsedMapfile parsed;
        MapfileError error;
        ASSERT_FALSE(ParseMapfile(text, parsed, error)) << text;
        // Two Latin letters side by side count as a word, so a single letter quoted in a reason
        // still passes. The search stops one character early because each step also looks at the
        // next one.
        const bool hasLatinWord = std::any_of(error.reason.begin(), error.reason.end() - 1, [&](const char& c) {
            // The index comes from the character's address, so the lambda must take it by
            // reference; a copy would have an address outside the string.
            const std::size_t at = static_cast<std::size_t>(&c - error.reason.data());
            return std::isalpha(static_cast<unsigned char>(c)) &&
                   std::isalpha(static_cast<unsigned char>(error.reason[at + 1]));
        });
        EXPECT_FALSE(hasLatinWord) << text << ": " << error.reason;
        // Some Chinese character: the lead byte of its UTF-8 is E4 to E9.
        EXPECT_TRUE(std::any_of(error.reason.begin(), error.reason.end(), [](char c) {
            // Full-width punctuation begins with E3 or EF, so a reason made of that alone would
            // not pass.
            return static_cast<unsigned char>(c) >= 0xE4 && static_cast<unsigned char>(c) <= 0xE9;
        })) << error.reason;
    }
}

// --- against GNU ddrescue's own tools ---------------------------------------------------

using testing::LogFigures;
using testing::ReadLogFigures;

// Extent, runs and domain are all in sectors. The runs are painted in order and may overlap; the
// domain is a list of start and length.
struct DdrescuelogCase {
    const char* name;
    std::int64_t extent;
    std::vector<SectorRun> runs;
    std::vector<SectorRegion> domain;
};

class DdrescuelogTest : public ::testing::TestWithParam<DdrescuelogCase> {};

// Counts the same map twice, whole and restricted to the domain, and compares both with the map's
// own figures. This also shows that ddrescuelog reads the domain mapfile as it is meant.
TEST_P(DdrescuelogTest, AcceptsTheMapfileAndCountsAsTheMapDoes) {
    if (!testing::HaveProgram("ddrescuelog")) GTEST_SKIP() << "ddrescuelog (gddrescue) is not installed";
    const DdrescuelogCase& c = GetParam();
    TempDir dir;
    RescueMap map = MapOf(c.extent, c.runs);
    // Written with the notes, so the "# k2f" records must pass as plain comments for ddrescuelog.
    MapfileNotes notes = SampleNotes();
    testing::WriteFileText(dir.File("rescue.map"), FormatMapfile(map, {0, '/', 1}, &notes));
    testing::WriteFileText(dir.File("domain.map"), FormatDomainMapfile(c.domain));
    auto whole = RunShell("ddrescuelog -t " + ShellQuoted(dir.File("rescue.map")) + " 2>&1");
    ASSERT_EQ(whole.status, 0) << whole.output;
    auto within = RunShell("ddrescuelog -t -m " + ShellQuoted(dir.File("domain.map")) + " " +
                           ShellQuoted(dir.File("rescue.map")) + " 2>&1");
    ASSERT_EQ(within.status, 0) << within.output;

    // The map's own figures over each merged domain range, summed.
    StatusFigures expected;
    // Painting the regions on a map joins those that touch: {10, 190} and {200, 300} become 10 to
    // 499. Summed separately, a run crossing such a border would count as two areas.
    RescueMap domain;
    for (const SectorRegion& region : c.domain) domain.Set(region.startSector, region.sectors, S::Finished);
    for (const SectorRun& range : domain.Runs()) {
        // The runs also include the gaps between regions, which are outside the domain.
        if (range.status != S::Finished) continue;
        StatusFigures part = map.Figures(range.start, range.End());
        // In DomainCutsRuns the ranges are 120 to 129 and 140 to 239, so the sums are 10 + 10 bad
        // sectors and 90 finished ones, though the map itself has 50 bad.
        for (int i = 0; i < 5; ++i) {
            expected.sectors[i] += part.sectors[i];
            expected.areas[i] += part.areas[i];
        }
    }
    for (const auto& [output, figures] : {std::pair{whole.output, map.Figures()}, std::pair{within.output, expected}}) {
        LogFigures log;
        ASSERT_TRUE(ReadLogFigures(output, log)) << output;
        for (const auto& [label, status] : testing::kLogLabels) {
            // ddrescuelog counts bytes, the map counts sectors.
            EXPECT_EQ(log.bytesAndAreas[label].first, figures.Sectors(status) * 512) << label << "\n" << output;
            EXPECT_EQ(log.bytesAndAreas[label].second, figures.Areas(status)) << label << "\n" << output;
        }
    }
}

// Keep the extents under 1 MB, above which ddrescuelog no longer prints exact bytes: the largest
// here, 1900 sectors, is 972800 bytes. In EveryStatus the non-tried sectors are those no run
// covers, 0 to 9 and 500 to 599.
INSTANTIATE_TEST_SUITE_P(Cases, DdrescuelogTest,
                         ::testing::Values(DdrescuelogCase{"AllNonTried", 16, {}, {{0, 16}}},
                                           DdrescuelogCase{"EveryStatus",
                                                           1000,
                                                           {{10, 100, S::Finished},
                                                            {110, 3, S::BadSector},
                                                            {113, 50, S::NonScraped},
                                                            {163, 7, S::BadSector},
                                                            {170, 30, S::NonTrimmed},
                                                            {200, 300, S::Finished},
                                                            {600, 1, S::BadSector},
                                                            {601, 399, S::Finished}},
                                                           {{10, 190}, {200, 300}, {590, 410}}},
                                           DdrescuelogCase{"DomainCutsRuns",
                                                           400,
                                                           {{0, 400, S::Finished}, {100, 50, S::BadSector}},
                                                           {{120, 10}, {140, 100}}},
                                           DdrescuelogCase{"ManySmallAreas",
                                                           1900,
                                                           [] {
                                                               std::vector<SectorRun> runs;
                                                               // Gives 634 bad areas of one sector, the last at
                                                               // 1899, with 633 non-tried areas of two sectors
                                                               // between them.
                                                               for (std::int64_t s = 0; s < 1900; s += 3)
                                                                   runs.push_back({s, 1, S::BadSector});
                                                               return runs;
                                                           }(),
                                                           {{0, 1900}}}),
                         [](const auto& info) { return std::string(info.param.name); });

// Every status line an export writes: each phase with its pass, and the end.
TEST(MapfileWriterTest, DdrescuelogAcceptsTheStatusLineOfEveryPhase) {
    if (!testing::HaveProgram("ddrescuelog")) GTEST_SKIP() << "ddrescuelog (gddrescue) is not installed";
    TempDir dir;
    const RescueMap map = MapOf(64, {{16, 8, S::Finished}, {40, 2, S::BadSector}});
    // The positions lie within the map's 64 sectors, 0x8000 bytes, and the finished state stands
    // exactly at their end.
    for (const MapfileState& state :
         {MapfileState{0x5000, '?', 1}, MapfileState{0x5000, '?', 2}, MapfileState{0x3000, '?', 3},
          MapfileState{0x5000, '*', 1}, MapfileState{0x5200, '/', 1}, MapfileState{0x5000, '-', 7},
          MapfileState{0x8000, '+', 1}}) {
        // No notes this time, so the file is also tried without any records of ours.
        testing::WriteFileText(dir.File("state.map"), FormatMapfile(map, state, nullptr));
        const auto run = RunShell("ddrescuelog -t " + ShellQuoted(dir.File("state.map")) + " 2>&1");
        EXPECT_EQ(run.status, 0) << state.currentStatus << state.currentPass << "\n" << run.output;
    }
}

// ddrescue's own mapfile of a failing disk read sector by sector: its bad sectors are
// exactly the disk's, everything else finished.
TEST(MapfileParserTest, ReadsDdrescuesMapfileOfAFailingDisk) {
    if (!testing::HaveProgram("ddrescue")) GTEST_SKIP() << "ddrescue (gddrescue) is not installed";
    TempDir dir;
    constexpr std::int64_t kSectors = 1536;
    std::vector<std::uint8_t> image(kSectors * 512);
    for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(i * 31 / 512 + i);
    testing::WriteFileBytes(dir.File("image.img"), image);
    testing::FailingDiskOptions options;
    // Spans include both ends. The first and the last sector are bad too, so the parsed map must
    // be right at its very edges.
    options.badSectors = {{0, 0}, {100, 103}, {700, 830}, {1535, 1535}};
    // Each read reaches the simulated disk as ddrescue asked for it; reads widened to whole pages
    // would fail good sectors beside the bad ones.
    options.directIo = true;
    testing::FailingDisk disk(dir.File("image.img"), options);
    if (std::string why = disk.Start(); !why.empty()) GTEST_SKIP() << why;
    auto run = RunShell("ddrescue -d -b 512 -q " + ShellQuoted(disk.Path()) + " " +
                        ShellQuoted(dir.File("rescued.img")) + " " + ShellQuoted(dir.File("rescue.map")) + " 2>&1");
    // ddrescue ends with 0 even though bad sectors remain, so this only says that the run itself
    // went through.
    ASSERT_EQ(run.status, 0) << run.output;

    ParsedMapfile parsed;
    MapfileError error;
    ASSERT_TRUE(ParseMapfile(testing::ReadFileText(dir.File("rescue.map")), parsed, error))
        << error.line << ": " << error.reason;
    EXPECT_EQ(parsed.state.currentStatus, '+');
    EXPECT_EQ(parsed.extentBytes, kSectors * 512);
    RescueMap expected = MapOf(kSectors, {{0, kSectors, S::Finished}});
    // The +1 is there because the last sector belongs to the span: {100, 103} is 4 sectors, {0, 0}
    // is 1.
    for (const auto& span : options.badSectors) expected.Set(span.first, span.last - span.first + 1, S::BadSector);
    EXPECT_EQ(parsed.map.Runs(), expected.Runs());
}

}  // namespace
}  // namespace k2f

namespace k2f {
namespace {

TEST(MapfileFileTest, SavesAndLoadsThroughTheSeams) {
    TempDir dir;
    const std::string path = dir.File("out.bin.map");
    // Enough runs that lines cross the reader's chunks.
    RescueMap map(200000);
    // Two bad sectors, then three non-tried ones: 80000 blocks, about 2 MB of text at 26 bytes a
    // line.
    for (std::int64_t s = 0; s < 200000; s += 5) map.Set(s, 2, S::BadSector);
    MapfileNotes notes = SampleNotes();
    // An empty string means the file was saved; otherwise it is the message.
    ASSERT_EQ(SaveMapfile(SystemFileReplacer(), path, map, {4096, '-', 3}, &notes), "");
    ParsedMapfile parsed;
    std::string message;
    ASSERT_TRUE(LoadMapfile(SystemRawIo(), path, parsed, message)) << message;
    EXPECT_EQ(parsed.map.Runs(), map.Runs());
    EXPECT_EQ(parsed.state.currentPass, 3);
    // Also fails when no notes were read, since an empty optional never equals a value.
    EXPECT_EQ(parsed.notes, notes);
}

struct LoadFailureCase {
    const char* name;
    const char* text;  // nullptr: no file
    // Pieces that must each be found in the message, besides the path, which is checked for every
    // case.
    std::vector<std::string> inMessage;
};

class MapfileLoadFailureTest : public ::testing::TestWithParam<LoadFailureCase> {};

TEST_P(MapfileLoadFailureTest, NamesTheFileAndTheFault) {
    TempDir dir;
    const std::string path = dir.File("out.bin.map");
    // Without a text the file is never created, so the load already fails at opening it.
    if (GetParam().text != nullptr) testing::WriteFileText(path, GetParam().text);
    ParsedMapfile parsed;
    std::string message;
    EXPECT_FALSE(LoadMapfile(SystemRawIo(), path, parsed, message));
    EXPECT_NE(message.find(path), std::string::npos) << message;
    for (const std::string& part : GetParam().inMessage) EXPECT_NE(message.find(part), std::string::npos) << message;
}

// In LastLineWithoutEnd the fault sits only in the last line, a second block from 0 that overlaps
// the first. A reader that dropped a line without a newline would load this file without
// complaint.
INSTANTIATE_TEST_SUITE_P(
    Cases, MapfileLoadFailureTest,
    ::testing::Values(LoadFailureCase{"Missing", nullptr, {"无法打开映射文件"}},
                      LoadFailureCase{
                          "MalformedLine", "# x\n0 ? 1\n0 512 +\n512 512 x\n", {"映射文件格式不正确", "第 4 行"}},
                      LoadFailureCase{"LastLineWithoutEnd", "0 ? 1\n0 512 +\n0 512 +", {"第 3 行"}},
                      LoadFailureCase{"Empty", "", {"映射文件格式不正确"}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace k2f
