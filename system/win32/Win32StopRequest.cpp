#include "system/StopRequest.h"

#include "system/win32/WindowsApi.h"
#include "system/win32/Win32StopRequest.h"

namespace k2f {
namespace {

volatile std::sig_atomic_t stopRequested = 0;
// Set when the guard ends: the command has written its report.
HANDLE commandEnded = nullptr;
volatile LONG interrupts = 0;

// How long a closed console, a logoff or a shutdown waits for the command to end: the
// system ends the program after about 5 seconds, whatever the handler does.
constexpr DWORD kCloseGraceMs = 4500;

// Runs on a thread of its own that the system starts for each event.
BOOL WINAPI OnConsoleControl(DWORD event) { return win32::OnConsoleControlEvent(event) ? TRUE : FALSE; }

}  // namespace

bool win32::OnConsoleControlEvent(unsigned long event) {
    switch (event) {
        case CTRL_C_EVENT:
        case CTRL_BREAK_EVENT:
            // The first stops after the region in hand; a second goes on to the default
            // handler, which ends the program at once.
            if (InterlockedIncrement(&interrupts) > 1) return false;
            if (stopRequested == 0) stopRequested = StopRequestGuard::kStopAfterRegion;
            return true;
        case CTRL_CLOSE_EVENT:
        case CTRL_LOGOFF_EVENT:
        case CTRL_SHUTDOWN_EVENT:
            // Returning ends the program: wait for the report first.
            stopRequested = StopRequestGuard::kStopNow;
            WaitForSingleObject(commandEnded, kCloseGraceMs);
            return true;
        default: return false;
    }
}

StopRequestGuard::StopRequestGuard() {
    stopRequested = 0;
    interrupts = 0;
    // One event for the program's life: a handler of the last command may still wait on it.
    if (commandEnded == nullptr)
        commandEnded = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    else
        ResetEvent(commandEnded);
    SetConsoleCtrlHandler(OnConsoleControl, TRUE);
}

StopRequestGuard::~StopRequestGuard() {
    if (commandEnded != nullptr) SetEvent(commandEnded);
    SetConsoleCtrlHandler(OnConsoleControl, FALSE);
}

const volatile std::sig_atomic_t* StopRequestGuard::Flag() const { return &stopRequested; }

}  // namespace k2f
