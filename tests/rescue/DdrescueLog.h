/*
 * Turns the text summary of `ddrescuelog -t` into numbers that a test can compare with a rescue
 * map. ReadLogFigures files a byte count and an area count under each label it finds, and
 * kLogLabels pairs the same five labels with a sector status. The spellings in the pattern and in
 * the table must match, or a lookup by label finds nothing.
 */
#pragma once
#include <cstdint>
#include <map>
#include <regex>
#include <string>
#include <utility>

#include "formats/RescueMap.h"

namespace k2f::testing {

// Figures of `ddrescuelog -t`: bytes and areas by ddrescuelog's label. Bytes print
// exactly below 1 MB, so the maps checked this way stay smaller.
struct LogFigures {
    std::map<std::string, std::pair<std::int64_t, std::int64_t>> bytesAndAreas;
};

inline bool ReadLogFigures(const std::string& output, LogFigures& figures) {
    static const std::regex line(
        R"((non-tried|rescued|non-trimmed|non-scraped|bad-sector):\s+(\d+) B,\s+in\s+(\d+) area)");
    for (auto it = std::sregex_iterator(output.begin(), output.end(), line); it != std::sregex_iterator(); ++it) {
        figures.bytesAndAreas[(*it)[1]] = {std::stoll((*it)[2]), std::stoll((*it)[3])};
    }
    // A repeated label overwrites its entry, so five entries mean each label was seen, provided
    // figures came in empty.
    return figures.bytesAndAreas.size() == 5;
}

inline const std::pair<const char*, SectorStatus> kLogLabels[] = {{"non-tried", SectorStatus::NonTried},
                                                                  {"rescued", SectorStatus::Finished},
                                                                  {"non-trimmed", SectorStatus::NonTrimmed},
                                                                  {"non-scraped", SectorStatus::NonScraped},
                                                                  {"bad-sector", SectorStatus::BadSector}};

}  // namespace k2f::testing
