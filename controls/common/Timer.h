#pragma once
#include <cstdint>
#include <functional>
#include <map>

namespace k2f {

// Timers and the millisecond tick, provided by the host (Qt timers in the program, a
// manual clock in tests). All callbacks run on the window thread.
class TimerService {
public:
    virtual ~TimerService() = default;
    // GetTickCount: milliseconds, wrapping at 2^32.
    virtual std::uint32_t TickCount() = 0;
    // A repeating timer; returns an id > 0. The callback may stop any timer, its own too.
    virtual int StartTimer(int intervalMs, std::function<void()> onTick) = 0;
    virtual void StopTimer(int id) = 0;
};

// A form timer as the controls use them: an interval and an Enabled switch. Enabling a
// running timer restarts its interval (disable then enable = restart).
class Timer {
public:
    Timer(TimerService& service, int intervalMs, std::function<void()> onTick);
    ~Timer();
    Timer(const Timer&) = delete;
    Timer& operator=(const Timer&) = delete;

    void SetEnabled(bool enabled);
    bool Enabled() const { return id_ != 0; }
    void Restart() { SetEnabled(false); SetEnabled(true); }
    int Interval() const { return intervalMs_; }

private:
    TimerService& service_;
    int intervalMs_;
    std::function<void()> onTick_;
    int id_ = 0;
};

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
