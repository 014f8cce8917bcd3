#pragma once
#include <csignal>

namespace k2f {

// While it lives, the system's requests to stop the program set Flag() instead of ending
// it, so that a long command finishes the region in hand and writes its report: on POSIX
// SIGINT (Ctrl-C), SIGTERM and SIGHUP; on Windows Ctrl-C, Ctrl-Break, and the console
// closed, the user logging off or the system shutting down, which leave the program about
// 5 seconds. A second request of the same kind ends the program at once. One at a time.
class StopRequestGuard {
public:
    StopRequestGuard();
    ~StopRequestGuard();
    StopRequestGuard(const StopRequestGuard&) = delete;
    StopRequestGuard& operator=(const StopRequestGuard&) = delete;

    // Non-zero once a stop was asked for.
    const volatile std::sig_atomic_t* Flag() const;
};

}  // namespace k2f
