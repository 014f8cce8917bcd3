#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "export/CopyBuffer.h"
#include "export/Export.h"
#include "export/ExportPlan.h"
#include "export/RescuePasses.h"
#include "diskio/RawIo.h"

namespace k2f {

class ExportProgressSink;

// How an export moves its bytes, decided once when the source is opened.
struct CopySettings {
    // Digests of every output and row are asked for: the bytes pass through the program.
    bool hashing = false;
    // The system may copy from the source without the bytes reaching the program.
    bool kernelCopy = false;
    std::int64_t pieceSize = kExportPieceSize;    // a read through the buffer
    std::int64_t kernelChunk = kExportChunkSize;  // a copy inside the system
};

// Files and disks alike are copied inside the system where it can (a disk through a pipe),
// unless digests need the bytes; a disk's bytes that must pass through the program go in
// pieces that fit the processor's cache (cachePiece), which holds against cat's speed on a
// busy machine, and a copy inside the system from a disk goes in pieces of the same size
// as through the buffer, so a stop comes in as often.
CopySettings DecideCopySettings(FileKind sourceKind, bool sourceHasDescriptor, bool hashing, std::int64_t cachePiece);

// Bytes of a region's first sector before its first byte: 0 but for an exact export.
inline std::int64_t RegionLeadBytes(const HitRegion& region) { return region.start - region.startSector * kSectorSize; }

// How many rows of a merged output from `first` (at least 1) follow each other in the
// source and in the output, each whole, unshared and not empty: read as one range.
std::size_t JoinedRows(const std::vector<ExportRow>& rows, const std::vector<PlannedRow>& plan, std::size_t first);

// What the rescue passes work through: each planned row's sectors, from the sector its
// first byte is in, to its place in its output.
std::vector<RescueRegion> RescueRegionsOf(const std::vector<ExportRow>& rows, const std::vector<PlannedRow>& plan);

// What the copier needs of the export around it: the output in hand and the books of the
// row being copied. The export opens, cuts and checks the outputs; the copier only reads
// the source and writes where it is told.
class CopyTarget {
public:
    virtual ~CopyTarget() = default;
    virtual RawHandle& Output() = 0;
    // The output in hand is a regular file of the system: a copy inside the system may reach it.
    virtual bool OutputTakesKernelCopy() const = 0;
    // Empties the output in hand from where the plan keeps it, once, before its first byte;
    // 0 or the system's error code.
    virtual int CutBeforeWriting() = 0;
    // True when the output was cut short or replaced since the last look: entry is marked
    // failed and nothing more is written.
    virtual bool OutputLost(RowReport& entry) = 0;
    // bytes went to the output in hand at offset for row `row`; data is null when they
    // were copied inside the system.
    virtual void Wrote(std::size_t row, std::int64_t offset, const std::uint8_t* data, std::size_t bytes) = 0;
    // A read of the source gave what was asked.
    virtual void GoodRead() = 0;
    // Bytes [from, to) of row `row` are in its output.
    virtual void MarkFinished(std::size_t row, std::int64_t from, std::int64_t to) = 0;
    // After each piece of a range: false, with entry.stoppedInside set, stops the copy there.
    virtual bool PieceDone(std::size_t row, std::int64_t from, std::int64_t to, RowReport& entry) = 0;
};

// The one copier of an export: the source read the fast way, in large reads in list order
// (inside the system where the source and the output allow it), and what failed handed to
// the rescue passes, which read it as ddrescue would and write each sector to its place.
class ExportCopier {
public:
    // buffer: the export's one buffer, which the read-back of the digests uses after the copy.
    ExportCopier(RawHandle& source, const CopySettings& settings, CopyBuffer& buffer, ExportProgressSink& sink,
                 ExportReport& report);
    ~ExportCopier();
    ExportCopier(const ExportCopier&) = delete;
    ExportCopier& operator=(const ExportCopier&) = delete;

    // Copies source bytes [position, end) for row `row` to the output in hand at
    // outputOffset, counting them in entry. It ends early at a failed write (entry
    // WriteFailed), a stop (entry.stoppedInside), the end of the source (entry.bytesMissing)
    // or a failed read (ReadFailed(): the rest is the rescue passes').
    void Copy(CopyTarget& target, std::size_t row, std::int64_t position, std::int64_t end, std::int64_t outputOffset,
              RowReport& entry);

    // A read of the fast copy failed: the rescue passes are to take over from there.
    bool ReadFailed() const { return readFailed_; }

    // Hands what the map does not mark finished to the rescue passes, the fast copy's failed
    // read among it, which they take as failed rather than make again. The copier gives the
    // passes their reads (makeSectorReader's reader; null: MakeHandleSectorReader) and their
    // read sizes. stopSeen is asked once that reader is open: true ends the rescue before
    // its first read (a stop that came with the read that failed).
    RescueEnd Rescue(const std::vector<RescueRegion>& regions, RescueOptions options, RescueIo io, RescueMap& map,
                     const std::function<std::unique_ptr<SourceSectorReader>(RawHandle& source)>& makeSectorReader,
                     const std::function<bool()>& stopSeen);

    const CopySettings& Settings() const { return settings_; }

private:
    template <typename ReadFunction>
    auto Reading(ReadFunction read);
    std::int64_t CopyInKernel(CopyTarget& target, std::size_t row, std::int64_t position, std::int64_t end,
                              std::int64_t outputOffset, RowReport& entry);
    void CopyThroughBuffer(CopyTarget& target, std::size_t row, std::int64_t position, std::int64_t end,
                           std::int64_t outputOffset, RowReport& entry);

    RawHandle& source_;
    CopySettings settings_;  // kernelCopy turns off when the system refuses a pair of files
    ExportProgressSink& sink_;
    ExportReport& report_;
    CopyBuffer& buffer_;
    bool readFailed_ = false;
    std::pair<std::int64_t, std::int64_t> failedRead_{-1, -1};  // source sectors of the failed read
};

}  // namespace k2f
