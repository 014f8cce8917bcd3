#include "diskio/Console.h"

#include <time.h>
#include <unistd.h>

namespace k2f {

bool IsTerminal(std::FILE* stream) { return isatty(fileno(stream)) == 1; }

// The coarse clock costs a fraction of the precise one, and its few milliseconds of
// resolution are finer than GetTickCount's.
std::uint32_t CoarseTickCount() {
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(now.tv_sec) * 1000u +
                                      static_cast<std::uint64_t>(now.tv_nsec) / 1000000u);
}

}  // namespace k2f
