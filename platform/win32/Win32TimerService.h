#pragma once
#include <cstdint>
#include <functional>
#include <map>

#include "controls/common/Timer.h"

struct HWND__;

namespace k2f {

// Timers of the window thread on SetTimer and KillTimer, delivered as WM_TIMER to a
// hidden message-only window, so they tick in every message loop of the thread, modal
// dialogs and the long commands' pump included; the tick is GetTickCount.
class Win32TimerService : public TimerService {
public:
    Win32TimerService();
    ~Win32TimerService() override;
    Win32TimerService(const Win32TimerService&) = delete;
    Win32TimerService& operator=(const Win32TimerService&) = delete;

    std::uint32_t TickCount() override;
    // 0 when the system has no timer left (SetTimer failed).
    int StartTimer(int intervalMs, std::function<void()> onTick) override;
    void StopTimer(int id) override;

    // For the window procedure of the hidden window.
    void Fire(int id);

private:
    HWND__* window_ = nullptr;
    std::map<int, std::function<void()>> running_;
    int nextId_ = 1;
};

}  // namespace k2f
