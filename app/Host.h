#pragma once
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <optional>
#include <string_view>
#include <vector>

#include "app/Search.h"

#include "controls/common/Timer.h"
#include "support/HostServices.h"

namespace k2f {

struct ExportOptionsForm;
struct ExportChoices;

// The state the taskbar button shows an export's progress in.
enum class TaskProgressState {
    None,           // no export runs: no progress
    Indeterminate,  // running, with nothing yet to measure against
    Normal,
    Error,  // a read of the source failed
};

// What the main window's commands need of the window that hosts them. The Qt host
// implements it on Form1; the command line on stdout/stderr; tests with a script.
class Host : public FileDialogHost, public TimerService {
public:
    // One tick for both bases, so callers holding a Host can read it.
    std::uint32_t TickCount() override = 0;
    // Empties the clipboard, then puts text on it as plain text (also empty text).
    virtual void SetClipboardText(std::string_view text) = 0;
    // Lets pending window messages run (repaints, clicks, menu commands).
    virtual void ProcessPendingMessages() = 0;
    // Runs the pending window messages, first waiting at most ms for one when none is
    // pending; returns at once after Wake. The loop a long command's window thread runs
    // (RunOnWorker). This one, for hosts without a message queue, runs
    // ProcessPendingMessages and then sleeps until Wake or the time is up.
    virtual void WaitForMessages(std::uint32_t ms);
    // From any thread: the WaitForMessages in hand, or the next one, returns at once.
    virtual void Wake();
    virtual void SetFrameCaption(std::string_view caption) = 0;
    virtual void SetLabelCaption(std::string_view caption) = 0;
    virtual void RepaintWindow() = 0;
    // frmAbout, modally.
    virtual void ShowAboutBox() = 0;
    // selectDisk, modally; returns when it has closed: true when OK or a double click chose
    // a drive (SelectedDevice and SelectedSource changed), false when it was cancelled.
    virtual bool ShowSelectDisk() = 0;
    // A question with the buttons 是 and 否, modally; true for 是. Asked before a command
    // does something that the user may not want once told (an export that will not fit).
    virtual bool AskYesNo(std::string_view text, std::string_view title) = 0;
    // Closes the main window as its close box does, once the command in hand has returned
    // (an export stopped because the window was closed).
    virtual void CloseMainWindow() = 0;
    // A long command started or ended: the host asks MainWindow::IsEnabled for each menu
    // command again and greys the items that are not.
    virtual void CommandStateChanged() = 0;
    // The 同步搜索 dialog, modally: the request when the user chose 开始 with terms that can
    // be searched for, nothing at 取消. A host without the dialog searches nothing.
    virtual std::optional<SearchRequest> ShowSearchDialog() { return std::nullopt; }
    // MainWindow::Rescue() changed: the host shows or hides the rescue picture, places the
    // controls again and repaints it.
    virtual void RescuePictureChanged() {}
    // The export's options, modally, once its output is picked: what to do with outputs that
    // hold data or with the map that offers a resume, 快速导出 and 按文件长度截取. The choices
    // at 开始; nothing at 取消, Esc or the close box, and then nothing is written.
    virtual std::optional<ExportChoices> ShowExportOptions(const ExportOptionsForm& form) = 0;
    // An export's progress on the window's taskbar button, where the system has one;
    // done of total bytes.
    virtual void ShowTaskProgress(TaskProgressState state, std::int64_t done, std::int64_t total) {}

private:
    std::mutex wakeMutex_;
    std::condition_variable wakeSignal_;
    bool woken_ = false;
};

}  // namespace k2f
