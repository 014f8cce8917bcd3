/*
 * Exports from and onto a real loop device with a mounted ext4 file system, checking that nothing
 * is written to the disk being recovered. SetUp makes the image, attaches it and mounts it;
 * TearDown undoes those steps in reverse, even after a skip halfway. Two tests take the device or
 * its image as the source and try outputs on and off that disk, looking at the refusal, the
 * message and the files left behind. The third uses the mounted file system only as a target that
 * is too small and runs the built program through the shell.
 */
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "tests/app/export_fixture.h"
#include "tests/testing/LoopDevice.h"
#include "tests/testing/Shell.h"

namespace k2f::testing {
namespace {

using ::testing::HasSubstr;

// An ext4 file system in an image, attached to a loop device and mounted in the test
// folder: the loop device is the disk being recovered. Attaching renumbers the drives,
// so this takes turns with the other loop-device tests through their lock file.
class MountedLoopDevice : public ExportTest {
protected:
    void SetUp() override {
        if (::geteuid() != 0) GTEST_SKIP() << "attaching and mounting a loop device needs root";
        lock_ = ::open("/tmp/k2f-loop-devices.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        // The lock is held until TearDown closes the descriptor. If the open failed, the test goes
        // on without taking turns.
        if (lock_ >= 0) ::flock(lock_, LOCK_EX);
        image = dir.File("fs.img");
        mountPoint = dir.File("mnt");
        std::filesystem::create_directory(mountPoint);
        if (!ShellOutput("truncate -s 16M " + ShellQuoted(image) + " && mkfs.ext4 -q -F " + ShellQuoted(image)))
            GTEST_SKIP() << "mkfs.ext4 is not at hand";
        // Attached without --read-only so that the file system can be mounted writable: a file
        // missing from it later then shows the export's refusal, not a device that takes no
        // writes.
        const auto device = ShellOutput("losetup --find --show " + ShellQuoted(image));
        if (!device || device->empty()) GTEST_SKIP() << "no loop device could be attached here";
        loop = *device;
        if (!ShellOutput("mount " + ShellQuoted(loop) + " " + ShellQuoted(mountPoint)))
            GTEST_SKIP() << "the loop device cannot be mounted here";
        // A GTEST_SKIP above leaves SetUp early, yet TearDown still runs and must not unmount what
        // was never mounted.
        mounted_ = true;
    }
    void TearDown() override {
        // A mounted file system keeps its device busy, so it is unmounted before the detach. The
        // lock goes last, so that no other test attaches a device while this one is still there.
        if (mounted_) std::system(("umount " + ShellQuoted(mountPoint)).c_str());
        if (!loop.empty()) DetachLoopDevice(loop);
        if (lock_ >= 0) ::close(lock_);
    }

    std::string image;
    std::string mountPoint;
    std::string loop;

private:
    int lock_ = -1;
    bool mounted_ = false;
};

// Writing recovered data onto the disk being recovered destroys what is left on it.
TEST_F(MountedLoopDevice, OutputsOnTheSourceDiskAreRefusedAndOthersWritten) {
    const std::string node = dir.File("second-node");
    struct stat st {};
    ASSERT_EQ(::stat(loop.c_str(), &st), 0);
    // A second block node with the same device number has another path but is the same disk, so
    // comparing paths would not find it. Where mknod fails, this case is left out.
    const bool haveNode = ::mknod(node.c_str(), S_IFBLK | 0600, st.st_rdev) == 0;
    const std::string name = std::filesystem::path(loop).filename().string();
    struct Case {
        std::string output;
        std::string says;  // empty: written
    };
    std::vector<Case> cases = {
        {image, "是源 “" + loop + "” 的后备文件，源不可写入"},
        {mountPoint + "/out.bin", "位于源所在的磁盘上（" + name + "）"},
        {loop, "就是源"},
        {dir.File("out.bin"), ""},
    };
    if (haveNode) cases.push_back({node, "就是源"});
    main.SourcePath = loop;
    // Sectors 2 to 5 are bytes 1024 to 3071, the range cut out of the image below.
    AddRow(2, 4);

    for (const Case& c : cases) {
        SCOPED_TRACE(c.output);
        host.messages.clear();
        // The case that is written clears the tick, and the second node comes after it.
        list.SetItemState(0, true);
        const ExportReport report = main.ExportMerged(c.output);
        if (c.says.empty()) {
            EXPECT_TRUE(report.AllCopied());
            const auto bytes = ReadFileBytes(image);
            const std::vector<std::uint8_t> region(bytes.begin() + 1024, bytes.begin() + 1024 + 2048);
            EXPECT_TRUE(ReadFileBytes(c.output) == region);
            continue;
        }
        EXPECT_TRUE(report.refused);
        EXPECT_EQ(report.bytesWritten, 0);
        EXPECT_TRUE(list.Selected(0));
        ASSERT_EQ(host.messages.size(), 1u);
        EXPECT_THAT(host.messages[0].text, HasSubstr(c.says));
    }
    EXPECT_FALSE(std::filesystem::exists(mountPoint + "/out.bin"));
}

// With the image itself as source, a file system mounted from a loop device over it is
// the source too: an output there would change the image being recovered.
TEST_F(MountedLoopDevice, OutputsOnAFileSystemMountedFromTheSourceImageAreRefused) {
    const std::string name = std::filesystem::path(loop).filename().string();
    main.SourcePath = image;
    AddRow(2, 4);
    const auto before = ReadFileBytes(image);
    for (const std::string& output : {mountPoint + "/out.bin", dir.File("out.bin")}) {
        SCOPED_TRACE(output);
        host.messages.clear();
        list.SetItemState(0, true);
        const ExportReport report = main.ExportMerged(output);
        if (output == dir.File("out.bin")) {
            EXPECT_TRUE(report.AllCopied());
            continue;
        }
        EXPECT_TRUE(report.refused);
        ASSERT_EQ(host.messages.size(), 1u);
        EXPECT_THAT(host.messages[0].text, HasSubstr("位于源所在的磁盘上（" + name + "）"));
    }
    // The output itself would be allowed here. The hash log alone lies on the source's file
    // system, and that is enough to refuse the whole export.
    main.ExportExtra.hashLogPath = mountPoint + "/hashes.txt";
    list.SetItemState(0, true);
    EXPECT_TRUE(main.ExportMerged(dir.File("other.bin")).refused);
    EXPECT_FALSE(std::filesystem::exists(mountPoint + "/out.bin"));
    EXPECT_FALSE(std::filesystem::exists(mountPoint + "/hashes.txt"));
    EXPECT_TRUE(ReadFileBytes(image) == before);
}

// A file system too small for the regions: the command line says so before reading and
// goes ahead only when told.
TEST_F(MountedLoopDevice, CommandLineRefusesAnExportThatWillNotFitUnlessForced) {
    const char* program = std::getenv("K2F_PROGRAM");
    if (program == nullptr || ::access(program, X_OK) != 0) GTEST_SKIP() << "K2F_PROGRAM is not a built program";
    const std::string source = dir.File("big.img");
    WritePattern(source, 0, 40 << 20);
    // The row asks for 32 MiB (65536 sectors) while the file system lives in a 16 MiB image, so it
    // cannot fit.
    WriteFileText(dir.File("list.pxt"),
                  "WinHex Pos v2.1\r\n1\t0\t0\t0\t" + std::to_string((32 << 20) / 512) + "\tk\t\r\n");
    const std::string output = mountPoint + "/out.bin";
    const std::string err = dir.File("err.txt");
    // Each run overwrites err.txt, so the text read afterwards belongs to that run. A program
    // ended by a signal gives -1, which matches neither expected code.
    auto exportTo = [&](const std::string& extra) {
        const int status = std::system((std::string(program) + " export --source " + ShellQuoted(source) +
                                        " --merged " + ShellQuoted(output) + extra + " " +
                                        ShellQuoted(dir.File("list.pxt")) + " 2>" + ShellQuoted(err))
                                           .c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };

    EXPECT_EQ(exportTo(""), 2);
    EXPECT_THAT(ReadFileText(err), HasSubstr("所在的文件系统只剩"));
    EXPECT_THAT(ReadFileText(err), HasSubstr("未给出 --force"));
    EXPECT_FALSE(std::filesystem::exists(output));

    // Forced, the export starts and runs into the full file system: 1 for the failed write,
    // against 2 for the refusal before it.
    EXPECT_EQ(exportTo(" --force"), 1);
    EXPECT_THAT(ReadFileText(err), HasSubstr("写入 “" + output + "” 失败"));
}

}  // namespace
}  // namespace k2f::testing
