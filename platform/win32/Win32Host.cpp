#include "platform/win32/Win32Api.h"
// After windows.h, for its macros that diskio/Devices.h names as its own.
#include "system/win32/WindowsApi.h"

#include "platform/win32/Win32Host.h"

#include <commdlg.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "diskio/Devices.h"
#include "platform/win32/Win32Dialogs.h"

namespace k2f {
namespace {

// The name buffer of the common dialogs: a path of up to 260 characters and its NUL.
constexpr std::size_t kNameBuffer = 261;

std::wstring Wide(std::string_view text) { return WideFromUtf8(text); }

UINT IconFlag(MessageIcon icon) {
    switch (icon) {
        case MessageIcon::Information: return MB_ICONINFORMATION;
        case MessageIcon::Exclamation: return MB_ICONEXCLAMATION;
        case MessageIcon::Critical: return MB_ICONERROR;
        case MessageIcon::None: break;
    }
    return 0;
}

std::wstring TitleOf(std::string_view title) { return Wide(title.empty() ? kApplicationTitle : title); }

}  // namespace

FileDialogCall::FileDialogCall(HWND owner, const FileDialogRequest& request)
    : parameters_(new OPENFILENAMEW{}),
      filter_(Wide(request.filter)),
      title_(Wide(request.title)),
      defaultExtension_(Wide(request.defaultExtension)),
      initialFolder_(Wide(request.initialFolder)),
      file_(kNameBuffer, L'\0'),
      fileTitle_(kNameBuffer, L'\0') {
    // "desc|pat|desc|pat" as the dialog reads it: NUL-separated, two NULs at the end.
    std::replace(filter_.begin(), filter_.end(), L'|', L'\0');
    filter_.push_back(L'\0');
    filter_.push_back(L'\0');
    const std::wstring name = Wide(request.fileName);
    std::copy_n(name.begin(), std::min(name.size(), kNameBuffer - 1), file_.begin());

    OPENFILENAMEW& p = *parameters_;
    p.lStructSize = sizeof(OPENFILENAMEW);
    p.hwndOwner = owner;
    p.hInstance = GetModuleHandleW(nullptr);
    p.lpstrFilter = filter_.c_str();
    p.nFilterIndex = 0;
    p.lpstrFile = file_.data();
    p.nMaxFile = static_cast<DWORD>(file_.size());
    p.lpstrFileTitle = fileTitle_.data();
    p.nMaxFileTitle = static_cast<DWORD>(fileTitle_.size());
    p.lpstrInitialDir = initialFolder_.empty() ? nullptr : initialFolder_.c_str();
    p.lpstrTitle = title_.c_str();
    p.lpstrDefExt = defaultExtension_.empty() ? nullptr : defaultExtension_.c_str();
    p.Flags = OFN_HIDEREADONLY | OFN_CREATEPROMPT | OFN_EXPLORER;
    // The export itself asks what to do with an output that holds data.
    if (!(request.isSave && request.existing == ExistingFile::Append)) p.Flags |= OFN_OVERWRITEPROMPT;
}

FileDialogCall::~FileDialogCall() { delete parameters_; }

std::string FileDialogCall::Run(bool isSave) {
    const BOOL chosen = isSave ? GetSaveFileNameW(parameters_) : GetOpenFileNameW(parameters_);
    if (!chosen) return {};
    return Utf8FromWide(std::wstring_view(file_.data(), std::wcslen(file_.data())));
}

Win32Host::Win32Host(HWND window, HWND frame, HWND label)
    : window_(window), frame_(frame), label_(label), threadId_(GetCurrentThreadId()) {}

// Over the window of this program that is active (the about box asking), else the main window.
HWND Win32Host::Owner() const {
    HWND active = GetActiveWindow();
    return active != nullptr ? active : window_;
}

std::string Win32Host::ShowFileDialog(const FileDialogRequest& request) {
    if (fileDialogHook) return fileDialogHook(request);
    FileDialogCall call(window_, request);
    return call.Run(request.isSave);
}

void Win32Host::ShowMessage(std::string_view text, std::string_view title, MessageIcon icon) {
    if (messageHook) {
        messageHook(text, title, icon);
        return;
    }
    MessageBoxW(Owner(), Wide(text).c_str(), TitleOf(title).c_str(), MB_OK | IconFlag(icon));
}

int Win32Host::StartTimer(int intervalMs, std::function<void()> onTick) {
    return timers_.StartTimer(intervalMs, std::move(onTick));
}

void Win32Host::SetClipboardText(std::string_view text) {
    // Another program may hold the clipboard for a moment.
    bool open = false;
    for (int attempt = 0; attempt < 10 && !(open = OpenClipboard(window_) != FALSE); ++attempt) Sleep(10);
    if (!open) return;
    EmptyClipboard();
    const std::wstring wide = Wide(text);
    const std::size_t bytes = (wide.size() + 1) * sizeof(wchar_t);
    if (HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes)) {
        if (void* target = GlobalLock(memory)) {
            std::memcpy(target, wide.c_str(), bytes);
            GlobalUnlock(memory);
            // The clipboard owns the memory once it took it.
            if (!SetClipboardData(CF_UNICODETEXT, memory)) GlobalFree(memory);
        } else {
            GlobalFree(memory);
        }
    }
    CloseClipboard();
}

void Win32Host::ProcessPendingMessages() {
    ++pumpDepth_;
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message == WM_QUIT) {
            // For the message loop below the command, which ends the program.
            PostQuitMessage(static_cast<int>(message.wParam));
            break;
        }
        if (beforeDispatch) beforeDispatch(message);
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    if (pumpHook) pumpHook();
    --pumpDepth_;
}

void Win32Host::WaitForMessages(std::uint32_t ms) {
    // Returns as soon as a message is queued, also one queued before the call.
    MsgWaitForMultipleObjectsEx(0, nullptr, ms, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    ProcessPendingMessages();
}

// A thread message reaches the queue whatever window is active; dispatching it does nothing.
void Win32Host::Wake() { PostThreadMessageW(threadId_, WM_NULL, 0, 0); }

void Win32Host::SetFrameCaption(std::string_view caption) {
    // The caption is a path or a device name: an '&' in it is text, not an access key.
    std::wstring text;
    for (wchar_t c : Wide(caption)) {
        text.push_back(c);
        if (c == L'&') text.push_back(L'&');
    }
    SetWindowTextW(frame_, text.c_str());
}

void Win32Host::SetLabelCaption(std::string_view caption) { SetWindowTextW(label_, Wide(caption).c_str()); }

void Win32Host::RepaintWindow() {
    RedrawWindow(window_, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
}

void Win32Host::ShowAboutBox() { ShowAboutWindow(window_, *this); }

bool Win32Host::ShowSelectDisk() {
    // A tree that cannot take a node has shown its message; the program cannot go on.
    return ShowSelectDiskWindow(window_, *this, *this, devices ? *devices : SystemDeviceLayer(),
                                [this] { EndProgram(1); });
}

std::optional<SearchRequest> Win32Host::ShowSearchDialog() { return ShowSearchWindow(window_, *this); }

std::optional<ExportChoices> Win32Host::ShowExportOptions(const ExportOptionsForm& form) {
    if (exportOptionsHook) return exportOptionsHook(form);
    return ShowExportOptionsWindow(Owner(), form, *this);
}

void Win32Host::ShowTaskProgress(TaskProgressState state, std::int64_t done, std::int64_t total) {
    if (!taskbar_)
        taskbar_ = std::make_unique<TaskbarProgress>(
            window_, taskbarMaker ? taskbarMaker : TaskbarProgress::Maker(TaskbarProgress::MakeSystemList));
    taskbar_->Show(state, done, total);
}

void Win32Host::CommandStateChanged() {
    if (commandStateHook) commandStateHook();
}

bool Win32Host::AskYesNo(std::string_view text, std::string_view title) {
    if (questionHook) return questionHook(text);
    return MessageBoxW(Owner(), Wide(text).c_str(), TitleOf(title).c_str(),
                       MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) == IDYES;
}

// Posted, so it comes once the command in hand has returned to the message loop.
void Win32Host::CloseMainWindow() { PostMessageW(window_, WM_CLOSE, 0, 0); }

void Win32Host::EndProgram(int status) {
    if (endProgram) {
        endProgram(status);
        return;
    }
    std::fflush(nullptr);
    std::_Exit(status);
}

}  // namespace k2f
