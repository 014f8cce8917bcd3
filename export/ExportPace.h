#pragma once
#include <cstdint>
#include <optional>

#include "export/RescuePasses.h"

namespace k2f {

// The sectors an export still has to work through, by what each needs next.
struct WorkLeft {
    std::int64_t nonTried = 0;  // to copy
    std::int64_t toTrim = 0;
    std::int64_t toScrape = 0;
};

// How long the work left will take, each kind at the rate its own pass has shown: a copy
// moves megabytes a second, trimming and scraping read one device sector at a time, so one
// rate for all of it would say nothing. A kind whose pass has not run yet goes at the
// slowest rate seen so far.
class ExportPace {
public:
    // A look at the export at nowMs: the time since the last look and the sectors that left
    // their kind meanwhile are counted to the pass that ran.
    void Note(RescuePhase phase, std::uint32_t nowMs, const WorkLeft& left);
    // Unset until some pass has a rate, unless nothing is left: 0.
    std::optional<std::uint32_t> LeftMs(const WorkLeft& left) const;

private:
    enum Kind { kCopy, kTrim, kScrape, kKinds };
    struct Rate {
        std::int64_t sectors = 0;
        std::uint64_t ms = 0;
        bool Known() const { return sectors > 0 && ms > 0; }
    };
    static std::optional<Kind> KindOf(RescuePhase phase);
    Rate rates_[kKinds];
    std::optional<std::uint32_t> lastMs_;
    WorkLeft last_;
};

}  // namespace k2f
