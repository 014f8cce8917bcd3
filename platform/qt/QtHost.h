#pragma once
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "export/ExportOptions.h"
#include "app/Host.h"
#include "platform/qt/QtTimerService.h"

class QGroupBox;
class QLabel;
class QString;
class QTimer;
class QWidget;

namespace k2f {

class DeviceLayer;

// Maps the faces that the forms name onto the Chinese fonts installed here (宋体, 楷体,
// 微软雅黑). Call once after the QApplication exists; calling again changes nothing.
void InstallFontSubstitutes();

// Qt's own texts (the file dialog, the buttons of message boxes and its questions) in
// Simplified Chinese like the rest of the window; false when Qt's translations are not
// installed, and they stay English. Call after the QApplication exists.
bool InstallChineseTranslations();

// The file-type list of a file dialog as Qt wants it: "desc|pat;pat|desc|pat" becomes
// "desc (pat pat);;desc (pat)", a lone "*.pxt" "*.pxt (*.pxt)". "*.*" means every file, as
// on Windows, so its pattern becomes "*".
QString ToQtNameFilters(const std::string& filter);

// The services that the main window's commands ask of the window: dialogs, message boxes,
// timers, clipboard, captions and letting pending events run inside a long command.
class QtHost : public Host {
public:
    QtHost(QWidget& window, QGroupBox& frame, QLabel& label);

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
    void CommandStateChanged() override;
    void RescuePictureChanged() override {
        if (rescuePictureHook) rescuePictureHook();
    }
    bool AskYesNo(std::string_view text, std::string_view title) override;
    void CloseMainWindow() override;

    // True while a command lets pending events run, that is while a load or an export is
    // under way further up the stack.
    bool InsideCommand() const { return pumpDepth_ > 0; }

    // Seams for tests and benchmarks; empty means the real dialog or box. The file dialog
    // answer stands for the path the user chose (empty: cancelled).
    std::function<std::string(const FileDialogRequest&)> fileDialogHook;
    std::function<void(std::string_view text, std::string_view title, MessageIcon icon)> messageHook;
    std::function<bool(std::string_view text)> questionHook;
    // Stands in for the export's options dialog.
    std::function<std::optional<ExportChoices>(const ExportOptionsForm&)> exportOptionsHook;
    // Runs after the pending events of each pause in a long command.
    std::function<void()> pumpHook;
    // Stands in for the millisecond tick that the commands and controls read, so that a
    // test decides when a long command pauses; empty means the steady clock.
    std::function<std::uint32_t()> tickHook;
    // Runs when a long command starts or ends: the window greys its menu items anew.
    std::function<void()> commandStateHook;
    std::function<void()> rescuePictureHook;
    // The devices the disk dialog lists; null means this machine's.
    DeviceLayer* devices = nullptr;
    // Stands in for EndProgramNow.
    std::function<void(int status)> endProgram;

    // Ends the program at once with this exit status (through endProgram when set).
    void EndProgram(int status);

private:
    QWidget& window_;
    QGroupBox& frame_;
    QLabel& label_;
    QtTimerService timers_;
    int pumpDepth_ = 0;
    // Ends a wait for events that none ended sooner; a child of the window.
    QTimer* waitTimer_ = nullptr;
    // The folder of the file chosen last in a file dialog, where the next one opens.
    std::string lastFolder_;
};

// Ends the program at once with the given status, without unwinding the windows that are
// still on the stack (a command interrupted in the middle, a control that cannot go on).
[[noreturn]] void EndProgramNow(int status);

}  // namespace k2f
