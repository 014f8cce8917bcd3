#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <cstdlib>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "formats/RescueMap.h"
#include "tests/rescue/DdrescueLog.h"
#include "tests/testing/FailingDisk.h"
#include "tests/testing/TempDir.h"

namespace k2f {
namespace {

using testing::ReadFileText;
using testing::RunShell;
using testing::ShellQuoted;
using testing::TempDir;

constexpr std::int64_t kSectors = 4096;

std::vector<std::uint8_t> DiskImage() {
    std::vector<std::uint8_t> image(kSectors * 512);
    for (std::size_t i = 0; i < image.size(); ++i)
        image[i] = static_cast<std::uint8_t>(1 + (i * 13 + i / 512 * 7) % 251);
    return image;
}

// Rows as a PXT file: start sector and sectors each.
struct Row {
    std::int64_t start;
    std::int64_t sectors;
};
std::string Pxt(const std::vector<Row>& rows) {
    std::string text = "WinHex Pos v2.1\r\n";
    for (std::size_t r = 0; r < rows.size(); ++r)
        text += std::to_string(r + 1) + "\t0\t" + std::to_string(rows[r].start * 512) + "\t" +
                std::to_string(rows[r].start) + "\t" + std::to_string(rows[r].sectors) + "\tk\t\r\n";
    return text;
}

std::set<std::int64_t> BadSectorsOf(const std::string& mapText) {
    ParsedMapfile parsed;
    MapfileError error;
    std::set<std::int64_t> bad;
    if (!ParseMapfile(mapText, parsed, error)) return {-1};
    for (const SectorRun& run : parsed.map.Runs())
        for (std::int64_t s = run.start; run.status == SectorStatus::BadSector && s < run.End(); ++s) bad.insert(s);
    return bad;
}

// The merged output as it must be: the image's bytes of every row, the bad sectors zeros.
std::vector<std::uint8_t> Expected(const std::vector<std::uint8_t>& image, const std::vector<Row>& rows,
                                   const std::set<std::int64_t>& bad) {
    std::vector<std::uint8_t> out;
    for (const Row& row : rows) {
        for (std::int64_t s = row.start; s < row.start + row.sectors; ++s) {
            if (bad.count(s) != 0) {
                out.insert(out.end(), 512, std::uint8_t{0});
            } else {
                out.insert(out.end(), image.begin() + s * 512, image.begin() + (s + 1) * 512);
            }
        }
    }
    return out;
}

class FailingDiskExportTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* built = std::getenv("K2F_PROGRAM");
        if (built == nullptr || ::access(built, X_OK) != 0) GTEST_SKIP() << "K2F_PROGRAM is not a built program";
        program = built;
        image = DiskImage();
        testing::WriteFileBytes(dir.File("image.img"), image);
    }
    std::string Export(const std::string& source, const std::string& out, const std::string& extra) const {
        return ShellQuoted(program) + " export --source " + ShellQuoted(source) + " --merged " + ShellQuoted(out) +
               " " + extra + " " + ShellQuoted(dir.File("rows.pxt"));
    }

    std::string program;
    std::vector<std::uint8_t> image;
    TempDir dir;
};

// The export and GNU ddrescue (through the domain mapfile of the same rows) read the same
// failing disk sector by sector: the same sectors end unreadable, every other byte is the
// image's, and ddrescuelog's figures of the export's map within the rows are the report's.
TEST_F(FailingDiskExportTest, SameUnreadableSectorsAsDdrescueAndFiguresThatAgree) {
    if (!testing::HaveProgram("ddrescue") || !testing::HaveProgram("ddrescuelog"))
        GTEST_SKIP() << "ddrescue (gddrescue) is not installed";
    testing::FailingDiskOptions options;
    options.badSectors = {{100, 100}, {700, 760}, {1599, 1601}, {2050, 2051}, {3000, 3100}};
    options.directIo = true;
    options.delayMicroseconds = 200;
    testing::FailingDisk disk(dir.File("image.img"), options);
    if (std::string why = disk.Start(); !why.empty()) GTEST_SKIP() << why;
    // Under 1 MB in all: ddrescuelog prints exact bytes only below.
    const std::vector<Row> rows = {{50, 400}, {650, 150}, {1590, 20}, {2040, 300}, {3000, 150}};
    testing::WriteFileText(dir.File("rows.pxt"), Pxt(rows));

    const auto exported = RunShell(
        Export(disk.Path(), dir.File("out.bin"),
               "--mapfile " + ShellQuoted(dir.File("out.map")) + " --report " + ShellQuoted(dir.File("report.csv"))) +
        " 2>&1");
    ASSERT_EQ(exported.status, 1) << exported.output;  // rows not copied in full
    ASSERT_EQ(RunShell(ShellQuoted(program) + " domain --output " + ShellQuoted(dir.File("hits.map")) + " " +
                       ShellQuoted(dir.File("rows.pxt")))
                  .status,
              0);
    const auto rescued =
        RunShell("ddrescue -d -b 512 -q -m " + ShellQuoted(dir.File("hits.map")) + " " + ShellQuoted(disk.Path()) +
                 " " + ShellQuoted(dir.File("rescue.img")) + " " + ShellQuoted(dir.File("rescue.map")) + " 2>&1");
    ASSERT_EQ(rescued.status, 0) << rescued.output;

    const auto bad = BadSectorsOf(ReadFileText(dir.File("out.map")));
    EXPECT_EQ(bad, BadSectorsOf(ReadFileText(dir.File("rescue.map"))));
    EXPECT_TRUE(testing::ReadFileBytes(dir.File("out.bin")) == Expected(image, rows, bad));

    // The report's unreadable sectors (column 8) and written bytes (column 6), summed.
    std::int64_t unreadable = 0, written = 0;
    std::istringstream lines(ReadFileText(dir.File("report.csv")));
    std::string line;
    std::getline(lines, line);
    while (std::getline(lines, line)) {
        std::vector<std::string> fields;
        std::istringstream cells(line);
        for (std::string cell; std::getline(cells, cell, ',');) fields.push_back(cell);
        ASSERT_GE(fields.size(), 8u) << line;
        written += std::stoll(fields[5]);
        unreadable += std::stoll(fields[7]);
    }
    const auto log =
        RunShell("ddrescuelog -t -m " + ShellQuoted(dir.File("hits.map")) + " " + ShellQuoted(dir.File("out.map")));
    testing::LogFigures figures;
    ASSERT_TRUE(testing::ReadLogFigures(log.output, figures)) << log.output;
    EXPECT_EQ(figures.bytesAndAreas["bad-sector"].first, unreadable * 512);
    EXPECT_EQ(figures.bytesAndAreas["rescued"].first, written - unreadable * 512);
}

// A failing disk attached as a block device: after the failed read the passes read it
// past the page cache in its own logical sectors, so one bad 512-byte sector inside a
// 4 KiB page costs only itself on a 512-byte-sector disk and its 4096-byte sector on a
// 4096-byte-sector one; regions that start inside a device sector are cut to their own.
struct LoopCase {
    int sectorBytes;
    std::set<std::int64_t> lost;
    friend void PrintTo(const LoopCase& c, std::ostream* out) { *out << c.sectorBytes << "-byte sectors"; }
};

class FailingBlockDeviceExportTest : public FailingDiskExportTest, public ::testing::WithParamInterface<LoopCase> {};

TEST_P(FailingBlockDeviceExportTest, LosesOnlyTheDeviceSectorThatFails) {
    testing::FailingDiskOptions options;
    options.badSectors = {{1003, 1003}};
    options.directIo = true;  // the served file passes each read of the loop device on as asked
    options.loopDevice = true;
    options.loopSectorBytes = GetParam().sectorBytes;
    options.logReads = true;
    testing::FailingDisk disk(dir.File("image.img"), options);
    if (std::string why = disk.Start(); !why.empty()) GTEST_SKIP() << why;
    // The first row holds the bad sector; the others are read by the passes after it.
    const std::vector<Row> rows = {{961, 100}, {2005, 6}, {3001, 13}};
    testing::WriteFileText(dir.File("rows.pxt"), Pxt(rows));

    const auto exported =
        RunShell(Export(disk.Device(), dir.File("out.bin"), "--mapfile " + ShellQuoted(dir.File("out.map"))) + " 2>&1");
    EXPECT_EQ(exported.status, 1) << exported.output;  // the first row keeps its mark

    EXPECT_EQ(BadSectorsOf(ReadFileText(dir.File("out.map"))), GetParam().lost);
    EXPECT_TRUE(testing::ReadFileBytes(dir.File("out.bin")) == Expected(image, rows, GetParam().lost));
    const auto unit = static_cast<std::int64_t>(GetParam().sectorBytes);
    for (const auto& read : disk.ReadLog()) {
        EXPECT_EQ(read.offset % unit, 0) << read.offset;
        EXPECT_EQ(read.size % unit, 0) << read.size;
    }
}

INSTANTIATE_TEST_SUITE_P(LogicalSectors, FailingBlockDeviceExportTest,
                         ::testing::Values(LoopCase{512, {1003}},
                                           LoopCase{4096, {1000, 1001, 1002, 1003, 1004, 1005, 1006, 1007}}),
                         [](const auto& info) { return "Sector" + std::to_string(info.param.sectorBytes); });

// A failing disk copied inside the system (through a pipe) and through the program (a
// report wants the bytes) ends the same: a failed read inside the system goes to the
// rescue passes as one through the program does, with the same bytes and bad sectors.
TEST_F(FailingDiskExportTest, ADiskCopiedInsideTheSystemFailsOverToTheRescueAsThroughTheProgram) {
    testing::FailingDiskOptions options;
    options.badSectors = {{300, 300}, {1500, 1530}, {3001, 3001}};
    options.directIo = true;
    options.loopDevice = true;
    testing::FailingDisk disk(dir.File("image.img"), options);
    if (std::string why = disk.Start(); !why.empty()) GTEST_SKIP() << why;
    const std::vector<Row> rows = {{0, 1024}, {1400, 2000}, {3900, 196}};
    testing::WriteFileText(dir.File("rows.pxt"), Pxt(rows));
    std::set<std::int64_t> lost;
    for (const char* way : {"inside", "through"}) {
        SCOPED_TRACE(way);
        const std::string out = dir.File(std::string(way) + ".bin");
        std::string extra = "--mapfile " + ShellQuoted(out + ".map");
        if (std::string(way) == "through") extra += " --report " + ShellQuoted(out + ".csv");
        const auto exported = RunShell(Export(disk.Device(), out, extra) + " 2>&1");
        EXPECT_EQ(exported.status, 1) << exported.output;
        const auto bad = BadSectorsOf(ReadFileText(out + ".map"));
        if (lost.empty()) lost = bad;
        EXPECT_EQ(bad, lost);
        EXPECT_TRUE(testing::ReadFileBytes(out) == Expected(image, rows, bad));
    }
    EXPECT_EQ(lost, (std::set<std::int64_t>{300,  1500, 1501, 1502, 1503, 1504, 1505, 1506, 1507, 1508, 1509,
                                            1510, 1511, 1512, 1513, 1514, 1515, 1516, 1517, 1518, 1519, 1520,
                                            1521, 1522, 1523, 1524, 1525, 1526, 1527, 1528, 1529, 1530, 3001}));
}

// Stopped by Ctrl-C or killed outright at several points, then run again with the same
// mapfile: the output ends with the bytes of one run that was never interrupted.
TEST_F(FailingDiskExportTest, ResumeAfterCtrlCOrSigkillGivesTheBytesOfOneRun) {
    testing::FailingDiskOptions options;
    options.badSectors = {{300, 420}, {1000, 1000}, {2500, 2620}};
    options.directIo = true;
    options.delayMicroseconds = 1000;
    testing::FailingDisk disk(dir.File("image.img"), options);
    if (std::string why = disk.Start(); !why.empty()) GTEST_SKIP() << why;
    const std::vector<Row> rows = {{0, 1200}, {2400, 400}, {3500, 100}};
    testing::WriteFileText(dir.File("rows.pxt"), Pxt(rows));
    ASSERT_EQ(RunShell(Export(disk.Path(), dir.File("whole.bin"), "") + " 2>/dev/null").status, 1);
    const auto whole = testing::ReadFileBytes(dir.File("whole.bin"));

    struct Case {
        const char* signal;
        const char* after;  // seconds
    };
    const std::vector<Case> cases = {
        {"INT", "0.02"}, {"INT", "0.1"}, {"INT", "0.25"}, {"KILL", "0.05"}, {"KILL", "0.2"}};
    for (const Case& c : cases) {
        const std::string name = std::string(c.signal) + "-" + c.after;
        SCOPED_TRACE(name);
        const std::string out = dir.File(name + ".bin");
        const std::string map = "--mapfile " + ShellQuoted(out + ".map");
        RunShell(Export(disk.Path(), out, map) + " 2>/dev/null & sleep " + c.after + "; kill -" + c.signal +
                 " $! 2>/dev/null; wait");
        const auto resumed = RunShell(Export(disk.Path(), out, map) + " 2>&1");
        EXPECT_EQ(resumed.status, 1) << resumed.output;
        EXPECT_TRUE(testing::ReadFileBytes(out) == whole);
    }
}

// The ways a disk fails, each read by the export and by GNU ddrescue with the matching
// options: the same bytes in every row and the same sectors left bad; no sector read
// again before the retries once a read of it alone found it bad; a map ddrescuelog reads.
struct PatternCase {
    const char* name;
    std::vector<testing::SectorSpan> bad;
    std::vector<testing::SectorSpan> flaky;  // fail twice, then read
    const char* ours;                        // options of the export
    const char* theirs;                      // options of ddrescue
    friend void PrintTo(const PatternCase& c, std::ostream* out) { *out << c.name; }
};

std::vector<testing::SectorSpan> ScatteredSectors() {
    std::vector<testing::SectorSpan> spans;
    for (std::int64_t s = 37; s < kSectors; s += 97 + s % 13) spans.push_back({s, s});
    return spans;
}

const PatternCase kPatterns[] = {
    {"OneBadArea", {{1500, 1755}}, {}, "", ""},
    {"ScatteredBadSectors", ScatteredSectors(), {}, "", ""},
    {"FailTwiceThenRead", {{900, 900}}, {{300, 302}, {2000, 2000}}, "--retries 1", "-r1"},
    {"QuickOnScattered", ScatteredSectors(), {}, "--quick", "-n -N"},
};

class FailingDiskPatternTest : public FailingDiskExportTest, public ::testing::WithParamInterface<PatternCase> {};

TEST_P(FailingDiskPatternTest, SameBytesAndBadSectorsAsDdrescue) {
    const PatternCase& c = GetParam();
    if (!testing::HaveProgram("ddrescue") || !testing::HaveProgram("ddrescuelog"))
        GTEST_SKIP() << "ddrescue (gddrescue) is not installed";
    testing::FailingDiskOptions options;
    options.badSectors = c.bad;
    options.flakySectors = c.flaky;
    options.directIo = true;
    options.delayMicroseconds = 100;
    options.logReads = true;
    testing::FailingDisk disk(dir.File("image.img"), options);
    if (std::string why = disk.Start(); !why.empty()) GTEST_SKIP() << why;
    const std::vector<Row> rows = {{0, 1000}, {1000, 1000}, {2000, 2096}};
    testing::WriteFileText(dir.File("rows.pxt"), Pxt(rows));

    const auto exported = RunShell(Export(disk.Path(), dir.File("out.bin"),
                                          std::string(c.ours) + " --mapfile " + ShellQuoted(dir.File("out.map"))) +
                                   " 2>&1");
    ASSERT_LE(exported.status, 1) << exported.output;
    const auto ourReads = disk.ReadLog();
    ASSERT_EQ(RunShell(ShellQuoted(program) + " domain --output " + ShellQuoted(dir.File("hits.map")) + " " +
                       ShellQuoted(dir.File("rows.pxt")))
                  .status,
              0);
    const auto rescued =
        RunShell("ddrescue -d -b 512 -q " + std::string(c.theirs) + " -m " + ShellQuoted(dir.File("hits.map")) + " " +
                 ShellQuoted(disk.Path()) + " " + ShellQuoted(dir.File("rescue.img")) + " " +
                 ShellQuoted(dir.File("rescue.map")) + " 2>&1");
    ASSERT_EQ(rescued.status, 0) << rescued.output;

    // Bad, or in a quick run not read yet: what the outputs hold as zeros.
    auto unread = [](const std::string& text) {
        ParsedMapfile parsed;
        MapfileError error;
        std::set<std::int64_t> sectors;
        if (!ParseMapfile(text, parsed, error)) return std::set<std::int64_t>{-1};
        for (const SectorRun& run : parsed.map.Runs())
            for (std::int64_t s = run.start; run.status != SectorStatus::Finished && s < run.End() && s < kSectors; ++s)
                sectors.insert(s);
        return sectors;
    };
    const auto ours = unread(ReadFileText(dir.File("out.map")));
    const auto theirs = unread(ReadFileText(dir.File("rescue.map")));
    // Never a sector left bad that ddrescue rescues; a quick pass may get more than its own.
    EXPECT_TRUE(std::includes(theirs.begin(), theirs.end(), ours.begin(), ours.end()));
    if (std::string(c.ours) != "--quick") {
        EXPECT_EQ(ours, theirs);
    }
    EXPECT_EQ(BadSectorsOf(ReadFileText(dir.File("out.map"))).size() == 0,
              std::string(c.ours) == "--quick" || c.bad.empty());
    const auto theirImage = testing::ReadFileBytes(dir.File("rescue.img"));
    const auto output = testing::ReadFileBytes(dir.File("out.bin"));
    ASSERT_EQ(output.size(), static_cast<std::size_t>(kSectors) * 512);
    for (std::int64_t s = 0; s < kSectors; ++s) {
        const auto sector = output.begin() + s * 512;
        if (ours.count(s) != 0) {
            ASSERT_TRUE(std::all_of(sector, sector + 512, [](auto b) { return b == 0; })) << "unread sector " << s;
        } else if (theirs.count(s) == 0) {
            ASSERT_GE(theirImage.size(), static_cast<std::size_t>(s + 1) * 512);
            ASSERT_TRUE(std::equal(sector, sector + 512, theirImage.begin() + s * 512))
                << "sector " << s << " differs from ddrescue's";
        } else {
            ASSERT_TRUE(std::equal(sector, sector + 512, image.begin() + s * 512)) << "sector " << s;
        }
    }
    std::set<std::int64_t> foundBad;
    for (const auto& read : ourReads) {
        const bool alone = read.size == 512;
        for (std::int64_t s = read.offset / 512; s * 512 < read.offset + read.size; ++s)
            ASSERT_TRUE(alone || foundBad.count(s) == 0) << "sector " << s << " read again after it was found bad";
        if (alone && read.failed) {
            if (std::string(c.ours).find("--retries") == std::string::npos) {
                ASSERT_EQ(foundBad.count(read.offset / 512), 0u)
                    << "sector " << read.offset / 512 << " read alone twice";
            }
            foundBad.insert(read.offset / 512);
        }
    }
    const auto log = RunShell("ddrescuelog -t " + ShellQuoted(dir.File("out.map")) + " 2>&1");
    EXPECT_EQ(log.status, 0) << log.output;
}

INSTANTIATE_TEST_SUITE_P(Patterns, FailingDiskPatternTest, ::testing::ValuesIn(kPatterns),
                         [](const auto& info) { return std::string(info.param.name); });

// A quick export, then the same export without quick on the same map: the output and the
// map's bad sectors of one full export.
TEST_F(FailingDiskExportTest, QuickThenFullGivesTheBytesOfOneFullRun) {
    testing::FailingDiskOptions options;
    options.badSectors = ScatteredSectors();
    options.badSectors.push_back({1500, 1600});
    options.directIo = true;
    options.delayMicroseconds = 100;
    testing::FailingDisk disk(dir.File("image.img"), options);
    if (std::string why = disk.Start(); !why.empty()) GTEST_SKIP() << why;
    const std::vector<Row> rows = {{0, 1200}, {1400, 1000}, {3000, 1000}};
    testing::WriteFileText(dir.File("rows.pxt"), Pxt(rows));
    const std::string wholeMap = "--mapfile " + ShellQuoted(dir.File("whole.map"));
    ASSERT_EQ(RunShell(Export(disk.Path(), dir.File("whole.bin"), wholeMap) + " 2>/dev/null").status, 1);

    const std::string map = "--mapfile " + ShellQuoted(dir.File("out.map"));
    const auto quick = RunShell(Export(disk.Path(), dir.File("out.bin"), "--quick " + map) + " 2>&1");
    EXPECT_EQ(quick.status, 1) << quick.output;
    EXPECT_NE(quick.output.find("快速导出跳过了"), std::string::npos) << quick.output;
    EXPECT_TRUE(BadSectorsOf(ReadFileText(dir.File("out.map"))).empty());
    const auto full = RunShell(Export(disk.Path(), dir.File("out.bin"), map) + " 2>&1");
    EXPECT_EQ(full.status, 1) << full.output;
    EXPECT_TRUE(testing::ReadFileBytes(dir.File("out.bin")) == testing::ReadFileBytes(dir.File("whole.bin")));
    EXPECT_EQ(BadSectorsOf(ReadFileText(dir.File("out.map"))), BadSectorsOf(ReadFileText(dir.File("whole.map"))));
}

// A second export started while a first one runs (here held on a read that does not return
// until the test lets it) is refused before it writes anything when it would write any of
// the first's outputs, a part whose row the first has not reached yet included, or keep the
// first's map.
TEST_F(FailingDiskExportTest, ASecondExportOntoAnyOutputOrTheMapOfOneRunningIsRefused) {
    testing::FailingDiskOptions options;
    options.directIo = true;
    options.hangingSectors = {{1000, 1000}};
    testing::FailingDisk disk(dir.File("image.img"), options);
    if (std::string why = disk.Start(); !why.empty()) GTEST_SKIP() << why;
    const std::vector<Row> rows = {{0, 8}, {1000, 8}, {2000, 8}};
    testing::WriteFileText(dir.File("rows.pxt"), Pxt(rows));
    const std::string parts = dir.File("part.bin");
    const std::string map = dir.File("parts.map");
    auto exportCommand = [&](const std::string& source, const std::string& outputs) {
        return ShellQuoted(program) + " export --source " + ShellQuoted(source) + " " + outputs + " " +
               ShellQuoted(dir.File("rows.pxt"));
    };
    RunShell("(" + exportCommand(disk.Path(), "--separate " + ShellQuoted(parts) + " --mapfile " + ShellQuoted(map)) +
             " >/dev/null 2>&1; echo $? >" + ShellQuoted(dir.File("first.tmp")) + "; mv " +
             ShellQuoted(dir.File("first.tmp")) + " " + ShellQuoted(dir.File("first.status")) +
             ") >/dev/null 2>&1 &");  // the status appears whole, never an empty file being written
    auto sizeOf = [](const std::string& path) {
        std::error_code error;
        const auto size = std::filesystem::file_size(path, error);
        return error ? std::int64_t{-1} : static_cast<std::int64_t>(size);
    };
    // The first's first row is in its part, and it waits inside the second row until released.
    ASSERT_TRUE(disk.WaitForHangingRead()) << "the first export never reached its second row";
    for (int wait = 0; wait < 20000 && sizeOf(dir.File("part_0.bin")) < 8 * 512; ++wait) ::usleep(1000);
    ASSERT_EQ(sizeOf(dir.File("part_0.bin")), 8 * 512);

    struct Case {
        std::string outputs;
        std::string says;
    };
    const std::vector<Case> cases = {
        {"--separate " + ShellQuoted(parts) + " --rows 3 --overwrite",
         "输出文件 “" + dir.File("part_2.bin") + "” 正被另一个导出使用"},
        {"--merged " + ShellQuoted(dir.File("other.bin")) + " --mapfile " + ShellQuoted(map),
         "映射文件 “" + map + "” 正被另一个导出使用"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.outputs);
        // From the image itself: the disk's one reader is held in the first's read.
        const auto second = RunShell(exportCommand(dir.File("image.img"), c.outputs) + " 2>&1");
        EXPECT_EQ(second.status, 2) << second.output;
        EXPECT_NE(second.output.find(c.says), std::string::npos) << second.output;
    }
    EXPECT_FALSE(std::filesystem::exists(dir.File("other.bin")));

    disk.ReleaseHangingReads();
    for (int wait = 0; wait < 20000 && !std::filesystem::exists(dir.File("first.status")); ++wait) ::usleep(1000);
    EXPECT_EQ(ReadFileText(dir.File("first.status")), "0\n");
    for (std::size_t r = 0; r < rows.size(); ++r) {
        const auto start = image.begin() + rows[r].start * 512;
        EXPECT_TRUE(testing::ReadFileBytes(dir.File("part_" + std::to_string(r) + ".bin")) ==
                    std::vector<std::uint8_t>(start, start + rows[r].sectors * 512))
            << r;
    }
}

}  // namespace
}  // namespace k2f
