/*
 * Puts an on/off switch over the host's repeating timers; id_ holds the running one, so enabling
 * stops it first and destruction leaves none behind.
 */
#include "controls/common/Timer.h"

#include <utility>
#include <vector>

namespace k2f {

Timer::Timer(TimerService& service, int intervalMs, std::function<void()> onTick)
    : service_(service), intervalMs_(intervalMs), onTick_(std::move(onTick)) {}

Timer::~Timer() { SetEnabled(false); }

void Timer::SetEnabled(bool enabled) {
    if (id_ != 0) {
        service_.StopTimer(id_);
        id_ = 0;
    }
    if (enabled) id_ = service_.StartTimer(intervalMs_, [this] { onTick_(); });
}

}  // namespace k2f
