#pragma once
#include <QObject>
#include <chrono>
#include <functional>
#include <map>

#include "controls/common/Timer.h"

class QTimer;

namespace k2f {

// Timers of the window thread on QTimer; the tick counts milliseconds on a steady clock.
class QtTimerService : public TimerService {
public:
    QtTimerService();
    ~QtTimerService() override;
    QtTimerService(const QtTimerService&) = delete;
    QtTimerService& operator=(const QtTimerService&) = delete;

    std::uint32_t TickCount() override;
    int StartTimer(int intervalMs, std::function<void()> onTick) override;
    void StopTimer(int id) override;

private:
    std::chrono::steady_clock::time_point start_;
    std::map<int, QTimer*> timers_;
    int nextId_ = 1;
};

}  // namespace k2f
