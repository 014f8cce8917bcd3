#include "app/Host.h"

#include <chrono>

namespace k2f {

void Host::WaitForMessages(std::uint32_t ms) {
    ProcessPendingMessages();
    std::unique_lock lock(wakeMutex_);
    wakeSignal_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return woken_; });
    woken_ = false;
}

void Host::Wake() {
    {
        std::lock_guard lock(wakeMutex_);
        woken_ = true;
    }
    wakeSignal_.notify_one();
}

}  // namespace k2f
