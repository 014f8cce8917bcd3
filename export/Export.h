#pragma once
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "export/ExportFigures.h"
#include "hits/HitList.h"
#include "export/RescueReport.h"
#include "diskio/FileSystemInfo.h"
#include "diskio/RawIo.h"

namespace k2f {

class ExportProgressSink;

// ExportChunkSize: the largest single in-kernel copy of an export.
inline constexpr std::int64_t kExportChunkSize = 16 * 1024 * 1024;
// The reads and writes through the program's buffer: from a block device into a file,
// 16 MiB pieces ran at a third of cat's speed; 512 KiB to 2 MiB run as fast as cat.
inline constexpr std::int64_t kExportPieceSize = 1024 * 1024;

// The closing message of an export in the window names at most this many rows that were
// not copied in full, and counts the rest; the command line names every one.
inline constexpr std::size_t kExportMessageRowLimit = 40;

// The file that SaveSeparately writes row `row` (0-based position) to: "_" + row goes in
// front of the extension of the last path component only ("/out/a.bin/x.bin" row 0 gives
// "/out/a.bin/x_0.bin"); a name without an extension gets "_" + row at its end.
std::string SeparateOutputName(const std::string& chosenPath, std::int32_t row);

// "512 字节", "1.5 KiB", "16.0 MiB", "1.0 GiB": sizes for captions and messages.
std::string FormatByteCount(std::int64_t bytes);

// One marked row as the export takes it when it starts: later sorts, size keys or ticks
// in the window change nothing of it.
struct ExportRow {
    std::string number;         // its sequence number as the list shows it, by which it is found again
    std::int32_t position = 0;  // its 0-based position in the list, which names its separate file
    HitRegion region;
};

enum class OutputRule {
    Merged,    // every region, in list order, after what the one output holds
    Separate,  // each region after what its own file holds, SeparateOutputName of the chosen path
};

// What an export does with an output that holds data already.
enum class ExistingOutput {
    Refuse,     // nothing is written: the command line without --append or --overwrite
    Append,     // its regions go after what it holds
    Overwrite,  // emptied when the export first writes to it: a merged output before its first
                // byte, each separate part when its row is reached, so a stop loses no other part
};

// Reads 512-byte sectors of the source for the rescue passes, past the page cache where the
// system allows it, in whole device sectors, so that only the device sectors that really
// fail are lost.
class SourceSectorReader {
public:
    virtual ~SourceSectorReader() = default;
    // The device's logical sector in 512-byte sectors: 1 for 512 bytes, 8 for 4096.
    virtual std::int64_t DeviceSectors() const = 0;
    // Fills data (4096-aligned, count * 512 bytes) with sectors [first, first + count),
    // whole device sectors; the part past the end of the source becomes zeros. False when
    // the read failed.
    virtual bool Read(std::int64_t first, std::int64_t count, std::uint8_t* data) = 0;
};

// The reader used when no other is given: positioned reads on the source's handle, each
// after telling the system to drop its cached pages of the range, so a retry reaches the disk.
std::unique_ptr<SourceSectorReader> MakeHandleSectorReader(RawHandle& source);
// The reader the commands give an export: the raw I/O seam's reader of the source path past
// the cache (O_DIRECT, FILE_FLAG_NO_BUFFERING) in its device's logical sectors; the handle
// reader where the seam has none or it cannot be opened.
std::unique_ptr<SourceSectorReader> OpenSourceSectorReader(RawIo& io, const std::string& path, RawHandle& source);

// What the command line adds to an export.
struct ExportExtras {
    std::string mapfilePath;
    std::string rescuedMapPath;
    std::string hashLogPath;
    std::string reportPath;
    int retries = 0;
    bool quick = false;
    // The window keeps a mapfile beside the output once a read fails; the command line
    // keeps one only when asked.
    bool mapfileBesideOutput = true;
    // Outputs that hold data already: unset, the window asks; the command line sets it
    // from --append and --overwrite, and refuses without either.
    std::optional<ExistingOutput> existingOutputs;
    // Each row's output runs from the hit's own byte to its file's last byte, as the file's
    // structure says at export time, within the row's region; a row whose file is not
    // recognised is copied as whole sectors. Never with a mapfile: its offsets are sectors.
    bool exact = false;
};

// Everything an export works on, taken when it starts.
struct ExportRequest {
    std::string sourcePath;
    std::vector<ExportRow> rows;  // the marked rows, in list order
    OutputRule rule = OutputRule::Merged;
    std::string outputPath;                 // the merged output, or the chosen name of the separate files
    std::vector<std::string> refusedPaths;  // input files the list holds rows of: never written
    // Looked at after every read, beside the sink's StopRequested; kStopNow also skips the
    // read-back of the digests. A stop leaves the region in hand part-copied and the rest not reached.
    const volatile std::sig_atomic_t* interruptFlag = nullptr;
    // Milliseconds of a clock that only moves on; null: the system's steady clock.
    std::function<std::uint32_t()> clock;
    // A mapfile in GNU ddrescue's format, kept as the export runs; when it exists already
    // the export it records is resumed: only what it does not mark rescued is read.
    std::string mapfilePath;
    // The mapfile is written only once a read has failed (the window's map beside the output).
    bool mapfileOnReadError = false;
    // An existing mapfile is replaced, not resumed, and each output it names is written again
    // from where that export began: what the output holds from there on is replaced.
    bool startAnew = false;
    ExistingOutput existing = ExistingOutput::Append;
    // The source is an image ddrescue made and this its mapfile: sectors it does not mark
    // rescued are copied but reported as not rescued.
    std::string rescuedMapPath;
    std::string hashLogPath;  // sha256sum's format, one line per output
    std::string reportPath;   // CSV, one line per marked row
    int retries = 0;          // passes over the sectors still bad at the end
    // After a failed read, only the copying passes: what failed stays in the map to trim
    // and scrape, and the same export without quick finishes it.
    bool quick = false;
    // Pauses while the source does not answer; null: the thread sleeps.
    std::function<void(std::uint32_t ms)> sleep;
    // The reader of the rescue passes for the opened source; null: MakeHandleSectorReader.
    std::function<std::unique_ptr<SourceSectorReader>(RawHandle& source)> makeSectorReader;
    // What keeps the machine awake, held from the first byte read to the end of Run.
    std::function<std::shared_ptr<void>()> keepAwake;
};

enum class RowStatus {
    Copied,       // every byte of the region written
    Incomplete,   // written to its full length as far as the source goes, but not all of it read
    Skipped,      // cannot be exported at all (a negative size or start, beyond 64 bits)
    WriteFailed,  // its output could not be opened or written: the export ended there
    NotReached,   // the export stopped or ended before it
};

// What became of one marked row.
struct RowReport {
    std::string number;
    std::int32_t position = 0;
    RowStatus status = RowStatus::NotReached;
    std::int64_t sourceStart = 0;  // where its region starts in the source
    std::int64_t startSector = 0;  // its region as the export took it, by which a resumed
    std::int64_t sizeSectors = 0;  // export's row is told from another hit of that number
    std::string outputPath;
    std::int64_t outputOffset = 0;  // where its first byte went
    std::int64_t bytesWritten = 0;
    std::int64_t unreadableSectors = 0;  // written as zeros, so no later byte moved
    std::int64_t untriedSectors = 0;     // of those, left by a quick export to read sector by sector later
    std::int64_t bytesMissing = 0;       // past the end of the source
    int writeError = 0;                  // errno of a failed open or write; 0: a short write
    std::string note;                    // why it was skipped, or what could not be opened
    std::vector<SectorSpan> unreadable;  // source sectors written as zeros
    std::int64_t notRescuedSectors = 0;  // copied from an image whose ddrescue map does not mark them rescued
    bool stoppedInside = false;          // the export stopped while this region was in hand
    std::string written;                 // where its bytes went when only part of it was written
    std::optional<Sha256Digest> sha256;  // of its bytes as written, when asked for
};

// What an export did, for the closing message, the window's status line and the exit
// status of the command line.
struct ExportReport {
    bool cancelled = false;       // not started: the dialog was cancelled or another command runs
    bool openFailed = false;      // nothing copied: the source or an output could not be used
    bool refused = false;         // ... because of what was asked (a usage error): nothing opened for writing
    bool declined = false;        // the outputs would not hold the bytes and the export was not begun
    bool outputUnopened = false;  // an output could not be opened or was refused when its turn came
    bool stopped = false;         // 停止, Ctrl-C or a signal ended it between rows
    bool outOfMemory = false;     // ended because memory ran out; `failure` says during what
    bool readFailed = false;      // a read of the source failed: the rescue passes ran
    bool resumed = false;         // the mapfile's export was taken up again
    bool restarted = false;       // the mapfile's export was begun again from its start
    bool nothingMarked = false;   // no row was ticked: nothing opened, nothing created
    bool outputLost = false;      // an output was cut short, removed or replaced while it ran
    bool quick = false;           // the rescue passes ran in quick mode
    std::int64_t reads = 0;       // reads of the source (a copy inside the system counts as one), the checks too
    std::int64_t failedReads = 0;
    int outages = 0;      // times the source stopped answering and came back
    std::string mapfile;  // the mapfile left on disk, when one was written
    std::string failure;  // why it could not start or why it ended, when it did not run to its end
    std::string notice;   // what the user should know of a run that went as asked (a resume's rows)
    int regionsMarked = 0;
    int regionsCopied = 0;  // copied in full and unmarked
    std::int64_t bytesWritten = 0;
    std::vector<RowReport> rows;        // every marked row, in list order
    std::vector<std::string> problems;  // one line per row not copied in full, rows not reached last
    bool AllCopied() const { return !openFailed && !outOfMemory && problems.empty(); }
};

// The lines of the closing message: the problem lines, at most `limit` of them named and
// the rest counted. Empty when every marked row was copied.
std::string ExportProblemText(const ExportReport& report, std::size_t limit);
// The one summary line ("已导出 2 个区域，共 4.0 KiB", "已停止：…", "导出失败：…").
std::string ExportSummary(const ExportReport& report);

// One export. Prepare looks at the source and every output before anything is opened
// for writing; Run copies, on whatever thread calls it, and tells the sink where it
// stands from that thread; it never looks at a window.
class ExportJob {
public:
    ExportJob(const ExportRequest& request, RawIo& io, FileSystemInfo& files, ExportProgressSink& sink);
    ~ExportJob();
    ExportJob(const ExportJob&) = delete;
    ExportJob& operator=(const ExportJob&) = delete;

    // Opens the source and checks each output; false, with report().failure set, when
    // the export must not start.
    bool Prepare();
    // After Prepare: empty when the outputs' file systems hold what the export will
    // write, else a text saying what does not fit.
    const std::string& SpaceShortfall() const;
    // After Prepare: the outputs that exist and hold data (none for a resume, which writes
    // into them), each once.
    std::vector<std::string> NonEmptyOutputs() const;
    // After Prepare, before Run: what to do with those outputs; where the rows go and
    // SpaceShortfall follow it.
    void SetExistingOutputs(ExistingOutput mode);
    // Copies every row; the sink's RowDone runs as soon as a row's region is written (or
    // the row is skipped), before the next row begins. Then report() is complete.
    void Run();
    // After Prepare, before Run: where the export stands at its start, for a label to
    // show before the first figures come.
    ExportFigures StartFigures() const;

    ExportReport& report();

private:
    class Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace k2f
