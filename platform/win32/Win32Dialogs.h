#pragma once
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>
#include <optional>

#include "export/ExportOptions.h"
#include "app/Search.h"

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
// take a node. Returns when the dialog has closed: true when OK or a double click chose a
// drive, false when "Cancle", Esc or the close box left the choice as it was.
bool ShowSelectDiskWindow(HWND__* owner, TimerService& timers, MessageService& messages, DeviceLayer& devices,
                          std::function<void()> endProgram);

// simulSearch, modal over owner: the terms, the options and the range; 开始 takes them
// through the core, and what cannot be searched goes to messages while the dialog stays
// open. Nothing at 取消.
std::optional<SearchRequest> ShowSearchWindow(HWND__* owner, MessageService& messages);
// exportOptions, modal over owner, as the core's view of the form says: 开始 takes the
// fields through the core, and what is still to choose goes to messages while the dialog
// stays open. Nothing at 取消, Esc or the close box.
std::optional<ExportChoices> ShowExportOptionsWindow(HWND__* owner, const ExportOptionsForm& form,
                                                     MessageService& messages);
// For tests: called with the dialog's window just before it shows; empty for none.
void SetExportOptionsWindowHook(std::function<void(HWND__* dialog)> hook);

}  // namespace k2f
