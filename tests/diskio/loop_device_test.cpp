#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "hits/HitList.h"
#include "app/MainWindow.h"
#include "tests/doubles/PixelCanvas.h"
#include "controls/listview/YListView.h"
#include "controls/treeview/YTreeView.h"
#include "diskio/DeviceNames.h"
#include "diskio/posix/LinuxDevices.h"
#include "diskio/RawIo.h"
#include "app/SelectDisk.h"
#include "support/Selection.h"
#include "tests/testing/ScriptedHost.h"
#include "tests/testing/LoopDevice.h"
#include "tests/testing/Shell.h"
#include "tests/testing/TempDir.h"

namespace k2f {
namespace {

namespace fs = std::filesystem;
using testing::DetachLoopDevice;
using testing::ReadFileBytes;
using testing::ScriptedHost;
using testing::ShellOutput;
using testing::ShellQuoted;
using testing::TempDir;

// 67,108,864 bytes, or 131,072 sectors of 512. The shift is computed in int, so a size from 2 GiB
// up would need a 64-bit operand.
constexpr std::int64_t kImageBytes = 64 << 20;

// What one reading of the machine tells about a device node: its drive letter and disk number.
struct Names {
    std::string letter;  // "E:"
    std::string disk;    // "PhysicalDrive3"
    bool operator==(const Names&) const = default;
};

// Finds a node in the layer's reading. A name stays empty when the node has no letter or is no
// whole disk, which the tests check before they use it.
Names NamesOf(LinuxDeviceLayer& layer, const std::string& node) {
    Names names;
    for (const LetteredVolume& volume : layer.Volumes()) {
        if (volume.device.node == node) names.letter = std::string(1, volume.letter) + ":";
    }
    // The disk's position in the list is its number: index 3 gives "PhysicalDrive3".
    for (std::size_t n = 0; n < layer.Disks().size(); ++n) {
        if (layer.Disks()[n].node == node) names.disk = "PhysicalDrive" + std::to_string(n);
    }
    return names;
}

// Two images with a file system each, attached read-only to loop devices. Attaching and
// detaching renumbers the drives, so these tests take turns through a lock file, and the
// checks that read the machine twice retry until both readings agree, in case a test of
// another program changes the loop devices meanwhile.
class LoopDevices : public ::testing::Test {
protected:
    void SetUp() override {
        if (::geteuid() != 0) GTEST_SKIP() << "loop devices need root";
        lock = ::open("/tmp/k2f-loop-devices.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        if (lock >= 0) ::flock(lock, LOCK_EX);
        ext4Image = dir.File("ext4.img");
        vfatImage = dir.File("vfat.img");
        if (!ShellOutput("truncate -s " + std::to_string(kImageBytes) + " " + ShellQuoted(ext4Image) + " " +
                         ShellQuoted(vfatImage)) ||
            !ShellOutput("mkfs.ext4 -q -F -L k2f-ext4 " + ShellQuoted(ext4Image)) ||
            !ShellOutput("mkfs.vfat -F 32 -n K2FVFAT " + ShellQuoted(vfatImage))) {
            GTEST_SKIP() << "mkfs.ext4 or mkfs.vfat failed";
        }
        WriteMarkers();
        ext4Node = Attach(ext4Image);
        vfatNode = Attach(vfatImage);
        if (ext4Node.empty() || vfatNode.empty()) GTEST_SKIP() << "losetup cannot attach loop devices here";
    }

    void TearDown() override {
        ForgetChosenDevice();  // a click below chose a device that is about to go
        for (const std::string& node : {ext4Node, vfatNode}) {
            if (!node.empty()) DetachLoopDevice(node);
        }
        if (lock >= 0) ::close(lock);  // releases the lock
    }

    // Recognisable bytes inside the image and at its end, so that a copy from the wrong
    // place shows; blkid reads only the primary superblock, which they leave alone.
    void WriteMarkers() {
        // Opening for both reading and writing keeps the image's content; writing alone would
        // truncate it.
        std::fstream image(ext4Image, std::ios::in | std::ios::out | std::ios::binary);
        for (std::int64_t at : {kMarkerStart, kImageBytes - 4096}) {
            image.seekp(at);
            // The sector number shifts the pattern, so the two markers differ at every position:
            // the one at sector 81,920 starts with 0, 131, 6 and the one at sector 131,064 with
            // 248, 123, 254.
            for (int i = 0; i < 4096; ++i) image.put(static_cast<char>((i * 131 + at / 512) & 0xFF));
        }
    }

    std::string Attach(const std::string& image) {
        return ShellOutput("losetup -f --show -r " + ShellQuoted(image)).value_or("");
    }

    static std::vector<std::uint8_t> BytesOf(const std::vector<std::uint8_t>& all, std::int64_t start,
                                             std::int64_t length) {
        return {all.begin() + start, all.begin() + start + length};
    }

    static constexpr std::int64_t kMarkerStart = 40 << 20;

    int lock = -1;
    TempDir dir;
    std::string ext4Image;
    std::string vfatImage;
    std::string ext4Node;
    std::string vfatNode;
};

TEST_F(LoopDevices, AppearAsLabelledVolumesAndAsPhysicalDrives) {
    LinuxDeviceLayer layer;
    // The dialog's probing reads the machine; every query below answers from that reading.
    std::vector<std::string> texts;
    for (const DriveItem& item : ProbeDrives(layer)) texts.push_back(item.text + "|" + item.deviceName);
    Names ext4 = NamesOf(layer, ext4Node);
    Names vfat = NamesOf(layer, vfatNode);
    ASSERT_FALSE(ext4.letter.empty());
    ASSERT_FALSE(vfat.letter.empty());
    ASSERT_FALSE(ext4.disk.empty());

    VolumeInformation volume = layer.GetVolumeInformation(ext4.letter + "\\");
    EXPECT_TRUE(volume.ok);
    EXPECT_EQ(volume.volumeName, "k2f-ext4");
    EXPECT_EQ(volume.fileSystemName, "ext4");
    volume = layer.GetVolumeInformation(vfat.letter + "\\");
    EXPECT_EQ(volume.volumeName, "K2FVFAT");
    EXPECT_EQ(volume.fileSystemName, "FAT32");
    EXPECT_EQ(layer.GetDriveType(ext4.letter), DRIVE_FIXED);

    EXPECT_EQ(layer.GetDiskLength(ext4.letter), static_cast<std::int64_t>(fs::file_size(ext4Image)));
    EXPECT_EQ(layer.GetDiskLength(ext4.disk), kImageBytes);

    DiskInfo info = layer.GetDiskInfo(ext4.disk);
    EXPECT_TRUE(info.Ok);
    EXPECT_EQ(info.BusType, BusTypeFileBackedVirtual);
    EXPECT_EQ(info.VendorId, "");
    EXPECT_EQ(info.ProductId, "ext4.img");

    // The dialog lists both, 64 MiB being 0.0625 GB.
    EXPECT_NE(std::find(texts.begin(), texts.end(), ext4.letter + " k2f-ext4 , ext4 (0.1 GB)|" + ext4.letter),
              texts.end());
    EXPECT_NE(std::find(texts.begin(), texts.end(), vfat.letter + " K2FVFAT , FAT32 (0.1 GB)|" + vfat.letter),
              texts.end());
    std::string number = ext4.disk.substr(13);
    EXPECT_NE(std::find(texts.begin(), texts.end(), "HD" + number + " : ext4.img (0.1 GB)|" + ext4.disk), texts.end());
}

TEST_F(LoopDevices, DeviceNamesResolveToTheirNode) {
    for (int attempt = 0; attempt < 5; ++attempt) {
        LinuxDeviceLayer before;
        Names names = NamesOf(before, ext4Node);
        ASSERT_FALSE(names.letter.empty());
        std::string lower = names.letter;
        lower[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(lower[0])));
        std::string upperDisk = "PHYSICALDRIVE" + names.disk.substr(13);
        // The answers are only collected here. They can be judged once the second reading shows
        // that the names still meant the same device; otherwise a correct answer could look wrong.
        std::vector<std::optional<std::string>> resolved = {
            ResolveDevicePath("\\\\.\\" + names.disk), ResolveDevicePath(upperDisk),
            ResolveDevicePath("\\\\.\\" + names.letter), ResolveDevicePath(lower)};
        std::int64_t diskLength = GetDiskLength(names.disk);
        DiskInfo info = GetDiskInfo(names.disk);
        LinuxDeviceLayer after;
        if (!(NamesOf(after, ext4Node) == names)) continue;  // the machine changed meanwhile
        for (const auto& node : resolved) EXPECT_EQ(node, ext4Node);
        EXPECT_EQ(diskLength, kImageBytes);
        EXPECT_EQ(info.ProductId, "ext4.img");
        return;
    }
    FAIL() << "the loop devices kept changing";
}

// Detaching the image that sorts first renumbers the other one: the name the dialog gave
// it still opens it, and opens nothing once that image is detached too.
TEST_F(LoopDevices, AChosenDiskKeepsItsNameWhenAnEarlierOneIsDetached) {
    const bool ext4First = NaturalLess(ext4Node, vfatNode);
    std::string& earlier = ext4First ? ext4Node : vfatNode;
    std::string& later = ext4First ? vfatNode : ext4Node;
    LinuxDeviceLayer dialog;
    const std::string name = NamesOf(dialog, later).disk;
    ASSERT_FALSE(name.empty());
    dialog.NoteChoice(name);

    ASSERT_TRUE(DetachLoopDevice(earlier));
    earlier.clear();
    EXPECT_EQ(ResolveDevicePath("\\\\.\\" + name), later);

    ASSERT_TRUE(DetachLoopDevice(later));
    later.clear();
    EXPECT_EQ(ResolveDevicePath("\\\\.\\" + name), std::nullopt);
}

TEST_F(LoopDevices, AnExportAfterAClickCopiesTheDevicesBytes) {
    const std::vector<std::uint8_t> image = ReadFileBytes(ext4Image);
    ASSERT_EQ(static_cast<std::int64_t>(image.size()), kImageBytes);
    for (int attempt = 0; attempt < 5; ++attempt) {
        ScriptedHost host;
        PropertyBag listProperties;
        listProperties.Set("Style", 1);  // check boxes, as the main window's list has
        FakeControlWindow listWindow(Size{737, 457});
        YListView list(listWindow, host, &listProperties);
        MainWindow main(host, list);
        main.Load();
        // The superblock region, the marker inside the device and the device's last sectors.
        const std::int64_t regions[][2] = {{0, 8}, {kMarkerStart / 512, 8}, {kImageBytes / 512 - 8, 8}};
        for (const auto& region : regions) {
            std::int32_t row = list.ListCount();
            AppendHitRow(list, region[0] * 512, "k2f", "");
            SetRowSize(list, row, region[1]);
            list.SetItemState(row, true);
        }

        LinuxDeviceLayer devices;
        std::string diskName;
        host.onSelectDisk = [&] {
            FakeControlWindow treeWindow(Size{369, 353});
            const PropertyBag stored = SelectDiskTreeProperties();
            YTreeView tree(treeWindow, host, host, {}, &stored);
            SelectDisk dialog(tree, devices, nullptr, nullptr);
            dialog.Load();
            diskName = NamesOf(devices, ext4Node).disk;
            std::string item = "HD" + diskName.substr(13) + " : ext4.img (0.1 GB)";
            ASSERT_GE(tree.GetIndex(item), 0) << item;
            tree.Click(item);
            dialog.OnOk();
        };
        main.OpenDisk();
        ASSERT_EQ(main.SourcePath, "\\\\.\\" + diskName);
        EXPECT_EQ(host.frameCaption, "ext4.img");

        const std::string output = dir.File("out" + std::to_string(attempt) + ".bin");
        ExportReport report = main.ExportMerged(output);
        LinuxDeviceLayer after;
        if (NamesOf(after, ext4Node).disk != diskName) continue;  // renumbered during the export

        EXPECT_TRUE(report.AllCopied());
        EXPECT_EQ(report.regionsCopied, 3);
        std::vector<std::uint8_t> expected;
        for (const auto& region : regions) {
            std::vector<std::uint8_t> part = BytesOf(image, region[0] * 512, region[1] * 512);
            expected.insert(expected.end(), part.begin(), part.end());
        }
        EXPECT_TRUE(ReadFileBytes(output) == expected);
        EXPECT_TRUE(host.messages.empty());
        return;
    }
    FAIL() << "the loop devices kept changing";
}

}  // namespace
}  // namespace k2f
