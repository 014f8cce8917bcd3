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

// A disk that cannot be asked (no rights, or not there) still counts as the disk its name
// numbers, so that nothing on it passes for elsewhere.
TEST(DisksUnder, ADiskIsTheOneItsNameNumbersEvenWhenItDoesNotAnswer) {
    EXPECT_EQ(DisksUnder("\\\\.\\PhysicalDrive31"), std::vector<std::uint32_t>{31});
    EXPECT_EQ(DisksUnder("PHYSICALDRIVE17"), std::vector<std::uint32_t>{17});
}

}  // namespace
}  // namespace k2f::win32
