/*
 * Supplies the evidence for an export's report: digests of written bytes, and one report line for
 * each row. A StreamHash is fed as bytes are written, and at the end DigestOf either finishes it
 * or falls back on the caller's read-back, a job ReadBackDigest can do from the file. ReportRowsOf
 * separately turns row results into the report's outcomes.
 */
#include "export/ExportProof.h"

#include <algorithm>
#include <cstdlib>

namespace k2f {

void StreamHash::Add(std::int64_t offset, const std::uint8_t* data, std::size_t bytes) {
    if (!inOrder) return;
    // A gap and a step back both end the streaming for good: with next at 4096, a write at 8192
    // clears inOrder, and later writes are ignored.
    if (offset != next) {
        inOrder = false;
        return;
    }
    hash.Update(data, bytes);
    next += static_cast<std::int64_t>(bytes);
}

namespace {

constexpr std::size_t kReadBackPiece = 1024 * 1024;

}  // namespace

std::optional<Sha256Digest> ReadBackDigest(RawIo& io, const std::string& path, std::int64_t offset, std::int64_t length,
                                           CopyBuffer& buffer, const std::function<bool()>& endingNow) {
    int error = 0;
    auto handle = io.OpenForReading(path, error);
    if (!handle) return std::nullopt;
    if (length < 0) length = handle->Length();
    Sha256 hash;
    std::uint8_t* data = buffer.Reserve(kReadBackPiece);
    for (std::int64_t done = 0; done < length;) {
        // Asked before each piece, so an ending program waits for one read of at most 1 MiB.
        if (endingNow()) return std::nullopt;
        const std::size_t want = static_cast<std::size_t>(std::min<std::int64_t>(kReadBackPiece, length - done));
        const TransferResult read = handle->ReadAt(offset + done, data, want);
        // A short read counts as a failure, since a digest of fewer bytes would pass for that of
        // the whole range.
        if (read.Failed() || read.bytes < want) return std::nullopt;
        hash.Update(data, want);
        done += static_cast<std::int64_t>(want);
    }
    return hash.Finish();
}

std::optional<Sha256Digest> DigestOf(StreamHash& stream, std::int64_t end,
                                     const std::function<std::optional<Sha256Digest>()>& readBack) {
    // Order alone is not enough: a stream that stopped before end would give the digest of a part.
    if (stream.inOrder && stream.next == end) return stream.hash.Finish();
    return readBack();
}

std::vector<ReportRow> ReportRowsOf(const std::vector<ExportRow>& rows, const std::vector<RowReport>& reports) {
    std::vector<ReportRow> lines;
    // Rows and reports are paired by index, so both must be in the same order.
    for (std::size_t i = 0; i < rows.size() && i < reports.size(); ++i) {
        const RowReport& entry = reports[i];
        ReportRow& row = lines.emplace_back();
        char* end = nullptr;
        const long long number = std::strtoll(entry.number.c_str(), &end, 10);
        // strtoll leaves end at the start when it finds no number; the row's position then serves,
        // so position 4 becomes 5.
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
                // The first cause that holds wins: a row stopped inside that also has unreadable
                // sectors is reported as Stopped.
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
