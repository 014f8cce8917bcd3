/*
 * Runs the command line end to end: the tests build inputs in a temporary directory, call
 * RunCommandLine inside the test process through RunCaptured, and check the exit status, both
 * output streams and the files left on disk. Expected bytes can be worked out again because images
 * hold a pattern that follows the offset, or texts at chosen places. Since the command shares the
 * process with the test runner, descriptors 1 and 2 and the signal handlers are put back after a
 * run, and the code page variable is cleared. Tests that need a resource limit, a shell or a kill
 * start the built program named by K2F_PROGRAM instead, and skip without it. In the cases here
 * status 0 means complete, 1 incomplete or stopped, and 2 refused.
 */
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <string.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "about/CommandHelp.h"
#include "k2f/Version.h"
#include "app/CommandLine.h"
#include "tests/app/export_fixture.h"
#include "tests/testing/FailingDisk.h"
#include "tests/testing/TempDir.h"

namespace k2f::testing {
namespace {

// What one run left behind. The status starts at -1, which cannot be mistaken for the 0, 1 or 2
// the tests expect.
struct Captured {
    int status = -1;
    std::string out;
    std::string err;
};

// Runs the command line in this process with stdout and stderr sent to files.
Captured RunCaptured(const TempDir& dir, std::vector<std::string> args) {
    // The program name goes in before any pointer is taken: an insert moves the strings, and
    // pointers already in argv would then be stale.
    args.insert(args.begin(), "kestrand2file");
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    // The closing null matches what main receives: argv[argc] is a null pointer.
    argv.push_back(nullptr);
    const std::string outPath = dir.File("captured.out");
    const std::string errPath = dir.File("captured.err");
    // Text the test runner still has buffered must go out before descriptor 1 changes, or it would
    // end up in the captured file.
    std::fflush(stdout);
    std::fflush(stderr);
    // The copies keep the real stdout and stderr open while 1 and 2 point at the files; they are
    // the way back afterwards.
    const int savedOut = dup(1);
    const int savedErr = dup(2);
    const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(out, 1);
    dup2(err, 2);
    Captured run;
    run.status = RunCommandLine(static_cast<int>(args.size()), argv.data());
    // Flushed while 1 and 2 still lead to the files. After the dup2 calls below, text left in the
    // buffers would go to the test runner's output and be missing from the capture.
    std::fflush(stdout);
    std::fflush(stderr);
    dup2(savedOut, 1);
    dup2(savedErr, 2);
    // All four are closed on each run, since tests here call this many times and would otherwise
    // use up the process's descriptors.
    for (int fd : {out, err, savedOut, savedErr}) close(fd);
    run.out = ReadFileText(outPath);
    run.err = ReadFileText(errPath);
    // Several tests count or compare the files in the directory, so the capture files must not
    // stay in it.
    std::filesystem::remove(outPath);
    std::filesystem::remove(errPath);
    return run;
}

// A WinHex position file in the fixed layout: one 37-byte record per hit, keyword "abc",
// file time 0 (1601-01-01 00:00:00).
std::vector<std::uint8_t> PositionFile(const std::vector<std::int64_t>& offsets) {
    // The header is 24 bytes: the 15 characters of the magic from byte 0, a zero byte after them,
    // and the number of records in bytes 20 to 23, lowest byte first. Three offsets give 3, 0, 0,
    // 0. With no offsets the result is the header alone, which is how an empty list is made.
    std::vector<std::uint8_t> bytes(24, 0);
    const std::string magic = "WinHex Pos v2.1";
    std::copy(magic.begin(), magic.end(), bytes.begin());
    for (int i = 0; i < 4; ++i) bytes[20 + i] = static_cast<std::uint8_t>(offsets.size() >> (8 * i));
    for (std::int64_t offset : offsets) {
        std::vector<std::uint8_t> record(37, 0);
        record[0] = 37;
        // The offset takes six bytes, lowest first, so 1048576 (0x100000) becomes 00 00 10 00 00
        // 00. Six bytes hold offsets below 2^48; higher bits of a larger offset would be dropped
        // here without notice.
        for (int i = 0; i < 6; ++i) record[4 + i] = static_cast<std::uint8_t>(offset >> (8 * i));
        // Matches the three keyword bytes that follow from byte 34 and end the record; a longer
        // keyword would need this, the first byte and the record's size changed together.
        record[32] = 3;
        record[34] = 'a';
        record[35] = 'b';
        record[36] = 'c';
        bytes.insert(bytes.end(), record.begin(), record.end());
    }
    return bytes;
}

// The columns are row number, offset in hex, offset in decimal, sector, size in sectors, keyword
// and time. The size is the distance to the next row's sector: 4096 - 2048 = 2048, then 2050 -
// 4096 = -2046 because the third hit lies before the second, and 0 for the last row, which has no
// next one.
constexpr const char* kThreeHitsPxt =
    "WinHex Pos v2.1\r\n"
    "1\t100000\t1048576\t2048\t2048\tabc\t1601/1/1\r\n"
    "2\t200000\t2097152\t4096\t-2046\tabc\t1601/1/1\r\n"
    "3\t100400\t1049600\t2050\t0\tabc\t1601/1/1\r\n";

// Fixture for the whole file. GoogleTest makes a new one for each test, so files written by one
// test are not seen by the next, and fixed names such as "out.bin" can be used again.
class CommandLineTest : public ::testing::Test {
protected:
    std::string Pos(const std::string& name, const std::vector<std::int64_t>& offsets) {
        const std::string path = dir.File(name);
        WriteFileBytes(path, PositionFile(offsets));
        return path;
    }
    // Ten hits ten sectors apart from sector 0: regions of 10 sectors, the last one empty.
    std::string TenHits() {
        // Row k, counted from 0, starts at sector 10k. So row 3 of --rows is sectors 20 to 29, and
        // its bytes are PatternBytes(20 * 512, 10 * 512), as several tests below expect.
        std::vector<std::int64_t> offsets;
        for (int k = 0; k < 10; ++k) offsets.push_back(k * 10 * 512);
        return Pos("ten.pos", offsets);
    }
    std::string Image(std::int64_t sectors) {
        const std::string path = dir.File("image.img");
        // The pattern starts at offset 0 of the image, so the bytes of a region that begins at
        // byte b can be had again from PatternBytes(b, length) without reading the image.
        WritePattern(path, 0, sectors * 512);
        return path;
    }

    TempDir dir;
};

TEST_F(CommandLineTest, ListWritesTheHitListAsPxtBytes) {
    const std::string pxt = dir.File("saved.pxt");
    WriteFileText(pxt, kThreeHitsPxt);
    // Three ways to the same list: one position file, the same hits split over two, and a list
    // that is already PXT text. In the split case row 2 can get its -2046 only from the first hit
    // of the second file.
    const std::vector<std::vector<std::string>> cases = {
        {Pos("three.pos", {1048576, 2097152, 1049600})},
        {Pos("first.pos", {1048576, 2097152}), Pos("second.pos", {1049600})},  // sizes chain across files
        {pxt},
    };
    for (const auto& files : cases) {
        SCOPED_TRACE(files.front());
        std::vector<std::string> args = {"list"};
        args.insert(args.end(), files.begin(), files.end());
        const Captured run = RunCaptured(dir, args);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, kThreeHitsPxt);
    }
}

// What the readers and writers leave out or refuse is said on standard error.
TEST_F(CommandLineTest, InputsThatAreNoPositionFilesAndRowsNoRecordHoldsAreSaid) {
    // The 200 added characters make the file longer than a position file's 24-byte header, so it
    // is the content and not a short length that gets it refused.
    WriteFileText(dir.File("text.pos"), "just some text\r\nthat was renamed\r\n" + std::string(200, 't'));
    const Captured notPosition = RunCaptured(dir, {"list", dir.File("text.pos")});
    EXPECT_EQ(notPosition.status, 2);
    EXPECT_EQ(notPosition.out, "");
    EXPECT_NE(notPosition.err.find("不是 WinHex 位置文件"), std::string::npos) << notPosition.err;

    // 281474976710656 is exactly 2^48, the smallest offset that six bytes cannot hold. That row is
    // left out with a message and the status stays 0; the row at 512 is written, and comes back as
    // row 1 because the list is numbered again.
    WriteFileText(dir.File("far.pxt"),
                  "WinHex Pos v2.1\r\n1\t0\t281474976710656\t0\t0\tk\t\r\n2\t0\t512\t1\t0\tk\t\r\n");
    const Captured far = RunCaptured(dir, {"pos", "--output", dir.File("far.pos"), dir.File("far.pxt")});
    EXPECT_EQ(far.status, 0) << far.err;
    EXPECT_NE(far.err.find("1 行的偏移不小于 2^48 字节，位置文件无法记录，未写入。"), std::string::npos) << far.err;
    const Captured back = RunCaptured(dir, {"list", dir.File("far.pos")});
    EXPECT_EQ(back.out, "WinHex Pos v2.1\r\n1\t200\t512\t1\t0\tk\t1601/1/1\r\n");

    WriteFileText(dir.File("breaks.pxt"), "WinHex Pos v2.1\r\n1\t0\t0\t0\t0\tk\t\r\n");
    // Lets the program write a valid position file first, so that the one byte changed below is
    // the sole difference from a good file.
    ASSERT_EQ(RunCaptured(dir, {"pos", "--output", dir.File("breaks.pos"), dir.File("breaks.pxt")}).status, 0);
    std::vector<std::uint8_t> bytes = ReadFileBytes(dir.File("breaks.pos"));
    // The keyword ends the record and this is the last record, so the file's last byte is the
    // whole one-letter keyword. Changing it leaves the lengths and the count valid.
    bytes.back() = '\n';  // the keyword "k" becomes a line feed
    WriteFileBytes(dir.File("breaks.pos"), bytes);
    const Captured breaks = RunCaptured(dir, {"list", dir.File("breaks.pos")});
    EXPECT_EQ(breaks.status, 0) << breaks.err;
    // The line feed is shown as a space. Written as it is, it would split the row in two for
    // whoever reads the PXT text.
    EXPECT_EQ(breaks.out, "WinHex Pos v2.1\r\n1\t0\t0\t0\t0\t \t1601/1/1\r\n");
    EXPECT_NE(breaks.err.find("1 个单元格中的制表符、换行符或回车符"), std::string::npos) << breaks.err;
}

TEST_F(CommandLineTest, PosWritesAPositionFileThatListReadsBackAsTheSameList) {
    const std::string pxt = dir.File("saved.pxt");
    WriteFileText(pxt, kThreeHitsPxt);
    struct Case {
        std::vector<std::string> args;
        std::string listed;
    };
    // In the last case row 2 is left out, so the sizes are worked out again from the neighbours
    // that remain: row 1 now gets 2050 - 2048 = 2 where the source list said 2048, and the old row
    // 3 becomes row 2.
    const std::vector<Case> cases = {
        {{Pos("three.pos", {1048576, 2097152, 1049600})}, kThreeHitsPxt},
        {{pxt}, kThreeHitsPxt},
        {{"--rows", "1,3", pxt},
         "WinHex Pos v2.1\r\n"
         "1\t100000\t1048576\t2048\t2\tabc\t1601/1/1\r\n"
         "2\t100400\t1049600\t2050\t0\tabc\t1601/1/1\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.back() + " " + c.args.front());
        std::vector<std::string> args = {"pos"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const Captured pos = RunCaptured(dir, args);
        ASSERT_EQ(pos.status, 0) << pos.err;
        // The length 16 takes in the literal's closing null, so this checks the 15 characters of
        // the magic and also that the byte after them is zero.
        EXPECT_EQ(pos.out.substr(0, 16), std::string("WinHex Pos v2.1", 16));
        WriteFileText(dir.File("written.pos"), pos.out);

        const Captured list = RunCaptured(dir, {"list", dir.File("written.pos")});
        EXPECT_EQ(list.status, 0) << list.err;
        EXPECT_EQ(list.out, c.listed);
    }
}

// For list and pos alike, what --output writes must equal what the same command prints, in both
// spellings of the option and on either side of the file name. A target in a folder that does not
// exist fails with its path named.
TEST_F(CommandLineTest, OutputFileGetsTheBytesOfStandardOutputOrNothing) {
    const std::string pos = Pos("three.pos", {1048576, 2097152, 1049600});
    for (const std::string command : {"list", "pos"}) {
        SCOPED_TRACE(command);
        const Captured toStdout = RunCaptured(dir, {command, pos});
        ASSERT_EQ(toStdout.status, 0) << toStdout.err;

        const std::string out = dir.File("out.bin");
        // Far longer than what either command writes for three hits, so a tail of the old content
        // would make the comparison below fail.
        WriteFileText(out, std::string(100000, 'x'));  // replaced, not appended to
        for (const std::vector<std::string>& args :
             {std::vector<std::string>{command, "--output", out, pos}, {command, pos, "--output=" + out}}) {
            const Captured toFile = RunCaptured(dir, args);
            EXPECT_EQ(toFile.status, 0) << toFile.err;
            EXPECT_TRUE(toFile.out.empty());
            EXPECT_TRUE(ReadFileText(out) == toStdout.out);
        }

        const std::string missing = dir.File("no such folder/out.bin");
        const Captured failed = RunCaptured(dir, {command, "--output", missing, pos});
        EXPECT_EQ(failed.status, 2);
        EXPECT_THAT(failed.err, ::testing::HasSubstr(missing));
        EXPECT_TRUE(failed.out.empty());
        EXPECT_FALSE(std::filesystem::exists(dir.File("no such folder")));
        // Removed so that the second command starts without it and the count at the end sees what
        // the commands themselves left.
        std::filesystem::remove(out);
    }
    std::size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) {
        (void)entry;
        ++files;
    }
    EXPECT_EQ(files, 1u);  // the position file alone: no temporary file left behind
}

TEST_F(CommandLineTest, ListAndPosOptionsAreCheckedBeforeAnythingIsWritten) {
    const std::string pos = Pos("three.pos", {1048576, 2097152, 1049600});
    const std::string out = dir.File("out.bin");
    // Each case has its own reason to be refused: no input, row 4 of a list of three, a row that
    // is no number, an option given twice, a value missing or empty, an unknown option, --rows for
    // list, which does not take it, and an input that does not exist. Where a case names an
    // output, that file must not appear.
    const std::vector<std::vector<std::string>> cases = {
        {"pos"},
        {"pos", "--output", out},
        {"pos", "--rows", "4", "--output", out, pos},
        {"pos", "--rows", "x", "--output", out, pos},
        {"pos", "--output", out, "--output", out, pos},
        {"pos", pos, "--output"},
        {"pos", "--output=", pos},
        {"pos", "--bogus", pos},
        {"list", "--rows", "1", "--output", out, pos},
        {"list", "--output", out, dir.File("missing.pos")},
    };
    for (const auto& args : cases) {
        std::string joined;
        for (const std::string& arg : args) joined += arg + " ";
        SCOPED_TRACE(joined);
        const Captured run = RunCaptured(dir, args);
        EXPECT_EQ(run.status, 2);
        EXPECT_FALSE(run.err.empty());
        EXPECT_TRUE(run.out.empty());
        EXPECT_FALSE(std::filesystem::exists(out));
    }
}

// The blocks of a mapfile (not its comments or status line): position, size, status.
std::vector<std::string> MapBlocks(const std::string& map) {
    // The first line that is neither empty nor a comment is the map's status line and is skipped
    // once; the lines after it are blocks.
    std::vector<std::string> blocks;
    std::istringstream lines(map);
    bool status = false;
    for (std::string line; std::getline(lines, line);) {
        if (line.empty() || line[0] == '#') continue;
        if (!status) {
            status = true;
            continue;
        }
        std::istringstream fields(line);
        std::string position, size, what;
        fields >> position >> size >> what;
        // Positions and sizes are hexadecimal byte counts, turned into sectors here. "0x00001400
        // 0x00003C00  +" is 5120 and 15360 bytes, so it becomes "10+30+": from sector 10, 30
        // sectors, status "+".
        blocks.push_back(std::to_string(std::stoll(position, nullptr, 16) / 512) + "+" +
                         std::to_string(std::stoll(size, nullptr, 16) / 512) + what);
    }
    return blocks;
}

// Rows 1 to 3 cover sectors 10 to 29, 25 to 34 and 35 to 39: the first two overlap and the third
// touches the second. Row 4 stands apart at 100 to 103. The sizes are the ones given, not
// distances to the next row, which would make row 1 only 15 sectors long.
constexpr const char* kFourRegionsPxt =
    "WinHex Pos v2.1\r\n"
    "1\t1400\t5120\t10\t20\tk\t\r\n"
    "2\t3200\t12800\t25\t10\tk\t\r\n"
    "3\t4600\t17920\t35\t5\tk\t\r\n"
    "4\tC800\t51200\t100\t4\tk\t\r\n";

// The domain mapfile marks the chosen regions rescued, overlapping and touching ones as
// one block, and the rest up to the end of the last non-tried, from sector 0.
TEST_F(CommandLineTest, DomainMapfileMarksTheChosenRegionsForDdrescue) {
    const std::string pxt = dir.File("four.pxt");
    WriteFileText(pxt, kFourRegionsPxt);
    struct Case {
        std::vector<std::string> rows;
        std::vector<std::string> blocks;  // start sector + sectors, status
    };
    // With all rows, sectors 10 to 39 become the one block "10+30+". Rows 1 and 4 alone give
    // "10+20+" and "100+4+". With row 2 alone the map stops at sector 35, since it reaches no
    // further than the end of the last chosen region.
    const std::vector<Case> cases = {
        {{}, {"0+10?", "10+30+", "40+60?", "100+4+"}},
        {{"--rows", "1,4"}, {"0+10?", "10+20+", "30+70?", "100+4+"}},
        {{"--rows", "2"}, {"0+25?", "25+10+"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"domain"};
        args.insert(args.end(), c.rows.begin(), c.rows.end());
        args.push_back(pxt);
        const Captured run = RunCaptured(dir, args);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(MapBlocks(run.out), c.blocks) << run.out;
        // Put right behind the command name, before --rows and the file; the file written must
        // equal what the same command has just printed.
        args.insert(args.begin() + 1, {"--output", dir.File("domain.map")});
        ASSERT_EQ(RunCaptured(dir, args).status, 0);
        EXPECT_EQ(ReadFileText(dir.File("domain.map")), run.out);
    }
}

TEST_F(CommandLineTest, ExportRescueOptionsAreCheckedBeforeAnythingIsWritten) {
    const std::string image = Image(200);
    const std::string pos = TenHits();
    const std::string out = dir.File("out.bin");
    // The retries must be a whole number from 0 to 9999, so "x", "-1" and "100000" all fail. The
    // others lack a value, repeat an option or name a map to read that does not exist.
    const std::vector<std::vector<std::string>> cases = {
        {"--retries", "x"},
        {"--retries", "-1"},
        {"--retries", "100000"},
        {"--mapfile="},
        {"--mapfile", "a", "--mapfile", "b"},
        {"--hash-log"},
        {"--report=", "--rows", "1"},
        {"--rescued-map", dir.File("missing.map")},
    };
    for (const auto& extra : cases) {
        std::vector<std::string> args = {"export", "--source", image, "--merged", out, pos};
        // The extra options go after the position file, which makes a bare --hash-log the last
        // argument, with nothing left for it to take as its value.
        args.insert(args.end(), extra.begin(), extra.end());
        SCOPED_TRACE(extra.front());
        const Captured run = RunCaptured(dir, args);
        EXPECT_EQ(run.status, 2) << run.err;
        EXPECT_FALSE(run.err.empty());
        EXPECT_FALSE(std::filesystem::exists(out));
    }
}

// A healthy source keeps the kernel's copy, and the map still follows it: every marked
// region rescued, the rest non-tried, as ddrescuelog reads it.
TEST_F(CommandLineTest, HealthyExportWithAMapfileMarksEveryRegionRescued) {
    const std::string image = Image(200);
    const std::string pxt = dir.File("four.pxt");
    WriteFileText(pxt, kFourRegionsPxt);
    for (const char* rule : {"--merged", "--separate"}) {
        SCOPED_TRACE(rule);
        // rule + 2 skips the two dashes, so the runs write merged.map and separate.map and do not
        // find each other's files.
        const std::string map = dir.File(std::string(rule + 2) + ".map");
        const Captured run = RunCaptured(
            dir, {"export", "--source", image, rule, dir.File(std::string(rule + 2) + ".bin"), "--mapfile", map, pxt});
        EXPECT_EQ(run.status, 0) << run.err;
        // The map is about sectors of the source, so both ways of writing give the same blocks,
        // and the sectors 25 to 29 that rows 1 and 2 share are counted once.
        EXPECT_EQ(MapBlocks(ReadFileText(map)), (std::vector<std::string>{"0+10?", "10+30+", "40+60?", "100+4+"}));
        // A second reader of the format: ddrescuelog has to accept the map. Where it is not
        // installed, the comparison above stands alone.
        if (HaveProgram("ddrescuelog")) {
            EXPECT_EQ(RunShell("ddrescuelog -t " + ShellQuoted(map) + " >/dev/null").status, 0);
        }
    }
}

TEST_F(CommandLineTest, MergedExportCopiesTheListedRowsInListOrder) {
    const std::string image = Image(6144);
    const std::string pos = Pos("hits.pos", {1 << 20, 3 << 19, 2 << 20, 9 << 18});  // sectors 2048, 3072, 4096, 4608
    const std::string out = dir.File("out.bin");

    // The rows are asked for as "3,1", against list order, to show that the order in the option
    // does not matter.
    const Captured run = RunCaptured(dir, {"export", "--source", image, "--merged", out, "--rows", "3,1", pos});

    EXPECT_EQ(run.status, 0) << run.err;
    // The first row runs from sector 2048 to the next hit at 3072, so 1024 sectors; the third from
    // 4096 to 4608, so 512. The expected file is the first followed by the third.
    std::vector<std::uint8_t> expected = PatternBytes(2048 * 512, 1024 * 512);
    const auto third = PatternBytes(4096 * 512, 512 * 512);
    expected.insert(expected.end(), third.begin(), third.end());
    EXPECT_TRUE(ReadFileBytes(out) == expected);
    EXPECT_THAT(run.err, ::testing::HasSubstr("已导出 2 个区域"));
}

// An output that holds data is written only as --append or --overwrite says; without
// either it is refused before anything is read, and a resume from --mapfile needs neither.
TEST_F(CommandLineTest, AnOutputThatHoldsDataIsWrittenOnlyAsAppendOrOverwriteSays) {
    const std::string image = Image(200);
    const std::string pos = TenHits();
    const std::vector<std::uint8_t> held(100, 0xEE);
    // What --rows 1,3 exports: sectors 0 to 9, then sectors 20 to 29.
    std::vector<std::uint8_t> regions = PatternBytes(0, 10 * 512);
    const auto third = PatternBytes(20 * 512, 10 * 512);
    regions.insert(regions.end(), third.begin(), third.end());
    std::vector<std::uint8_t> appended = held;
    appended.insert(appended.end(), regions.begin(), regions.end());
    struct Case {
        std::vector<std::string> flags;
        int status;
        const std::vector<std::uint8_t>* expected;
    };
    // Each case names the status and which of the three buffers the output must then equal. The
    // flag may be repeated, but the two flags together are refused. A status of -1 stands for any
    // failure.
    const std::vector<Case> cases = {
        {{}, 2, &held},
        {{"--append"}, 0, &appended},
        {{"--overwrite"}, 0, &regions},
        {{"--overwrite", "--overwrite"}, 0, &regions},
        {{"--append", "--overwrite"}, 2, &held},
        // Emptied only just before its first byte: an export that ends before (its map
        // cannot be written) leaves it whole. Any failing status.
        {{"--overwrite", "--mapfile", dir.File("missing/out.map")}, -1, &held},
    };
    const std::string out = dir.File("out.bin");
    for (const Case& c : cases) {
        std::string joined;
        for (const std::string& flag : c.flags) joined += flag + " ";
        SCOPED_TRACE(joined);
        // The output is filled again for each case, because the cases that succeed change it.
        WriteFileBytes(out, held);
        std::vector<std::string> args = {"export", "--source", image, "--merged", out, "--rows", "1,3"};
        args.insert(args.end(), c.flags.begin(), c.flags.end());
        args.push_back(pos);
        const Captured run = RunCaptured(dir, args);
        if (c.status >= 0)
            EXPECT_EQ(run.status, c.status) << run.err;
        else
            EXPECT_NE(run.status, 0) << run.err;
        EXPECT_TRUE(ReadFileBytes(out) == *c.expected);
        // Without a flag the refusal has to help: it counts the outputs that hold data and names
        // the option that would let the export go on.
        if (c.flags.empty()) {
            EXPECT_THAT(run.err, ::testing::HasSubstr("输出文件已存在且不为空（1 个"));
            EXPECT_THAT(run.err, ::testing::HasSubstr("--append"));
        }
    }

    // Separate parts: one that holds data is enough to refuse, and no part is created.
    WriteFileBytes(dir.File("part_2.bin"), held);
    // Parts are named by the row counted from 0, so rows 1 and 3 would be written to part_0.bin
    // and part_2.bin. The filled part comes second, so a check made row by row while writing would
    // already have created the first.
    const Captured separate =
        RunCaptured(dir, {"export", "--source", image, "--separate", dir.File("part.bin"), "--rows", "1,3", pos});
    EXPECT_EQ(separate.status, 2) << separate.err;
    EXPECT_FALSE(std::filesystem::exists(dir.File("part_0.bin")));
    EXPECT_TRUE(ReadFileBytes(dir.File("part_2.bin")) == held);

    // A resume writes into the output it left: no flag is asked for.
    const std::string resumed = dir.File("resumed.bin");
    const std::vector<std::string> again = {"export", "--source", image,       "--merged",       resumed,
                                            "--rows", "1,3",      "--mapfile", resumed + ".map", pos};
    // The first run creates the output and its map; the second is the very same command and finds
    // both in place.
    ASSERT_EQ(RunCaptured(dir, again).status, 0);
    const Captured second = RunCaptured(dir, again);
    EXPECT_EQ(second.status, 0) << second.err;
    // Equal to one copy of the regions: the second run neither added the data again nor emptied
    // the file.
    EXPECT_TRUE(ReadFileBytes(resumed) == regions);
}

TEST_F(CommandLineTest, AnExportWithNoRowTickedCreatesNothing) {
    const std::string image = Image(200);
    // A position file with a header and no records: it is valid and can be read, but yields no
    // rows.
    const std::string none = Pos("none.pos", {});
    for (const char* rule : {"--merged", "--separate"}) {
        SCOPED_TRACE(rule);
        const std::string out = dir.File("out.bin");
        const Captured run = RunCaptured(dir, {"export", "--source", image, rule, out, none});
        EXPECT_EQ(run.status, 2) << run.err;
        EXPECT_THAT(run.err, ::testing::HasSubstr("没有勾选任何行，未导出。"));
        // A summary of 0 exported regions would read like an export that had worked, so the
        // refusal must stand without it.
        EXPECT_THAT(run.err, ::testing::Not(::testing::HasSubstr("已导出 0 个区域")));
        EXPECT_FALSE(std::filesystem::exists(out));
        EXPECT_FALSE(std::filesystem::exists(dir.File("out_0.bin")));
    }
}

TEST_F(CommandLineTest, HelpNamesTheChoicesForOutputsThatHoldData) {
    const Captured run = RunCaptured(dir, {"--help"});
    EXPECT_EQ(run.status, 0);
    EXPECT_THAT(run.out, ::testing::HasSubstr("[--append | --overwrite]"));
    const Captured exportHelp = RunCaptured(dir, {"export", "--help"});
    EXPECT_EQ(exportHelp.status, 0);
    // The " +" in the pattern accepts any number of spaces, so the help's columns can be moved
    // without touching this test.
    EXPECT_THAT(exportHelp.out, ::testing::ContainsRegex("--append +已有数据的输出：导出的数据接在原有数据之后"));
    EXPECT_THAT(exportHelp.out, ::testing::ContainsRegex("--overwrite +已有数据的输出：替换原有数据"));
}

// An output that is the source or one of the input files given is refused before
// anything is written, as a usage error.
TEST_F(CommandLineTest, OutputOnTheSourceOrAGivenPositionFileIsRefused) {
    const std::string image = Image(200);
    const std::string pos = TenHits();
    const std::string second = Pos("more_0.pos", {0, 10 * 512});
    const std::string pxt = dir.File("list.pxt");
    WriteFileText(pxt, kThreeHitsPxt);
    struct Case {
        std::vector<std::string> args;
        std::string says;
    };
    // "./ten.pos" is another spelling of a loaded file, so comparing names would miss it. In the
    // fourth case the name given is free, but the first part is written to more_0.pos, which is
    // the second input; the check has to look at the names made for the parts.
    const std::vector<Case> cases = {
        {{"--merged", image, pos}, "就是源"},
        {{"--merged", pos, pos}, "是已载入列表的位置文件 “" + pos + "”"},
        {{"--merged", dir.File("./ten.pos"), pos}, "是已载入列表的位置文件 “" + pos + "”"},
        {{"--separate", dir.File("more.pos"), pos, second}, "是已载入列表的位置文件 “" + second + "”"},
        {{"--merged", pxt, "--rows", "2", pxt}, "是已载入列表的位置文件 “" + pxt + "”"},
    };
    // The content of each input before any case runs. After each case the files in the directory
    // are read again and compared with it, so a source or list that was touched shows up even if
    // the status was right.
    std::map<std::string, std::vector<std::uint8_t>> before;
    for (const std::string& file : {image, pos, second, pxt}) before[file] = ReadFileBytes(file);
    for (const Case& c : cases) {
        std::vector<std::string> args = {"export", "--source", image};
        args.insert(args.end(), c.args.begin(), c.args.end());
        SCOPED_TRACE(c.args[1]);

        const Captured run = RunCaptured(dir, args);

        EXPECT_EQ(run.status, 2) << run.err;
        EXPECT_THAT(run.err, ::testing::HasSubstr(c.says));
        EXPECT_THAT(run.err, ::testing::HasSubstr("不可写入"));
        std::size_t files = 0;
        for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) {
            ++files;
            EXPECT_TRUE(ReadFileBytes(entry.path().string()) == before[entry.path().string()]) << entry.path();
        }
        EXPECT_EQ(files, before.size());
    }
}

// Every file an export or --output writes is held against every file the command reads or
// writes, by identity, and must be possible to make; a clash is refused before any read,
// and nothing is created or changed.
TEST_F(CommandLineTest, WrittenFilesThatClashOrCannotBeMadeAreRefusedBeforeAnything) {
    const std::string image = Image(200);
    const std::string pos = TenHits();
    const std::string out = dir.File("out.bin");
    const std::string rescued = dir.File("rescued.map");
    // One rescued block of 0x19000 bytes, which is 102400, or 200 sectors of 512: the whole image.
    // The map thus fits the source, and the case that names it is refused for writing onto it.
    WriteFileText(rescued, "0x00000000     +\n0x00000000  0x00019000  +\n");
    const std::string missing = dir.File("nowhere/file");
    struct Case {
        std::vector<std::string> args;
        std::string says;
    };
    // The first cases set a written file against the source, a loaded list, the output, another
    // written file and a map to be read, twice through a "./" spelling. The rest name places where
    // no file can be made: a folder that does not exist, a folder itself, and a device.
    const std::vector<Case> cases = {
        {{"--hash-log", image}, "哈希日志 “" + image + "” 就是源"},
        {{"--report", pos}, "报告 “" + pos + "” 是已载入列表的位置文件"},
        {{"--mapfile", out}, "映射文件 “" + out + "” 与输出文件 “" + out + "” 是同一个文件"},
        {{"--mapfile", dir.File("./out.bin")}, "是同一个文件"},
        {{"--hash-log", dir.File("h"), "--report", dir.File("./h")}, "与哈希日志"},
        {{"--mapfile", rescued, "--rescued-map", rescued}, "是要读取的ddrescue 映射文件"},
        {{"--hash-log", missing}, "文件夹 “" + dir.File("nowhere") + "” 不存在"},
        {{"--report", missing}, "不存在"},
        {{"--mapfile", missing}, "不存在"},
        {{"--report", dir.Path()}, "是文件夹"},
        {{"--hash-log", "/dev/null"}, "只能写入普通文件"},
    };
    std::map<std::string, std::vector<std::uint8_t>> before;
    for (const std::string& file : {image, pos, rescued}) before[file] = ReadFileBytes(file);
    for (const Case& c : cases) {
        std::vector<std::string> args = {"export", "--source", image, "--merged", out, pos};
        args.insert(args.end(), c.args.begin(), c.args.end());
        SCOPED_TRACE(c.args[1]);

        const Captured run = RunCaptured(dir, args);

        EXPECT_EQ(run.status, 2) << run.err;
        EXPECT_THAT(run.err, ::testing::HasSubstr(c.says));
        std::size_t files = 0;
        for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) {
            ++files;
            EXPECT_TRUE(ReadFileBytes(entry.path().string()) == before[entry.path().string()]) << entry.path();
        }
        EXPECT_EQ(files, before.size());
    }
    // --output of list, pos and domain is held against their inputs the same way.
    for (const char* command : {"list", "pos", "domain"}) {
        // Both spellings of the input are tried as the target; the input must come through
        // unchanged.
        for (const std::string& target : {pos, dir.File("./ten.pos")}) {
            SCOPED_TRACE(std::string(command) + " " + target);
            const Captured run = RunCaptured(dir, {command, "--output", target, pos});
            EXPECT_EQ(run.status, 2) << run.err;
            EXPECT_THAT(run.err, ::testing::HasSubstr("不可写入"));
            EXPECT_TRUE(ReadFileBytes(pos) == before[pos]);
        }
        const Captured run = RunCaptured(dir, {command, "--output", missing, pos});
        EXPECT_EQ(run.status, 2) << run.err;
        EXPECT_THAT(run.err, ::testing::HasSubstr("不存在"));
    }
}

// A file system mounted read-only takes no output: said before any question about space.
TEST_F(CommandLineTest, AnOutputThatCannotBeWrittenIsSaidSoWithoutAskingAboutSpace) {
    if (::geteuid() != 0) GTEST_SKIP() << "mounting a read-only file system needs root";
    const std::string image = Image(200);
    const std::string pos = TenHits();
    const std::string ro = dir.File("ro");
    std::filesystem::create_directory(ro);
    // Has to be written before the folder is made read-only below.
    WriteFileText(ro + "/old.bin", "old");
    // A bind mount of the folder onto itself gives it mount options of its own, so it can be made
    // read-only while the rest of the temporary directory stays writable.
    if (RunShell("mount --bind " + ShellQuoted(ro) + " " + ShellQuoted(ro) + " && mount -o remount,bind,ro " +
                 ShellQuoted(ro))
            .status != 0)
        GTEST_SKIP() << "cannot mount a read-only bind mount here";
    // One output exists and one would be new. For the new one there is no file to test, so the
    // answer has to come from the folder it would be made in.
    for (const std::string& out : {ro + "/old.bin", ro + "/new.bin"}) {
        SCOPED_TRACE(out);
        const Captured run = RunCaptured(dir, {"export", "--source", image, "--merged", out, pos});
        EXPECT_EQ(run.status, 2) << run.err;
        EXPECT_THAT(run.err, ::testing::HasSubstr("只读"));
        // Text about available space would mean that the space question was reached before the
        // read-only one.
        EXPECT_THAT(run.err, ::testing::Not(::testing::HasSubstr("可用")));
    }
    // The checks in the loop are EXPECT and do not leave the test, so this is reached after a
    // failure too. A mount left in place would keep the directory from being removed.
    RunShell("umount " + ShellQuoted(ro));
}

// An output or a map that another export holds locked is refused before anything is
// written, whichever the output rule; the file stays as it was.
TEST_F(CommandLineTest, AFileAnotherExportHoldsLockedIsRefused) {
    const std::string image = Image(200);
    const std::string pos = TenHits();
    struct Case {
        const char* held;
        std::vector<std::string> args;
        const char* says;
    };
    // A merged output, a part and a map are held in turn. Row 1 goes to part_0.bin, so there the
    // file locked is the one named by the program, not the one given. With --append the filled
    // outputs would otherwise be accepted.
    const std::vector<Case> cases = {
        {"merged.bin", {"--merged", dir.File("merged.bin"), "--append"}, "输出文件"},
        {"part_0.bin", {"--separate", dir.File("part.bin"), "--rows", "1", "--append"}, "输出文件"},
        {"held.map", {"--merged", dir.File("new.bin"), "--mapfile", dir.File("held.map")}, "映射文件"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.held);
        const std::string held = dir.File(c.held);
        WriteFileText(held, "held by another export\n");
        const int lock = ::open(held.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(lock, 0);
        // A flock lock belongs to the open file, not to the process, so a second open of the same
        // path is locked out even though the command runs in this very process. An exclusive lock
        // can be taken on a file opened for reading.
        ASSERT_EQ(::flock(lock, LOCK_EX | LOCK_NB), 0);
        std::vector<std::string> args = {"export", "--source", image};
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.push_back(pos);

        const Captured run = RunCaptured(dir, args);

        ::close(lock);
        EXPECT_EQ(run.status, 2) << run.err;
        EXPECT_THAT(run.err, ::testing::HasSubstr(std::string(c.says) + " “" + held + "” 正被另一个导出使用"));
        EXPECT_EQ(ReadFileText(held), "held by another export\n");
        // In the map's case the output is a new file: the refused map must keep it from being
        // created.
        EXPECT_FALSE(std::filesystem::exists(dir.File("new.bin")));
    }
}

// More parts than the system lets the program hold open: those it can hold are locked from
// the start, the rest when their rows are reached, and every part is written all the same.
TEST_F(CommandLineTest, MorePartsThanOpenFilesAllowedAreAllWritten) {
    const char* program = std::getenv("K2F_PROGRAM");
    if (program == nullptr || ::access(program, X_OK) != 0) GTEST_SKIP() << "K2F_PROGRAM is not a built program";
    const std::string image = Image(64);
    // Three times the limit of 100 open files set below, so the parts cannot all be open at once.
    constexpr int kRows = 300;
    std::string pxt = "WinHex Pos v2.1\r\n";
    // Each row is one sector long and takes sector row % 64 of the 64-sector image, so row 64
    // copies sector 0 again.
    for (int row = 0; row < kRows; ++row)
        pxt += std::to_string(row + 1) + "\t0\t0\t" + std::to_string(row % 64) + "\t1\tk\t\r\n";
    WriteFileText(dir.File("many.pxt"), pxt);
    std::filesystem::create_directory(dir.File("out"));

    // The limit is set in the shell that starts the program, and so does not bind the test runner.
    // This is why the built program is used here and not RunCaptured.
    const auto run = RunShell("ulimit -n 100 && " + ShellQuoted(program) + " export --source " + ShellQuoted(image) +
                              " --separate " + ShellQuoted(dir.File("out/part.bin")) + " --mapfile " +
                              ShellQuoted(dir.File("parts.map")) + " " + ShellQuoted(dir.File("many.pxt")) + " 2>&1");

    EXPECT_EQ(run.status, 0) << run.output;
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir.File("out"))) files += entry.exists();
    EXPECT_EQ(files, kRows);
    for (int row = 0; row < kRows; ++row) {
        const std::string part = dir.File("out/part_" + std::to_string(row) + ".bin");
        // Equal sectors repeat every 64 rows, so this finds a part with a wrong or missing sector;
        // it stops at the first one and does not report hundreds.
        ASSERT_TRUE(ReadFileBytes(part) == PatternBytes(row % 64 * 512, 512)) << part;
    }
}

// What a source or an output is, when it is no disk, image or file to write, is said as
// such before anything is opened for writing: a socket, a link to nowhere.
TEST_F(CommandLineTest, ASocketSourceOrALinkToNowhereAsOutputIsSaidAsWhatItIs) {
    const std::string image = Image(200);
    const std::string pos = TenHits();
    const std::string socketPath = dir.File("s.sock");
    const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(sock, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The path field of sockaddr_un is a short fixed array, and strcpy also writes the closing
    // null. The strict comparison leaves room for it; a long temporary path fails here and does
    // not write past the end.
    ASSERT_LT(socketPath.size(), sizeof address.sun_path);
    std::strcpy(address.sun_path, socketPath.c_str());
    // Binding creates the socket's entry in the file system, which is what the command is then
    // given as its source.
    ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // The link exists but its target does not. Opening it for writing with creation allowed would
    // make nowhere.bin, so the test below checks that this file is missing too.
    ASSERT_EQ(::symlink(dir.File("nowhere.bin").c_str(), dir.File("dangling.bin").c_str()), 0);
    struct Case {
        std::vector<std::string> args;
        const char* says;
    };
    const std::vector<Case> cases = {
        {{"--source", socketPath, "--merged", dir.File("out.bin")}, "是套接字，不是磁盘或镜像"},
        {{"--source", image, "--merged", dir.File("dangling.bin")}, "是指向不存在位置的符号链接"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.says);
        std::vector<std::string> args = {"export"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.push_back(pos);
        const Captured run = RunCaptured(dir, args);
        EXPECT_EQ(run.status, 2) << run.err;
        EXPECT_THAT(run.err, ::testing::HasSubstr(c.says));
        // "Not found" would be wrong for both: the socket and the link are there, they are just
        // not usable.
        EXPECT_THAT(run.err, ::testing::Not(::testing::HasSubstr("找不到")));
        EXPECT_FALSE(std::filesystem::exists(dir.File("out.bin")));
        EXPECT_FALSE(std::filesystem::exists(dir.File("nowhere.bin")));
    }
    ::close(sock);
}

// A resume takes the rows its map records, whatever rows are asked for now, and says so
// when they differ.
TEST_F(CommandLineTest, AResumeWithOtherRowsSaysThatTheMapsRowsAreUsed) {
    const std::string image = Image(200);
    const std::string pos = TenHits();
    const std::string out = dir.File("out.bin");
    const std::string map = dir.File("out.map");
    ASSERT_EQ(
        RunCaptured(dir, {"export", "--source", image, "--merged", out, "--mapfile", map, "--rows", "1,2", pos}).status,
        0);
    // The sectors of rows 1 and 2, as the map records them. Each later run has to leave exactly
    // these bytes.
    const auto exported = ReadFileBytes(out);
    struct Case {
        const char* rows;
        bool says;
    };
    // The same rows again bring no note. "3" was not exported before and "1" is just a part of
    // what was; both differ from the map's rows 1 and 2, so both bring it.
    for (const Case& c : {Case{"1,2", false}, Case{"3", true}, Case{"1", true}}) {
        SCOPED_TRACE(c.rows);
        const Captured run =
            RunCaptured(dir, {"export", "--source", image, "--merged", out, "--mapfile", map, "--rows", c.rows, pos});
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err.find("按映射文件记录的行继续导出") != std::string::npos, c.says) << run.err;
        EXPECT_TRUE(ReadFileBytes(out) == exported);
    }
}

// Rows are counted from 1 in the option and from 0 in the names of the parts, so "1,3" expects
// part_0 and part_2.
struct RowsCase {
    const char* rows;           // null: no --rows
    std::vector<int> exported;  // 0-based rows
};

class RowsTest : public CommandLineTest, public ::testing::WithParamInterface<RowsCase> {};

TEST_P(RowsTest, SeparateFilesExistExactlyForTheNamedRows) {
    const std::string image = Image(200);
    std::vector<std::string> args = {"export", "--source=" + image, "--separate", dir.File("out/part.bin"), TenHits()};
    // Without the option every row of the list is exported; the parameter is null for that case,
    // since an empty string is a malformed list.
    if (GetParam().rows != nullptr) args.push_back(std::string("--rows=") + GetParam().rows);
    std::filesystem::create_directory(dir.File("out"));

    const Captured run = RunCaptured(dir, args);

    EXPECT_EQ(run.status, 0) << run.err;
    std::vector<int> written;
    for (int row = 0; row < 10; ++row)
        if (std::filesystem::exists(dir.File("out/part_" + std::to_string(row) + ".bin"))) written.push_back(row);
    // Row 10 is an empty region, yet its part is expected too: the case "10" wants {9}. A part
    // stands for a named row, whatever its length.
    EXPECT_EQ(written, GetParam().exported);
    if (!written.empty() && written.front() == 0) {
        EXPECT_TRUE(ReadFileBytes(dir.File("out/part_0.bin")) == PatternBytes(0, 10 * 512));
    }
}

// Ranges include both ends, so "7-9" gives three rows and "2-2" one. "9-10,1" shows that the
// pieces need not be in rising order.
INSTANTIATE_TEST_SUITE_P(Rows, RowsTest,
                         ::testing::Values(RowsCase{"1,3,7-9", {0, 2, 6, 7, 8}}, RowsCase{"2-2", {1}},
                                           RowsCase{"10", {9}}, RowsCase{"9-10,1", {0, 8, 9}},
                                           RowsCase{nullptr, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}}));

TEST_F(CommandLineTest, MalformedRowListsAreUsageErrorsAndWriteNothing) {
    const std::string image = Image(200);
    const std::string pos = TenHits();
    // Numbers past the list's end, however large, are out of range; the rest is malformed.
    const std::vector<std::pair<const char*, bool>> cases = {
        {"", true},
        {"0", true},
        {"3-1", true},
        {"1,,2", true},
        {"a", true},
        {"1-", true},
        {"11", false},
        {"5-12", false},
        {"-3", true},
        {" 1", true},
        {"1,", true},
        {"99999999999", false},
        {"1-99999999999", false},
        {"1,x99999999999", true},
    };
    for (const auto& [rows, malformed] : cases) {
        SCOPED_TRACE(rows);
        const Captured run =
            RunCaptured(dir, {"export", "--source", image, "--merged", dir.File("out.bin"), "--rows", rows, pos});
        EXPECT_EQ(run.status, 2);
        EXPECT_THAT(run.err, ::testing::HasSubstr("--rows"));
        // Both kinds name --rows and exit with 2; what tells them apart is whether the message
        // speaks of the format. "99999999999" does not fit in 32 bits but is still a well-formed
        // number, so it must be reported as past the end and must not wrap round to a row that
        // exists.
        EXPECT_EQ(run.err.find("格式") != std::string::npos, malformed) << run.err;
        EXPECT_FALSE(std::filesystem::exists(dir.File("out.bin")));
    }
}

TEST_F(CommandLineTest, ExitStatusTellsCompleteIncompleteAndUnusable) {
    const std::string image = Image(60);  // rows 7 to 10 lie partly or wholly past its end
    const std::string pos = TenHits();
    const std::string pxt = dir.File("list.pxt");
    WriteFileText(pxt, kThreeHitsPxt);
    const std::string out = dir.File("out.bin");
    const std::string fifo = dir.File("fifo");
    // Opening a FIFO without its other end blocks, so a command that opened it before looking at
    // its type would hang here.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    struct Case {
        std::vector<std::string> args;
        int status;
    };
    // The order matters at the top: rows 1 to 6 take sectors 0 to 59, the whole image, and give 0.
    // The next case asks for all ten and needs --overwrite because out.bin is filled by then; what
    // lies past the end of the image makes it incomplete, so 1. The rest cannot be carried out as
    // given and yield 2, down to the call for help, which is 0.
    const std::vector<Case> cases = {
        {{"export", "--source", image, "--merged", out, "--rows", "1-6", pos}, 0},
        {{"export", "--source", image, "--merged", out, "--overwrite", pos}, 1},
        {{"export", "--merged", out, pos}, 2},
        {{"export", "--source", image, pos}, 2},
        {{"export", "--source", image, "--merged", out, "--separate", out, pos}, 2},
        {{"export", "--source", image, "--merged", out}, 2},
        {{"export", "--source", dir.File("missing.img"), "--merged", out, pos}, 2},
        {{"export", "--source", dir.Path().string(), "--merged", out, pos}, 2},
        {{"export", "--source", fifo, "--merged", out, pos}, 2},
        {{"export", "--source", "/dev/zero", "--merged", out, pos}, 2},
        {{"export", "--source", image, "--merged", fifo, pos}, 2},
        {{"export", "--source", image, "--merged", dir.File("missing/out.bin"), pos}, 2},
        {{"export", "--source", image, "--separate", dir.File("missing/out.bin"), pos}, 2},
        {{"export", "--source", image, "--merged", out, dir.File("missing.pos")}, 2},
        {{"export", "--source", image, "--merged", out, "--bogus", pos}, 2},
        {{"list", pos, pxt}, 2},
        {{"list"}, 2},
        {{"frobnicate"}, 2},
        {{}, 2},
        {{"--help"}, 0},
    };
    for (const Case& c : cases) {
        std::string joined;
        for (const std::string& arg : c.args) joined += arg + " ";
        SCOPED_TRACE(joined);
        const Captured run = RunCaptured(dir, c.args);
        EXPECT_EQ(run.status, c.status) << run.err;
        if (c.status != 0) {
            EXPECT_FALSE(run.err.empty());
        }
    }
}

// The parameter is the number of the signal to send.
class StopSignalTest : public CommandLineTest, public ::testing::WithParamInterface<int> {};

// Ctrl-C, and SIGTERM and SIGHUP as well: a logout or a service stop must not leave a
// region half written and no report.
TEST_P(StopSignalTest, StopsBetweenRowsAndExactlyTheReportedRegionsAreWritten) {
    const int stopSignal = GetParam();
    const std::string image = Image(64);
    // So many one-sector parts that the export is still at work when the signal comes, which is
    // sent as soon as the first part exists.
    constexpr int kRows = 20000;
    std::string pxt = "WinHex Pos v2.1\r\n";
    for (int row = 0; row < kRows; ++row)
        pxt += std::to_string(row + 1) + "\t0\t0\t" + std::to_string(row % 64) + "\t1\tk\t\r\n";
    WriteFileText(dir.File("many.pxt"), pxt);
    std::filesystem::create_directory(dir.File("out"));
    // A signal that came after the export put the handler back must not end the tests.
    struct sigaction ignore {};
    struct sigaction previous {};
    // An empty function and not SIG_IGN: the signal is still delivered, it just does nothing. The
    // handler that was there before is kept in previous and put back at the end.
    ignore.sa_handler = [](int) {};
    sigaction(stopSignal, &ignore, &previous);
    // The signal is sent to the thread that runs the command, so the helper thread does not
    // receive it in its place.
    const pthread_t exporter = pthread_self();
    std::atomic<bool> done{false};
    std::thread presser([&] {
        while (!done && !std::filesystem::exists(dir.File("out/part_0.bin"))) std::this_thread::yield();
        // done is looked at again because the wait above also ends when the command has returned;
        // in that case no signal is sent.
        if (!done) pthread_kill(exporter, stopSignal);
    });

    const Captured run =
        RunCaptured(dir, {"export", "--source", image, "--separate", dir.File("out/part.bin"), dir.File("many.pxt")});
    // Set before the join: if the export ended without writing a part, the helper would otherwise
    // wait for that file without end.
    done = true;
    presser.join();
    sigaction(stopSignal, &previous, nullptr);

    EXPECT_EQ(run.status, 1) << run.err;
    const std::string stopped = "已停止：已导出 ";
    const std::size_t at = run.err.find(stopped);
    ASSERT_NE(at, std::string::npos) << run.err;
    // stoi reads the digits after the phrase and stops at the first other character, which yields
    // the number of regions the program says it exported.
    const int exported = std::stoi(run.err.substr(at + stopped.size()));
    EXPECT_LT(exported, kRows);
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir.File("out"))) {
        (void)entry;
        ++files;
    }
    // As many files as reported: neither an unfinished part left behind nor a finished one not
    // counted.
    EXPECT_EQ(files, exported);
    // Rows are exported in list order, so the finished ones are the first of the list, and their
    // parts run from 0 without a gap.
    for (int row = 0; row < exported; ++row) {
        const std::string part = dir.File("out/part_" + std::to_string(row) + ".bin");
        ASSERT_TRUE(std::filesystem::exists(part)) << part;
        EXPECT_TRUE(ReadFileBytes(part) == PatternBytes(row % 64 * 512, 512)) << part;
    }
}

// sigabbrev_np gives "INT", "TERM" and "HUP", so the tests carry the signal's name. GoogleTest
// accepts just letters, digits and underscores there.
INSTANTIATE_TEST_SUITE_P(Signals, StopSignalTest, ::testing::Values(SIGINT, SIGTERM, SIGHUP),
                         [](const auto& info) { return std::string(sigabbrev_np(info.param)); });

// list --output writes a new file beside the one it replaces: a stop while it writes removes
// the new file and leaves the old one as it was, whichever of the system's stops it was.
TEST_F(CommandLineTest, AStoppedListLeavesTheOutputAsItWasAndNoHalfWrittenFile) {
    constexpr int kRows = 600000;  // some 30 MB: long enough to be stopped part way
    std::string pxt = "WinHex Pos v2.1\r\n";
    for (int row = 0; row < kRows; ++row)
        pxt += std::to_string(row + 1) + "\t0\t" + std::to_string(row * 512) + "\t" + std::to_string(row) +
               "\t1\tk\t2023/1/1 12:00:00\r\n";
    WriteFileText(dir.File("many.pxt"), pxt);
    // The output has a folder of its own, so the input and the capture files are not taken for a
    // new file by the helpers below.
    std::filesystem::create_directory(dir.File("out"));
    const std::string output = dir.File("out/list.pxt");
    const auto anyNewFile = [&] {
        for (const auto& entry : std::filesystem::directory_iterator(dir.File("out")))
            if (entry.path().filename() != "list.pxt") return true;
        return false;
    };
    // Bytes in the new file: the list is writing (a stop before that ends the program).
    const auto writing = [&] {
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(dir.File("out")))
            if (entry.path().filename() != "list.pxt" && entry.file_size(error) > 0) return true;
        return false;
    };
    for (const int stopSignal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(sigabbrev_np(stopSignal));
        // Written again for each signal. It is what must still be there afterwards: a list of
        // 600000 rows could not be mistaken for it.
        WriteFileText(output, "old\n");
        // A signal that came after the command put the handler back must not end the tests.
        struct sigaction ignore {};
        struct sigaction previous {};
        ignore.sa_handler = [](int) {};
        sigaction(stopSignal, &ignore, &previous);
        const pthread_t lister = pthread_self();
        std::atomic<bool> done{false};
        // Waits until the new file holds data and then stops the command in the middle of its
        // writing. done ends the wait if the command returns first, and keeps a late signal from
        // being sent.
        std::thread presser([&] {
            while (!done && !writing()) std::this_thread::yield();
            if (!done) pthread_kill(lister, stopSignal);
        });
        const Captured run = RunCaptured(dir, {"list", "--output", output, dir.File("many.pxt")});
        done = true;
        presser.join();
        sigaction(stopSignal, &previous, nullptr);

        EXPECT_EQ(run.status, 1) << run.err;
        // The message names the output and says that it was not written, which the unchanged file
        // and the folder without other files then confirm.
        EXPECT_NE(run.err.find("已停止：" + output + " 未写入"), std::string::npos) << run.err;
        EXPECT_EQ(ReadFileText(output), "old\n");
        EXPECT_FALSE(anyNewFile());
    }
}

// The message names every row not copied, the ones a failed write left unreached too,
// and the summary comes last.
TEST_F(CommandLineTest, FailedWriteNamesEveryRowNotReachedAndTheSummaryIsTheLastLine) {
    // All 45 rows lie inside the 64 sectors, so reading works and what stops the export is the
    // output: writes to /dev/full fail as on a full disk.
    const std::string image = Image(64);
    std::string pxt = "WinHex Pos v2.1\r\n";
    for (int row = 0; row < 45; ++row)
        pxt += std::to_string(row + 1) + "\t0\t0\t" + std::to_string(row) + "\t1\tk\t\r\n";
    WriteFileText(dir.File("many.pxt"), pxt);

    const Captured run = RunCaptured(dir, {"export", "--source", image, "--merged", "/dev/full", dir.File("many.pxt")});

    EXPECT_EQ(run.status, 1);
    // Row 1 is the row being written, so it gets the reason. The rows after it were not reached
    // and get their own line each, checked below.
    EXPECT_THAT(run.err, ::testing::HasSubstr("序号 1：写入 “/dev/full” 失败"));
    for (int row = 2; row <= 45; ++row)
        EXPECT_THAT(run.err, ::testing::HasSubstr("序号 " + std::to_string(row) + "：未导出（导出已中止）\n"));
    // This phrase would stand for rows left out of the message ("and more"), which must not happen
    // with 45 of them.
    EXPECT_THAT(run.err, ::testing::Not(::testing::HasSubstr("另有")));
    // Drops the final line break first; otherwise the search for the last one would find it and
    // the last line would come out empty.
    std::string last = run.err.substr(0, run.err.size() - 1);
    last = last.substr(last.rfind('\n') + 1);
    EXPECT_EQ(last, "已导出 0/45 个区域，共 0 字节；45 项未完整导出");
}

// Each command's options through the one reader: the error of the first argument that
// cannot be used, with status 2, before anything is read or written.
TEST_F(CommandLineTest, EveryCommandsOptionsAreRefusedWithTheirOwnReason) {
    const std::string pos = Pos("a.pos", {512});
    // Some cases show when a value is looked at. "pos --rows=abc" is not refused for its rows,
    // because the arguments are read to the end first and a missing value turns up there, while
    // "--retries=x1" gets its own message. "-x" is an unknown option to list but not to export,
    // where the complaint is about the output that was not given.
    struct Case {
        std::vector<std::string> args;
        std::string said;
    } cases[] = {
        {{"list", "-x", pos}, "list 不认识选项 -x"},
        {{"list", "--rows", "1", pos}, "list 不认识选项 --rows"},
        {{"list", pos, "--bogus=3"}, "list 不认识选项 --bogus"},
        {{"list", "--output"}, "--output 缺少取值"},
        {{"list", "--output=", pos}, "--output 需要文件名"},
        {{"list", "--output", "o1", "--output", "o2", pos}, "--output 只能给出一次"},
        {{"pos", "--rows", "1", "--rows", "2", pos}, "--rows 只能给出一次"},
        {{"pos", "--rows=abc", pos, "--output"}, "--output 缺少取值"},
        {{"domain", "-r", pos}, "domain 不认识选项 -r"},
        {{"export", "--force=1"}, "export 不认识选项 --force"},
        {{"export", "--source", "s", "--source", "t"}, "--source 只能给出一次"},
        {{"export", "--source", "s", "--merged", "m", "--separate", "t", pos},
         "--merged 和 --separate 只能给出其中一个，且只能一次"},
        {{"export", "--source", "s", "--merged", "m", "--append", "--overwrite", pos},
         "--append 和 --overwrite 只能给出其中一个"},
        {{"export", "--source", "s", "--merged", "m", "--mapfile=", pos}, "--mapfile 需要文件名"},
        {{"export", "--source", "s", "--merged", "m", "--map-picture", "a.png", "--map-picture", "b.png", pos},
         "--map-picture 只能给出一次"},
        {{"export", "--source", "s", "--merged", "m", "--retries=x1", pos}, "--retries 需要 0 到 9999 的次数：x1"},
        {{"export", "-x", "--source", "s"}, "export 需要 --merged OUT 或 --separate OUT"},
        {{"size", "--source="}, "--source 需要取值"},
        {{"size", "--bogus"}, "size 不认识选项 --bogus"},
        {{"size", "--source", "s", "--rows", "1", "--rows", "2"}, "--rows 只能给出一次"},
        {{"search", "--utf16=1"}, "search 不认识选项 --utf16"},
        {{"search", "--source", "s", "--term"}, "--term 缺少取值"},
        {{"search", "--source", "s", "--term", "a", "--align", "3", "--align", "4"}, "--align 只能给出一次"},
        {{"search", "--source", "s", "--term", "a", "--from", "x"}, "--from 需要扇区号：x"},
        {{"search", "--source", "s", "--term", "a", "--pos", "p", "--output", "o"},
         "--pos 和 --output 只能给出其中一个"},
        {{"search", "--bogus", "--source", "s"}, "search 不认识选项 --bogus"},
    };
    for (const Case& c : cases) {
        std::string shown;
        for (const std::string& arg : c.args) shown += " " + arg;
        SCOPED_TRACE(shown);
        const Captured run = RunCaptured(dir, c.args);
        EXPECT_EQ(run.status, 2);
        // The whole text is compared, not a part of it: one reason, then the pointer to the help.
        // A second message from a later check would fail here.
        EXPECT_EQ(run.err, "kestrand2file: " + c.said + "\n用法见 kestrand2file --help\n");
        EXPECT_EQ(run.out, "");
    }
}

TEST_F(CommandLineTest, MapPictureTakesAWidthOnlyAsAWholeNumberInItsRange) {
    // A map as small as it gets: one finished block of 0x2000 bytes, which is 16 sectors. The test
    // is about the width, so the map is valid in all cases.
    WriteFileText(dir.File("r.map"),
                  "# current_pos  current_status  current_pass\n0x00000000     +               1\n"
                  "#      pos        size  status\n0x00000000  0x00002000  +\n");
    // Both ends of the range, 16 and 8192, are accepted and their neighbours 15 and 8193 are not.
    // Leading zeros do not matter: "0032" is 32. Signs, spaces, units, exponents, hex and
    // fractions are refused, and so is a number too long for 64 bits, which must not wrap into the
    // range.
    struct Case {
        const char* width;
        int status;
    } cases[] = {
        {"16", 0},  {"8192", 0}, {"0032", 0}, {"32px", 2}, {"15", 2},   {"8193", 2}, {"", 2},
        {" 32", 2}, {"+32", 2},  {"-32", 2},  {"3e1", 2},  {"0x20", 2}, {"32.0", 2}, {"99999999999999999999999", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("--width '") + c.width + "'");
        const std::string png = dir.File("r.png");
        // The cases share one name, so the picture of the last accepted width has to go before
        // this one's result can be told from it.
        std::filesystem::remove(png);
        const Captured run = RunCaptured(dir, {"map-picture", dir.File("r.map"), png, "--width", c.width});
        EXPECT_EQ(run.status, c.status) << run.err;
        EXPECT_EQ(std::filesystem::exists(png), c.status == 0);
        if (c.status != 0) {
            EXPECT_EQ(run.err, std::string("kestrand2file: --width 应为 16 到 8192 之间的像素数：") + c.width +
                                   "\n用法见 kestrand2file --help\n");
        }
    }
}

TEST_F(CommandLineTest, VersionIsPrinted) {
    const Captured run = RunCaptured(dir, {"--version"});
    EXPECT_EQ(run.status, 0);
    // K2F_VERSION is a string literal that the compiler joins with its neighbours, so the expected
    // text follows the version header.
    EXPECT_EQ(run.out, "Kestrand2File " K2F_VERSION "\n");
}

// Each command's --help, wherever it stands before "--", prints that command's usage, every
// option and an example on standard output, reads no file and exits 0.
TEST_F(CommandLineTest, EveryCommandsHelpGivesItsOptionsAndAnExample) {
    // The commands and their options come from the table the program offers in Commands(), so a
    // command added there is tested without a change here.
    for (const CommandHelp& command : Commands()) {
        const std::string name(command.name);
        // In the third form a file is named that does not exist. Status 0 and an empty stderr show
        // that the help is given before any file is opened.
        const std::vector<std::vector<std::string>> asked = {
            {name, "--help"}, {name, "-h"}, {name, dir.File("missing.pos"), "--help"}, {"help", name}};
        for (const std::vector<std::string>& args : asked) {
            SCOPED_TRACE(::testing::PrintToString(args));
            const Captured run = RunCaptured(dir, args);
            EXPECT_EQ(run.status, 0) << run.err;
            EXPECT_EQ(run.err, "");
            // rfind with position 0 can match just at the start, so this asks that the help begin
            // with the usage line of this command.
            EXPECT_EQ(run.out.rfind("用法：kestrand2file " + name, 0), 0u) << run.out;
            for (const OptionHelp& option : command.options)
                EXPECT_THAT(run.out, ::testing::HasSubstr("  " + std::string(option.name))) << option.name;
            EXPECT_THAT(run.out, ::testing::HasSubstr("例：" + std::string(command.exampleZh) + "\n  " +
                                                      std::string(command.example) + "\n"));
            EXPECT_THAT(run.out, ::testing::HasSubstr("KESTRAND_CODEPAGE"));
            EXPECT_THAT(run.out, ::testing::HasSubstr("退出状态"));
        }
    }
    // After "--" it is a file name, and the command runs on it.
    const Captured afterEnd = RunCaptured(dir, {"list", "--", "--help"});
    EXPECT_EQ(afterEnd.status, 2);
    EXPECT_THAT(afterEnd.err, ::testing::HasSubstr("--help\n"));
    EXPECT_EQ(afterEnd.out, "");
}

// The program's help names every command with an example, the environment and the exit
// statuses 0, 1 and 2.
TEST_F(CommandLineTest, ProgramHelpListsEveryCommandWithAnExample) {
    const Captured run = RunCaptured(dir, {"--help"});
    EXPECT_EQ(run.status, 0);
    for (const CommandHelp& command : Commands()) {
        EXPECT_THAT(run.out, ::testing::HasSubstr("  kestrand2file " + std::string(command.name))) << command.name;
        EXPECT_THAT(run.out, ::testing::HasSubstr("例：" + std::string(command.example) + "\n")) << command.name;
    }
    // The statuses are searched for with the line break and spaces around them, so a digit
    // elsewhere in the text does not count.
    for (const char* needed : {"KESTRAND_CODEPAGE", "\n  0  ", "\n  1  ", "\n  2  ", "export --help"})
        EXPECT_THAT(run.out, ::testing::HasSubstr(needed));
}

// Every option the help names is one its command takes: given without the rest of a
// command line it is refused for what is missing, never as an unknown option.
TEST_F(CommandLineTest, EveryOptionTheHelpNamesIsTakenByItsCommand) {
    for (const CommandHelp& command : Commands()) {
        for (const OptionHelp& option : command.options) {
            // "--" ends the options and is not one that could be unknown, so it is left out.
            if (option.name == "--") continue;
            std::vector<std::string> args = {std::string(command.name), std::string(option.name)};
            // An option that takes a value gets one, or it would be refused for the missing value.
            // Whether "1" suits the option does not matter: the status is 2 either way, and just
            // the words for an unknown option are ruled out.
            if (!option.value.empty()) args.push_back("1");
            SCOPED_TRACE(::testing::PrintToString(args));
            const Captured run = RunCaptured(dir, args);
            EXPECT_EQ(run.status, 2);
            EXPECT_THAT(run.err, ::testing::Not(::testing::HasSubstr("不认识选项"))) << run.err;
        }
    }
    // The counterpart: an option that list does not take brings the very words searched for above,
    // which shows that their absence means something.
    const Captured unknown = RunCaptured(dir, {"list", "--rows", "1"});
    EXPECT_THAT(unknown.err, ::testing::HasSubstr("list 不认识选项 --rows"));
}

// Standard output that takes nothing (a full disk, a closed pipe's end) is said, and the
// command does not exit as if its text had been written.
TEST_F(CommandLineTest, AStandardOutputThatFailsIsSaidWhateverTheCommand) {
    const std::string pos = TenHits();
    const std::vector<std::vector<std::string>> commands = {{"--help"}, {"--version"}, {"list", pos}, {"disks"}};
    // The capture is written out here because stdout has to lead to /dev/full, where RunCaptured
    // would send it to a file. The commands range from fixed text to a list and the disks, so the
    // failure has to be noticed whatever does the printing.
    for (const std::vector<std::string>& command : commands) {
        SCOPED_TRACE(command[0]);
        std::vector<std::string> args = command;
        args.insert(args.begin(), "kestrand2file");
        std::vector<char*> argv;
        for (std::string& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        const std::string errPath = dir.File("captured.err");
        std::fflush(stdout);
        std::fflush(stderr);
        const int savedOut = dup(1);
        const int savedErr = dup(2);
        const int full = open("/dev/full", O_WRONLY);
        ASSERT_GE(full, 0);
        const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(full, 1);
        dup2(err, 2);
        const int status = RunCommandLine(static_cast<int>(args.size()), argv.data());
        std::fflush(stdout);
        // Writing to /dev/full has left the error mark on stdout. The stream is shared with the
        // tests that follow, and a later command that looks at the mark would take its own output
        // for failed.
        std::clearerr(stdout);
        std::fflush(stderr);
        dup2(savedOut, 1);
        dup2(savedErr, 2);
        for (int fd : {full, err, savedOut, savedErr}) close(fd);

        EXPECT_NE(status, 0);
        EXPECT_THAT(ReadFileText(errPath), ::testing::HasSubstr("无法写入标准输出"));
    }
}

// An unknown code page name is said once on stderr, naming the one used; the output is
// what the default code page gives.
TEST_F(CommandLineTest, AnUnknownCodePageIsSaidAndTheDefaultUsed) {
    const std::string pxt = dir.File("gbk.pxt");
    // The keyword is two characters in GBK bytes. They come out unchanged if they are read and
    // written with the default code page, so this compares bytes and not just the absence of an
    // error.
    const std::string bytes = "WinHex Pos v2.1\r\n1\t200\t512\t1\t7\t\xCA\xFD\xBE\xDD\t2000/1/1\r\n";
    WriteFileText(pxt, bytes);
    for (const char* setting : {"", "NO-SUCH-PAGE"}) {
        SCOPED_TRACE(setting);
        setenv("KESTRAND_CODEPAGE", setting, 1);
        const Captured run = RunCaptured(dir, {"list", pxt});
        unsetenv("KESTRAND_CODEPAGE");
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.out, bytes);
        // An empty setting counts as no setting: the default is used and nothing is said about it.
        if (*setting == '\0') {
            EXPECT_EQ(run.err.find("KESTRAND_CODEPAGE"), std::string::npos) << run.err;
        } else {
            // One line names both the setting and the code page used instead.
            const std::size_t at = run.err.find("NO-SUCH-PAGE");
            ASSERT_NE(at, std::string::npos) << run.err;
            // Cuts out the line that holds the name: from behind the line break before it, or from
            // the start if there is none, up to the next line break.
            const std::size_t lineStart =
                run.err.rfind('\n', at) == std::string::npos ? 0 : run.err.rfind('\n', at) + 1;
            const std::string line = run.err.substr(lineStart, run.err.find('\n', at) - lineStart);
            EXPECT_NE(line.find("CP936"), std::string::npos) << run.err;
            // The search starts behind the name, so the variable may be mentioned earlier in the
            // same line but not again after it.
            EXPECT_EQ(run.err.find("KESTRAND_CODEPAGE", at + 1), std::string::npos) << "said once: " << run.err;
        }
    }
}

// The built program itself, compared with cmp as a user would.
TEST_F(CommandLineTest, BuiltProgramExportsBytesThatCmpFindsEqual) {
    const char* program = std::getenv("K2F_PROGRAM");
    if (program == nullptr || access(program, X_OK) != 0) GTEST_SKIP() << "K2F_PROGRAM is not a built program";
    const std::string image = Image(200);
    const std::string pos = TenHits();
    const std::string expected = dir.File("expected.bin");
    // Row 3 of the ten hits: sectors 20 to 29.
    const auto region = PatternBytes(20 * 512, 10 * 512);
    WriteFileBytes(expected, region);
    const std::string out = dir.File("out.bin");
    // cmp runs just when the export has ended with 0, so the one status checked below is 0 only if
    // the export succeeded and the files are equal.
    const std::string command = std::string(program) + " export --source '" + image + "' --merged '" + out +
                                "' --rows 3 '" + pos + "' 2>/dev/null && cmp -s '" + out + "' '" + expected + "'";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// --- search ---------------------------------------------------------------------------------

// An image of `sectors` sectors of filler bytes (no letters, no 0xFF) with texts at offsets.
std::string SearchImage(const TempDir& dir, std::int64_t sectors,
                        const std::vector<std::pair<std::int64_t, std::string>>& texts,
                        const std::string& name = "search.img") {
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(sectors * 512));
    // The filler runs through 0x01 to 0x1F and starts again: control bytes, so no search term here
    // can match outside the texts put in.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(0x01 + i % 0x1F);
    // Each text must end inside the image, since copy does not check; a later text overwrites an
    // earlier one where they overlap.
    for (const auto& [offset, text] : texts) std::copy(text.begin(), text.end(), bytes.begin() + offset);
    const std::string path = dir.File(name);
    WriteFileBytes(path, bytes);
    return path;
}

// A PXT text without its time column, which holds when the search ran.
std::string WithoutTimes(const std::string& pxt) {
    std::istringstream in(pxt);
    std::string line;
    std::string out;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // The time is the last column, so a cut at the last tab removes it. The heading has no tab
        // and stays whole. Lines end in a plain "\n" afterwards, as in the expected texts.
        const std::size_t tab = line.rfind('\t');
        out += (tab == std::string::npos ? line : line.substr(0, tab)) + "\n";
    }
    return out;
}

using namespace std::string_literals;
// One text for each kind of match: the word in two mixes of case, two Chinese characters in GBK,
// the word in UTF-16 with the low byte first, the word across a sector boundary, the start of a
// JPEG file for the hex pattern, and a run for overlapping hits. The s suffix keeps the zero
// bytes, where a plain literal would end at the first.
const std::vector<std::pair<std::int64_t, std::string>> kSearchTexts = {
    {100, "Kestrand"},
    {2 * 512, "kESTRAND"},
    {3000, "\xD6\xD0\xCE\xC4"},
    {5 * 512, "K\0e\0s\0t\0r\0a\0n\0d\0"s},
    {8 * 512 - 3, "Kestrand"},  // across sectors 7 and 8
    {20 * 512, "\xFF\xD8\xFF\xE0\x00\x10JFIF"s},
    {30 * 512 + 1, "aaaa"}};

TEST_F(CommandLineTest, SearchListsEveryHitInOffsetOrderWithSizesAndTheTermAsTyped) {
    const std::string image = SearchImage(dir, 40, kSearchTexts);
    // The terms are typed in lower case and match in any case; --utf16 adds the hit at 2560. The
    // question marks stand for bytes that may have any value.
    const Captured run = RunCaptured(dir, {"search", "--source", image, "--term", "kestrand", "--term", "中文", "--hex",
                                           "FF D8 FF ?? ?? ?? 4A 46 49 46", "--term", "aa", "--utf16"});
    ASSERT_EQ(run.status, 0) << run.err;
    // The keyword column repeats the term as typed, not what was found, and the Chinese term is
    // written in GBK. Sizes are distances in sectors: the hit in sector 7 gets 20 - 7 = 13, and
    // two hits in the same sector give 0. "aa" is found three times in "aaaa", at 15361, 15362 and
    // 15363, so hits may overlap.
    EXPECT_EQ(WithoutTimes(run.out),
              "WinHex Pos v2.1\n"
              "1\t64\t100\t0\t2\tkestrand\n"
              "2\t400\t1024\t2\t3\tkestrand\n"
              "3\tA00\t2560\t5\t0\tkestrand\n"
              "4\tBB8\t3000\t5\t2\t\xD6\xD0\xCE\xC4\n"
              "5\tFFD\t4093\t7\t13\tkestrand\n"
              "6\t2800\t10240\t20\t10\thex:FF D8 FF ?? ?? ?? 4A 46 49 46\n"
              "7\t3C01\t15361\t30\t0\taa\n"
              "8\t3C02\t15362\t30\t0\taa\n"
              "9\t3C03\t15363\t30\t0\taa\n");
    EXPECT_NE(run.err.find("找到 9 处"), std::string::npos) << run.err;
}

TEST_F(CommandLineTest, SearchPosThenListGivesTheRowsOfTheSearchItself) {
    const std::string image = SearchImage(dir, 40, kSearchTexts);
    const std::string terms = dir.File("terms.txt");
    // The file begins with a byte order mark and mixes both kinds of line end. Neither may become
    // part of a term: a mark kept on the first term would keep it from matching. A line with
    // "hex:" gives a byte pattern.
    WriteFileText(terms, "\xEF\xBB\xBFKestrand\r\n中文\nhex:ff d8\n");
    const std::vector<std::string> common = {"search", "--source", image, "--terms", terms, "--utf16", TenHits()};
    std::vector<std::string> listed = common;
    const Captured direct = RunCaptured(dir, listed);
    ASSERT_EQ(direct.status, 0) << direct.err;
    std::vector<std::string> saved = common;
    saved.insert(saved.end(), {"--pos", dir.File("hits.pos")});
    const Captured wrote = RunCaptured(dir, saved);
    ASSERT_EQ(wrote.status, 0) << wrote.err;
    EXPECT_TRUE(wrote.out.empty());
    const Captured reread = RunCaptured(dir, {"list", dir.File("hits.pos")});
    ASSERT_EQ(reread.status, 0) << reread.err;
    // The two searches ran at different moments, so the time column is left out; all other columns
    // have to agree after the way through the position file.
    EXPECT_EQ(WithoutTimes(reread.out), WithoutTimes(direct.out));
    // The ten loaded rows come first; the first hit (sector 0) sizes the last of them.
    EXPECT_NE(direct.out.find("\n10\t"), std::string::npos);
    // The last loaded row is in sector 90 and the first hit in sector 0, so its size is 0 - 90 =
    // -90. The hit itself has the next one in sector 2 and gets 2.
    EXPECT_NE(WithoutTimes(direct.out).find("10\tB400\t46080\t90\t-90\tabc\n11\t64\t100\t0\t2\tKestrand\n"),
              std::string::npos)
        << direct.out;
}

TEST_F(CommandLineTest, SearchRangeCountsHitsWhereTheyStartAndAlignmentPicksTheirOffsets) {
    const std::string image = SearchImage(dir, 40, kSearchTexts);
    struct Case {
        std::vector<std::string> options;
        std::vector<std::string> offsets;  // 偏移(DEC) of each row
    };
    // Both ends of a range count, and a hit belongs to the sector it starts in: 4093 / 512 is 7.
    // "512:100" takes offsets that leave 100 when divided by 512, and "2:1" the odd ones, of which
    // 4093 is the one from sector 7 on. The UTF-16 text at 2560 does not turn up, as --utf16 is
    // not given.
    const std::vector<Case> cases = {
        {{"--from", "2", "--to", "7"}, {"1024", "4093"}},  // the hit starting in sector 7 runs into 8
        {{"--from", "3", "--to", "8"}, {"4093"}},
        {{"--to", "0"}, {"100"}},
        {{"--align", "512"}, {"1024"}},
        {{"--align", "512:100"}, {"100"}},
        {{"--align", "2:1", "--from", "7"}, {"4093"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"search", "--source", image, "--term", "Kestrand"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const Captured run = RunCaptured(dir, args);
        ASSERT_EQ(run.status, 0) << run.err;
        std::vector<std::string> offsets;
        std::istringstream in(run.out);
        std::string line;
        std::getline(in, line);
        while (std::getline(in, line)) {
            // Finds the second tab; the decimal offset stands between it and the third. In
            // "2\t400\t1024\t2" that is 1024.
            const std::size_t first = line.find('\t', line.find('\t') + 1);
            offsets.push_back(line.substr(first + 1, line.find('\t', first + 1) - first - 1));
        }
        EXPECT_EQ(offsets, c.offsets) << c.options[0] << " " << c.options[1];
    }
}

TEST_F(CommandLineTest, SearchRefusesWhatItCannotSearchWithStatusTwoAndWritesNothing) {
    const std::string image = SearchImage(dir, 4, {});
    // Among the terms refused are an empty one, half a byte, letters that are no hex digits and a
    // character that GBK does not have. An alignment may be neither 0 nor 1048577, one past 2^20,
    // and its remainder must be smaller than itself, which "512:512" breaks. A range must not end
    // before it begins.
    const std::vector<std::vector<std::string>> cases = {
        {"search", "--term", "a"},
        {"search", "--source", image},
        {"search", "--source", image, "--term", ""},
        {"search", "--source", image, "--hex", "F"},
        {"search", "--source", image, "--hex", "GG"},
        {"search", "--source", image, "--term", "\xF0\x9F\x98\x80"},
        {"search", "--source", image, "--term", "a", "--align", "0"},
        {"search", "--source", image, "--term", "a", "--align", "1048577"},
        {"search", "--source", image, "--term", "a", "--align", "512:512"},
        {"search", "--source", image, "--term", "a", "--from", "5", "--to", "4"},
        {"search", "--source", image, "--term", "a", "--from", "-1"},
        {"search", "--source", image, "--term", "a", "--pos", dir.File("a.pos"), "--output", dir.File("a.pxt")},
        {"search", "--source", image, "--term", "a", "--bogus"},
        {"search", "--source", image, "--terms", dir.File("missing.txt")},
        {"search", "--source", dir.File("missing.img"), "--term", "a"},
        {"search", "--source", dir.Path().string(), "--term", "a"},
        {"search", "--source", image, "--term", "a", dir.File("missing.pos")},
        // What it writes is never the source, an input, or the map and the list at once.
        {"search", "--source", image, "--term", "a", "--output", image},
        {"search", "--source", image, "--term", "a", "--mapfile", image},
        {"search", "--source", image, "--term", "a", "--pos", dir.File("in.pos"), dir.File("in.pos")},
        {"search", "--source", image, "--term", "a", "--mapfile", dir.File("s.map"), "--pos", dir.File("s.map")},
    };
    // Written after the table, which holds just its path, but before the first case runs.
    WriteFileBytes(dir.File("in.pos"), PositionFile({0}));
    const std::vector<std::uint8_t> imageBytes = ReadFileBytes(image);
    const std::vector<std::uint8_t> inputBytes = ReadFileBytes(dir.File("in.pos"));
    for (const auto& args : cases) {
        std::vector<std::string> withOutput = args;
        withOutput.insert(withOutput.end(), {"--output", dir.File("out.pxt")});
        // An --output is added where a case names no list to write, so that there is a file whose
        // absence can be checked. Added to a case that has --pos, it would bring a refusal of its
        // own and hide the one being tested.
        const bool hasOutputAlready = std::find(args.begin(), args.end(), "--pos") != args.end() ||
                                      std::find(args.begin(), args.end(), "--output") != args.end();
        const Captured run = RunCaptured(dir, hasOutputAlready ? args : withOutput);
        EXPECT_EQ(run.status, 2) << args.back() << "\n" << run.err;
        EXPECT_FALSE(run.err.empty());
        EXPECT_FALSE(std::filesystem::exists(dir.File("out.pxt"))) << args.back();
        EXPECT_FALSE(std::filesystem::exists(dir.File("s.map"))) << args.back();
    }
    // Some cases name the image or the input as the file to write; both must still hold what they
    // held before.
    EXPECT_EQ(ReadFileBytes(image), imageBytes);
    EXPECT_EQ(ReadFileBytes(dir.File("in.pos")), inputBytes);
}

TEST_F(CommandLineTest, SearchOfAFailingDiskNamesTheAreasNotReadAndFindsTheRest) {
    std::vector<std::pair<std::int64_t, std::string>> texts;
    // A hit every 64 sectors, 64 in all, with the word 10 bytes into its sector. The extra one
    // below has four bytes in sector 1099 and four in 1100.
    for (std::int64_t sector = 0; sector < 4096; sector += 64) texts.push_back({sector * 512 + 10, "Kestrand"});
    texts.push_back({1100 * 512 - 4, "Kestrand"});  // runs into the bad sector 1100
    const std::string image = SearchImage(dir, 4096, texts, "image.img");
    FailingDiskOptions options;
    options.badSectors = {{1100, 1100}, {2000, 2003}};
    FailingDisk disk(image, options);
    // Start gives the reason when the failing disk cannot be set up on this machine; the test is
    // then skipped, not failed.
    if (std::string why = disk.Start(); !why.empty()) GTEST_SKIP() << why;

    // The image behind the disk can be read in full, so searching it directly gives the list to
    // compare with.
    const Captured healthy = RunCaptured(dir, {"search", "--source", image, "--term", "Kestrand"});
    ASSERT_EQ(healthy.status, 0) << healthy.err;
    const Captured failing = RunCaptured(dir, {"search", "--source", disk.Path(), "--term", "Kestrand"});
    EXPECT_EQ(failing.status, 1) << failing.err;
    EXPECT_NE(failing.err.find("无法读取"), std::string::npos) << failing.err;
    // The areas named ("  扇区 1096–1223（64.0 KiB）") hold the bad sectors, in two areas.
    std::vector<std::pair<std::int64_t, std::int64_t>> named;
    // The offsets are in bytes of UTF-8: the word and its space take 3 + 3 + 1 = 7, and the dash
    // takes 3. stoll stops at the first character that is no digit, so the size in brackets does
    // no harm.
    for (std::size_t at = failing.err.find("扇区 "); at != std::string::npos; at = failing.err.find("扇区 ", at + 1)) {
        const std::size_t dash = failing.err.find("–", at);
        named.push_back(
            {std::stoll(failing.err.substr(at + 7, dash - at - 7)), std::stoll(failing.err.substr(dash + 3))});
    }
    ASSERT_EQ(named.size(), 2u) << failing.err;
    // The areas may be wider than the bad sectors, because the search skips ahead after a failed
    // read; what counts is that they cover them.
    EXPECT_TRUE(named[0].first <= 1100 && 1100 <= named[0].second) << failing.err;
    EXPECT_TRUE(named[1].first <= 2000 && 2003 <= named[1].second) << failing.err;
    // Each row of the failing search is a healthy one; the ones missing lie in or run into
    // an area named, whose skip is at most a few hundred sectors.
    std::set<std::string> healthyOffsets;
    std::vector<std::string> failingOffsets;
    for (const auto* text : {&healthy.out, &failing.out}) {
        std::istringstream in(*text);
        std::string line;
        std::getline(in, line);
        while (std::getline(in, line)) {
            const std::size_t first = line.find('\t', line.find('\t') + 1);
            const std::string offset = line.substr(first + 1, line.find('\t', first + 1) - first - 1);
            if (text == &healthy.out)
                healthyOffsets.insert(offset);
            else
                failingOffsets.push_back(offset);
        }
    }
    ASSERT_FALSE(failingOffsets.empty());
    for (const std::string& offset : failingOffsets) EXPECT_EQ(healthyOffsets.count(offset), 1u) << offset;
    EXPECT_EQ(healthyOffsets.count(std::to_string(1100 * 512 - 4)), 1u);
    // The hit that runs into the bad sector is in the healthy list but must be missing here: its
    // second half could not be read.
    EXPECT_EQ(std::count(failingOffsets.begin(), failingOffsets.end(), std::to_string(1100 * 512 - 4)), 0);
    EXPECT_LT(failingOffsets.size(), healthyOffsets.size());
    // At most 8 of the 65 hits may be lost to the skips.
    EXPECT_GE(failingOffsets.size() + 8, healthyOffsets.size());
    // The hit in sector 4032 is the last in the image; finding it shows that the search went on to
    // the end after both bad places.
    EXPECT_EQ(failingOffsets.back(), std::to_string(4032 * 512 + 10));
}

// The 偏移(DEC) cells of a PXT list, in order.
std::vector<std::string> DecimalOffsets(const std::string& pxt) {
    std::vector<std::string> offsets;
    std::istringstream in(pxt);
    std::string line;
    // The heading is read and dropped. A list without rows gives an empty result, which the tests
    // use to see that nothing was found.
    std::getline(in, line);
    while (std::getline(in, line)) {
        const std::size_t first = line.find('\t', line.find('\t') + 1);
        offsets.push_back(line.substr(first + 1, line.find('\t', first + 1) - first - 1));
    }
    return offsets;
}

TEST_F(CommandLineTest, ASearchMapRecordsWhatWasSearchedAndTheSameSearchResumesFromIt) {
    std::vector<std::pair<std::int64_t, std::string>> texts;
    for (std::int64_t sector = 0; sector < 4096; sector += 64) texts.push_back({sector * 512 + 10, "Kestrand"});
    texts.push_back({1100 * 512 - 4, "Kestrand"});  // runs into the bad sector 1100
    const std::string image = SearchImage(dir, 4096, texts, "image.img");
    FailingDiskOptions options;
    options.badSectors = {{1100, 1100}, {2000, 2003}};
    FailingDisk disk(image, options);
    if (std::string why = disk.Start(); !why.empty()) GTEST_SKIP() << why;
    const std::string map = dir.File("search.map");

    const Captured healthy = RunCaptured(dir, {"search", "--source", image, "--term", "Kestrand"});
    ASSERT_EQ(healthy.status, 0) << healthy.err;
    const Captured failing =
        RunCaptured(dir, {"search", "--source", disk.Path(), "--term", "Kestrand", "--mapfile", map});
    ASSERT_EQ(failing.status, 1) << failing.err;
    const std::string mapText = ReadFileText(map);
    // In a ddrescue map "-" marks an area that could not be read. It must be there after the first
    // run and gone after the resume.
    EXPECT_NE(mapText.find("  -\n"), std::string::npos) << mapText;
    // The map also records the term, as its bytes in hex: 4B is "K", 65 is "e" and so on to 64 for
    // "d". This is what lets a later run tell whether it is the same search.
    EXPECT_NE(mapText.find("# k2f-search term 4B65737472616E64\n"), std::string::npos) << mapText;
    if (HaveProgram("ddrescuelog")) {
        const CommandResult check = RunShell("ddrescuelog -t " + ShellQuoted(map) + " 2>&1");
        EXPECT_EQ(check.status, 0) << check.output;
    }

    // The disk mended (the image itself): the same search with the same map finds the rest.
    const Captured resumed = RunCaptured(dir, {"search", "--source", image, "--term", "Kestrand", "--mapfile", map});
    ASSERT_EQ(resumed.status, 0) << resumed.err;
    std::vector<std::string> both = DecimalOffsets(failing.out);
    const std::vector<std::string> rest = DecimalOffsets(resumed.out);
    ASSERT_FALSE(rest.empty());
    both.insert(both.end(), rest.begin(), rest.end());
    // Sorted by value: as text "1024" would come before "512". The order within the joined list
    // says nothing, since the resumed search finds hits that lie between those of the first.
    std::sort(both.begin(), both.end(),
              [](const std::string& a, const std::string& b) { return std::stoll(a) < std::stoll(b); });
    EXPECT_EQ(both, DecimalOffsets(healthy.out));  // each hit once: none twice, none lost
    // The hit across the edge of the bad sector begins in a readable one. It is lost if the resume
    // starts exactly at the area marked, without the bytes before it.
    EXPECT_EQ(std::count(rest.begin(), rest.end(), std::to_string(1100 * 512 - 4)), 1);
    EXPECT_EQ(ReadFileText(map).find("  -\n"), std::string::npos);

    // Nothing is left to search.
    const Captured again = RunCaptured(dir, {"search", "--source", image, "--term", "Kestrand", "--mapfile", map});
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_TRUE(DecimalOffsets(again.out).empty());

    // A map of other terms, options or range, or an export's map, is refused and kept.
    const std::string before = ReadFileText(map);
    // Each of these changes one thing about the search. Even the term in lower case is another
    // search, although it would find the same places.
    for (const std::vector<std::string>& other : {std::vector<std::string>{"--term", "kestrand"},
                                                  {"--term", "Kestrand", "--utf16"},
                                                  {"--term", "Kestrand", "--from", "1"},
                                                  {"--term", "Kestrand", "--align", "512"}}) {
        std::vector<std::string> args = {"search", "--source", image, "--mapfile", map};
        args.insert(args.end(), other.begin(), other.end());
        const Captured refused = RunCaptured(dir, args);
        EXPECT_EQ(refused.status, 2) << other.back() << "\n" << refused.err;
        EXPECT_NE(refused.err.find("另一次搜索"), std::string::npos) << refused.err;
    }
    EXPECT_EQ(ReadFileText(map), before);
    // A map of the kind an export writes, for this same image and its length, so the refusal comes
    // from the kind of map and not from another source.
    RescueMap exportMap(8);
    exportMap.Set(0, 8, SectorStatus::Finished);
    MapfileNotes notes;
    notes.source = image;
    notes.sourceLength = 4096 * 512;
    WriteFileText(dir.File("export.map"), FormatMapfile(exportMap, {}, &notes));
    const Captured exported =
        RunCaptured(dir, {"search", "--source", image, "--term", "Kestrand", "--mapfile", dir.File("export.map")});
    EXPECT_EQ(exported.status, 2) << exported.err;
    EXPECT_NE(exported.err.find("不是同步搜索的映射文件"), std::string::npos) << exported.err;
}

// A search killed outright (SIGKILL: nothing of it runs after) leaves a map and a list that
// agree: the map marks searched only what the list holds the hits of, so the same search
// with the same map, stacked onto that list, ends with every hit once.
TEST_F(CommandLineTest, AKilledSearchLeavesItsMapAndListAgreeingAndTheResumeFindsTheRest) {
    const char* program = std::getenv("K2F_PROGRAM");
    if (program == nullptr || access(program, X_OK) != 0) GTEST_SKIP() << "K2F_PROGRAM is not a built program";
    std::vector<std::pair<std::int64_t, std::string>> texts;
    for (std::int64_t sector = 0; sector < 8192; sector += 64) texts.push_back({sector * 512 + 10, "Kestrand"});
    const std::string image = SearchImage(dir, 8192, texts, "image.img");
    FailingDiskOptions options;
    // The map is saved once the first piece (1 MiB), with its area not read, is handed over;
    // from 2 MiB on, past what the system reads ahead of the second, the disk does not
    // answer until the search is killed.
    options.badSectors = {{200, 200}};
    options.hangingSectors = {{4096, 8191}};
    FailingDisk disk(image, options);
    if (std::string why = disk.Start(); !why.empty()) GTEST_SKIP() << why;
    const std::string map = dir.File("search.map");
    const std::string list = dir.File("first.pos");

    // The program runs as a process of its own, because SIGKILL cannot be caught and would end the
    // tests if it were sent to this one.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        execl(program, program, "search", "--source", disk.Path().c_str(), "--term", "Kestrand", "--mapfile",
              map.c_str(), "--pos", list.c_str(), static_cast<char*>(nullptr));
        // Reached just when the program could not be started. _exit leaves without running the
        // exit handlers and flushing the buffers copied from the test process.
        _exit(127);
    }
    // The answer is kept and not asserted yet: leaving the test here would leave the child running
    // and its read unanswered.
    const bool held = disk.WaitForHangingRead();
    bool saved = false;
    // Waits up to 2000 times 10 ms, 20 seconds, for the map to appear while the disk holds the
    // search back.
    for (int i = 0; i < 2000 && !saved; ++i) {
        saved = std::filesystem::exists(map);
        if (!saved) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(child, SIGKILL);
    // A read the disk has taken ends only with its answer, even for a killed program; once
    // killed, the program runs nothing more when it comes.
    disk.ReleaseHangingReads();
    int status = 0;
    // Waits for the child to be gone before its files are read; from here on nothing writes to the
    // map or the list, and the assertions may leave the test.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(held) << "the search never reached the sectors that do not answer";
    ASSERT_TRUE(saved) << "no map while the search ran";
    ASSERT_TRUE(WIFSIGNALED(status)) << "the search ended before it was killed";
    const std::string mapText = ReadFileText(map);
    // The map has to show all three states: searched, could not be read and not yet tried. This
    // proves that the kill came in the middle of the work.
    EXPECT_NE(mapText.find("  +\n"), std::string::npos) << mapText;
    EXPECT_NE(mapText.find("  -\n"), std::string::npos) << mapText;
    EXPECT_NE(mapText.find("  ?\n"), std::string::npos) << mapText;
    if (HaveProgram("ddrescuelog")) {
        const CommandResult check = RunShell("ddrescuelog -t " + ShellQuoted(map) + " 2>&1");
        EXPECT_EQ(check.status, 0) << check.output;
    }
    // The list must be readable as it was left by the kill and hold hits already, or the resume
    // would have nothing to add to.
    const Captured kept = RunCaptured(dir, {"list", list});
    ASSERT_EQ(kept.status, 0) << kept.err;
    ASSERT_FALSE(DecimalOffsets(kept.out).empty());

    const Captured healthy = RunCaptured(dir, {"search", "--source", image, "--term", "Kestrand"});
    ASSERT_EQ(healthy.status, 0) << healthy.err;
    const std::string all = dir.File("all.pos");
    const Captured resumed =
        RunCaptured(dir, {"search", "--source", image, "--term", "Kestrand", "--mapfile", map, "--pos", all, list});
    ASSERT_EQ(resumed.status, 0) << resumed.err;
    const Captured together = RunCaptured(dir, {"list", all});
    EXPECT_EQ(DecimalOffsets(together.out), DecimalOffsets(healthy.out));  // none twice, none lost
}

}  // namespace
}  // namespace k2f::testing
