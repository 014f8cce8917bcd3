#pragma once
#include <functional>
#include <string>

#include "controls/common/Icon.h"
#include "diskio/Devices.h"

namespace k2f {

class YTreeView;

// The behaviour of the "Select Disk" dialog: fills the drive tree when it loads and turns
// clicks into the program-wide SelectedDevice and SelectedSource. The host builds the
// window, the tree and the buttons and wires them here.
class SelectDisk {
public:
    SelectDisk(YTreeView& tree, DeviceLayer& devices, IconRef diskIcon, IconRef opticalIcon);

    void Load();
    void OnTreeClick(const std::string& item);
    void OnTreeDBClick(const std::string& item);  // a click, then as OK
    void OnOk();
    void OnCancel();

    // Asked of the host: close the dialog.
    std::function<void()> CloseRequested;

private:
    YTreeView& tree_;
    DeviceLayer& devices_;
    IconRef diskIcon_;
    IconRef opticalIcon_;
};

// `kestrand2file disks`: one drive a line, item text, tab, device name, tab, device node.
int RunDisksCommand(DeviceLayer& devices, std::string& out);

}  // namespace k2f
