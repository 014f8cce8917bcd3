#include "system/Console.h"

#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

namespace k2f {

bool IsTerminal(std::FILE* stream) { return isatty(fileno(stream)) == 1; }

int TerminalColumns(std::FILE* stream) {
    winsize size{};
    if (ioctl(fileno(stream), TIOCGWINSZ, &size) != 0) return 0;
    return size.ws_col;
}

// The coarse clock costs a fraction of the precise one, and its few milliseconds of
// resolution are finer than GetTickCount's.
std::uint32_t CoarseTickCount() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(now.tv_sec) * 1000u +
                                      static_cast<std::uint64_t>(now.tv_nsec) / 1000000u);
}

}  // namespace k2f
