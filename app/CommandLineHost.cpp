#include "app/CommandLineHost.h"

#include <unistd.h>

#include <chrono>

namespace k2f {
namespace {
constexpr std::uint32_t kLineIntervalMs = 1000;
}

CommandLineHost::CommandLineHost(std::FILE* err) : err_(err), terminal_(isatty(fileno(err)) == 1) {
    lastPrinted_ = TickCount();
}

std::uint32_t CommandLineHost::TickCount() {
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<std::uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

void CommandLineHost::ShowMessage(std::string_view text, std::string_view title, MessageIcon) {
    EndProgress();
    std::string line(title);
    line += ": ";
    line += text;
    line += '\n';
    std::fputs(line.c_str(), err_);
    std::fflush(err_);
}

void CommandLineHost::SetLabelCaption(std::string_view caption) {
    lastCaption_ = std::string(caption);
    if (terminal_) {
        std::fprintf(err_, "\r%s\033[K", lastCaption_.c_str());
        std::fflush(err_);
        lineOpen_ = true;
        return;
    }
    const std::uint32_t now = TickCount();
    if (now - lastPrinted_ < kLineIntervalMs) return;
    lastPrinted_ = now;
    printedCaption_ = lastCaption_;
    std::fprintf(err_, "%s\n", lastCaption_.c_str());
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
    if (!lineOpen_) return;
    std::fputs("\r\033[K", err_);
    std::fflush(err_);
    lineOpen_ = false;
}

}  // namespace k2f
