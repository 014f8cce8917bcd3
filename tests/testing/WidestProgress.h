#pragma once
#include <vector>

#include "export/ExportFigures.h"

namespace k2f::testing {

// Figures that give the longest short progress lines the label must hold: every phase, the
// largest figures of each unit, the longest durations, a waiting and a silent source.
inline std::vector<ExportFigures> WidestProgressFigures() {
    std::vector<ExportFigures> all;
    const RescuePhase phases[] = {RescuePhase::Copy, RescuePhase::CopyBackward, RescuePhase::Sweep,
                                  RescuePhase::Trim, RescuePhase::Scrape,       RescuePhase::Retry,
                                  RescuePhase::Wait, RescuePhase::Fill};
    // 1023.9 GiB rescued and 1023.9 MiB bad give the longest figures before the next unit.
    constexpr std::int64_t kRescued = (std::int64_t{1} << 31) - 200;
    constexpr std::int64_t kBad = (std::int64_t{1} << 21) - 200;
    for (RescuePhase phase : phases) {
        ExportFigures f;
        f.rescuing = true;
        f.phase = phase;
        f.retryPass = 99;
        f.domainSectors = kRescued;
        f.rescuedSectors = kRescued;
        f.badSectors = kBad;
        f.leftMs = 599u * 1000u;  // 9 分 59 秒
        all.push_back(f);
        f.leftMs = 99u * 3600u * 1000u + 59u * 60u * 1000u;  // 99 小时 59 分
        all.push_back(f);
        f.sinceGoodReadMs = 99u * 3600u * 1000u + 59u * 60u * 1000u;
        all.push_back(f);
    }
    ExportFigures waiting;
    waiting.rescuing = true;
    waiting.waiting = true;
    waiting.waitedMs = 99u * 3600u * 1000u + 59u * 60u * 1000u;
    waiting.rescuedSectors = kRescued;
    waiting.badSectors = kBad;
    all.push_back(waiting);
    ExportFigures copying;
    copying.rowsDone = 49999999;
    copying.rowsMarked = 50000000;
    copying.bytesTotal = 100;
    copying.bytesWritten = 99;
    copying.bytesPerSecond = 1023.9 * 1024 * 1024;
    copying.leftMs = 99u * 3600u * 1000u + 59u * 60u * 1000u;
    all.push_back(copying);
    return all;
}

}  // namespace k2f::testing
