#pragma once
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

#include "app/CommandLineProgress.h"
#include "app/Host.h"

namespace k2f {

// The host of the commands when the program runs without a display: no dialogs (every
// file dialog is cancelled), messages and progress on stderr, no clipboard, timers that
// never fire (nothing is laid out or painted), and a pump that runs `onPump`.
class CommandLineHost : public Host {
public:
    // Progress at the pace of a terminal when err is one, else of a log.
    explicit CommandLineHost(std::FILE* err = stderr);
    // Progress at the pace given; the clock, when given, instead of the system's.
    CommandLineHost(std::FILE* err, ProgressPace pace, std::function<std::uint32_t()> clock = {});

    std::string ShowFileDialog(const FileDialogRequest&) override { return {}; }
    void ShowMessage(std::string_view text, std::string_view title, MessageIcon icon) override;
    std::uint32_t TickCount() override;
    int StartTimer(int, std::function<void()>) override { return ++lastTimerId_; }
    void StopTimer(int) override {}
    void SetClipboardText(std::string_view) override {}
    // Also writes the progress line held back once it is due, so that a line held while
    // a command waits (a read that does not return) still shows.
    void ProcessPendingMessages() override;
    void SetFrameCaption(std::string_view) override {}
    // Progress: on a terminal one line rewritten in place, at most 4 times a second; in a
    // log, once a command has run for a second, a line when the stage changes (at most one
    // a second) and otherwise every 10 seconds, so logs stay short (ProgressThrottle).
    void SetLabelCaption(std::string_view caption) override;
    void RepaintWindow() override {}
    void ShowAboutBox() override {}
    bool ShowSelectDisk() override { return false; }
    void CommandStateChanged() override {}
    // No one to ask: the question goes to stderr and is answered with answerYes.
    bool AskYesNo(std::string_view text, std::string_view title) override;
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
    void WriteProgress();

    std::FILE* err_;
    std::function<std::uint32_t()> clock_;
    bool terminal_;
    ProgressThrottle throttle_;
    bool lineOpen_ = false;
    int lastTimerId_ = 0;
    std::string lastCaption_;
    std::string printedCaption_;
    int messagesShown_ = 0;
};

}  // namespace k2f
