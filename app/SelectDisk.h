#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "controls/common/Icon.h"
#include "diskio/Devices.h"
#include "support/Selection.h"

namespace k2f {

class YTreeView;

// The tree's three fixed items.
inline constexpr const char* kLocalComputerItem = "Local Computer：";  // a full-width colon
inline constexpr const char* kLogicalDrivesItem = "Logical Drive Letters";
inline constexpr const char* kPhysicalDrivesItem = "Physical Drives";

// One drive as the dialog lists it.
struct DriveItem {
    enum class Group { LogicalDrives, PhysicalDrives };
    Group group = Group::LogicalDrives;
    std::string text;        // the tree item's text, «C: System , NTFS (100.0 GB)»
    std::string deviceName;  // what a click stores: "C:", "PhysicalDrive1"
    bool optical = false;    // shown with the CD/DVD picture
};

// Probes the machine as the dialog's load does: the drive letters of GetLogicalDrives in
// alphabetical order (optical drives always, the others when their length is above 0),
// then disks PHYSICALDRIVE0 to 31 whose query succeeds and whose length is above 0.
std::vector<DriveItem> ProbeDrives(DeviceLayer& devices);

// A length in bytes as the dialog's size text: GB of 2^30 bytes with one decimal,
// halves rounded up ("0.0" format).
std::string FormatGigabytes(std::int64_t bytes);

// A click on the item with this text: a disk item ("HD10 : ...") stores "PhysicalDrive10"
// and its product text, a drive letter item its letter and colon. The fixed items name no
// drive (they can be clicked when a group is empty): false, the selection is kept.
bool ApplyDriveClick(const std::string& item, Selection& selection);

// The behaviour of the "Select Disk" dialog: fills the drive tree when it loads, keeps the
// drive clicked last, and makes it the program-wide SelectedDevice and SelectedSource only
// on OK or a double click; "Cancle" and the close box leave both as they were. The host
// builds the window, the tree and the buttons; the constructor connects the tree's Click
// and DBClick.
class SelectDisk {
public:
    SelectDisk(YTreeView& tree, DeviceLayer& devices, IconRef diskIcon, IconRef opticalIcon);

    void Load();
    void OnTreeClick(const std::string& item);
    void OnTreeDBClick(const std::string& item);  // a click, then as OK
    void OnOk();
    void OnCancel();  // "Cancle", the close box, Esc

    // The drive clicked last in this dialog, not yet chosen.
    const Selection& Clicked() const { return clicked_; }
    // OK or a double click made a clicked drive the program's choice.
    bool Chosen() const { return chosen_; }

    // Asked of the host: close the dialog.
    std::function<void()> CloseRequested;

private:
    YTreeView& tree_;
    DeviceLayer& devices_;
    IconRef diskIcon_;
    IconRef opticalIcon_;
    Selection clicked_;
    bool anyClicked_ = false;
    bool chosen_ = false;
};

// `kestrand2file disks`: one drive a line, item text, tab, device name, tab, device node,
// in the dialog's order. Returns the exit status: 0; 2 when devices were refused for want
// of rights, with the reason in problem, so that a short list never reads as all there is.
int RunDisksCommand(DeviceLayer& devices, std::string& out, std::string& problem);

}  // namespace k2f
