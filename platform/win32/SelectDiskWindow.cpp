#include "platform/win32/Win32Api.h"
// After windows.h: the drive type names of diskio/Devices.h are macros there.
#include "system/win32/WindowsApi.h"

#include <string>
#include <utility>

#include "controls/treeview/YTreeView.h"
#include "app/SelectDisk.h"
#include "platform/win32/DrawnIcons.h"
#include "platform/win32/Dpi.h"
#include "platform/win32/ModalDialog.h"
#include "platform/win32/Win32ControlWindow.h"
#include "platform/win32/Win32Dialogs.h"
#include "platform/win32/Win32Layout.h"
#include "platform/win32/SelectDiskWindow.h"

namespace k2f {
namespace {

// Command1 (OK) is the dialog's OK and Command2 ("Cancle") its cancel button, so Enter
// and Esc press them.
constexpr int kTreeId = 100;

// The tree's lengths in pixels as the layout stores them, for 96 DPI.
constexpr const char* kPixelMetrics[] = {"IconSize",    "relLeft",    "relTop",    "relItemTop",
                                         "relNodeLeft", "relNodeTop", "CheckSize", "ItemHeight"};

// The stored look at the monitor's DPI: the font and the pixel metrics grow with it, so
// that at 150 % the rows are neither cramped nor tiny.
void ScaleStoredLook(PropertyBag& stored, int dpi) {
    if (dpi == 96) return;
    for (const char* key : kPixelMetrics)
        if (stored.Find(key)) stored.Set(key, ScaleForDpi(stored.ReadInt(key, 0), dpi));
    if (stored.Find("Font")) {
        Font font = stored.ReadFont("Font", {});
        font.pointSize = font.pointSize * dpi / 96;
        stored.Set("Font", font);
    }
}

SelectDiskWindowHook& Hook() {
    static SelectDiskWindowHook hook;
    return hook;
}

}  // namespace

void SetSelectDiskWindowHook(SelectDiskWindowHook hook) { Hook() = std::move(hook); }

bool ShowSelectDiskWindow(HWND owner, TimerService& timers, MessageService& messages, DeviceLayer& devices,
                          std::function<void()> endProgram) {
    const int dpi = DpiOfWindow(owner);
    const FormLayout form = LoadFormResource("SELECTDISK", "selectDisk");
    PropertyBag stored = LoadLayoutResource("SELECTDISK", "YTreeView1");
    ScaleStoredLook(stored, dpi);
    // The fonts outlive the windows that show them.
    const FormFont buttonFont(Font{}, dpi);
    ModalDialog dialog(owner, form.caption, form.ClientPixels(dpi));

    // Destroyed in reverse: the dialog's behaviour, then the tree, then the tree's window.
    Win32ControlWindow treeWindow(dialog.Window(), FormObjectPlace(form, "YTreeView1", dpi), kTreeId);
    YTreeView tree(treeWindow, timers, messages, std::move(endProgram), &stored);
    treeWindow.Resized = [&tree] { tree.OnResize(); };
    dialog.AddButton(IDOK, FormObjectCaption(form, "Command1"), FormObjectPlace(form, "Command1", dpi), buttonFont);
    dialog.AddButton(IDCANCEL, FormObjectCaption(form, "Command2"), FormObjectPlace(form, "Command2", dpi), buttonFont);

    // SelectDisk takes the tree's Click and DBClick itself; a double click ends the dialog
    // from inside the tree's own message, so closing only ends the loop.
    SelectDisk selectDisk(tree, devices, HardDiskIcon(), OpticalDriveIcon());
    selectDisk.CloseRequested = [&dialog] { dialog.End(); };
    dialog.Command = [&selectDisk](int id) {
        if (id == IDOK) {
            selectDisk.OnOk();
        } else if (id == IDCANCEL) {
            selectDisk.OnCancel();
        }
    };
    dialog.CloseRequested = [&selectDisk] { selectDisk.OnCancel(); };

    selectDisk.Load();
    // Devices refused for want of rights would leave a tree that reads as a machine
    // without disks: the user learns why before choosing from it.
    const std::string problem = devices.AccessProblem();
    if (!problem.empty()) messages.ShowMessage(problem, kApplicationTitle, MessageIcon::Exclamation);
    if (Hook()) Hook()(dialog.Window(), tree, treeWindow);
    dialog.Run(treeWindow.Window());
    return selectDisk.Chosen();
}

}  // namespace k2f
