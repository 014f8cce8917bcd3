#pragma once
#include <cstdint>
#include <optional>

#include "export/RescuePasses.h"

namespace k2f {

// Where an export stands, as the engine sees it after each read: all that the label, the
// figures beside the rescue picture, the command line's progress line and the taskbar show.
// Filled on the thread that copies; a copy goes to whoever shows it.
struct ExportFigures {
    bool rescuing = false;                  // a read failed: the rescue passes run
    RescuePhase phase = RescuePhase::Copy;  // meaningful while rescuing
    int retryPass = 0;                      // 1.. in the retry phase
    std::int64_t domainSectors = 0;         // every sector the export reads
    std::int64_t rescuedSectors = 0;        // copied, resumed runs included
    std::int64_t nonTriedSectors = 0;
    std::int64_t toTrimSectors = 0;
    std::int64_t toScrapeSectors = 0;
    std::int64_t badSectors = 0;  // failed when read on their own
    int badAreas = 0;             // runs of to-trim, to-scrape or bad sectors
    std::int64_t bytesWritten = 0;
    std::int64_t bytesTotal = 0;  // what the export writes in all
    double bytesPerSecond = 0;    // rescued bytes over the time since the export began
    std::uint32_t elapsedMs = 0;
    std::uint32_t sinceGoodReadMs = 0;  // since the last read that succeeded
    // From all work remaining: sectors not tried, to trim and to scrape, each at the rate
    // its pass has shown so far; unset until there is a rate to go by.
    std::optional<std::uint32_t> leftMs;
    std::int64_t reads = 0;
    std::int64_t failedReads = 0;
    int outages = 0;             // times the source stopped answering and came back
    bool waiting = false;        // the source does not answer: the export waits
    std::uint32_t waitedMs = 0;  // ... for this long so far
    int rowsDone = 0;            // rows whose bytes are all written, inside a joined range too
    int rowsMarked = 0;
    int currentRow = 0;  // 0-based among the marked rows
};

}  // namespace k2f
