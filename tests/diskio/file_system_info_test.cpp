#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "diskio/posix/LinuxFileSystemInfo.h"
#include "tests/testing/TempDir.h"

namespace k2f {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// The temporary stream closes at the end of the statement, so the text is on disk before the next
// step. An empty text still creates the file.
void Write(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

// The target is stored as given: a relative one is resolved from the link's own folder, and it
// need not exist yet.
void Link(const fs::path& link, const fs::path& target) {
    fs::create_directories(link.parent_path());
    fs::create_directory_symlink(target, link);
}

// Fills in just the kind and the number, so a test can name a device that has no node on the real
// machine.
FileIdentity Device(unsigned major, unsigned minor) {
    FileIdentity identity;
    identity.kind = FileKind::BlockDevice;
    identity.device = PackDeviceNumber(major, minor);
    return identity;
}

// A made-up machine, as sysfs and the mount table show it: disk sdz with partitions sdz1
// and sdz2, device-mapper dm-7 (/dev/mapper/vg-data) on sdz2, loop9 attached to a file,
// loop8 attached to a block device (this machine's /dev/loop7, which the made-up sysfs
// calls sdy), and disk vdz with the root file system. Folders of the test folder stand
// for the mount points.
class MadeUpMachine : public ::testing::Test {
protected:
    void SetUp() override {
        const fs::path sys = dir.Path() / "sys";
        const fs::path devices = sys / "devices/virtual/block";
        Write(devices / "sdz/size", "1000\n");
        Write(devices / "sdz/sdz1/partition", "1\n");
        Write(devices / "sdz/sdz2/partition", "2\n");
        Link(devices / "dm-7/slaves/sdz2", "../../sdz/sdz2");
        Write(devices / "loop9/loop/backing_file", backing() + "\n");
        Write(devices / "loop8/loop/backing_file", "/dev/loop7\n");
        Write(devices / "sdy/size", "1000\n");
        Write(devices / "vdz/size", "1000\n");
        const std::vector<std::pair<std::string, std::string>> numbered = {
            {"259:1", "sdz"}, {"259:2", "sdz/sdz1"}, {"259:3", "sdz/sdz2"}, {"253:7", "dm-7"},
            {"7:9", "loop9"}, {"7:8", "loop8"},      {"7:7", "sdy"},        {"259:9", "vdz"},
        };
        for (const auto& [numbers, at] : numbered) {
            Link(sys / "dev/block" / numbers, "../../devices/virtual/block/" + at);
            Link(sys / "class/block" / fs::path(at).filename(), "../../devices/virtual/block/" + at);
        }
        Write(dir.Path() / "dev/dm-7", "");
        fs::create_directories(dir.Path() / "dev/mapper");
        fs::create_symlink("../dm-7", dir.Path() / "dev/mapper/vg-data");
        Write(backing(), "image");
        for (const char* point : {"on-sdz1", "on-lvm", "on vdz", "on-loop9", "elsewhere"})
            fs::create_directories(dir.Path() / point);
        const std::string root = fs::canonical(dir.Path()).string();
        Write(dir.Path() / "mountinfo",
              "1 0 0:1 / / rw - ext4 /dev/vdz rw\n"
              "2 1 0:2 / " +
                  root +
                  "/on-sdz1 rw - ext4 /dev/sdz1 rw\n"
                  "3 1 0:3 / " +
                  root +
                  "/on-lvm rw,relatime shared:1 - xfs /dev/mapper/vg-data rw\n"
                  "4 1 259:9 / " +
                  root +
                  "/on\\040vdz rw - btrfs /dev/whatever rw\n"
                  "5 1 0:5 / " +
                  root + "/on-loop9 rw - ext4 /dev/loop9 rw\n");
    }

    std::string backing() const { return dir.File("backing.img"); }
    LinuxFileSystemInfo Machine() const {
        return LinuxFileSystemInfo(dir.File("sys"), dir.File("dev"), dir.File("mountinfo"));
    }

    TempDir dir;
};

TEST_F(MadeUpMachine, SourceDeviceStandsOnItsDiskTheDevicesBelowAndALoopsDevice) {
    struct stat loop7 {};
    const bool haveLoop7 = ::stat("/dev/loop7", &loop7) == 0 && S_ISBLK(loop7.st_mode) && major(loop7.st_rdev) == 7 &&
                           minor(loop7.st_rdev) == 7;
    struct Case {
        const char* name;
        FileIdentity device;
        DeviceSet devices;
        bool backedByFile;
    };
    const std::vector<Case> cases = {
        {"disk", Device(259, 1), {"sdz"}, false},
        {"partition", Device(259, 2), {"sdz1", "sdz"}, false},
        {"device-mapper", Device(253, 7), {"dm-7", "sdz2", "sdz"}, false},
        {"loop on a file", Device(7, 9), {"loop9"}, true},
        {"loop on a device", Device(7, 8), {"loop8", "sdy"}, false},
        {"unknown device", Device(300, 1), {}, false},
    };
    LinuxFileSystemInfo machine = Machine();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (std::string(c.name) == "loop on a device" && !haveLoop7) continue;
        const SourceFoundation found = machine.FoundationOf(c.device);
        EXPECT_EQ(found.devices, c.devices);
        ASSERT_EQ(found.backingFiles.size(), c.backedByFile ? 1u : 0u);
        if (c.backedByFile) {
            EXPECT_TRUE(found.backingFiles[0].SameFile(machine.Identify(backing())));
        }
    }
}

// An image as source stands on nothing, but the loop devices over it write into it.
TEST_F(MadeUpMachine, AnImageSourceCountsTheLoopDevicesAttachedToIt) {
    LinuxFileSystemInfo machine = Machine();
    Write(dir.File("other.img"), "other");
    EXPECT_EQ(machine.FoundationOf(machine.Identify(backing())).devices, (DeviceSet{"loop9"}));
    EXPECT_TRUE(machine.FoundationOf(machine.Identify(dir.File("other.img"))).devices.empty());
    EXPECT_TRUE(machine.FoundationOf(machine.Identify(backing())).backingFiles.empty());
}

// A loop device detached while the others are looked at fails its attribute's read after
// the open (ENODEV); a folder in its place fails the same way. The look goes on.
TEST_F(MadeUpMachine, ALoopDeviceWhoseAttributeCannotBeReadIsPassedOver) {
    const fs::path gone = dir.Path() / "sys/devices/virtual/block/loop6";
    fs::create_directories(gone / "loop/backing_file");
    Link(dir.Path() / "sys/class/block/loop6", "../../devices/virtual/block/loop6");
    LinuxFileSystemInfo machine = Machine();
    EXPECT_EQ(machine.FoundationOf(machine.Identify(backing())).devices, (DeviceSet{"loop9"}));
}

// Free space is known only when the file system tells its size: many FUSE file systems
// give no figures at all, which is no reason to call them full.
TEST(SpaceFromFigures, NoFiguresIsUnknownSpaceNotNone) {
    struct Case {
        unsigned long long blocks, available, blockBytes;
        bool known;
        std::int64_t freeBytes;
    };
    const std::vector<Case> cases = {
        {0, 0, 4096, false, 0},
        {0, 0, 0, false, 0},
        {1000, 0, 4096, true, 0},
        {1000, 10, 4096, true, 40960},
        {~0ull, ~0ull, 4096, true, INT64_MAX},
    };
    for (const Case& c : cases) {
        const FileSystemSpace space = SpaceFromFigures(c.blocks, c.available, c.blockBytes);
        EXPECT_EQ(space.known, c.known) << c.blocks << " " << c.available;
        EXPECT_EQ(space.freeBytes, c.freeBytes) << c.blocks << " " << c.available;
    }
}

TEST_F(MadeUpMachine, OutputLiesOnTheDevicesUnderItsFileSystem) {
    struct Case {
        std::string path;
        DeviceSet devices;
    };
    const std::vector<Case> cases = {
        {dir.File("on-sdz1/out.bin"), {"sdz1", "sdz"}},                       // to be created
        {dir.File("on-lvm/not/yet/there/out.bin"), {"dm-7", "sdz2", "sdz"}},  // its folders too
        {dir.File("on vdz/out.bin"), {"vdz"}},                                // by the mount's device number
        {dir.File("elsewhere/out.bin"), {"vdz"}},                             // the root file system
        {dir.File("on-loop9/out.bin"), {"loop9", "vdz"}},                     // through the loop's file
        {backing(), {"vdz"}},
    };
    LinuxFileSystemInfo machine = Machine();
    for (const Case& c : cases) EXPECT_EQ(machine.DevicesUnder(c.path), c.devices) << c.path;
}

TEST(FileSystemInfo, IdentitiesTellTheSameFileAndDeviceWhateverThePath) {
    TempDir dir;
    std::ofstream(dir.File("a")) << "a";
    std::ofstream(dir.File("b")) << "b";
    fs::create_symlink(dir.File("a"), dir.File("link"));
    FileSystemInfo& files = SystemFileSystemInfo();
    EXPECT_TRUE(files.Identify(dir.File("a")).SameFile(files.Identify(dir.File("link"))));
    EXPECT_TRUE(files.Identify(dir.File("a")).SameFile(files.Identify(dir.File("./a"))));
    EXPECT_FALSE(files.Identify(dir.File("a")).SameFile(files.Identify(dir.File("b"))));
    // A path that can't be identified matches nothing, not even itself, so two missing files are
    // never taken for one.
    EXPECT_FALSE(files.Identify(dir.File("missing")).SameFile(files.Identify(dir.File("missing"))));
    const std::string node = dir.File("zero-node");
    // Creating a device node usually needs privileges, so this part is passed over when mknod
    // fails. Character device 1:5 is /dev/zero, so the new node must match it by device number
    // although it is a different file.
    if (::mknod(node.c_str(), S_IFCHR | 0600, ::makedev(1, 5)) == 0) {
        EXPECT_TRUE(files.Identify(node).SameFile(files.Identify("/dev/zero")));
        EXPECT_FALSE(files.Identify(node).SameFile(files.Identify("/dev/null")));
    }
}

}  // namespace
}  // namespace k2f
