#include "app/CommandLineHost.h"
#include "app/CommandLineProgress.h"

#include "export/ExportOptions.h"

#include "system/Console.h"

namespace k2f {

CommandLineHost::CommandLineHost(std::FILE* err) : CommandLineHost(err, IsTerminal(err) ? kTerminalPace : kLogPace) {}

CommandLineHost::CommandLineHost(std::FILE* err, ProgressPace pace, std::function<std::uint32_t()> clock)
    : err_(err), clock_(std::move(clock)), terminal_(IsTerminal(err)), throttle_(pace, TickCount()) {}

// The list control reads the tick for every cell it is given, a quarter of a million rows
// times seven on a large load: the coarse clock serves.
std::uint32_t CommandLineHost::TickCount() { return clock_ ? clock_() : CoarseTickCount(); }

void CommandLineHost::ProcessPendingMessages() {
    if (throttle_.Due(TickCount())) WriteProgress();
    if (onPump) onPump();
}

// One prefix for every line the program writes of its own: a message box's title names
// the window, which the command line has not.
void CommandLineHost::ShowMessage(std::string_view text, std::string_view, MessageIcon) {
    const bool lineShown = lineOpen_;
    EndProgress();
    // The line the message took the place of comes back below it once due.
    if (lineShown) throttle_.Cleared();
    ++messagesShown_;
    std::string line("kestrand2file: ");
    line += text;
    line += '\n';
    std::fputs(line.c_str(), err_);
    std::fflush(err_);
    // A caption printed before the message is printed again after it: the result line
    // of a command is the last one.
    printedCaption_.clear();
}

bool CommandLineHost::AskYesNo(std::string_view text, std::string_view title) {
    ShowMessage(std::string(text) + (answerYes ? "\n已给出 --force：继续。" : "\n未给出 --force：不继续。"), title,
                MessageIcon::Exclamation);
    return answerYes;
}

std::optional<ExportChoices> CommandLineHost::ShowExportOptions(const ExportOptionsForm& form) {
    ExportChoices choices;
    choices.quick = form.quick;
    choices.exact = form.exact;
    return choices;
}

void CommandLineHost::SetLabelCaption(std::string_view caption) {
    lastCaption_ = std::string(caption);
    if (throttle_.Offer(lastCaption_, TickCount())) WriteProgress();
}

void CommandLineHost::WriteProgress() {
    if (terminal_) {
        // Cut to the terminal's width: a wrapped line could not be rewritten in place.
        std::fprintf(err_, "\r%s\033[K", FitProgressLine(lastCaption_, TerminalColumns(err_)).c_str());
        lineOpen_ = true;
    } else {
        printedCaption_ = lastCaption_;
        std::fprintf(err_, "%s\n", lastCaption_.c_str());
    }
    std::fflush(err_);
}

void CommandLineHost::PrintFinalCaption() {
    EndProgress();
    if (lastCaption_.empty() || (!terminal_ && printedCaption_ == lastCaption_)) return;
    printedCaption_ = lastCaption_;
    std::fprintf(err_, "%s\n", lastCaption_.c_str());
    std::fflush(err_);
}

void CommandLineHost::EndProgress() {
    throttle_.Drop();
    if (!lineOpen_) return;
    std::fputs("\r\033[K", err_);
    std::fflush(err_);
    lineOpen_ = false;
}

}  // namespace k2f
