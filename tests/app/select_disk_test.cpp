#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/doubles/ManualTimerService.h"
#include "tests/doubles/PixelCanvas.h"
#include "controls/common/Timer.h"
#include "controls/common/WindowMessages.h"
#include "controls/treeview/YTreeView.h"
#include "app/SelectDisk.h"
#include "support/Selection.h"
#include "tests/diskio/FakeDevices.h"

namespace k2f {
namespace {

using testing::Described;
using testing::FakeDevices;

constexpr std::int64_t kGiB = 1073741824;

// ---- item texts ----------------------------------------------------------------------------

struct ItemCase {
    const char* name;
    std::optional<std::pair<char, FakeDevices::Volume>> volume;
    std::optional<std::pair<int, FakeDevices::Disk>> disk;
    const char* expected;
};

FakeDevices::Volume Volume(bool ok, const std::string& label, const std::string& fileSystem, std::int64_t length,
                           std::int32_t type = DRIVE_FIXED) {
    return {{ok, label, fileSystem}, length, type, "/dev/x"};
}

FakeDevices::Disk Disk(const std::string& vendor, const std::string& product, std::int64_t length) {
    return {Described(vendor, product), length, "/dev/y"};
}

class DriveItemText : public ::testing::TestWithParam<ItemCase> {};

TEST_P(DriveItemText, ReadsAsTheTreeShowsIt) {
    FakeDevices devices;
    if (GetParam().volume) devices.volumes[GetParam().volume->first] = GetParam().volume->second;
    if (GetParam().disk) devices.disks[GetParam().disk->first] = GetParam().disk->second;
    std::vector<DriveItem> items = ProbeDrives(devices);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].text, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Drives, DriveItemText,
    ::testing::Values(
        ItemCase{
            "LabelledVolume", {{'C', Volume(true, "System", "NTFS", 107374182400)}}, {}, "C: System , NTFS (100.0 GB)"},
        ItemCase{"VolumeWithoutLabel", {{'L', Volume(true, "", "NTFS", 53687091200)}}, {}, "L: NTFS (50.0 GB)"},
        ItemCase{"PaddedAndNulCutTexts",
                 {{'L', Volume(true, std::string("  Data \0old", 11), " NTFS ", 53687091200)}},
                 {},
                 "L: Data , NTFS (50.0 GB)"},
        ItemCase{"FailedFileSystemQuery", {{'L', Volume(false, "", "", 12 * kGiB)}}, {}, "L:  (12.0 GB)"},
        ItemCase{"OpticalWithLabel", {{'E', Volume(true, "DISC", "CDFS", 0, DRIVE_CDROM)}}, {}, "E: DISC  , CD/DVD"},
        ItemCase{"OpticalWithoutDisc", {{'E', Volume(false, "", "", 0, DRIVE_CDROM)}}, {}, "E:   , CD/DVD"},
        ItemCase{"RemovableVolume",
                 {{'F', Volume(true, "STICK", "FAT32", 8 * kGiB, DRIVE_REMOVABLE)}},
                 {},
                 "F: STICK , FAT32 (8.0 GB)"},
        ItemCase{"DiskWithoutVendor",
                 {},
                 {{0, Disk("", "WDC WD10EZEX-08WN4A0", 1000204886016)}},
                 "HD0 : WDC WD10EZEX-08WN4A0 (931.5 GB)"},
        ItemCase{"DiskWithVendor",
                 {},
                 {{10, Disk("ATA", "ST2000DM008", 2000398934016)}},
                 "HD10 : ATA ST2000DM008 (1863.0 GB)"},
        ItemCase{"DiskWithoutTexts", {}, {{31, Disk("", "", 4 * kGiB)}}, "HD31 :  (4.0 GB)"}),
    [](const auto& info) { return std::string(info.param.name); });

struct SizeCase {
    std::int64_t bytes;
    const char* text;
};

class SizeText : public ::testing::TestWithParam<SizeCase> {};

TEST_P(SizeText, IsGigabytesWithOneDecimalHalvesUp) { EXPECT_EQ(FormatGigabytes(GetParam().bytes), GetParam().text); }

INSTANTIATE_TEST_SUITE_P(Lengths, SizeText,
                         ::testing::Values(SizeCase{1, "0.0"}, SizeCase{53687091, "0.0"},           // 0.0499999 GB
                                           SizeCase{53687092, "0.1"},                               // 0.0500000004 GB
                                           SizeCase{268435455, "0.2"}, SizeCase{268435456, "0.3"},  // 0.25 exactly
                                           SizeCase{805306368, "0.8"},                              // 0.75 exactly
                                           SizeCase{1073741824, "1.0"}, SizeCase{1000204886016, "931.5"},
                                           SizeCase{1099511627776000, "1024000.0"}));

TEST(ProbeDrives, LeavesOutWhatCannotBeMeasuredAndKeepsEveryOpticalDrive) {
    FakeDevices devices;
    devices.volumes['C'] = {{true, "System", "NTFS"}, 100 * kGiB, DRIVE_FIXED, "/dev/sda2"};
    devices.volumes['D'] = {{true, "Empty", "FAT32"}, 0, DRIVE_REMOVABLE, "/dev/sdc1"};  // no medium
    devices.volumes['E'] = {{false, "", ""}, 0, DRIVE_CDROM, "/dev/sr0"};
    devices.volumes['Z'] = {{true, "", "ext4"}, 2 * kGiB, DRIVE_FIXED, "/dev/nvme0n1p3"};
    devices.disks[0] = {Described("", "Samsung SSD 970"), 500 * kGiB, "/dev/nvme0n1"};
    devices.disks[1] = {Described("", "Unreadable"), 0, "/dev/sdc"};             // length 0
    devices.disks[2] = {DiskInfo{}, 4 * kGiB, "/dev/sdd"};                       // query fails
    devices.disks[7] = {Described("SanDisk", "Cruzer"), 16 * kGiB, "/dev/sdb"};  // after a gap
    devices.disks[31] = {Described("", "Last"), kGiB, "/dev/loop9"};
    devices.disks[32] = {Described("", "Never probed"), kGiB, "/dev/loop10"};

    std::string out;
    std::string problem;
    EXPECT_EQ(RunDisksCommand(devices, out, problem), 0);
    EXPECT_EQ(out,
              "C: System , NTFS (100.0 GB)\tC:\t/dev/sda2\n"
              "E:   , CD/DVD\tE:\t/dev/sr0\n"
              "Z: ext4 (2.0 GB)\tZ:\t/dev/nvme0n1p3\n"
              "HD0 : Samsung SSD 970 (500.0 GB)\tPhysicalDrive0\t/dev/nvme0n1\n"
              "HD7 : SanDisk Cruzer (16.0 GB)\tPhysicalDrive7\t/dev/sdb\n"
              "HD31 : Last (1.0 GB)\tPhysicalDrive31\t/dev/loop9\n");
}

TEST(ProbeDrives, AnEmptyMachineListsNothing) {
    FakeDevices devices;
    std::string out;
    std::string problem;
    EXPECT_EQ(RunDisksCommand(devices, out, problem), 0);
    EXPECT_EQ(out, "");
}

// ---- click parsing ---------------------------------------------------------------------------

struct ClickCase {
    const char* item;
    const char* device;  // null: the click stores nothing
    const char* source;
};

class DriveClick : public ::testing::TestWithParam<ClickCase> {};

TEST_P(DriveClick, StoresTheDeviceAndItsDescription) {
    Selection selection{"PhysicalDrive9", "earlier choice"};
    bool stored = ApplyDriveClick(GetParam().item, selection);
    if (GetParam().device == nullptr) {
        EXPECT_FALSE(stored);
        EXPECT_EQ(selection.SelectedDevice, "PhysicalDrive9");
        EXPECT_EQ(selection.SelectedSource, "earlier choice");
        return;
    }
    EXPECT_TRUE(stored);
    EXPECT_EQ(selection.SelectedDevice, GetParam().device);
    EXPECT_EQ(selection.SelectedSource, GetParam().source);
}

INSTANTIATE_TEST_SUITE_P(
    Items, DriveClick,
    ::testing::Values(ClickCase{"HD3 : WDC WD10EZEX (931.5 GB)", "PhysicalDrive3", "WDC WD10EZEX"},
                      ClickCase{"HD10 : Samsung SSD 970 (500.0 GB)", "PhysicalDrive10", "Samsung SSD 970"},
                      ClickCase{"HD31 :  (4.0 GB)", "PhysicalDrive31", ""},
                      ClickCase{"HD2 : Backup (old) disk (1.0 GB)", "PhysicalDrive2", "Backup"},
                      ClickCase{"C: System , NTFS (100.0 GB)", "C:", "C:"}, ClickCase{"L:  (12.0 GB)", "L:", "L:"},
                      ClickCase{"E:   , CD/DVD", "E:", "E:"}, ClickCase{"H: DATA , NTFS (1.0 GB)", "H:", "H:"},
                      // A group without drives is a leaf and can be clicked: it names no drive.
                      ClickCase{"Physical Drives", nullptr, nullptr},
                      ClickCase{"Logical Drive Letters", nullptr, nullptr},
                      ClickCase{"Local Computer：", nullptr, nullptr}));

// ---- the dialog on a real tree -----------------------------------------------------------

class RecordingMessages : public MessageService {
public:
    void ShowMessage(std::string_view text, std::string_view, MessageIcon) override { shown.emplace_back(text); }
    std::vector<std::string> shown;
};

IconRef MakeIcon(int size, std::uint32_t argb) {
    auto icon = std::make_shared<Icon>();
    icon->width = size;
    icon->height = size;
    icon->pixels.assign(static_cast<std::size_t>(size * size), argb);
    return icon;
}

// The dialog's tree: 5535 x 5295 twips, with its stored layout.
class SelectDiskDialog : public ::testing::Test {
protected:
    void SetUp() override {
        ProgramSelection() = {};
        devices.volumes['C'] = {{true, "System", "NTFS"}, 100 * kGiB, DRIVE_FIXED, "/dev/sda1"};
        devices.volumes['E'] = {{true, "DISC", "CDFS"}, 0, DRIVE_CDROM, "/dev/sr0"};
        devices.disks[0] = {Described("", "Samsung SSD 970"), 500 * kGiB, "/dev/nvme0n1"};
        devices.disks[10] = {Described("ATA", "ST2000DM008"), 2000398934016, "/dev/sdk"};
    }

    void Open() {
        window = std::make_unique<FakeControlWindow>(Size{369, 353});
        tree = std::make_unique<YTreeView>(
            *window, clock, messages, [] { ADD_FAILURE() << "the program was ended"; }, &stored);
        dialog = std::make_unique<SelectDisk>(*tree, devices, diskIcon, opticalIcon);
        dialog->CloseRequested = [this] { ++closes; };
        dialog->Load();
        clock.Advance(100);  // the tree's deferred re-layout
    }

    // A point on the text of the row of `index`, found through the tree's own hit test.
    Point TextPointOf(std::int32_t index) const {
        for (int y = 0; y < window->ClientSize().height; ++y) {
            for (int x = 0; x < window->ClientSize().width; x += 2) {
                YTreeView::TreeHit hit = tree->HitTest({x, y});
                if (hit.index == index && hit.OnText) return {x, y};
            }
        }
        ADD_FAILURE() << "no text of node " << index << " on screen";
        return {-1, -1};
    }

    void Press(std::int32_t message, std::int32_t index) {
        Point p = TextPointOf(index);
        SendWindowMessage(window->Handle(), message, message == WM_LBUTTONUP ? 0 : MK_LBUTTON, MakeLParam(p.x, p.y));
    }
    void ClickOn(std::int32_t index) {
        Press(WM_LBUTTONDOWN, index);
        Press(WM_LBUTTONUP, index);
    }

    FakeDevices devices;
    ManualTimerService clock;
    RecordingMessages messages;
    PropertyBag stored = SelectDiskTreeProperties();
    IconRef diskIcon = MakeIcon(16, 0xFF808080);
    IconRef opticalIcon = MakeIcon(32, 0xFF0000FF);
    std::unique_ptr<FakeControlWindow> window;
    std::unique_ptr<YTreeView> tree;
    std::unique_ptr<SelectDisk> dialog;
    int closes = 0;
};

TEST_F(SelectDiskDialog, LoadBuildsTheTwoOpenGroupsUnderTheRoot) {
    Open();
    ASSERT_EQ(tree->TreeCnt(), 7);
    struct Expected {
        const char* text;
        std::int32_t parent;
        IconRef picture;
    };
    const Expected expected[] = {{"Local Computer：", -1, nullptr},
                                 {"Logical Drive Letters", 0, nullptr},
                                 {"Physical Drives", 0, nullptr},
                                 {"C: System , NTFS (100.0 GB)", 1, diskIcon},
                                 {"E: DISC  , CD/DVD", 1, opticalIcon},
                                 {"HD0 : Samsung SSD 970 (500.0 GB)", 2, diskIcon},
                                 {"HD10 : ATA ST2000DM008 (1863.0 GB)", 2, diskIcon}};
    for (std::int32_t i = 0; i < 7; ++i) {
        const YTreeView::TreeNode& node = tree->Node(i);
        EXPECT_EQ(node.Text, expected[i].text) << i;
        EXPECT_EQ(node.Parent, expected[i].parent) << i;
        EXPECT_EQ(node.NormalIcon, expected[i].picture) << i;
        EXPECT_EQ(node.SpreadIcon, expected[i].picture) << i;
        EXPECT_EQ(node.Expanded, i < 3) << i;
    }
    EXPECT_EQ(tree->VisibleRows(), 7);
    EXPECT_TRUE(messages.shown.empty());
}

TEST_F(SelectDiskDialog, ClicksHoldADriveAndADoubleClickChoosesIt) {
    ProgramSelection() = {"PhysicalDrive1", "earlier"};
    Open();
    ClickOn(6);
    EXPECT_EQ(dialog->Clicked().SelectedDevice, "PhysicalDrive10");
    EXPECT_EQ(dialog->Clicked().SelectedSource, "ATA ST2000DM008");
    ClickOn(3);
    EXPECT_EQ(dialog->Clicked().SelectedDevice, "C:");
    EXPECT_EQ(dialog->Clicked().SelectedSource, "C:");
    EXPECT_EQ(closes, 0);
    // A click alone chooses nothing yet.
    EXPECT_EQ(ProgramSelection().SelectedDevice, "PhysicalDrive1");
    EXPECT_FALSE(dialog->Chosen());

    Press(WM_LBUTTONDBLCLK, 5);
    EXPECT_EQ(ProgramSelection().SelectedDevice, "PhysicalDrive0");
    EXPECT_EQ(ProgramSelection().SelectedSource, "Samsung SSD 970");
    EXPECT_TRUE(dialog->Chosen());
    EXPECT_EQ(closes, 1);
    // The device layer is told of the choice, not of every click.
    EXPECT_EQ(devices.choices, (std::vector<std::string>{"PhysicalDrive0"}));
}

// Only OK chooses what was clicked; "Cancle" (and the close box, which calls the same)
// leaves the earlier choice, also after a click; OK with nothing clicked chooses nothing.
TEST_F(SelectDiskDialog, OnlyOkChoosesTheDriveClickedLast) {
    struct Case {
        const char* name;
        bool click;
        bool ok;
        const char* device;
        const char* source;
    };
    const Case cases[] = {
        {"click, OK", true, true, "E:", "E:"},
        {"click, Cancle", true, false, "PhysicalDrive1", "earlier"},
        {"OK without a click", false, true, "PhysicalDrive1", "earlier"},
        {"Cancle without a click", false, false, "PhysicalDrive1", "earlier"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProgramSelection() = {"PhysicalDrive1", "earlier"};
        devices.choices.clear();
        closes = 0;
        dialog.reset();  // the last case's dialog, before the tree and the window it works on
        tree.reset();
        window.reset();
        Open();
        if (c.click) ClickOn(4);
        if (c.ok)
            dialog->OnOk();
        else
            dialog->OnCancel();
        EXPECT_EQ(closes, 1);
        EXPECT_EQ(ProgramSelection().SelectedDevice, c.device);
        EXPECT_EQ(ProgramSelection().SelectedSource, c.source);
        const bool chosen = c.click && c.ok;
        EXPECT_EQ(dialog->Chosen(), chosen);
        EXPECT_EQ(devices.choices, chosen ? std::vector<std::string>{"E:"} : std::vector<std::string>{});
    }
}

TEST_F(SelectDiskDialog, AnEmptyGroupClickedKeepsTheChoice) {
    devices.disks.clear();
    ProgramSelection() = {"C:", "C:"};
    Open();
    ASSERT_EQ(tree->TreeCnt(), 5);
    ASSERT_TRUE(tree->IsChild(2));  // "Physical Drives" without children is a leaf
    ClickOn(2);
    dialog->OnOk();
    EXPECT_FALSE(dialog->Chosen());
    EXPECT_EQ(ProgramSelection().SelectedDevice, "C:");
    EXPECT_EQ(ProgramSelection().SelectedSource, "C:");
    EXPECT_TRUE(devices.choices.empty());
}

}  // namespace
}  // namespace k2f
