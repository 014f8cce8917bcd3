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

    // kStopAfterRegion once a stop was asked for, kStopNow when the program is about to
    // be ended (Windows: the console closed, a logoff, a shutdown) and the region in hand
    // is to be abandoned so that the report is still written; 0 before.
    const volatile std::sig_atomic_t* Flag() const;

    static constexpr std::sig_atomic_t kStopAfterRegion = 1;
    static constexpr std::sig_atomic_t kStopNow = 2;
};

}  // namespace k2f
