#pragma once
#include <string>
#include <vector>

#include "export/ExportFigures.h"

namespace k2f {

// The export's progress as the window's label shows it: one short line that fits the
// label at 100 % and 150 % whatever the figures (figures of three digits at most, hours past
// ten whole); while a read hangs for 10 s and more it says so instead of the time left.
std::string ShortProgressLine(const ExportFigures& figures);
// The full figures shown beside the rescue picture, one line each: pass, rescued, not
// tried, to trim, to scrape, bad, bad areas, rate, time since the last good read, time
// left, elapsed, reads and failed reads, outages (and the wait in hand), rows done.
std::vector<std::string> ProgressFigureLines(const ExportFigures& figures);
// The command line's progress, ddrescue-like: the same figures in one line.
std::string CommandLineProgressLine(const ExportFigures& figures);

}  // namespace k2f
