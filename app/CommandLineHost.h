#pragma once
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

#include "app/Host.h"

namespace k2f {

// The host of the commands when the program runs without a display: no dialogs (every
// file dialog is cancelled), messages and progress on stderr, no clipboard, timers that
// never fire (nothing is laid out or painted), and a pump that runs `onPump`.
class CommandLineHost : public Host {
public:
    // Non-terminal progress lines come at most once every lineIntervalMs.
    explicit CommandLineHost(std::FILE* err = stderr, std::uint32_t lineIntervalMs = 1000);

    std::string ShowFileDialog(const FileDialogRequest&) override { return {}; }
    void ShowMessage(std::string_view text, std::string_view title, MessageIcon icon) override;
    std::uint32_t TickCount() override;
    int StartTimer(int, std::function<void()>) override { return ++lastTimerId_; }
    void StopTimer(int) override {}
    void SetClipboardText(std::string_view) override {}
    void ProcessPendingMessages() override {
        if (onPump) onPump();
    }
    void SetFrameCaption(std::string_view) override {}
    // Progress: on a terminal one line rewritten in place; otherwise, once a command has run
    // for a second, a line at most once a second, so logs stay short.
    void SetLabelCaption(std::string_view caption) override;
    void RepaintWindow() override {}
    void ShowAboutBox() override {}
    bool ShowSelectDisk() override { return false; }
    void CommandStateChanged() override {}
    // No one to ask: the question goes to stderr and is answered with answerYes.
    bool AskYesNo(std::string_view text, std::string_view title) override;
    // The command line's options answer before anything is asked; should a question still
    // come, it goes to stderr and the answer that does nothing (the last) is taken.
    std::size_t AskChoice(std::string_view text, std::string_view title, const std::vector<std::string>& answers,
                          std::size_t defaultAnswer) override;
    void CloseMainWindow() override {}
    // Never asked: --append, --overwrite, --quick and --exact have answered already.
    std::optional<ExportChoices> ShowExportOptions(const ExportOptionsForm& form) override;

    // The answer to every question: --force.
    bool answerYes = false;

    // Clears an in-place progress line, so that what follows starts on a line of its own.
    void EndProgress();
    // The last caption (a command's result line) on a line of its own, unless already printed.
    void PrintFinalCaption();
    const std::string& LastCaption() const { return lastCaption_; }
    // How many messages were printed so far.
    int MessagesShown() const { return messagesShown_; }

    std::function<void()> onPump;

private:
    std::FILE* err_;
    std::uint32_t lineIntervalMs_;
    bool terminal_;
    bool lineOpen_ = false;
    std::uint32_t lastPrinted_ = 0;  // the start, until a line was printed
    int lastTimerId_ = 0;
    std::string lastCaption_;
    std::string printedCaption_;
    int messagesShown_ = 0;
};

}  // namespace k2f
