#include "export/ExportProof.h"

#include <cstdlib>

namespace k2f {

void StreamHash::Add(std::int64_t offset, const std::uint8_t* data, std::size_t bytes) {
    if (!inOrder) return;
    if (offset != next) {
        inOrder = false;
        return;
    }
    hash.Update(data, bytes);
    next += static_cast<std::int64_t>(bytes);
}

std::vector<ReportRow> ReportRowsOf(const std::vector<ExportRow>& rows, const std::vector<RowReport>& reports) {
    std::vector<ReportRow> lines;
    for (std::size_t i = 0; i < rows.size() && i < reports.size(); ++i) {
        const RowReport& entry = reports[i];
        ReportRow& row = lines.emplace_back();
        char* end = nullptr;
        const long long number = std::strtoll(entry.number.c_str(), &end, 10);
        row.sequenceNumber = end != entry.number.c_str() ? number : entry.position + 1;
        row.startSector = rows[i].region.startSector;
        row.sectors = rows[i].region.sizeSectors;
        row.outputFile = entry.outputPath;
        row.outputOffset = entry.outputOffset;
        row.bytesWritten = entry.bytesWritten;
        row.bytesPastEnd = entry.bytesMissing;
        row.unreadable = entry.unreadable;
        row.sha256 = entry.sha256;
        switch (entry.status) {
            case RowStatus::Copied: row.outcome = RowOutcome::Complete; break;
            case RowStatus::WriteFailed: row.outcome = RowOutcome::WriteFailed; break;
            case RowStatus::Skipped:
            case RowStatus::NotReached: row.outcome = RowOutcome::NotReached; break;
            case RowStatus::Incomplete:
                row.outcome = entry.stoppedInside           ? RowOutcome::Stopped
                              : entry.unreadableSectors > 0 ? RowOutcome::Unreadable
                              : entry.notRescuedSectors > 0 ? RowOutcome::NotRescued
                                                            : RowOutcome::PastEnd;
                break;
        }
    }
    return lines;
}

}  // namespace k2f
