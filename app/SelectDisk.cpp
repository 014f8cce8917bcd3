/*
 * Lists the machine's drives and turns a click on one into the program's chosen source.
 * ProbeDrives builds the items for both the dialog's tree and the disks command. In the dialog the
 * item's text is what comes back from the tree, so ApplyDriveClick has to take apart what
 * ProbeDrives put together. A click is kept in the dialog object and reaches the shared
 * ProgramSelection only through OnOk.
 */
#include "app/SelectDisk.h"

#include "controls/treeview/YTreeView.h"
#include "support/Conversions.h"

namespace k2f {

namespace {

constexpr int kProbedDisks = 32;  // PHYSICALDRIVE0 to PHYSICALDRIVE31

std::string TrimSpaces(const std::string& text) {
    std::size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// Cut at the first NUL, as the fixed-size buffers of the volume query hold the texts,
// and trimmed of spaces.
std::string CleanVolumeText(const std::string& text) { return TrimSpaces(text.substr(0, text.find('\0'))); }

// An optical drive shows no size. Other drives show the file system alone when the label is blank,
// as in "C: NTFS (100.0 GB)".
std::string LetterItemText(const std::string& drive, const VolumeInformation& volume, bool optical,
                           std::int64_t length) {
    std::string label = CleanVolumeText(volume.volumeName);
    std::string fileSystem = CleanVolumeText(volume.fileSystemName);
    if (optical) return drive + " " + label + " " + " , " + "CD/DVD";
    std::string size = " (" + FormatGigabytes(length) + " GB)";
    if (label.empty()) return drive + " " + fileSystem + size;
    return drive + " " + label + " , " + fileSystem + size;
}

}  // namespace

std::string FormatGigabytes(std::int64_t bytes) {
    constexpr std::int64_t kGigabyte = 1073741824;
    // A negative length is rounded by its magnitude, so halves go away from zero there.
    if (bytes < 0) return "-" + FormatGigabytes(-bytes);
    // Whole tenths, worked in integers so that a half is exact.
    std::int64_t tenths = bytes / kGigabyte * 10 + ((bytes % kGigabyte) * 10 + kGigabyte / 2) / kGigabyte;
    // For 1342177280 bytes (1.25 GB) the whole part gives 10 tenths and the rest rounds from 2.5
    // to 3, so 13 tenths print as "1.3". Dividing before multiplying by 10 keeps large lengths
    // from overflowing.
    return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10);
}

std::vector<DriveItem> ProbeDrives(DeviceLayer& devices) {
    std::vector<DriveItem> items;

    // The mask as a string of bits, walked from its last character: bit 0 is drive A.
    std::string bits = HexToBin(DecToHex(std::to_string(devices.GetLogicalDrives())));
    for (std::size_t k = 0; k < bits.size(); ++k) {
        // A mask of 12 has the third and fourth bits from the end set, so k is 2 and 3 and the
        // drives are C and D.
        if (bits[bits.size() - 1 - k] != '1') continue;
        std::string drive = std::string(1, static_cast<char>(65 + k)) + ":";
        VolumeInformation volume = devices.GetVolumeInformation(drive + "\\");
        // A failed query leaves blank texts, but the drive can still be listed by its length or as
        // optical.
        if (!volume.ok) volume = {};
        std::int64_t length = devices.GetDiskLength(drive);
        bool optical = devices.GetDriveType(drive) == DRIVE_CDROM;
        if (!optical && length <= 0) continue;
        items.push_back(
            {DriveItem::Group::LogicalDrives, LetterItemText(drive, volume, optical, length), drive, optical});
    }

    for (int number = 0; number < kProbedDisks; ++number) {
        std::string probeName = "PHYSICALDRIVE" + std::to_string(number);
        DiskInfo info = devices.GetDiskInfo(probeName);
        if (!info.Ok) continue;
        std::int64_t length = devices.GetDiskLength(probeName);
        if (length <= 0) continue;
        // Trimming after joining also removes the gap left when the vendor or the product is
        // blank.
        std::string product = TrimSpaces(info.VendorId + " " + info.ProductId);
        std::string text = "HD" + std::to_string(number) + " : " + product + " (" + FormatGigabytes(length) + " GB)";
        items.push_back({DriveItem::Group::PhysicalDrives, text, "PhysicalDrive" + std::to_string(number), false});
    }
    return items;
}

// Depends on the text layouts made by ProbeDrives; change both together. A letter item has a colon
// as its second character, so drive H is not mistaken for an "HD" item.
bool ApplyDriveClick(const std::string& item, Selection& selection) {
    if (item == kLocalComputerItem || item == kLogicalDrivesItem || item == kPhysicalDrivesItem) return false;
    if (item.rfind("HD", 0) == 0) {
        // In "HD10 : Model (931.5 GB)" the separator is at 4, so the number is the two characters
        // from 2, and the product runs from 7 to the bracket.
        std::size_t colon = item.find(" : ");
        if (colon == std::string::npos) return false;
        std::size_t descriptionStart = colon + 3;
        std::size_t bracket = item.find(" (", descriptionStart);
        selection.SelectedSource =
            item.substr(descriptionStart, bracket == std::string::npos ? bracket : bracket - descriptionStart);
        selection.SelectedDevice = "PhysicalDrive" + item.substr(2, colon - 2);
        return true;
    }
    selection.SelectedDevice = item.substr(0, 2);
    selection.SelectedSource = item.substr(0, 2);
    return true;
}

SelectDisk::SelectDisk(YTreeView& tree, DeviceLayer& devices, IconRef diskIcon, IconRef opticalIcon)
    : tree_(tree), devices_(devices), diskIcon_(std::move(diskIcon)), opticalIcon_(std::move(opticalIcon)) {
    // Both handlers hold this object's address, so it must stay alive and in place while the tree
    // can call them.
    tree_.Click = [this](const std::string& item) { OnTreeClick(item); };
    tree_.DBClick = [this](const std::string& item) { OnTreeDBClick(item); };
}

void SelectDisk::Load() {
    // The parent indexes 0 and the Spread calls for 0, 1 and 2 rely on this order of adding and on
    // a tree that starts empty.
    tree_.AddItem(-1, kLocalComputerItem);
    tree_.AddItem(0, kLogicalDrivesItem);
    tree_.AddItem(0, kPhysicalDrivesItem);
    tree_.Spread(0, true);
    tree_.Spread(1, true);
    tree_.Spread(2, true);

    for (const DriveItem& item : ProbeDrives(devices_)) {
        const char* group = item.group == DriveItem::Group::LogicalDrives ? kLogicalDrivesItem : kPhysicalDrivesItem;
        const IconRef& picture = item.optical ? opticalIcon_ : diskIcon_;
        tree_.AddItem(tree_.GetIndex(group), item.text, picture, picture);
    }
}

void SelectDisk::OnTreeClick(const std::string& item) {
    // A click on a fixed item changes nothing, so a drive clicked before it remains the candidate
    // for OK.
    if (ApplyDriveClick(item, clicked_)) anyClicked_ = true;
}

void SelectDisk::OnTreeDBClick(const std::string& item) {
    OnTreeClick(item);
    OnOk();
}

// OK without a drive clicked in this dialog chooses nothing: the source stays as it was.
void SelectDisk::OnOk() {
    // Once a choice is made, a further OK just asks to close; the selection is not written or
    // noted a second time.
    if (anyClicked_ && !chosen_) {
        ProgramSelection() = clicked_;
        devices_.NoteChoice(clicked_.SelectedDevice);
        chosen_ = true;
    }
    if (CloseRequested) CloseRequested();
}

void SelectDisk::OnCancel() {
    if (CloseRequested) CloseRequested();
}

int RunDisksCommand(DeviceLayer& devices, std::string& out, std::string& problem) {
    // The drives found are in out even when the status is 2.
    for (const DriveItem& item : ProbeDrives(devices)) {
        out += item.text + "\t" + item.deviceName + "\t" + devices.DeviceNode(item.deviceName) + "\n";
    }
    problem = devices.AccessProblem();
    return problem.empty() ? 0 : 2;
}

}  // namespace k2f
