// The built program's size and export --exact on real files, compared as a user would (cmp).
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/app/core_fixture.h"
#include "tests/testing/FailingDisk.h"
#include "tests/testing/TempDir.h"

namespace k2f::testing {
namespace {

// Runs the executable named by K2F_PROGRAM through the shell and judges it by exit status, printed
// text and the files it leaves behind. One test feeds size bad argument sets and checks that they
// are refused with the inputs untouched. The other, built when K2F_STRUCTURE_FILES is defined,
// assembles a disk image while noting in a list of Placed what lies where. It then runs size on
// that image and passes the resulting list to export --exact. The Placed list drives both checks,
// so its order has to match the order of the program's rows.
std::vector<std::string> SplitOn(const std::string& line, char separator) {
    std::vector<std::string> fields;
    std::string field;
    std::istringstream in(line);
    while (std::getline(in, field, separator)) fields.push_back(field);
    // getline yields nothing after a final separator, so "a,b," would give two fields instead of
    // three. Report rows with no embedding row end in such an empty column, and the count of eight
    // below depends on it.
    if (!line.empty() && line.back() == separator) fields.emplace_back();
    return fields;
}

// The same seed gives the same bytes, so a failing image can be rebuilt. The top byte of the state
// is taken because the low bits of a generator that wraps at 32 bits repeat after short cycles.
std::vector<std::uint8_t> Noise(std::size_t size, std::uint32_t seed) {
    std::vector<std::uint8_t> bytes(size);
    for (std::uint8_t& b : bytes) {
        seed = seed * 1664525u + 1013904223u;
        b = static_cast<std::uint8_t>(seed >> 24);
    }
    return bytes;
}

// What size writes is checked against what it reads before anything is read or written.
TEST(StructureSizing, SizeRefusesToWriteOverWhatItReads) {
    const char* program = std::getenv("K2F_PROGRAM");
    if (program == nullptr || access(program, X_OK) != 0) GTEST_SKIP() << "K2F_PROGRAM is not a built program";
    TempDir dir;
    const std::string image = dir.File("image.img"), pos = dir.File("hits.pos"), out = dir.File("out.pxt");
    WriteFileBytes(image, std::vector<std::uint8_t>(4096, 0));
    const std::vector<std::uint8_t> hits = PositionFileBytes({{0, "k"}, {1024, "k"}});
    WriteFileBytes(pos, hits);
    const std::string q = " ";
    // In order: the list written over the position file, the report over the image, report and
    // list sharing one path, a folder as source, no source, and row 3 asked of a list of two hits.
    const std::vector<std::string> refused = {
        "--source " + ShellQuoted(image) + " --output " + ShellQuoted(pos) + q + ShellQuoted(pos),
        "--source " + ShellQuoted(image) + " --report " + ShellQuoted(image) + q + ShellQuoted(pos),
        "--source " + ShellQuoted(image) + " --report " + ShellQuoted(out) + " --output " + ShellQuoted(out) + q +
            ShellQuoted(pos),
        "--source " + ShellQuoted(dir.Path().string()) + q + ShellQuoted(pos),
        ShellQuoted(pos),
        "--source " + ShellQuoted(image) + " --rows 3" + q + ShellQuoted(pos),
    };
    for (const std::string& args : refused) {
        const auto run = RunShell(std::string(program) + " size " + args + " 2>&1");
        EXPECT_EQ(run.status, 2) << args << "\n" << run.output;
        // The inputs are shared by all the cases, so they are compared after each run to show
        // which argument set did the damage.
        EXPECT_EQ(ReadFileBytes(pos), hits) << args;
        EXPECT_EQ(ReadFileBytes(image), std::vector<std::uint8_t>(4096, 0)) << args;
        EXPECT_FALSE(std::filesystem::exists(out)) << args;
    }
}

#ifdef K2F_STRUCTURE_FILES
// What the test knows of one row. Offsets and lengths are in bytes; length stays 0 for the noise
// and the cut file, whose expected sizes are worked out in the checks instead.
struct Placed {
    std::string name;
    std::string type;
    std::int64_t offset;
    std::uint64_t length;
    const char* verdict;
    // 0 means not embedded. Otherwise it is the 1-based number of the row that holds this one,
    // final once the rows are sorted.
    std::int32_t embeddedIn;
};

// The built program sizes the rows of an image that holds real files at sector boundaries
// and odd offsets, with noise between them, a thumbnail inside a photo, a file cut short by
// the image's end and a hit on nothing.
TEST(StructureSizing, SizeCommandGivesEveryRowItsFilesTypeLengthAndVerdict) {
    const char* program = std::getenv("K2F_PROGRAM");
    if (program == nullptr || access(program, X_OK) != 0) GTEST_SKIP() << "K2F_PROGRAM is not a built program";
    const std::string folder = K2F_STRUCTURE_FILES;
    std::ifstream manifest(folder + "/manifest");
    std::vector<std::pair<std::string, std::string>> files;
    for (std::string name, type; manifest >> name >> type;)
        if (name != "missing" && name != "hello.exe") files.emplace_back(name, type);
    if (files.size() < 2) GTEST_SKIP() << "the structure files were not made";

    TempDir dir;
    std::vector<std::uint8_t> image;
    std::vector<Placed> placed;
    auto put = [&image](const std::vector<std::uint8_t>& bytes) {
        image.insert(image.end(), bytes.begin(), bytes.end());
    };
    for (std::size_t i = 0; i < files.size(); ++i) {
        const std::vector<std::uint8_t> bytes = ReadFileBytes(folder + "/" + files[i].first);
        // Every other file at a sector boundary, the rest at odd offsets.
        const std::size_t pad = i % 2 == 0 ? (512 - image.size() % 512) % 512 : 77 + i;
        // The outer remainder in pad turns a full 512 into 0 when the image already ends on a
        // boundary. At 1300 bytes an even-numbered file gets (512 - 276) % 512 = 236 bytes and
        // starts at 1536.
        put(Noise(pad, static_cast<std::uint32_t>(i)));
        // Recorded before the file is appended, while the image's size is still the file's first
        // byte.
        placed.push_back(
            {files[i].first, files[i].second, static_cast<std::int64_t>(image.size()), bytes.size(), "完整", 0});
        put(bytes);
        if (files[i].first == "thumbnail.jpg") {
            const std::vector<std::uint8_t> thumb = ReadFileBytes(folder + "/thumb.jpg");
            // The search starts past the photo's first two bytes, so a match cannot be the photo's
            // own start.
            const auto at = std::search(bytes.begin() + 2, bytes.end(), thumb.begin(), thumb.end());
            ASSERT_NE(at, bytes.end());
            const std::int64_t inner = placed.back().offset + (at - bytes.begin());
            placed.push_back(
                {"thumb.jpg", "JPEG", inner, thumb.size(), "嵌入", static_cast<std::int32_t>(placed.size())});
        }
        put(Noise(600, 99 + static_cast<std::uint32_t>(i)));
    }
    // This row must not be the last one: its expected size and its exported bytes both run to the
    // sector of placed[i + 1], which the cut file below provides.
    placed.push_back({"noise", "", static_cast<std::int64_t>(image.size()), 0, "未识别", 0});
    put(Noise(2048, 5));
    // A video cut short by the image's end.
    const std::vector<std::uint8_t> video = ReadFileBytes(folder + "/" + files.front().first);
    placed.push_back(
        {files.front().first, files.front().second, static_cast<std::int64_t>(image.size()), 0, "截断", 0});
    // Nothing may be appended after this half, since the image's end is what cuts the file.
    image.insert(image.end(), video.begin(), video.begin() + static_cast<std::ptrdiff_t>(video.size() / 2));
    std::sort(placed.begin(), placed.end(), [](const Placed& a, const Placed& b) { return a.offset < b.offset; });
    // After sorting, the 0-based index of the thumbnail equals the 1-based number of the row
    // before it: at index 3 it is row 4, and its photo is row 3.
    for (std::size_t i = 0; i < placed.size(); ++i)
        if (placed[i].embeddedIn != 0) placed[i].embeddedIn = static_cast<std::int32_t>(i);  // the row before it

    std::vector<PosHit> hits;
    for (const Placed& p : placed) hits.push_back({static_cast<std::uint64_t>(p.offset), "k"});
    WriteFileBytes(dir.File("image.img"), image);
    WriteFileBytes(dir.File("hits.pos"), PositionFileBytes(hits));
    const auto run = RunShell(std::string(program) + " size --source " + ShellQuoted(dir.File("image.img")) +
                              " --report " + ShellQuoted(dir.File("report.csv")) + " --output " +
                              ShellQuoted(dir.File("sized.pxt")) + " " + ShellQuoted(dir.File("hits.pos")) + " 2>&1");
    ASSERT_EQ(run.status, 0) << run.output;

    const std::string report = ReadFileText(dir.File("report.csv"));
    // The report opens with a UTF-8 byte order mark, which is dropped before the lines are split.
    ASSERT_EQ(report.compare(0, 3, "\xEF\xBB\xBF"), 0);
    std::istringstream lines(report.substr(3));
    std::string line;
    std::getline(lines, line);  // the header
    const std::string pxt = ReadFileText(dir.File("sized.pxt"));
    std::istringstream pxtLines(pxt);
    std::string pxtLine;
    std::getline(pxtLines, pxtLine);
    for (std::size_t i = 0; i < placed.size(); ++i) {
        const Placed& p = placed[i];
        ASSERT_TRUE(std::getline(lines, line)) << "row " << i + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const std::vector<std::string> fields = SplitOn(line, ',');
        // The columns are row number, offset, type, length, verdict, where the file breaks off,
        // why, and the embedding row. The split knows no quoting, so a comma inside a field would
        // fail here.
        ASSERT_EQ(fields.size(), 8u) << line;
        EXPECT_EQ(fields[0], std::to_string(i + 1));
        EXPECT_EQ(fields[1], std::to_string(p.offset)) << p.name;
        EXPECT_EQ(fields[2], p.type) << p.name;
        EXPECT_EQ(fields[4], p.verdict) << p.name << ": " << line;
        EXPECT_EQ(fields[7], p.embeddedIn == 0 ? "" : std::to_string(p.embeddedIn)) << p.name;
        ASSERT_TRUE(std::getline(pxtLines, pxtLine));
        const std::vector<std::string> cells = SplitOn(pxtLine, '\t');
        ASSERT_GE(cells.size(), 5u) << pxtLine;
        // verdict is a char pointer, so it is wrapped in a string to compare text and not
        // addresses.
        if (std::string(p.verdict) == "截断") {
            EXPECT_EQ(fields[3], std::to_string(video.size() / 2)) << p.name;
            EXPECT_EQ(fields[5], std::to_string(image.size())) << p.name;
            EXPECT_EQ(fields[6], "源在此结束");
        } else if (std::string(p.verdict) != "未识别") {
            EXPECT_EQ(fields[3], std::to_string(p.length)) << p.name;
            // Sectors touched, counted from the start of the hit's own sector and rounded up:
            // offset 77 and length 1000 give (77 + 1000 + 511) / 512 = 3.
            EXPECT_EQ(cells[4], std::to_string((p.offset % 512 + static_cast<std::int64_t>(p.length) + 511) / 512))
                << p.name;
        } else {
            // Not recognised: the size the hits gave it, to the next hit's sector.
            EXPECT_EQ(cells[4], std::to_string(placed[i + 1].offset / 512 - p.offset / 512)) << p.name;
        }
    }
    EXPECT_NE(run.output.find("未识别 1"), std::string::npos) << run.output;

    // The sized list exported exactly: each file comes back byte for byte (cmp), the one cut
    // short as far as the image holds it, and the row of nothing as its whole sectors.
    const std::string parts = dir.File("part.bin");
    const auto exported =
        RunShell(std::string(program) + " export --exact --source " + ShellQuoted(dir.File("image.img")) +
                 " --separate " + ShellQuoted(parts) + " " + ShellQuoted(dir.File("sized.pxt")) + " 2>&1");
    EXPECT_EQ(exported.status, 0) << exported.output;
    EXPECT_NE(exported.output.find("未识别文件结构，按整扇区导出的行："), std::string::npos) << exported.output;
    for (std::size_t i = 0; i < placed.size(); ++i) {
        const Placed& p = placed[i];
        // Parts are numbered from 0, whereas the report's rows are numbered from 1.
        const std::string part = dir.File("part_" + std::to_string(i) + ".bin");
        std::string expected;
        if (std::string(p.verdict) == "截断") {
            expected = dir.File("cut.bin");
            WriteFileBytes(expected, std::vector<std::uint8_t>(
                                         video.begin(), video.begin() + static_cast<std::ptrdiff_t>(video.size() / 2)));
        } else if (std::string(p.verdict) == "未识别") {
            // Both ends are rounded down to a sector, so the part begins before the hit when the
            // hit is not on a boundary, and stops where the next hit's sector starts.
            const std::int64_t start = p.offset / 512 * 512;
            expected = dir.File("sectors.bin");
            WriteFileBytes(expected, std::vector<std::uint8_t>(image.begin() + start,
                                                               image.begin() + placed[i + 1].offset / 512 * 512));
        } else {
            expected = p.name == "thumb.jpg" ? folder + "/thumb.jpg" : folder + "/" + p.name;
        }
        // cmp exits with 0 only when contents and lengths both agree, so a part with extra bytes
        // at its end fails too.
        EXPECT_EQ(RunShell("cmp " + ShellQuoted(part) + " " + ShellQuoted(expected)).status, 0)
            << p.name << " in " << part;
    }
    // Exact cutting together with a map file is refused as a usage error, before the merged output
    // is created.
    const auto refused =
        RunShell(std::string(program) + " export --exact --mapfile " + ShellQuoted(dir.File("m.map")) + " --source " +
                 ShellQuoted(dir.File("image.img")) + " --merged " + ShellQuoted(dir.File("never.bin")) + " " +
                 ShellQuoted(dir.File("hits.pos")) + " 2>&1");
    EXPECT_EQ(refused.status, 2) << refused.output;
    EXPECT_FALSE(std::filesystem::exists(dir.File("never.bin")));
}
#endif

}  // namespace
}  // namespace k2f::testing
