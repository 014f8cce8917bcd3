/*
 * Simulated time for timers, in which callbacks run synchronously inside Advance on the caller's
 * stack, with the clock standing at the due time of each.
 */
#include "tests/doubles/ManualTimerService.h"

#include <utility>

namespace k2f {

int ManualTimerService::StartTimer(int intervalMs, std::function<void()> onTick) {
    const int id = nextId_++;
    // At least 1, since a zero interval would leave due unchanged and keep Advance looping
    // forever.
    const std::uint64_t interval = intervalMs > 0 ? static_cast<std::uint64_t>(intervalMs) : 1;
    timers_[id] = Entry{static_cast<int>(interval), elapsed_ + interval, std::move(onTick)};
    return id;
}

void ManualTimerService::StopTimer(int id) { timers_.erase(id); }

void ManualTimerService::Advance(std::uint32_t ms) {
    const std::uint64_t end = elapsed_ + ms;
    for (;;) {
        // The earliest due timer within the window; ties go to the older timer.
        int nextId = 0;
        std::uint64_t nextDue = 0;
        for (const auto& [id, entry] : timers_) {
            if (entry.due <= end && (nextId == 0 || entry.due < nextDue)) {
                nextId = id;
                nextDue = entry.due;
            }
        }
        if (nextId == 0) break;
        now_ += static_cast<std::uint32_t>(nextDue - elapsed_);
        elapsed_ = nextDue;
        auto& entry = timers_[nextId];
        // Stepping from the old due time avoids drift: with a 100 ms interval, Advance(250) ticks
        // at 100 and 200 and leaves 300 pending.
        entry.due += static_cast<std::uint64_t>(entry.intervalMs);
        auto callback = entry.onTick;  // the tick may stop or restart its own timer
        callback();
    }
    now_ += static_cast<std::uint32_t>(end - elapsed_);
    elapsed_ = end;
}

}  // namespace k2f
