#include "platform/qt/QtTimerService.h"

#include <QTimer>
#include <algorithm>
#include <utility>

namespace k2f {

// The tick starts away from 0 so that "now - last" arithmetic of the controls behaves
// from the first move on, as GetTickCount long after a machine's start does.
QtTimerService::QtTimerService() : start_(std::chrono::steady_clock::now() - std::chrono::seconds(100)) {}

QtTimerService::~QtTimerService() = default;

std::uint32_t QtTimerService::TickCount() {
    const auto elapsed = std::chrono::steady_clock::now() - start_;
    return static_cast<std::uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
}

int QtTimerService::StartTimer(int intervalMs, std::function<void()> onTick) {
    QTimer* timer = nullptr;
    if (!idle_.empty()) {
        timer = idle_.back();
        idle_.pop_back();
    } else {
        owned_.push_back(std::make_unique<QTimer>());
        timer = owned_.back().get();
        timer->setTimerType(Qt::PreciseTimer);
        QObject::connect(timer, &QTimer::timeout, timer, [this, timer] { Fire(timer); });
    }
    const int id = nextId_++;
    running_[id] = Running{timer, std::move(onTick)};
    idOf_[timer] = id;
    timer->setInterval(std::max(intervalMs, 1));
    timer->start();
    return id;
}

void QtTimerService::StopTimer(int id) {
    const auto it = running_.find(id);
    if (it == running_.end()) return;
    QTimer* timer = it->second.timer;
    timer->stop();
    idOf_.erase(timer);
    running_.erase(it);
    idle_.push_back(timer);
}

void QtTimerService::Fire(QTimer* timer) {
    const auto owner = idOf_.find(timer);
    if (owner == idOf_.end()) return;
    // The callback may stop or restart any timer, its own included: run a copy.
    auto callback = running_.at(owner->second).onTick;
    callback();
}

}  // namespace k2f
