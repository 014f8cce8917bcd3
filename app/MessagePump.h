#pragma once
#include <cstdint>
#include <string_view>

#include "app/Host.h"

namespace k2f {

// Lets the window's pending messages run from inside a long command, at most once every
// interval of elapsed time: often enough that the window stays live, rarely enough that
// thousands of small steps do not pay for a repaint each.
class ThrottledPump {
public:
    static constexpr std::uint32_t kDefaultIntervalMs = 30;

    explicit ThrottledPump(Host& host, std::uint32_t intervalMs = kDefaultIntervalMs)
        : host_(host), intervalMs_(intervalMs), last_(Tick()) {}

    // True when the interval has passed since the last run (always before the first).
    bool Due() { return !ran_ || Tick() - last_ >= intervalMs_; }

    // Shows the progress caption and runs the pending messages, when due.
    // Returns whether it ran.
    template <typename CaptionFunction>
    bool Run(CaptionFunction caption) {
        if (!Due()) return false;
        host_.SetLabelCaption(caption());
        RunNow();
        return true;
    }

    // Runs the pending messages now, whatever the interval.
    void RunNow() {
        ran_ = true;
        host_.ProcessPendingMessages();
        last_ = Tick();
    }

private:
    // Host derives TickCount from both of its services; they are the one clock.
    std::uint32_t Tick() { return static_cast<TimerService&>(host_).TickCount(); }

    Host& host_;
    std::uint32_t intervalMs_;
    std::uint32_t last_;
    bool ran_ = false;
};

}  // namespace k2f
