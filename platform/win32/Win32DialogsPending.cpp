// Stand-ins for the two modal dialogs until their windows are built: each says so.
#include "platform/win32/Win32Api.h"

#include "platform/win32/Win32Dialogs.h"

#include "support/HostServices.h"

namespace k2f {
namespace {

void SayNotYetThere(HWND owner, const wchar_t* what) {
    MessageBoxW(owner, what, WideFromUtf8(kApplicationTitle).c_str(), MB_OK | MB_ICONINFORMATION);
}

}  // namespace

void ShowAboutWindow(HWND owner, MessageService&) { SayNotYetThere(owner, L"使用提示窗口尚未完成。"); }

void ShowSelectDiskWindow(HWND owner, TimerService&, MessageService&, DeviceLayer&, std::function<void()>) {
    SayNotYetThere(owner, L"选择磁盘窗口尚未完成。");
}

}  // namespace k2f
