#include "system/StopRequest.h"

#include <signal.h>

#include <iterator>

namespace k2f {
namespace {

volatile std::sig_atomic_t stopRequested = 0;

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};
struct sigaction previous[std::size(kStopSignals)];

void OnStopSignal(int) { stopRequested = StopRequestGuard::kStopAfterRegion; }

}  // namespace

// The handler goes back to the default as it runs (SA_RESETHAND), so a second signal of
// the same kind ends the program at once.
StopRequestGuard::StopRequestGuard() {
    stopRequested = 0;
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND;
    for (std::size_t i = 0; i < std::size(kStopSignals); ++i) sigaction(kStopSignals[i], &action, &previous[i]);
}

StopRequestGuard::~StopRequestGuard() {
    for (std::size_t i = 0; i < std::size(kStopSignals); ++i) sigaction(kStopSignals[i], &previous[i], nullptr);
}

const volatile std::sig_atomic_t* StopRequestGuard::Flag() const { return &stopRequested; }

}  // namespace k2f
