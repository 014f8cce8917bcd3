#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "system/win32/WindowsApi.h"
#include "diskio/FileSystemInfo.h"
#include "diskio/win32/Win32FileIdentity.h"
#include "tests/windows/WindowsTempDir.h"

namespace k2f::win32 {
namespace {

using testing::WindowsTempDir;

class FileIdentity : public ::testing::Test {
protected:
    WindowsTempDir dir;
    std::string image = dir.File("image.img");
    std::string hits = dir.File("hits.pos");
    std::string other = dir.File("other.bin");
    std::string linkToImage = dir.File("link.img");
    std::string linkToHits = dir.File("数据.pos");
    void SetUp() override {
        for (const std::string& path : {image, hits, other}) {
            testing::WriteBytes(WindowsTempDir::PathFromUtf8(path), testing::Pattern(600));
        }
        ASSERT_TRUE(CreateHardLinkW(WindowsTempDir::PathFromUtf8(linkToImage).c_str(),
                                    WindowsTempDir::PathFromUtf8(image).c_str(), nullptr));
        ASSERT_TRUE(CreateHardLinkW(WindowsTempDir::PathFromUtf8(linkToHits).c_str(),
                                    WindowsTempDir::PathFromUtf8(hits).c_str(), nullptr));
    }
};

TEST_F(FileIdentity, OneFileHasOneKeyWhateverNamesIt) {
    const std::string folder = WindowsTempDir::Utf8(dir.Path());
    const std::optional<FileKey> key = FileKeyOf(image);
    ASSERT_TRUE(key);
    for (const std::string& path : {linkToImage, folder + "\\.\\image.img", folder + "/image.img"}) {
        EXPECT_EQ(FileKeyOf(path), key) << path;
    }
    EXPECT_NE(FileKeyOf(other), key);
    EXPECT_FALSE(FileKeyOf(dir.File("missing.bin")));
}

TEST_F(FileIdentity, AnOutputOntoTheSourceOrALoadedFileIsCaught) {
    const std::vector<std::string> inputs = {hits};
    struct Case {
        std::string output;
        std::string source;
        bool refused;
    } cases[] = {
        {image, image, true},
        {linkToImage, image, true},  // another name of the source
        {linkToHits, image, true},   // another name of a loaded position file
        {other, image, false},
        {dir.File("new.bin"), image, false},  // not there yet
        {WindowsTempDir::Utf8(dir.Path()), image, false},
    };
    for (const Case& c : cases) EXPECT_EQ(WritesOntoInput(c.output, c.source, inputs), c.refused) << c.output;
}

// A disk that cannot be asked (no rights, or not there) still counts as the disk its name
// numbers, so that nothing on it passes for elsewhere.
// A read-only file is said as such before an export asks anything; the attribute on a
// folder says nothing of the files made in it. A name is taken by whatever holds it.
TEST(WriteAccess, AReadOnlyFileRefusesWritingAndItsFolderDoesNot) {
    WindowsTempDir dir;
    const std::string file = dir.File("ro.bin");
    testing::WriteBytes(WindowsTempDir::PathFromUtf8(file), {1, 2, 3});
    FileSystemInfo& files = SystemFileSystemInfo();
    EXPECT_EQ(files.WriteAccess(file), 0);
    EXPECT_TRUE(files.NameTaken(file));
    ASSERT_TRUE(SetFileAttributesW(WindowsTempDir::PathFromUtf8(file).c_str(), FILE_ATTRIBUTE_READONLY));
    EXPECT_EQ(files.WriteAccess(file), ERROR_ACCESS_DENIED);
    const std::string folder = WindowsTempDir::Utf8(dir.Path());
    ASSERT_TRUE(SetFileAttributesW(dir.Path().c_str(), FILE_ATTRIBUTE_READONLY));
    EXPECT_EQ(files.WriteAccess(folder), 0);
    SetFileAttributesW(dir.Path().c_str(), FILE_ATTRIBUTE_NORMAL);
    SetFileAttributesW(WindowsTempDir::PathFromUtf8(file).c_str(), FILE_ATTRIBUTE_NORMAL);
    EXPECT_NE(files.WriteAccess(dir.File("missing/x.bin")), 0);
    EXPECT_FALSE(files.NameTaken(dir.File("missing.bin")));
}

TEST(DisksUnder, ADiskIsTheOneItsNameNumbersEvenWhenItDoesNotAnswer) {
    EXPECT_EQ(DisksUnder("\\\\.\\PhysicalDrive31"), std::vector<std::uint32_t>{31});
    EXPECT_EQ(DisksUnder("PHYSICALDRIVE17"), std::vector<std::uint32_t>{17});
}

}  // namespace
}  // namespace k2f::win32
