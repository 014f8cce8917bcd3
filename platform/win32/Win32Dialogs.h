#pragma once
#include <functional>

struct HWND__;

namespace k2f {

class DeviceLayer;
class MessageService;
class TimerService;

// frmAbout, modal over owner: the usage text, 确定 (Enter and Esc) and the unseen
// 系统信息 button that Alt+S presses. Messages (the system information tool being
// unavailable) go to messages. Returns when the box has closed.
void ShowAboutWindow(HWND__* owner, MessageService& messages);

// selectDisk, modal over owner: the drive tree filled from devices, OK and "Cancle".
// endProgram ends the whole program: the tree calls it, after its message, when it cannot
// take a node. Returns when the dialog has closed.
void ShowSelectDiskWindow(HWND__* owner, TimerService& timers, MessageService& messages, DeviceLayer& devices,
                          std::function<void()> endProgram);

}  // namespace k2f
