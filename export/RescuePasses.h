#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "formats/RescueMap.h"

namespace k2f {

// A marked region as the rescue sees it: where its sectors come from and where they go.
struct RescueRegion {
    std::int64_t startSector = 0;  // 512-byte sectors of the source
    std::int64_t sectors = 0;
    std::int64_t output = 0;        // which output file
    std::int64_t outputOffset = 0;  // byte offset in that output of the region's first byte
    // Bytes of the first sector before the region's first byte (a region that starts at a
    // file's own offset): read with the sector, never written.
    std::int64_t leadBytes = 0;
};

enum class RescuePhase {
    Copy,          // large reads forwards, skipping ahead after failures
    CopyBackward,  // cluster reads backwards into each skipped area, up to its first failure
    Sweep,         // what is still untried, in small reads after a failure that grow while reads succeed
    Trim,          // device sector by device sector from both edges of each failed area
    Scrape,        // device sector by device sector between the trimmed edges
    Retry,         // the bad sectors again, once per retry pass
    Wait,          // the source stopped answering: waiting to read a sector that read before
    Fill,          // zeros for the sectors still unreadable
};

struct RescueOptions {
    std::int64_t sourceSectors = 0;     // nothing at or beyond is read
    std::int64_t deviceSectors = 1;     // the device's logical sector in 512-byte sectors: every read's unit
    std::int64_t chunkSectors = 32768;  // 16 MiB: the reads of the healthy path
    // 128 KiB: the reads back into a skipped area, and the largest failed read whose sectors go
    // to trimming. Larger clusters fail less often among scattered bad sectors but cost more
    // sector reads each (bench_rescue_split measures the trade): at this size and with this
    // sweep, failed reads stay below ddrescue's with its 64 KiB clusters.
    std::int64_t clusterSectors = 256;
    std::int64_t sweepSectors = 128;  // 64 KiB: the sweep's first read after a failure
    // With quick nothing is trimmed, so a failed read's good sectors wait for a later run:
    // reads near failures as small as ddrescue's (64 KiB, after a failure 8 KiB), so a quick
    // run leaves no more to trim than ddrescue -n -N does.
    std::int64_t quickClusterSectors = 128;
    std::int64_t quickSweepSectors = 16;
    std::int64_t initialSkipSectors = 128;  // the first skip after a failed read; doubles while reads fail
    std::int64_t maxSkipSectors = 2097152;  // 1 GiB
    int retries = 0;
    // A read the caller made just before, of [failedFirst, failedEnd), that failed: the
    // first pass takes it as failed and skips it rather than failing on it again.
    std::int64_t failedFirst = -1;
    std::int64_t failedEnd = -1;
    bool quick = false;                // the copying passes only: what failed stays to trim and to scrape
    std::uint32_t firstWaitMs = 1000;  // the first pause when the source stops answering; doubles
    std::uint32_t longestWaitMs = 30000;
};

struct RescueProgress {
    RescuePhase phase = RescuePhase::Copy;
    int retryPass = 0;        // 1.. in the retry phase
    std::int64_t sector = 0;  // where the last read began
    bool lastReadFailed = false;
    std::int64_t sectorsRescued = 0;  // finished by this run
    std::int64_t reads = 0;           // every read of the source, the checks of a known-good sector too
    std::int64_t failedReads = 0;
    int outages = 0;             // times the source stopped answering and came back
    std::uint32_t waitedMs = 0;  // in the phase Wait: how long this outage has lasted so far
};

// The status line of a mapfile saved after this read, as GNU ddrescue writes it: the
// position of the read, the phase ('?' copying non-tried areas, '*' trimming, '/'
// scraping, '-' retrying bad sectors) and the pass within it (the copy's forward,
// backward and sweeping passes 1 to 3; the retry pass).
MapfileState MapfileStateOf(const RescueProgress& progress);

// What the passes work through. read fills data (4096-aligned, count * 512 bytes) with
// sectors [first, first + count), first and count whole device sectors, and is false when
// the read failed. write puts bytes at offset in an output: rescued bytes as read, or
// zeros for sectors still unreadable at the end (rescued false); false when it failed.
// afterRead runs after every read (progress, messages); true asks to stop there. wait
// pauses for ms while the source does not answer, true asks to stop; without it a failed
// read is taken as it comes.
struct RescueIo {
    std::function<bool(std::int64_t first, std::int64_t count, std::uint8_t* data)> read;
    std::function<bool(std::int64_t output, std::int64_t offset, const std::uint8_t* data, std::size_t bytes,
                       bool rescued)>
        write;
    std::function<bool(const RescueProgress&)> afterRead;
    std::function<bool(std::uint32_t ms, const RescueProgress&)> wait;
};

enum class RescueEnd { Finished, Stopped, WriteFailed };

// Copies the regions' sectors that the map does not mark finished, as ddrescue reads a
// failing disk: all that large reads can get first (in list order, so a healthy source is
// read and written strictly in order in chunks), then the failed areas trimmed and scraped
// one device sector at a time, then retried. A sector found bad by a read of it alone is
// not read again before the retries, and only such a read marks a sector bad. After every
// failed read a sector that read before is read again (one good read beside each failure
// costs little): when that fails too the source is taken to be away, not bad, and the read
// is made again once the source answers. Every sector's status goes into the map (cut
// to the regions), every byte to its own place in its region's output, whatever the pass;
// a source sector in several regions is read once and written to each. Regions are cut to
// the source. Resumed with the same map, it reads only what is not finished. At the end
// (not when stopped or when a write failed) sectors still unreadable are written as zeros;
// with quick, also those left to trim, which the map keeps for a run without quick.
RescueEnd RunRescuePasses(const std::vector<RescueRegion>& regions, const RescueOptions& options, const RescueIo& io,
                          RescueMap& map);

}  // namespace k2f
