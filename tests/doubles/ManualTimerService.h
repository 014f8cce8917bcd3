#pragma once
#include <cstdint>
#include <functional>
#include <map>

#include "controls/common/Timer.h"

namespace k2f {

// A clock that moves only when told: Advance runs every timer that falls due, in time
// order, so tests can check 100 ms re-layouts and 200 ms first repeats exactly.
class ManualTimerService : public TimerService {
public:
    std::uint32_t TickCount() override { return now_; }
    int StartTimer(int intervalMs, std::function<void()> onTick) override;
    void StopTimer(int id) override;

    void Advance(std::uint32_t ms);
    void SetTick(std::uint32_t now) { now_ = now; }
    bool IsRunning(int id) const { return timers_.count(id) != 0; }
    int RunningCount() const { return static_cast<int>(timers_.size()); }

private:
    struct Entry {
        int intervalMs;
        std::uint64_t due;
        std::function<void()> onTick;
    };
    std::uint32_t now_ = 100000;
    std::uint64_t elapsed_ = 0;
    int nextId_ = 1;
    std::map<int, Entry> timers_;
};

}  // namespace k2f
