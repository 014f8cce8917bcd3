/*
 * Runs callbacks from window timers: StartTimer files a callback under the id it gives SetTimer,
 * WM_TIMER brings that id back to the hidden window, and Fire looks it up. The window reaches its
 * service through GWLP_USERDATA. Ticks arrive only while the creating thread dispatches messages,
 * and the service must be destroyed on that thread.
 */
#include "platform/win32/Win32Api.h"

#include "platform/win32/Win32TimerService.h"

#include <algorithm>
#include <utility>

namespace k2f {
namespace {

constexpr wchar_t kTimerWindowClass[] = L"Kestrand2FileTimers";

LRESULT CALLBACK TimerWindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_TIMER) {
        // Null for messages that come before the constructor stores the pointer or after the
        // destructor clears it.
        if (auto* service = reinterpret_cast<Win32TimerService*>(GetWindowLongPtrW(window, GWLP_USERDATA)))
            service->Fire(static_cast<int>(wParam));
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

void RegisterTimerWindowClass() {
    // The static initializer registers the class once per process, however many services are
    // created.
    static const bool registered = [] {
        WNDCLASSEXW windowClass{};
        windowClass.cbSize = sizeof(windowClass);
        windowClass.lpfnWndProc = TimerWindowProcedure;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.lpszClassName = kTimerWindowClass;
        return RegisterClassExW(&windowClass) != 0;
    }();
    (void)registered;
}

}  // namespace

Win32TimerService::Win32TimerService() {
    RegisterTimerWindowClass();
    window_ = CreateWindowExW(0, kTimerWindowClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                              GetModuleHandleW(nullptr), nullptr);
    if (window_) SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
}

Win32TimerService::~Win32TimerService() {
    if (!window_) return;
    for (const auto& entry : running_) KillTimer(window_, static_cast<UINT_PTR>(entry.first));
    SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
    DestroyWindow(window_);
}

std::uint32_t Win32TimerService::TickCount() { return GetTickCount(); }

// Ids count up and are never reused, so a WM_TIMER already queued for a stopped timer
// finds no callback instead of the next timer's.
int Win32TimerService::StartTimer(int intervalMs, std::function<void()> onTick) {
    if (!window_) return 0;
    const int id = nextId_++;
    // Zero or less becomes 1, as -5 cast to UINT would ask for 4294967291 ms. Storing the callback
    // afterwards loses no tick, because WM_TIMER waits for the thread's next message retrieval.
    if (!SetTimer(window_, static_cast<UINT_PTR>(id), static_cast<UINT>(std::max(intervalMs, 1)), nullptr)) return 0;
    running_[id] = std::move(onTick);
    return id;
}

void Win32TimerService::StopTimer(int id) {
    const auto it = running_.find(id);
    if (it == running_.end()) return;
    KillTimer(window_, static_cast<UINT_PTR>(id));
    running_.erase(it);
}

void Win32TimerService::Fire(int id) {
    const auto it = running_.find(id);
    if (it == running_.end()) return;
    // The callback may stop or restart any timer, its own included: run a copy.
    auto callback = it->second;
    callback();
}

}  // namespace k2f
