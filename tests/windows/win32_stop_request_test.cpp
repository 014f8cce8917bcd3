#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <optional>
#include <thread>

#include "system/StopRequest.h"
#include "system/win32/WindowsApi.h"
#include "system/win32/Win32StopRequest.h"

namespace k2f::win32 {
namespace {

// Ctrl-C and Ctrl-Break stop the command in hand once; the next one of the same command
// goes to the system, which ends the program. A new command starts unstopped.
TEST(Win32StopRequest, TheFirstInterruptStopsTheCommandAndTheSecondEndsTheProgram) {
    for (unsigned long event :
         {static_cast<unsigned long>(CTRL_C_EVENT), static_cast<unsigned long>(CTRL_BREAK_EVENT)}) {
        StopRequestGuard guard;
        EXPECT_EQ(*guard.Flag(), 0) << event;
        EXPECT_TRUE(OnConsoleControlEvent(event)) << event;
        EXPECT_EQ(*guard.Flag(), StopRequestGuard::kStopAfterRegion) << event;
        EXPECT_FALSE(OnConsoleControlEvent(event)) << event;
        EXPECT_FALSE(OnConsoleControlEvent(CTRL_C_EVENT + CTRL_BREAK_EVENT - event)) << event;
    }
}

// A closed console, a logoff or a shutdown ends the program as soon as the handler returns:
// it stops the command and returns only once the command has ended (its report written),
// or when the time the system gives runs out.
TEST(Win32StopRequest, AClosedConsoleWaitsForTheCommandToEnd) {
    for (unsigned long event :
         {static_cast<unsigned long>(CTRL_CLOSE_EVENT), static_cast<unsigned long>(CTRL_LOGOFF_EVENT),
          static_cast<unsigned long>(CTRL_SHUTDOWN_EVENT)}) {
        std::optional<StopRequestGuard> guard(std::in_place);
        const volatile std::sig_atomic_t* flag = guard->Flag();
        std::future<bool> handled = std::async(std::launch::async, [event] { return OnConsoleControlEvent(event); });
        const auto start = std::chrono::steady_clock::now();
        while (*flag == 0 && std::chrono::steady_clock::now() - start < std::chrono::seconds(2))
            std::this_thread::yield();
        EXPECT_EQ(*flag, StopRequestGuard::kStopNow) << event;
        EXPECT_EQ(handled.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout) << event;
        guard.reset();  // the command ends
        ASSERT_EQ(handled.wait_for(std::chrono::seconds(2)), std::future_status::ready) << event;
        EXPECT_TRUE(handled.get()) << event;
    }
}

TEST(Win32StopRequest, AClosedConsoleDoesNotWaitPastTheSystemsGrace) {
    StopRequestGuard guard;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(OnConsoleControlEvent(CTRL_CLOSE_EVENT));
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_GE(waited, std::chrono::seconds(4));
    EXPECT_LT(waited, std::chrono::seconds(5));
}

}  // namespace
}  // namespace k2f::win32
