#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "formats/RescueMap.h"
#include "export/RescuePicture.h"
#include "tests/testing/FailingDisk.h"
#include "tests/testing/TempDir.h"

namespace k2f::testing {
namespace {

constexpr std::int64_t kSectors = 4096;

// The pixels of a PNG as ImageMagick reads them, row by row; empty when it cannot.
Picture PngPixels(const std::string& path) {
    const CommandResult size = RunShell("convert " + ShellQuoted(path) + " -format '%w %h' info:");
    Picture picture;
    std::istringstream(size.output) >> picture.width >> picture.height;
    const CommandResult dump = RunShell("convert " + ShellQuoted(path) + " -depth 8 rgb:- | od -An -v -tx1");
    std::istringstream bytes(dump.output);
    std::vector<unsigned> values;
    for (std::string hex; bytes >> hex;) values.push_back(static_cast<unsigned>(std::stoul(hex, nullptr, 16)));
    if (picture.width <= 0 || values.size() != static_cast<std::size_t>(picture.width) * picture.height * 3) return {};
    for (std::size_t k = 0; k < values.size(); k += 3)
        picture.pixels.push_back(values[k] << 16 | values[k + 1] << 8 | values[k + 2]);
    return picture;
}

// The cells that differ between two pictures of cells of `cell` pixels, each looked at in its middle.
int CellsThatDiffer(const Picture& shown, const Picture& drawn, int cell) {
    if (shown.width != drawn.width || shown.height != drawn.height) return -1;
    int differ = 0;
    for (int y = cell / 2; y < drawn.height; y += cell)
        for (int x = cell / 2; x < drawn.width; x += cell) differ += shown.At(x, y) != drawn.At(x, y);
    return differ;
}

class ExportMapPictureTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* built = std::getenv("K2F_PROGRAM");
        if (built == nullptr || ::access(built, X_OK) != 0) GTEST_SKIP() << "K2F_PROGRAM is not a built program";
        if (!HaveProgram("convert")) GTEST_SKIP() << "convert (package imagemagick) is missing";
        program = built;
        std::vector<std::uint8_t> image(kSectors * 512);
        for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(1 + i % 251);
        WriteFileBytes(dir.File("image.img"), image);
        // Rows of sectors 50..449, 650..799 and 3000..3149, as a PXT file.
        WriteFileText(dir.File("rows.pxt"),
                      "WinHex Pos v2.1\r\n1\t0\t25600\t50\t400\tk\t\r\n"
                      "2\t0\t332800\t650\t150\tk\t\r\n3\t0\t1536000\t3000\t150\tk\t\r\n");
    }
    CommandResult Export(const std::string& source, const std::string& extra) const {
        return RunShell(ShellQuoted(program) + " export --source " + ShellQuoted(source) + " --merged " +
                        ShellQuoted(dir.File("out.bin")) + " " + extra + " " + ShellQuoted(dir.File("rows.pxt")) +
                        " 2>&1");
    }
    static RescueMap RowsMap(const std::vector<SectorRegion>& rows, const std::vector<SectorRegion>& bad) {
        RescueMap map(kSectors);
        for (const SectorRegion& r : rows) map.Set(r.startSector, r.sectors, SectorStatus::Finished);
        for (const SectorRegion& r : bad) map.Set(r.startSector, r.sectors, SectorStatus::BadSector);
        return map;
    }

    const std::vector<SectorRegion> rows = {{50, 400}, {650, 150}, {3000, 150}};
    std::string program;
    TempDir dir;
};

// A read failed: the picture is that of the export's map, which the test draws itself from
// the bad sectors it gave the disk, and map-picture draws the same from the mapfile.
TEST_F(ExportMapPictureTest, PictureOfARescueShowsEachCellAsTheMapSays) {
    FailingDiskOptions options;
    options.badSectors = {{100, 100}, {700, 760}};
    options.directIo = true;
    FailingDisk disk(dir.File("image.img"), options);
    if (std::string why = disk.Start(); !why.empty()) GTEST_SKIP() << why;

    const CommandResult exported = Export(disk.Path(), "--mapfile " + ShellQuoted(dir.File("out.map")) +
                                                           " --map-picture " + ShellQuoted(dir.File("export.png")));
    ASSERT_EQ(exported.status, 1) << exported.output;
    const Picture drawn = DrawRescuePicture(RowsMap(rows, {{100, 1}, {700, 61}}), rows);
    const Picture shown = PngPixels(dir.File("export.png"));
    EXPECT_EQ(CellsThatDiffer(shown, drawn, RescuePictureLayout{}.cellPixels), 0);
    ASSERT_EQ(RunShell(ShellQuoted(program) + " map-picture " + ShellQuoted(dir.File("out.map")) + " " +
                       ShellQuoted(dir.File("map.png")))
                  .status,
              0);
    EXPECT_TRUE(ReadFileBytes(dir.File("map.png")) == ReadFileBytes(dir.File("export.png")));

    // Without a mapfile the picture is the same: it does not need one on disk.
    const CommandResult again = Export(disk.Path(), "--overwrite --map-picture " + ShellQuoted(dir.File("again.png")));
    ASSERT_EQ(again.status, 1) << again.output;
    EXPECT_EQ(CellsThatDiffer(PngPixels(dir.File("again.png")), drawn, RescuePictureLayout{}.cellPixels), 0);
}

TEST_F(ExportMapPictureTest, AnExportThatNeverFailedIsPicturedAllCopied) {
    const CommandResult exported = Export(dir.File("image.img"), "--map-picture " + ShellQuoted(dir.File("p.png")));
    ASSERT_EQ(exported.status, 0) << exported.output;
    const Picture drawn = DrawRescuePicture(RowsMap(rows, {}), rows);
    EXPECT_EQ(CellsThatDiffer(PngPixels(dir.File("p.png")), drawn, RescuePictureLayout{}.cellPixels), 0);
}

// The picture is checked with the other written files before anything is read: a clash or
// a folder it cannot be made in is a usage error and nothing is created.
TEST_F(ExportMapPictureTest, APictureThatWouldOverwriteAReadFileOrCannotBeMadeIsRefusedFirst) {
    struct Case {
        const char* name;
        std::string picture;
        std::string extra;
    };
    const Case cases[] = {
        {"the source", dir.File("image.img"), ""},
        {"an input", dir.File("rows.pxt"), ""},
        {"the output", dir.File("out.bin"), ""},
        {"the mapfile", dir.File("m.map"), "--mapfile " + ShellQuoted(dir.File("m.map"))},
        {"a missing folder", dir.File("nowhere/p.png"), ""},
    };
    const std::vector<std::uint8_t> imageBefore = ReadFileBytes(dir.File("image.img"));
    for (const Case& c : cases) {
        const CommandResult refused =
            Export(dir.File("image.img"), c.extra + " --map-picture " + ShellQuoted(c.picture));
        EXPECT_EQ(refused.status, 2) << c.name << ": " << refused.output;
        EXPECT_NE(refused.output.find("图片文件"), std::string::npos) << c.name << ": " << refused.output;
        EXPECT_NE(access(dir.File("out.bin").c_str(), F_OK), 0) << c.name;
    }
    EXPECT_TRUE(ReadFileBytes(dir.File("image.img")) == imageBefore);
}

// A file system mounted for a test, full to its last byte, unmounted at the end.
class FullFileSystem {
public:
    explicit FullFileSystem(const std::string& folder) : folder_(folder) {
        if (::geteuid() != 0) {
            why_ = "mounting a file system needs root";
            return;
        }
        if (::mkdir(folder.c_str(), 0755) != 0 || ::mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=64k") != 0) {
            why_ = std::string("cannot mount a tmpfs here: ") + std::strerror(errno);
            return;
        }
        mounted_ = true;
        std::FILE* fill = std::fopen((folder + "/fill").c_str(), "wb");
        const std::vector<char> block(4096, 'x');
        while (fill != nullptr && std::fwrite(block.data(), 1, block.size(), fill) == block.size() &&
               std::fflush(fill) == 0) {
        }
        if (fill != nullptr) std::fclose(fill);
    }
    ~FullFileSystem() {
        if (mounted_) ::umount(folder_.c_str());
    }
    const std::string& Why() const { return why_; }

private:
    std::string folder_;
    std::string why_;
    bool mounted_ = false;
};

// The picture is written after the copy, as the report: a folder that filled up meanwhile
// is no usage error (the checks before the first read passed), but not all that was asked
// was done. The regions are all in the output, and the message names the picture.
TEST_F(ExportMapPictureTest, APictureThatCannotBeWrittenAfterTheCopyGivesStatusOne) {
    FullFileSystem full(dir.File("full"));
    if (!full.Why().empty()) GTEST_SKIP() << full.Why();
    const std::string picture = dir.File("full/p.png");
    const CommandResult exported = Export(dir.File("image.img"), "--map-picture " + ShellQuoted(picture));
    EXPECT_EQ(exported.status, 1) << exported.output;
    EXPECT_NE(exported.output.find("无法写入：" + picture), std::string::npos) << exported.output;
    EXPECT_NE(exported.output.find("已导出 3 个区域"), std::string::npos) << exported.output;
    EXPECT_EQ(ReadFileBytes(dir.File("out.bin")).size(), (400u + 150u + 150u) * 512u);
    EXPECT_NE(access(picture.c_str(), F_OK), 0);
}

}  // namespace
}  // namespace k2f::testing
