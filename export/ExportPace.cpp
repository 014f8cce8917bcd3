/*
 * Estimates the time left in an export from the pace seen so far. Each look charges the time since
 * the last one, and the drop in the pass's own kind of sectors, to that pass; the estimate then
 * adds up each kind's sectors at its own rate. The count arrays follow the order of Kind, which
 * indexes counts and rates alike.
 */
#include "export/ExportPace.h"

#include <algorithm>
#include <limits>

namespace k2f {

std::optional<ExportPace::Kind> ExportPace::KindOf(RescuePhase phase) {
    switch (phase) {
        case RescuePhase::Copy:
        case RescuePhase::CopyBackward:
        case RescuePhase::Sweep: return kCopy;
        case RescuePhase::Trim: return kTrim;
        case RescuePhase::Scrape: return kScrape;
        case RescuePhase::Retry:
        case RescuePhase::Wait:
        case RescuePhase::Fill: break;
    }
    return std::nullopt;
}

void ExportPace::Note(RescuePhase phase, std::uint32_t nowMs, const WorkLeft& left) {
    const std::optional<Kind> kind = KindOf(phase);
    if (lastMs_ && kind) {
        const std::int64_t before[kKinds] = {last_.nonTried, last_.toTrim, last_.toScrape};
        const std::int64_t now[kKinds] = {left.nonTried, left.toTrim, left.toScrape};
        Rate& rate = rates_[*kind];
        // The clock wraps after 49 days; unsigned difference keeps the step right.
        rate.ms += static_cast<std::uint32_t>(nowMs - *lastMs_);
        // A count that rose since the last look is no progress, but its time still counts.
        rate.sectors += std::max<std::int64_t>(0, before[*kind] - now[*kind]);
    }
    // Moved on in every phase, so time that ends in Retry, Wait or Fill is dropped instead of
    // being charged to the next pass.
    lastMs_ = nowMs;
    last_ = left;
}

std::optional<std::uint32_t> ExportPace::LeftMs(const WorkLeft& left) const {
    // Nothing left takes no time, whether or not a rate was seen (a rescue that ends within
    // one look at the clock).
    if (left.nonTried <= 0 && left.toTrim <= 0 && left.toScrape <= 0) return 0;
    double slowest = 0;  // ms per sector
    for (const Rate& rate : rates_)
        if (rate.Known()) slowest = std::max(slowest, static_cast<double>(rate.ms) / static_cast<double>(rate.sectors));
    if (slowest == 0) return std::nullopt;
    const std::int64_t sectors[kKinds] = {left.nonTried, left.toTrim, left.toScrape};
    double ms = 0;
    // With copy at 0.01 ms a sector, trim at 5 and scrape not yet seen, 2000 sectors to copy and 4
    // to scrape give 20 + 4 * 5 = 40 ms.
    for (int k = 0; k < kKinds; ++k) {
        const Rate& rate = rates_[k];
        const double perSector =
            rate.Known() ? static_cast<double>(rate.ms) / static_cast<double>(rate.sectors) : slowest;
        ms += static_cast<double>(std::max<std::int64_t>(0, sectors[k])) * perSector;
    }
    return static_cast<std::uint32_t>(std::min(ms, static_cast<double>(std::numeric_limits<std::uint32_t>::max())));
}

}  // namespace k2f
