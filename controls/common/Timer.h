#pragma once
#include <cstdint>
#include <functional>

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
    void Restart() {
        SetEnabled(false);
        SetEnabled(true);
    }
    int Interval() const { return intervalMs_; }

private:
    TimerService& service_;
    int intervalMs_;
    std::function<void()> onTick_;
    int id_ = 0;
};

}  // namespace k2f
