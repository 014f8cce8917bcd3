#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "formats/RescueMap.h"
#include "system/Sha256.h"

namespace k2f {

// --- hash log: sha256sum's format, so `sha256sum -c` checks the outputs ----------------

// "<digest>  <name>\n"; a name holding a backslash, a line feed or a carriage return is
// escaped and the line starts with a backslash, as sha256sum writes it.
std::string FormatHashLogLine(const Sha256Digest& digest, const std::string& name);

// The name by which a log in logPath's folder reaches outputPath: the path from that
// folder, `..` where it must climb. Both are full paths with `/` between their parts (a
// drive "C:" or a share "//server/share" first on Windows, whose drive letters match in
// either case); an output under another root keeps its full path.
std::string HashLogName(const std::string& outputPath, const std::string& logPath);

// --- CSV report: one line per marked row ---------------------------------------------------

// Sectors of the source a region could not read, inclusive: "first-last" in the report.
struct SectorSpan {
    std::int64_t first = 0;
    std::int64_t last = 0;
    bool operator==(const SectorSpan&) const = default;
};

// What became of a row, the one word in the report's last column.
enum class RowOutcome {
    Complete,     // every byte read and written
    Unreadable,   // written in full, unreadable sectors as zeros
    PastEnd,      // the region runs past the end of the source
    NotRescued,   // the source image holds sectors its ddrescue mapfile does not mark finished
    Stopped,      // stopped while the region was in hand: part of it written
    WriteFailed,  // the output could not be written
    NotReached,   // the export ended before this row
};

struct ReportRow {
    std::int64_t sequenceNumber = 0;
    std::int64_t startSector = 0;
    std::int64_t sectors = 0;
    std::string outputFile;
    std::int64_t outputOffset = 0;  // bytes
    std::int64_t bytesWritten = 0;
    std::int64_t bytesPastEnd = 0;
    std::vector<SectorSpan> unreadable;
    std::optional<Sha256Digest> sha256;  // of the region's bytes as written; empty when unknown
    RowOutcome outcome = RowOutcome::Complete;
};

// The report as RFC 4180 CSV: UTF-8 with a byte-order mark (so spreadsheets on Chinese
// systems read it as UTF-8), a header line, CR LF after every line, and fields that hold
// a comma, a quote, CR or LF in double quotes with quotes doubled.
std::string FormatRescueReport(const std::vector<ReportRow>& rows);

// One CSV field, quoted when it must be.
std::string CsvField(const std::string& text);

// The sectors of [startSector, startSector + sectors) that the map does not mark finished.
std::vector<SectorSpan> UnreadableSpans(const RescueMap& map, std::int64_t startSector, std::int64_t sectors);

}  // namespace k2f
