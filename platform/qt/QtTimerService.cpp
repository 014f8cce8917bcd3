#include "platform/qt/QtTimerService.h"

#include <QTimer>
#include <algorithm>
#include <utility>

namespace k2f {

// The tick starts away from 0 so that "now - last" arithmetic of the controls behaves
// from the first move on, as GetTickCount after a machine's start-up does.
QtTimerService::QtTimerService() : start_(std::chrono::steady_clock::now() - std::chrono::seconds(100)) {}

QtTimerService::~QtTimerService() {
    for (auto& [id, timer] : timers_) delete timer;
}

std::uint32_t QtTimerService::TickCount() {
    const auto elapsed = std::chrono::steady_clock::now() - start_;
    return static_cast<std::uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
}

int QtTimerService::StartTimer(int intervalMs, std::function<void()> onTick) {
    const int id = nextId_++;
    auto* timer = new QTimer;
    timer->setTimerType(Qt::PreciseTimer);
    timer->setInterval(std::max(intervalMs, 1));
    QObject::connect(timer, &QTimer::timeout, timer, [this, id, onTick = std::move(onTick)] {
        // The callback may stop this timer and so delete the QTimer that holds this
        // lambda: run a copy, and only while the timer still exists.
        if (timers_.count(id) == 0) return;
        auto callback = onTick;
        callback();
    });
    timers_[id] = timer;
    timer->start();
    return id;
}

void QtTimerService::StopTimer(int id) {
    const auto it = timers_.find(id);
    if (it == timers_.end()) return;
    QTimer* timer = it->second;
    timers_.erase(it);
    timer->stop();
    // The timer may be stopping itself from inside its own timeout signal.
    timer->deleteLater();
}

}  // namespace k2f
