/*
 * Checks how block devices are turned into Windows-style names, first through the free functions
 * that order, parse and trim texts, then through LinuxDeviceLayer reading a made-up machine. The
 * FakeSysfs fixture writes folders, links and attribute files under a temporary directory, and a
 * layer built on its sys and dev paths must derive disk numbers, drive letters, descriptions and
 * lengths from them. A test therefore lays out its tree before building the layer.
 * ExtendedContainer reuses the fixture with a table of partition sectors. The last test also
 * covers the choice a layer notes, which ResolveDevicePath consults without being handed a layer.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "diskio/DeviceNames.h"
#include "diskio/posix/LinuxDevices.h"
#include "tests/testing/TempDir.h"

namespace k2f {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::WriteFileText;

// ---- names ---------------------------------------------------------------------------------

TEST(NaturalLess, OrdersKernelNamesByTheValueOfTheirNumbers) {
    // Digit runs compare as numbers, so loop2 precedes loop10. A name comes before its own
    // extensions (nvme0n1, then nvme0n1p2), and a digit sorts before a letter, which puts sda10
    // ahead of sdaa.
    const std::vector<std::string> ordered = {"loop2",      "loop10",  "mmcblk0", "nvme0n1", "nvme0n1p2",
                                              "nvme0n1p10", "nvme1n1", "sda",     "sda1",    "sda2",
                                              "sda10",      "sdaa",    "sdb",     "sr0",     "vda"};
    // Sorting starts from the exact reverse, so a comparison that left names where they stood
    // would fail.
    std::vector<std::string> names(ordered.rbegin(), ordered.rend());
    std::sort(names.begin(), names.end(), NaturalLess);
    EXPECT_EQ(names, ordered);
    // std::sort needs a strict order, in which no name is less than itself.
    EXPECT_FALSE(NaturalLess("sda", "sda"));
    // Exactly one of the two directions must be true. If a01 and a1 counted as equal, their
    // relative place after a sort, and so their disk numbers, would be unspecified.
    EXPECT_NE(NaturalLess("a01", "a1"), NaturalLess("a1", "a01"));  // equal values still order
}

TEST(DeviceNameParsing, AcceptsOnlyTheTwoWindowsForms) {
    struct Case {
        const char* text;
        std::optional<int> disk;
        std::optional<char> letter;
    };
    // Both parsers see every text, so a disk name must also yield no letter and a letter no disk.
    // Case is ignored, and a letter comes back in upper case (e: gives E). The whole text has to
    // match: a sign, a space, a trailing x or a backslash spoils it.
    const Case cases[] = {
        {"PhysicalDrive0", 0, {}},
        {"PHYSICALDRIVE31", 31, {}},
        {"physicaldrive10", 10, {}},
        {"PhysicalDrive", {}, {}},
        {"PhysicalDrive-1", {}, {}},
        {"PhysicalDrive1x", {}, {}},
        {"PhysicalDrive 1", {}, {}},
        {"Drive1", {}, {}},
        {"e:", {}, 'E'},
        {"E:", {}, 'E'},
        {"E", {}, {}},
        {"E:\\", {}, {}},
        {"1:", {}, {}},
        {"EE:", {}, {}},
        {"", {}, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ParsePhysicalDriveName(c.text), c.disk) << c.text;
        EXPECT_EQ(ParseDriveLetter(c.text), c.letter) << c.text;
    }
}

TEST(ResolveDevicePath, NamesNoDeviceForOtherTexts) {
    for (const char* text : {"\\\\.\\", "\\\\.\\PhysicalDrive", "\\\\.\\C:\\", "/dev/sda", "image.img",
                             "\\\\.\\PhysicalDrive999999", "\\\\.\\sda"}) {
        EXPECT_EQ(ResolveDevicePath(text), std::nullopt) << text;
    }
}

TEST(PtrToStr, DecodesTheCodePageAndTrimsOnlySpaces) {
    struct Case {
        const char* bytes;
        const char* text;
    };
    // In the second case four bytes become two characters and the space after them goes. Tabs are
    // kept, and a text of nothing but spaces ends up empty.
    const Case cases[] = {{"  WDC WD10EZEX  ", "WDC WD10EZEX"},
                          {"\xB4\xC5\xC5\xCC ", "磁盘"},
                          {"\tATA\t ", "\tATA\t"},
                          {"    ", ""},
                          {"", ""}};
    for (const Case& c : cases) EXPECT_EQ(PtrToStr(c.bytes), c.text) << c.bytes;
    // A null pointer is valid input and gives the same result as an empty text.
    EXPECT_EQ(PtrToStr(nullptr), "");
}

// ---- a machine made of sysfs folders ---------------------------------------------------------

// A sysfs tree as the kernel lays it out: each block device's folder lies under the
// hardware it hangs on in devices/, block/<name> links to it, and its "device" link leads
// to the hardware's folder with the vendor texts.
class FakeSysfs : public ::testing::Test {
protected:
    fs::path Sys() const { return dir.Path() / "sys"; }
    // Nothing creates this folder until a test does so itself. Without that step every device node
    // is missing and cannot be opened, which several expectations below depend on.
    fs::path Dev() const { return dir.Path() / "dev"; }

    // Creates missing parent folders first, so callers can name a nested attribute directly. The
    // added newline imitates sysfs, and the layer has to drop it before comparing or converting
    // the text.
    static void Write(const fs::path& file, const std::string& text) {
        fs::create_directories(file.parent_path());
        WriteFileText(file.string(), text + "\n");
    }

    // A whole disk under devices/<hardware>/block/<name>; attributes are relative paths
    // from the disk's folder ("device/model", "removable").
    fs::path AddDisk(const std::string& hardware, const std::string& name, std::int64_t sectors,
                     const std::map<std::string, std::string>& attributes = {}) {
        fs::path hardwareFolder = Sys() / "devices" / hardware;
        fs::path folder = hardwareFolder / "block" / name;
        fs::create_directories(folder);
        Write(folder / "size", std::to_string(sectors));
        Write(folder / "uevent", "MAJOR=8\nMINOR=0\nDEVNAME=" + name + "\nDEVTYPE=disk");
        // The default is written only when the caller gives no value of its own, as sdb does with
        // 1.
        if (attributes.count("removable") == 0) Write(folder / "removable", "0");
        // The target is relative to the disk's own folder: one step up is block, two steps up the
        // hardware folder. It must exist before the attributes are written, because writing
        // device/model first would create a real folder called device and making the link would
        // then fail. Virtual disks have no hardware and get no link.
        if (hardware.rfind("virtual", 0) != 0) fs::create_directory_symlink("../..", folder / "device");
        for (const auto& [path, text] : attributes) Write(folder / path, text);
        fs::create_directories(Sys() / "block");
        // For loop2 the link reads ../devices/virtual/block/loop2, so the hardware path, and with
        // it the bus, can be found by following it.
        fs::create_directory_symlink(fs::relative(folder, Sys() / "block"), Sys() / "block" / name);
        return folder;
    }

    // A partition is a subfolder of its disk that holds a file named partition. Callers that leave
    // out the number give all their partitions number 1, so in those trees only the names can
    // decide the order.
    void AddPartition(const fs::path& disk, const std::string& name, int number = 1, std::int64_t sectors = 2048) {
        Write(disk / name / "partition", std::to_string(number));
        Write(disk / name / "size", std::to_string(sectors));
        Write(disk / name / "uevent", "DEVNAME=" + name + "\nDEVTYPE=partition");
    }

    // One of each kind of device, and the ones that are no disk.
    void BuildMixedMachine() {
        fs::path sda = AddDisk("pci0000:00/0000:00:1f.2/ata1/host0/target0:0:0/0:0:0:0", "sda", 1953525168,
                               {{"device/vendor", "ATA     "},
                                {"device/model", "Samsung SSD 860 "},
                                {"device/rev", "2B6Q"},
                                {"device/type", "0"}});
        // Created ahead of sda1, so the order of creation cannot produce the expected letters E:
        // for sda1 and F: for sda2.
        AddPartition(sda, "sda2");
        AddPartition(sda, "sda1");
        fs::path sdb = AddDisk("pci0000:00/0000:00:14.0/usb1/1-1/1-1:1.0/host6/target6:0:0/6:0:0:0", "sdb", 30031872,
                               {{"device/vendor", "SanDisk "},
                                {"device/model", "Cruzer Blade    "},
                                {"device/rev", "1.00"},
                                {"removable", "1"}});
        AddPartition(sdb, "sdb1");
        fs::path nvme = AddDisk(
            "pci0000:00/0000:00:1d.0/0000:3d:00.0/nvme/nvme0", "nvme0n1", 976773168,
            {{"device/model", "Samsung SSD 970 EVO 500GB               "}, {"device/firmware_rev", "2B2QEXE7"}});
        AddPartition(nvme, "nvme0n1p1");
        fs::path mmc = AddDisk("platform/fe320000.mmc/mmc_host/mmc0/mmc0:aaaa", "mmcblk0", 62333952,
                               {{"device/name", "SD32G"}, {"device/type", "SD"}, {"device/fwrev", "0x8"}});
        AddPartition(mmc, "mmcblk0p1");
        // An optical drive gets no disk number but does get a letter, even with a size of 0
        // sectors.
        AddDisk("pci0000:00/0000:00:1f.2/ata2/host1/target1:0:0/1:0:0:0", "sr0", 0,
                {{"device/vendor", "HL-DT-ST"}, {"device/model", "DVDRAM GH24NSD1"}, {"device/type", "5"}});
        // There is only a numeric vendor id and no model. The layer is expected to leave the
        // vendor empty and to supply a product name itself.
        AddDisk("pci0000:00/0000:00:02.0/virtio1", "vda", 536870912, {{"device/vendor", "0x1af4"}});
        AddDisk("virtual", "loop10", 2048, {{"loop/backing_file", "/images/ten.img"}});
        AddDisk("virtual", "loop2", 2048, {{"loop/backing_file", "/images/disk two.img"}});
        AddDisk("virtual", "loop3", 0);  // not attached
        // This and zram0 have a size, so being left out of the disk list must rest on something
        // other than being empty.
        AddDisk("virtual", "ram0", 8192);
        AddDisk("virtual", "zram0", 8192);
        // Has sectors and an ordinary NVMe name; the hidden attribute is all that keeps it from
        // being numbered after nvme0n1.
        AddDisk("pci0000:00/0000:00:1d.0/0000:3e:00.0/nvme/nvme1", "nvme1n1", 100, {{"hidden", "1"}});
    }

    TempDir dir;
};

TEST_F(FakeSysfs, NumbersTheWholeDisksByKernelName) {
    BuildMixedMachine();
    LinuxDeviceLayer layer(Sys().string(), Dev().string());
    std::vector<std::string> names;
    for (const BlockDevice& disk : layer.Disks()) names.push_back(disk.kernelName);
    EXPECT_EQ(names, (std::vector<std::string>{"loop2", "loop10", "mmcblk0", "nvme0n1", "sda", "sdb", "vda"}));

    // The number is the position in the sorted list, counted from 0: loop10 is second and so disk
    // 1, sda is disk 4, and vda is the last at 6. Number 7 is one past the end and gives an empty
    // node and a description that is not Ok.
    EXPECT_EQ(layer.DeviceNode("PhysicalDrive1"), (Dev() / "loop10").string());
    EXPECT_EQ(layer.DeviceNode("physicaldrive4"), (Dev() / "sda").string());
    EXPECT_EQ(layer.DeviceNode("PHYSICALDRIVE6"), (Dev() / "vda").string());
    EXPECT_EQ(layer.DeviceNode("PhysicalDrive7"), "");
    EXPECT_FALSE(layer.GetDiskInfo("PhysicalDrive7").Ok);
}

TEST_F(FakeSysfs, DescribesEachDiskFromItsHardware) {
    BuildMixedMachine();
    LinuxDeviceLayer layer(Sys().string(), Dev().string());
    struct Expected {
        const char* name;
        std::int32_t bus;
        bool removable;
        const char* vendor;
        const char* product;
        const char* revision;
    };
    // sda and sdb follow the same naming pattern, so the name cannot separate SATA from USB; their
    // hardware folders, under ata1 and usb1, do differ. Loop disks use the last part of the
    // backing file's path as product. The SD card takes its product from device/name and its
    // revision from device/fwrev, while NVMe uses device/firmware_rev. Padding spaces are gone
    // throughout.
    const Expected expected[] = {
        {"PhysicalDrive0", BusTypeFileBackedVirtual, false, "", "disk two.img", ""},
        {"PhysicalDrive1", BusTypeFileBackedVirtual, false, "", "ten.img", ""},
        {"PhysicalDrive2", BusTypeSd, false, "", "SD32G", "0x8"},
        {"PhysicalDrive3", BusTypeNvme, false, "", "Samsung SSD 970 EVO 500GB", "2B2QEXE7"},
        {"PhysicalDrive4", BusTypeSata, false, "ATA", "Samsung SSD 860", "2B6Q"},
        {"PhysicalDrive5", BusTypeUsb, true, "SanDisk", "Cruzer Blade", "1.00"},
        {"PhysicalDrive6", BusTypeVirtual, false, "", "Virtio Block Device", ""},
    };
    for (const Expected& e : expected) {
        DiskInfo info = layer.GetDiskInfo(e.name);
        EXPECT_TRUE(info.Ok) << e.name;
        EXPECT_EQ(info.BusType, e.bus) << e.name;
        EXPECT_EQ(info.Removable, e.removable) << e.name;
        EXPECT_EQ(info.VendorId, e.vendor) << e.name;
        EXPECT_EQ(info.ProductId, e.product) << e.name;
        EXPECT_EQ(info.ProductRevision, e.revision) << e.name;
    }
    // A volume answers with its disk's description.
    DiskInfo ofPartition = layer.GetDiskInfo("G:");  // sdb1
    // Nothing was written about model or removability in sdb1's own folder, so both answers have
    // to come from sdb, its parent.
    EXPECT_EQ(ofPartition.ProductId, "Cruzer Blade");
    EXPECT_TRUE(ofPartition.Removable);
}

TEST_F(FakeSysfs, LettersPartitionsAndOpticalDrivesFromC) {
    BuildMixedMachine();
    LinuxDeviceLayer layer(Sys().string(), Dev().string());
    // Whole disks without partitions hold nothing blkid knows here (their nodes do not
    // exist), so only partitions and the optical drive are volumes.
    EXPECT_EQ(layer.GetLogicalDrives(), 0b11111100u);  // C: to H:
    struct Expected {
        const char* drive;
        const char* kernelName;
        std::int32_t type;
    };
    // Letters follow the natural order of kernel names across all disks. The lower-case h: shows
    // that queries ignore case.
    const Expected expected[] = {{"C:", "mmcblk0p1", DRIVE_FIXED}, {"D:", "nvme0n1p1", DRIVE_FIXED},
                                 {"E:", "sda1", DRIVE_FIXED},      {"F:", "sda2", DRIVE_FIXED},
                                 {"G:", "sdb1", DRIVE_REMOVABLE},  {"h:", "sr0", DRIVE_CDROM}};
    for (const Expected& e : expected) {
        EXPECT_EQ(layer.DeviceNode(e.drive), (Dev() / e.kernelName).string()) << e.drive;
        EXPECT_EQ(layer.GetDriveType(e.drive), e.type) << e.drive;
        EXPECT_EQ(layer.GetDriveType(std::string(e.drive) + "\\"), e.type) << e.drive;
    }
    EXPECT_EQ(layer.DeviceNode("I:"), "");
    EXPECT_EQ(layer.GetDriveType("I:"), DRIVE_NO_ROOT_DIR);
    // Nodes that cannot be opened: no length, and a volume query that fails.
    EXPECT_EQ(layer.GetDiskLength("E:"), 0);
    EXPECT_EQ(layer.GetDiskLength("PhysicalDrive4"), 0);
    VolumeInformation volume = layer.GetVolumeInformation("E:\\");
    EXPECT_FALSE(volume.ok);
    EXPECT_EQ(volume.volumeName, "");
    EXPECT_EQ(volume.fileSystemName, "");
}

TEST_F(FakeSysfs, VolumesBeyondZGetNoLetter) {
    fs::path disk = AddDisk("pci0000:00/0000:00:1f.2/ata1/host0/target0:0:0/0:0:0:0", "sda", 1 << 30);
    for (int k = 1; k <= 30; ++k) AddPartition(disk, "sda" + std::to_string(k));
    LinuxDeviceLayer layer(Sys().string(), Dev().string());
    // Bits 2 to 25, C: to Z:, are 24 letters for 30 partitions; the last six stay out of Volumes()
    // too.
    EXPECT_EQ(layer.GetLogicalDrives(), 0x3FFFFFCu);
    ASSERT_EQ(layer.Volumes().size(), 24u);
    // Z: is the 24th volume in numeric order. Plain text order would put sda10 to sda19 before
    // sda2 and make the 24th sda30.
    EXPECT_EQ(layer.DeviceNode("Z:"), (Dev() / "sda24").string());
}

TEST_F(FakeSysfs, AWholeDiskIsAVolumeWhenItHoldsAFileSystem) {
    fs::create_directories(Dev());
    // A regular file takes the place of the device node, so the layer can open and probe it
    // without special rights.
    std::string image = (Dev() / "loop0").string();
    std::string command = "truncate -s 2M '" + image + "' && mkfs.vfat -n WHOLE '" + image + "' >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) GTEST_SKIP() << "mkfs.vfat is not available";
    // This node opens but has no content to recognise, so loop1 stays without a letter for a
    // different reason than a missing node.
    WriteFileText((Dev() / "loop1").string(), std::string(1 << 20, '\0'));  // no file system

    AddDisk("virtual", "loop0", 4096, {{"loop/backing_file", "/images/whole.img"}});
    AddDisk("virtual", "loop1", 2048, {{"loop/backing_file", "/images/blank.img"}});
    fs::path sda = AddDisk("pci0000:00/0000:00:1f.2/ata1/host0/target0:0:0/0:0:0:0", "sda", 1 << 20);
    AddPartition(sda, "sda1");

    LinuxDeviceLayer layer(Sys().string(), Dev().string());
    // Bits 2 and 3: loop0 as a whole is C: and sda1 is D:. Neither the blank loop1 nor the
    // partitioned sda uses up a letter.
    EXPECT_EQ(layer.GetLogicalDrives(), 0b1100u);
    EXPECT_EQ(layer.DeviceNode("C:"), image);
    EXPECT_EQ(layer.DeviceNode("D:"), (Dev() / "sda1").string());
    VolumeInformation volume = layer.GetVolumeInformation("C:\\");
    EXPECT_TRUE(volume.ok);
    EXPECT_EQ(volume.volumeName, "WHOLE");
    // The name reported is the one Windows uses, not the vfat of the tool that made the file
    // system.
    EXPECT_EQ(volume.fileSystemName, "FAT");
    // Still a disk of its own.
    EXPECT_EQ(layer.DeviceNode("PhysicalDrive0"), image);
}

// ---- extended partitions ---------------------------------------------------------------------

// Sector 0 of an MBR disk: the four 16-byte entries from byte 446 with their type at +4,
// and the 55 AA signature at 510.
std::string MbrSector(const std::array<unsigned char, 4>& types, bool signature = true) {
    std::string sector(512, '\0');
    for (std::size_t k = 0; k < types.size(); ++k) {
        const std::size_t entry = 446 + 16 * k;
        sector[entry + 4] = static_cast<char>(types[k]);
        if (types[k] != 0) sector[entry + 12] = 1;  // a nonzero length, as in a real table
    }
    if (signature) {
        sector[510] = '\x55';
        sector[511] = '\xAA';
    }
    return sector;
}

// Disk sda: partition 1 primary, partition 2 in slot 2 of its MBR (as sysfs lists an
// extended container: 2 sectors), partition 5 logical; disk sdb after it with one partition.
struct ContainerCase {
    const char* what;
    std::optional<std::string> sector0;  // the disk node's content; nothing: no node
    // Counted in 512-byte units whatever the disk's block size, as sysfs does. Linux lists an
    // extended container as 1024 bytes, or one logical block if that is larger: 2 units on a
    // 512-byte disk, 8 on a 4096-byte one.
    std::int64_t slot2Sectors;
    std::int64_t logicalBlockSize;  // 0: not in sysfs
    bool slot2IsVolume;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of a dump
// of the struct's bytes.
void PrintTo(const ContainerCase& c, std::ostream* out) { *out << c.what; }

class ExtendedContainer : public FakeSysfs, public ::testing::WithParamInterface<ContainerCase> {};

TEST_P(ExtendedContainer, GetsALetterOnlyWhenItIsNoContainer) {
    const ContainerCase& c = GetParam();
    fs::path sda = AddDisk("pci0000:00/0000:00:1f.2/ata1/host0/target0:0:0/0:0:0:0", "sda", 1 << 20);
    if (c.logicalBlockSize != 0) Write(sda / "queue" / "logical_block_size", std::to_string(c.logicalBlockSize));
    AddPartition(sda, "sda1", 1, 4096);
    AddPartition(sda, "sda2", 2, c.slot2Sectors);
    AddPartition(sda, "sda5", 5, 8192);
    // A second disk behind the container reveals whether a skipped partition still uses up a
    // letter: sdb1 must move up from F: to E:.
    fs::path sdb = AddDisk("pci0000:00/0000:00:1f.2/ata2/host1/target1:0:0/1:0:0:0", "sdb", 1 << 20);
    AddPartition(sdb, "sdb1");
    fs::create_directories(Dev());
    // Without a value the node is never created, so sector 0 cannot be read and the layer has to
    // decide without it.
    if (c.sector0) WriteFileText((Dev() / "sda").string(), *c.sector0);

    LinuxDeviceLayer layer(Sys().string(), Dev().string());
    layer.GetLogicalDrives();
    std::vector<std::string> lettered;
    for (const LetteredVolume& volume : layer.Volumes()) {
        lettered.push_back(std::string(1, volume.letter) + ":" + volume.device.kernelName);
    }
    const std::vector<std::string> expected = c.slot2IsVolume
                                                  ? std::vector<std::string>{"C:sda1", "D:sda2", "E:sda5", "F:sdb1"}
                                                  : std::vector<std::string>{"C:sda1", "D:sda5", "E:sdb1"};
    EXPECT_EQ(lettered, expected);
    EXPECT_EQ(layer.GetDriveType(c.slot2IsVolume ? "F:" : "E:"), DRIVE_FIXED);
    EXPECT_EQ(layer.GetDriveType(c.slot2IsVolume ? "G:" : "F:"), DRIVE_NO_ROOT_DIR);
}

// Types 05, 0F and 85 mark extended partitions. Partition 2 loses its letter only if its own slot
// has such a type, the signature is present, no EE entry announces GPT, and the sysfs size is that
// of a container. If one of these is missing, or the sector cannot be read, it keeps its letter.
// The linux_extended case has no block size in sysfs, and 2 sectors must still count as a
// container.
const ContainerCase kContainerCases[] = {
    {"dos_extended", MbrSector({0x83, 0x05, 0, 0}), 2, 512, false},
    {"windows_lba_extended", MbrSector({0x07, 0x0F, 0, 0}), 2, 512, false},
    {"linux_extended", MbrSector({0x83, 0x85, 0, 0}), 2, 0, false},
    {"extended_on_4k_sectors", MbrSector({0x83, 0x05, 0, 0}), 8, 4096, false},
    {"small_primary", MbrSector({0x83, 0x83, 0, 0}), 2, 512, true},
    {"extended_in_another_slot", MbrSector({0x83, 0x83, 0x05, 0}), 2, 512, true},
    {"table_changed_since_the_kernel_read_it", MbrSector({0x83, 0x05, 0, 0}), 4096, 512, true},
    {"gpt_behind_protective_entry", MbrSector({0xEE, 0x05, 0, 0}), 2, 512, true},
    {"no_signature", MbrSector({0x83, 0x05, 0, 0}, false), 2, 512, true},
    {"disk_cannot_be_opened", std::nullopt, 2, 512, true},
};

// The case name becomes part of the test name, so it has to be unique and consist of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Mbr, ExtendedContainer, ::testing::ValuesIn(kContainerCases),
                         [](const ::testing::TestParamInfo<ContainerCase>& info) { return info.param.what; });

// A user without the right to open the disks still sees them, with the sizes sysfs gives
// every user: an empty list would read as "this machine has no disk", while choosing one
// leads to the export's message that says how to get the right. A node that is missing
// still means no disk.
TEST_F(FakeSysfs, ADiskTheUserMayNotOpenKeepsItsSizeFromSysfs) {
    BuildMixedMachine();
    fs::create_directories(Dev());
    WriteFileText((Dev() / "sda").string(), "");
    ::chmod((Dev() / "sda").c_str(), 0);
    // Opens the path from the dev folder up to and including the temporary directory. Without
    // search permission on these folders, the ordinary user would be stopped at a folder instead
    // of at the node's own mode, and a missing node would look like a refused one.
    for (fs::path folder = Dev(); folder != dir.Path().parent_path(); folder = folder.parent_path())
        ::chmod(folder.c_str(), 0755);

    // Root opens whatever the modes say: the query runs as an ordinary user in a child.
    const pid_t child = ::fork();
    ASSERT_NE(child, -1);
    // Failed expectations in the child would not reach the parent, so the result travels as an
    // exit code. Leaving through _exit skips exit handlers and does not flush output buffers
    // copied from the parent a second time.
    if (child == 0) {
        // Groups and group ids go first, because once the user id is given up the process may no
        // longer change them. Setting the real, effective and saved ids together leaves no way
        // back to root.
        if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setresgid(65534, 65534, 65534) != 0 ||
                                 ::setresuid(65534, 65534, 65534) != 0))
            ::_exit(3);
        LinuxDeviceLayer layer(Sys().string(), Dev().string());
        // The size in sysfs counts 512-byte sectors, so the expected length is 1,000,204,886,016
        // bytes, although the node itself is an empty file.
        const bool refused = layer.GetDiskLength("PhysicalDrive4") == 1953525168LL * 512;  // sda
        // Exit code 0 means both hold and 2 that only the refused disk was right; 1 means the
        // refused disk was wrong, whatever the missing one gave.
        const bool missing = layer.GetDiskLength("PhysicalDrive5") == 0;                   // sdb: no node
        ::_exit(refused && missing ? 0 : 1 + (refused ? 1 : 0));
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // The exit code has a meaning only if the child ended by itself and was not killed by a
    // signal.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_NE(WEXITSTATUS(status), 3) << "could not become an ordinary user";
    EXPECT_NE(WEXITSTATUS(status), 1) << "the refused disk has no length";
    EXPECT_NE(WEXITSTATUS(status), 2) << "a missing node has a length";
}

// The dialog's choice keeps naming the device the user saw while devices that sort before
// it come and go, and names nothing once that device holds another image or has gone.
TEST_F(FakeSysfs, TheChosenDeviceKeepsItsNameWhileTheOthersAreRenumbered) {
    BuildMixedMachine();
    LinuxDeviceLayer dialog(Sys().string(), Dev().string());
    ASSERT_EQ(dialog.GetLogicalDrives(), 0b11111100u);
    dialog.NoteChoice("PhysicalDrive1");  // loop10
    EXPECT_EQ(ResolveDevicePath("\\\\.\\PhysicalDrive1"), (Dev() / "loop10").string());

    // loop2 is detached: a fresh reading makes mmcblk0 disk 1.
    fs::remove(Sys() / "block" / "loop2" / "loop" / "backing_file");
    LinuxDeviceLayer now(Sys().string(), Dev().string());
    ASSERT_EQ(now.DeviceNode("PhysicalDrive1"), (Dev() / "mmcblk0").string());
    // The noted choice wins over the fresh numbering, in which the same name means mmcblk0. The
    // next line shows that case and the leading prefix make no difference.
    EXPECT_EQ(ResolveDevicePath("\\\\.\\PhysicalDrive1"), (Dev() / "loop10").string());
    EXPECT_EQ(ResolveDevicePath("physicaldrive1"), (Dev() / "loop10").string());

    // loop10 now holds another image.
    Write(Sys() / "block" / "loop10" / "loop" / "backing_file", "/images/other.img");
    // The kernel name is unchanged, but the backing file is part of what identifies the choice.
    // The result is no device at all, not a fallback to the present disk 1.
    EXPECT_EQ(ResolveDevicePath("\\\\.\\PhysicalDrive1"), std::nullopt);

    // A partition: the disk behind it is replaced by another one under the same name.
    dialog.NoteChoice("F:");  // sda2
    EXPECT_EQ(ResolveDevicePath("\\\\.\\F:"), (Dev() / "sda2").string());
    // The entry under block is a link, so only the link goes and the folder under devices stays.
    // Counted afresh, the letters would now be C: nvme0n1p1, D: sda1, E: sda2 and F: sdb1, so F:
    // would lead to the USB stick without the noted choice.
    fs::remove_all(Sys() / "block" / "mmcblk0");  // the SD card's partition took C:
    EXPECT_EQ(ResolveDevicePath("f:"), (Dev() / "sda2").string());
    // The kernel gives a disk a new sequence number when it is attached anew. It is written on
    // sda, while the choice is sda2, so checking a partition has to include its parent disk.
    Write(Sys() / "block" / "sda" / "diskseq", "12");
    EXPECT_EQ(ResolveDevicePath("\\\\.\\F:"), std::nullopt);
    // The choice is kept outside the layer objects and would otherwise still affect
    // ResolveDevicePath in tests that run later in this process.
    ForgetChosenDevice();
}

}  // namespace
}  // namespace k2f
