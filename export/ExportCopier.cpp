/*
 * Moves source ranges into the output in hand. Copy first lets the system move the bytes where
 * settings and output allow it, then takes what is left through the buffer, both counting into the
 * same row entry. A failed read ends the buffered copy and stays in readFailed_ and failedRead_;
 * Rescue hands that range on to the rescue passes. Source reads go through Reading, so the
 * progress sink knows when one is under way.
 */
#include "export/ExportCopier.h"

#include <algorithm>
#include <new>

#include "export/ExportProgress.h"

namespace k2f {

// cachePiece counts for a block device alone; other kinds keep the default sizes of CopySettings.
CopySettings DecideCopySettings(FileKind sourceKind, bool sourceHasDescriptor, bool hashing, std::int64_t cachePiece) {
    CopySettings settings;
    settings.hashing = hashing;
    // Hashes need the bytes in user space.
    settings.kernelCopy = sourceHasDescriptor && !hashing;
    if (sourceKind == FileKind::BlockDevice) {
        settings.pieceSize = cachePiece;
        settings.kernelChunk = kExportPieceSize;  // a stop comes in after each piece, as through the buffer
    }
    return settings;
}

// With rows of 4096 bytes at source 0, 4096 and 12288 and output offsets 0, 4096 and 8192, the
// third breaks the chain in the source and the result is 2. Output numbers are not compared, so
// the rows must share one output. plan needs an entry for each row.
std::size_t JoinedRows(const std::vector<ExportRow>& rows, const std::vector<PlannedRow>& plan, std::size_t first) {
    std::size_t end = first;
    for (; end < rows.size(); ++end) {
        const PlannedRow& row = plan[end];
        if (row.output < 0 || row.shared || row.available == 0 || row.available != rows[end].region.length) break;
        if (end == first) continue;
        const PlannedRow& before = plan[end - 1];
        if (rows[end].region.start != rows[end - 1].region.start + before.available ||
            row.offset != before.offset + before.available)
            break;
    }
    // A first row that cannot be joined leaves end at first; 1 instead of 0 keeps a caller that
    // steps by the result moving.
    return std::max<std::size_t>(end - first, 1);
}

std::vector<RescueRegion> RescueRegionsOf(const std::vector<ExportRow>& rows, const std::vector<PlannedRow>& plan) {
    std::vector<RescueRegion> regions;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // Rows without an output leave no gap, so an index into the result is not a row index.
        if (plan[i].output < 0) continue;
        const HitRegion& region = rows[i].region;
        // The lead counts towards the sectors: with 512-byte sectors, a lead of 100 and 1000 bytes
        // to copy give (1100 + 511) / 512 = 3.
        const std::int64_t lead = RegionLeadBytes(region);
        regions.push_back({region.startSector, (lead + plan[i].available + kSectorSize - 1) / kSectorSize,
                           plan[i].output, plan[i].offset, lead});
    }
    return regions;
}

ExportCopier::ExportCopier(RawHandle& source, const CopySettings& settings, CopyBuffer& buffer,
                           ExportProgressSink& sink, ExportReport& report)
    : source_(source), settings_(settings), sink_(sink), report_(report), buffer_(buffer) {}

ExportCopier::~ExportCopier() = default;

// The end is reported from a destructor, so it comes after the read and also if the read throws.
// The return type is deduced, so this definition must stay above its callers.
template <typename ReadFunction>
auto ExportCopier::Reading(ReadFunction read) {
    sink_.ReadBegins();
    struct Ends {
        ExportProgressSink& sink;
        ~Ends() { sink.ReadEnds(); }
    } ends{sink_};
    return read();
}

void ExportCopier::Copy(CopyTarget& target, std::size_t row, std::int64_t position, std::int64_t end,
                        std::int64_t outputOffset, RowReport& entry) {
    // Kept to move the output by as much as the source: after 300 bytes copied from position 0 to
    // offset 1000, the buffer goes on at 300 and 1300.
    const std::int64_t start = position;
    if (position < end && settings_.kernelCopy && target.OutputTakesKernelCopy())
        position = CopyInKernel(target, row, position, end, outputOffset, entry);
    if (position < end && entry.status != RowStatus::WriteFailed && !entry.stoppedInside)
        CopyThroughBuffer(target, row, position, end, outputOffset + (position - start), entry);
}

// A copy inside the system between two regular files, in chunks so that progress and a
// stop still come in. Returns where it stopped; the caller copies the rest through the
// buffer, which also sorts out short sources and failing sectors.
std::int64_t ExportCopier::CopyInKernel(CopyTarget& target, std::size_t row, std::int64_t position, std::int64_t end,
                                        std::int64_t outputOffset, RowReport& entry) {
    std::int64_t inOffset = position;
    std::int64_t outOffset = outputOffset;
    // The system reads and writes in one call, so the output has to be cut before the first chunk
    // is tried.
    if (const int error = target.CutBeforeWriting(); error != 0) {
        entry.status = RowStatus::WriteFailed;
        entry.writeError = error;
        return inOffset;
    }
    while (inOffset < end) {
        if (target.OutputLost(entry)) break;
        const std::size_t want =
            static_cast<std::size_t>(std::min<std::int64_t>(settings_.kernelChunk, end - inOffset));
        const KernelCopyResult copied =
            Reading([&] { return source_.CopyInKernel(inOffset, target.Output(), outOffset, want); });
        ++report_.reads;
        // A short copy is progress: with 600 of 1000 bytes moved, the next round asks for the
        // other 400.
        if (copied.bytes > 0) {
            const auto bytes = static_cast<std::int64_t>(copied.bytes);
            target.Wrote(row, outOffset, nullptr, copied.bytes);
            inOffset += bytes;
            outOffset += bytes;
            entry.bytesWritten += bytes;
            target.GoodRead();
            if (!target.PieceDone(row, entry.bytesWritten - bytes, entry.bytesWritten, entry)) break;
            continue;
        }
        // Not between these two files: read and write from now on.
        if (copied.unsupported) settings_.kernelCopy = false;
        if (!copied.unsupported && inOffset < end) ++report_.failedReads;  // a read inside the copy failed
        break;
    }
    return inOffset;
}

void ExportCopier::CopyThroughBuffer(CopyTarget& target, std::size_t row, std::int64_t position, std::int64_t end,
                                     std::int64_t outputOffset, RowReport& entry) {
    while (position < end) {
        // The last piece is read with exactly its own length: a device refuses reads past its end.
        const std::size_t piece = static_cast<std::size_t>(std::min<std::int64_t>(settings_.pieceSize, end - position));
        std::uint8_t* data = buffer_.Reserve(piece);
        std::size_t got = piece;
        bool ended = false;
        const TransferResult read = Reading([&] { return source_.ReadAt(position, data, piece); });
        ++report_.reads;
        if (!read.Failed()) target.GoodRead();
        if (read.Failed()) {
            ++report_.failedReads;
            // Keep the whole sectors that arrived; the rescue passes take it from there.
            got = read.bytes / kSectorSize * kSectorSize;
            readFailed_ = true;
            // Half-open and rounded outwards. With 512-byte sectors, a 4096-byte piece at 5120
            // that fails after 1300 bytes keeps 1024, so the range runs from 6144 / 512 = 12 to
            // (9216 + 511) / 512 = 18.
            failedRead_ = {(position + static_cast<std::int64_t>(got)) / kSectorSize,
                           (position + static_cast<std::int64_t>(piece) + kSectorSize - 1) / kSectorSize};
            report_.readFailed = true;
        } else if (read.bytes < piece) {
            got = read.bytes;
            ended = true;
        }
        // The cut waits for bytes to write: a read that gave nothing does not empty the output
        // here.
        if (got > 0) {
            if (const int error = target.CutBeforeWriting(); error != 0) {
                entry.status = RowStatus::WriteFailed;
                entry.writeError = error;
                // The failed write decides how the row ends, so ReadFailed() must not call for the
                // rescue passes as well.
                readFailed_ = false;
                return;
            }
            if (target.OutputLost(entry)) return;
            const TransferResult written = target.Output().WriteAt(outputOffset, data, got);
            target.Wrote(row, outputOffset, data, written.bytes);
            entry.bytesWritten += static_cast<std::int64_t>(written.bytes);
            if (written.Failed() || written.bytes < got) {
                entry.status = RowStatus::WriteFailed;
                entry.writeError = written.error;
                readFailed_ = false;
                return;
            }
        }
        position += static_cast<std::int64_t>(got);
        outputOffset += static_cast<std::int64_t>(got);
        // The sectors kept from the failed read are marked finished, so the rescue passes need not
        // read them again; with got at 0 the range is empty.
        if (readFailed_) {
            target.MarkFinished(row, entry.bytesWritten - static_cast<std::int64_t>(got), entry.bytesWritten);
            return;
        }
        if (ended) {
            // position already stands behind the bytes that came: at 7000 with end at 10000, 3000
            // are missing.
            entry.bytesMissing += end - position;
            return;
        }
        if (!target.PieceDone(row, entry.bytesWritten - static_cast<std::int64_t>(got), entry.bytesWritten, entry))
            return;
    }
}

// options and io come by value and are completed here. io.read refers to the local reader, so it
// must not be used after this method returns.
RescueEnd ExportCopier::Rescue(
    const std::vector<RescueRegion>& regions, RescueOptions options, RescueIo io, RescueMap& map,
    const std::function<std::unique_ptr<SourceSectorReader>(RawHandle& source)>& makeSectorReader,
    const std::function<bool()>& stopSeen) {
    auto reader = makeSectorReader ? makeSectorReader(source_) : MakeHandleSectorReader(source_);
    options.deviceSectors = reader->DeviceSectors();
    options.chunkSectors = kExportPieceSize / kSectorSize;
    options.failedFirst = failedRead_.first;
    options.failedEnd = failedRead_.second;
    io.read = [&](std::int64_t from, std::int64_t count, std::uint8_t* data) {
        return Reading([&] { return reader->Read(from, count, data); });
    };
    if (stopSeen()) return RescueEnd::Stopped;
    return RunRescuePasses(regions, options, io, map);
}

}  // namespace k2f
