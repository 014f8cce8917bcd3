#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "export/ExportOptions.h"
#include "app/Host.h"
#include "platform/win32/TaskbarProgress.h"
#include "platform/win32/Win32TimerService.h"

struct HWND__;
struct tagMSG;
struct tagOFNW;

namespace k2f {

class DeviceLayer;

// What GetOpenFileNameW and GetSaveFileNameW are given for one request: the structure at
// its full size (sizeof(OPENFILENAMEW); the 76 bytes of the old 32-bit form fail every call
// on x64), the filter with NULs for its bars, a 260-character name buffer holding the
// initial name, and no question about replacing a file that the command appends to.
class FileDialogCall {
public:
    FileDialogCall(HWND__* owner, const FileDialogRequest& request);
    ~FileDialogCall();
    FileDialogCall(const FileDialogCall&) = delete;
    FileDialogCall& operator=(const FileDialogCall&) = delete;

    tagOFNW& Parameters() { return *parameters_; }
    const std::wstring& Filter() const { return filter_; }
    // Shows the dialog; the chosen path, or empty (cancel, failure).
    std::string Run(bool isSave);

private:
    tagOFNW* parameters_;
    std::wstring filter_;
    std::wstring title_;
    std::wstring defaultExtension_;
    std::wstring initialFolder_;
    std::vector<wchar_t> file_;
    std::vector<wchar_t> fileTitle_;
};

// The services the main window's commands ask of the Win32 window: the common dialogs,
// message boxes, timers, the clipboard, captions, and letting pending messages run inside
// a long command.
class Win32Host : public Host {
public:
    Win32Host(HWND__* window, HWND__* frame, HWND__* label);

    std::string ShowFileDialog(const FileDialogRequest& request) override;
    void ShowMessage(std::string_view text, std::string_view title, MessageIcon icon) override;
    std::uint32_t TickCount() override { return tickHook ? tickHook() : timers_.TickCount(); }
    int StartTimer(int intervalMs, std::function<void()> onTick) override;
    void StopTimer(int id) override { timers_.StopTimer(id); }
    void SetClipboardText(std::string_view text) override;
    void ProcessPendingMessages() override;
    void WaitForMessages(std::uint32_t ms) override;
    void Wake() override;
    void SetFrameCaption(std::string_view caption) override;
    void SetLabelCaption(std::string_view caption) override;
    void RepaintWindow() override;
    void ShowAboutBox() override;
    bool ShowSelectDisk() override;
    std::optional<SearchRequest> ShowSearchDialog() override;
    std::optional<ExportChoices> ShowExportOptions(const ExportOptionsForm& form) override;
    void ShowTaskProgress(TaskProgressState state, std::int64_t done, std::int64_t total) override;
    void CommandStateChanged() override;
    void RescuePictureChanged() override {
        if (rescuePictureHook) rescuePictureHook();
    }
    bool AskYesNo(std::string_view text, std::string_view title) override;
    void CloseMainWindow() override;

    // True while a command lets pending messages run, that is while a load or an export is
    // under way further up the stack.
    bool InsideCommand() const { return pumpDepth_ > 0; }

    // Seams for tests; empty means the real dialog or box.
    std::function<std::string(const FileDialogRequest&)> fileDialogHook;
    std::function<void(std::string_view text, std::string_view title, MessageIcon icon)> messageHook;
    std::function<bool(std::string_view text)> questionHook;
    // Stands in for the export's options dialog.
    std::function<std::optional<ExportChoices>(const ExportOptionsForm&)> exportOptionsHook;
    // Makes the taskbar button's list at the first progress shown; empty: the system's.
    TaskbarProgress::Maker taskbarMaker;
    // Runs after the pending messages of each pause in a long command.
    std::function<void()> pumpHook;
    std::function<std::uint32_t()> tickHook;
    // Runs when a long command starts or ends: the window greys its menu items anew.
    std::function<void()> commandStateHook;
    std::function<void()> rescuePictureHook;
    // Sees every message that a pause takes from the queue before it is dispatched, as the
    // window's message loop does (the size keys).
    std::function<void(const tagMSG&)> beforeDispatch;
    // The devices the disk dialog lists; null means this machine's.
    DeviceLayer* devices = nullptr;
    // Stands in for ending the program.
    std::function<void(int status)> endProgram;

    // Ends the program at once with this exit status (through endProgram when set).
    void EndProgram(int status);

private:
    HWND__* Owner() const;

    HWND__* window_;
    HWND__* frame_;
    HWND__* label_;
    Win32TimerService timers_;
    std::unique_ptr<TaskbarProgress> taskbar_;
    int pumpDepth_ = 0;
    unsigned long threadId_;  // the window's, which Wake posts to
};

}  // namespace k2f
