#pragma once
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <unordered_map>
#include <vector>

#include "controls/common/Timer.h"

class QTimer;

namespace k2f {

// Timers of the window thread on QTimer; the tick counts milliseconds on a steady clock.
// The controls restart their timers very often (every row added restarts the re-layout
// timer), so a stopped QTimer is kept for the next start instead of being destroyed.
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
    struct Running {
        QTimer* timer;
        std::function<void()> onTick;
    };
    void Fire(QTimer* timer);

    std::chrono::steady_clock::time_point start_;
    std::vector<std::unique_ptr<QTimer>> owned_;
    std::vector<QTimer*> idle_;
    std::map<int, Running> running_;
    std::unordered_map<QTimer*, int> idOf_;
    int nextId_ = 1;
};

}  // namespace k2f
