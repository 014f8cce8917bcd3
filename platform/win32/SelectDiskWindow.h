#pragma once
#include <functional>

struct HWND__;

namespace k2f {

class Win32ControlWindow;
class YTreeView;

// For tests: called with the dialog's window, its tree and the tree's window once the
// tree is filled, just before the dialog shows; empty for none.
using SelectDiskWindowHook = std::function<void(HWND__* dialog, YTreeView& tree, Win32ControlWindow& treeWindow)>;
void SetSelectDiskWindowHook(SelectDiskWindowHook hook);

}  // namespace k2f
