#include "export/RescuePasses.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <new>

namespace k2f {
namespace {

constexpr std::size_t kSector = 512;
constexpr std::int64_t kGrowth = 16;  // reads grow to 1/kGrowth of the good distance behind them
constexpr int kDenseRun = 4;          // failed clusters in a row that make a bad area

struct Range {
    std::int64_t first;
    std::int64_t end;
};

struct FreeAligned {
    void operator()(std::uint8_t* p) const { ::operator delete[](p, std::align_val_t{4096}); }
};

// One run of the passes over one list of regions.
class RescueRun {
public:
    RescueRun(const std::vector<RescueRegion>& regions, const RescueOptions& options, const RescueIo& io,
              RescueMap& map)
        : options_(options), io_(io), map_(map) {
        device_ = std::max<std::int64_t>(options.deviceSectors, 1);
        chunk_ = std::max(RoundUp(options.chunkSectors), device_);
        const std::int64_t cluster = options.quick ? options.quickClusterSectors : options.clusterSectors;
        cluster_ = std::min(std::max(RoundUp(cluster), device_), chunk_);
        for (const RescueRegion& region : regions) {
            RescueRegion cut = region;
            cut.sectors = std::min(region.startSector + region.sectors, options.sourceSectors) - region.startSector;
            if (region.startSector < 0 || cut.sectors <= 0) cut.sectors = 0;
            regions_.push_back(cut);
        }
        BuildDomain();
        // The map covers the regions, so every pass finds their untried sectors in it.
        if (!domain_.empty() && domain_.back().end > map_.Extent()) {
            map_.Set(map_.Extent(), domain_.back().end - map_.Extent(), SectorStatus::NonTried);
        }
        const std::int64_t sweep = options.quick ? options.quickSweepSectors : options.sweepSectors;
        sweep_ = std::min(std::max(RoundUp(sweep), device_), cluster_);
        std::size_t bytes = static_cast<std::size_t>(chunk_) * kSector;
        buffer_.reset(static_cast<std::uint8_t*>(
            ::operator new[]((bytes + 4095) / 4096 * 4096, std::align_val_t{4096}, std::nothrow)));
        probeBuffer_.reset(static_cast<std::uint8_t*>(::operator new[](
            (static_cast<std::size_t>(device_) * kSector + 4095) / 4096 * 4096, std::align_val_t{4096}, std::nothrow)));
        FindKnownGood();
        if (options.failedFirst >= 0 && options.failedEnd > options.failedFirst)
            failedBefore_ = {RoundDown(options.failedFirst), RoundUp(options.failedEnd)};
    }

    RescueEnd Run() {
        if (!buffer_ || !probeBuffer_) return RescueEnd::WriteFailed;
        if (failedBefore_.first >= 0 && io_.wait && knownGood_ >= 0) {
            // The caller's failed read is checked as one of ours: after an outage it is made
            // again in its turn, not skipped (a skip would cost one more failed read).
            bool away = false;
            progress_.sector = failedBefore_.first;  // where the copy stands meanwhile
            if (!CheckSource(away)) return end_;
            if (away) failedBefore_ = {-1, -1};
        }
        for (std::size_t r = 0; r < regions_.size() && !ended_; ++r) CopyRegion(regions_[r]);
        if (!ended_) CopyBackward();
        if (!ended_) Sweep();
        if (!ended_ && !options_.quick) Trim();
        if (!ended_ && !options_.quick) SectorBySector(RescuePhase::Scrape, SectorStatus::NonScraped, true);
        for (int pass = 1; pass <= options_.retries && !ended_ && !options_.quick; ++pass) {
            progress_.retryPass = pass;
            SectorBySector(RescuePhase::Retry, SectorStatus::BadSector, pass % 2 == 1);
        }
        if (!ended_) FillUnreadable();
        return ended_ ? end_ : RescueEnd::Finished;
    }

private:
    std::int64_t RoundDown(std::int64_t s) const { return s / device_ * device_; }
    std::int64_t RoundUp(std::int64_t s) const { return (s + device_ - 1) / device_ * device_; }

    // The union of the regions: sorted, overlapping and touching ones merged.
    void BuildDomain() {
        std::vector<Range> ranges;
        for (const RescueRegion& region : regions_) {
            if (region.sectors > 0) ranges.push_back({region.startSector, region.startSector + region.sectors});
        }
        std::sort(ranges.begin(), ranges.end(), [](const Range& a, const Range& b) { return a.first < b.first; });
        for (const Range& range : ranges) {
            if (!domain_.empty() && range.first <= domain_.back().end) {
                domain_.back().end = std::max(domain_.back().end, range.end);
            } else {
                domain_.push_back(range);
            }
        }
        for (std::size_t r = 0; r < regions_.size(); ++r) {
            if (regions_[r].sectors > 0) byStart_.push_back(r);
        }
        std::stable_sort(byStart_.begin(), byStart_.end(), [&](std::size_t a, std::size_t b) {
            return regions_[a].startSector < regions_[b].startSector;
        });
        std::int64_t reach = 0;
        for (std::size_t i : byStart_) {
            reach = std::max(reach, regions_[i].startSector + regions_[i].sectors);
            reachSoFar_.push_back(reach);
        }
    }

    // Calls visit with each run of the map inside the domain and inside [first, end).
    template <typename Visit>
    void ForEachDomainRun(std::int64_t first, std::int64_t end, Visit visit) const {
        auto range = std::upper_bound(domain_.begin(), domain_.end(), first,
                                      [](std::int64_t s, const Range& r) { return s < r.end; });
        for (; range != domain_.end() && range->first < end; ++range) {
            map_.ForEachRun(std::max(first, range->first), std::min(end, range->end), [&](const SectorRun& run) {
                visit(run);
                return true;
            });
        }
    }

    // The runs of one status in the domain, taken before a pass changes them.
    std::vector<Range> RunsOf(SectorStatus status) const {
        std::vector<Range> runs;
        ForEachDomainRun(0, options_.sourceSectors, [&](const SectorRun& run) {
            if (run.status != status) return;
            if (!runs.empty() && runs.back().end == run.start) {
                runs.back().end = run.End();
            } else {
                runs.push_back({run.start, run.End()});
            }
        });
        return runs;
    }

    // Reads [first, end) widened to whole device sectors and cut to the source; then
    // delivers and marks, or marks the unfinished sectors failedStatus (none: leave them).
    // A failed read is first checked against a sector that read before: when the source is
    // away, it waits for it and makes the read again.
    // False when the run must end (stop asked or a write failed).
    bool ReadAndRecord(RescuePhase phase, std::int64_t first, std::int64_t end, const SectorStatus* failedStatus,
                       bool& ok) {
        // Whole device sectors; at the end of a source that is not whole device sectors the
        // read may ask past it, and comes back short.
        first = RoundDown(first);
        end = RoundUp(end);
        for (;;) {
            ok = io_.read(first, end - first, buffer_.get());
            ++progress_.reads;
            progress_.phase = phase;
            progress_.sector = first;
            progress_.lastReadFailed = !ok;
            if (ok) {
                knownGood_ = first;
                break;
            }
            ++progress_.failedReads;
            if (!io_.wait || knownGood_ < 0) break;
            // A stop that came with this read is not kept waiting for the check.
            if (io_.afterRead && io_.afterRead(progress_)) return End(RescueEnd::Stopped);
            bool away = false;
            if (!CheckSource(away)) return false;
            if (!away) break;
        }
        // What was not finished before this read, in the domain: the sectors it may change.
        std::vector<Range> open;
        ForEachDomainRun(first, end, [&](const SectorRun& run) {
            if (run.status != SectorStatus::Finished) open.push_back({run.start, run.End()});
        });
        if (ok) {
            for (const Range& range : open) {
                if (!Deliver(range, first)) return End(RescueEnd::WriteFailed);
                map_.Set(range.first, range.end - range.first, SectorStatus::Finished);
                progress_.sectorsRescued += range.end - range.first;
            }
        } else {
            if (failedStatus != nullptr) {
                for (const Range& range : open) map_.Set(range.first, range.end - range.first, *failedStatus);
            }
        }
        if (io_.afterRead && io_.afterRead(progress_)) return End(RescueEnd::Stopped);
        return true;
    }

    // False when a stop was asked after it.
    bool ReadKnownGood(bool& good) {
        good = io_.read(knownGood_, device_, probeBuffer_.get());
        ++progress_.reads;
        if (!good) ++progress_.failedReads;
        progress_.lastReadFailed = !good;
        if (io_.afterRead && io_.afterRead(progress_)) return End(RescueEnd::Stopped);
        return true;
    }

    // Reads the sector that read last. When that fails too the source is away: waits,
    // longer each time, until it reads again. False when a stop was asked meanwhile.
    bool CheckSource(bool& away) {
        bool good = false;
        if (!ReadKnownGood(good)) return false;
        away = !good;
        if (!away) return true;
        progress_.waitedMs = 0;
        std::uint32_t pause = std::max<std::uint32_t>(options_.firstWaitMs, 1);
        do {
            // Only the pause is told of the wait: the figures after each check keep the pass.
            RescueProgress waiting = progress_;
            waiting.phase = RescuePhase::Wait;
            if (io_.wait(pause, waiting)) return End(RescueEnd::Stopped);
            progress_.waitedMs += pause;
            pause = std::min(pause * 2, std::max(options_.longestWaitMs, options_.firstWaitMs));
            if (!ReadKnownGood(good)) return false;
        } while (!good);
        ++progress_.outages;
        return true;
    }

    // A sector the map already holds as read, to check the source against before the first
    // good read of this run.
    void FindKnownGood() {
        for (const Range& range : domain_) {
            map_.ForEachRun(range.first, std::min(range.end, options_.sourceSectors), [&](const SectorRun& run) {
                const std::int64_t first = RoundUp(run.start);
                if (run.status != SectorStatus::Finished || first + device_ > run.End()) return true;
                knownGood_ = first;
                return false;
            });
            if (knownGood_ >= 0) return;
        }
    }

    bool End(RescueEnd end) {
        ended_ = true;
        end_ = end;
        return false;
    }

    // Writes sectors [from, to) of a region, whose bytes start at data, to its output: all
    // but the lead bytes of its first sector.
    bool WriteSectors(const RescueRegion& region, std::int64_t from, std::int64_t to, const std::uint8_t* data,
                      bool read) {
        std::int64_t skip = 0;
        if (from == region.startSector) skip = std::min<std::int64_t>(region.leadBytes, (to - from) * kSector);
        const std::int64_t offset = region.outputOffset +
                                    (from - region.startSector) * static_cast<std::int64_t>(kSector) -
                                    region.leadBytes + skip;
        const std::size_t bytes = static_cast<std::size_t>((to - from) * kSector - skip);
        if (bytes == 0) return true;
        return io_.write(region.output, offset, data + skip, bytes, read);
    }

    // Writes the sectors of range, which lie in the buffer read from bufferFirst, to every
    // region that holds them.
    bool Deliver(const Range& range, std::int64_t bufferFirst) {
        // Regions sorted by start; those that start before range.end and reach past range.first.
        auto last = std::lower_bound(byStart_.begin(), byStart_.end(), range.end,
                                     [&](std::size_t r, std::int64_t s) { return regions_[r].startSector < s; });
        // reachSoFar_ never falls: regions before the first that reaches past range.first end before it.
        std::size_t k = static_cast<std::size_t>(std::upper_bound(reachSoFar_.begin(), reachSoFar_.end(), range.first) -
                                                 reachSoFar_.begin());
        for (auto it = byStart_.begin() + static_cast<std::ptrdiff_t>(k); it < last; ++it) {
            const RescueRegion& region = regions_[*it];
            std::int64_t from = std::max(range.first, region.startSector);
            std::int64_t to = std::min(range.end, region.startSector + region.sectors);
            if (from >= to) continue;
            const std::uint8_t* data = buffer_.get() + (from - bufferFirst) * static_cast<std::int64_t>(kSector);
            if (!WriteSectors(region, from, to, data, true)) return false;
        }
        return true;
    }

    // First pass over one region: large reads of what is untried; a failed read sends the
    // read ahead by a skip that doubles while reads keep failing. A failed read no larger
    // than a cluster is marked non-trimmed; a larger one stays untried for the cluster reads.
    void CopyRegion(const RescueRegion& region) {
        std::int64_t position = region.startSector;
        const std::int64_t end = region.startSector + region.sectors;
        std::int64_t skip = std::max<std::int64_t>(options_.initialSkipSectors, 0);
        while (position < end) {
            Range untried{-1, -1};
            map_.ForEachRun(position, end, [&](const SectorRun& run) {
                if (run.status != SectorStatus::NonTried) return true;
                untried = {run.start, run.End()};
                return false;
            });
            if (untried.first < 0) return;
            if (untried.first < position) untried.first = position;
            const std::int64_t readFirst = RoundDown(untried.first);
            const std::int64_t readEnd = std::min(untried.end, readFirst + chunk_);
            const SectorStatus nonTrimmed = SectorStatus::NonTrimmed;
            bool ok = false;
            if (readFirst == failedBefore_.first && failedBefore_.end > readFirst) {
                // The caller's read that failed: skipped as if it had failed again.
                const std::int64_t failedEnd = std::min(readEnd, failedBefore_.end);
                failedBefore_ = {-1, -1};
                position = RoundUp(failedEnd + skip);
                skip =
                    std::min(std::max<std::int64_t>(skip * 2, 1), std::max<std::int64_t>(options_.maxSkipSectors, 1));
                continue;
            }
            const bool small = RoundUp(readEnd) - readFirst <= cluster_;
            if (!ReadAndRecord(RescuePhase::Copy, readFirst, readEnd, small ? &nonTrimmed : nullptr, ok)) return;
            if (ok) {
                skip = std::max<std::int64_t>(options_.initialSkipSectors, 0);
                position = RoundUp(readEnd);
            } else {
                position = RoundUp(readEnd + skip);
                skip =
                    std::min(std::max<std::int64_t>(skip * 2, 1), std::max<std::int64_t>(options_.maxSkipSectors, 1));
            }
        }
    }

    // Into each untried area from its end until the first failure, in reads that grow
    // with the distance from the end. A failed read larger than a cluster stays untried.
    void CopyBackward() {
        const SectorStatus nonTrimmed = SectorStatus::NonTrimmed;
        auto areas = RunsOf(SectorStatus::NonTried);
        for (auto area = areas.rbegin(); area != areas.rend() && !ended_; ++area) {
            std::int64_t position = area->end;
            std::int64_t size = cluster_;
            while (position > area->first) {
                // Counted from the device sector that holds position, so that an area ending
                // inside a device sector still reads one cluster at most.
                std::int64_t first = std::max(area->first, RoundUp(position) - size);
                const bool large = RoundUp(position) - RoundDown(first) > cluster_;
                bool ok = false;
                if (!ReadAndRecord(RescuePhase::CopyBackward, first, position, large ? nullptr : &nonTrimmed, ok))
                    return;
                if (!ok) break;
                position = RoundDown(first);
                size = Grown(area->end - position, cluster_);
            }
        }
    }

    // The read that follows good reads over distance sectors since the last failure: a
    // sixteenth of it, so that reads grow slowly near bad sectors and fast where none are.
    std::int64_t Grown(std::int64_t distance, std::int64_t smallest) const {
        return RoundUp(std::min(std::max(distance / kGrowth, smallest), chunk_));
    }

    // Every sector still untried. Each untried area begins with a cluster, as it lies beside
    // a failed read, perhaps in a bad area; after a failure inside it the reads start at the
    // sweep's size (smaller ones fail more often among scattered bad sectors, larger ones
    // leave more sectors to trim: bench_rescue_split weighs the two) and double up to a cluster
    // while reads keep failing, to two clusters after kDenseRun failed clusters in a row (a
    // bad area); they grow again with the good reads. A failed read no larger than a cluster,
    // or of such a bad area, goes to trimming; a larger one is read again in small reads.
    // (Reads that doubled further would, among scattered bad sectors, go on failing.)
    void Sweep() {
        const SectorStatus nonTrimmed = SectorStatus::NonTrimmed;
        for (const Range& area : RunsOf(SectorStatus::NonTried)) {
            std::int64_t position = area.first;
            std::int64_t lastFailure = area.first;  // an untried area lies beside a failed read
            std::int64_t afterFailure = cluster_;
            std::int64_t smallUntil = area.first;  // the part of a large failed read
            bool failed = true;
            int failedClusters = 0;  // failed reads of a cluster or more in a row
            while (position < area.end) {
                const std::int64_t size = failed                  ? afterFailure
                                          : position < smallUntil ? sweep_
                                                                  : Grown(position - lastFailure, sweep_);
                const std::int64_t end = std::min(area.end, RoundDown(position) + size);
                const bool large = RoundUp(end) - RoundDown(position) > cluster_ && failedClusters < kDenseRun;
                bool ok = false;
                if (!ReadAndRecord(RescuePhase::Sweep, position, end, large ? nullptr : &nonTrimmed, ok)) return;
                if (ok) {
                    failed = false;
                    failedClusters = 0;
                    position = RoundUp(end);
                    continue;
                }
                const bool inARow = failed;
                failedClusters = RoundUp(end) - RoundDown(position) >= cluster_ ? failedClusters + 1 : 0;
                failed = true;
                lastFailure = position;
                if (large) {
                    smallUntil = RoundUp(end);
                    afterFailure = sweep_;
                } else {
                    afterFailure = !inARow ? sweep_
                                   : failedClusters >= kDenseRun
                                       ? std::min(2 * cluster_, chunk_)
                                       : std::min(2 * (RoundUp(end) - RoundDown(position)), cluster_);
                    position = RoundUp(end);
                }
            }
        }
    }

    // Each non-trimmed area: forwards from its leading edge and backwards from its trailing
    // edge one device sector at a time, each up to its first bad sector; an edge next to a
    // bad sector counts as trimmed. What lies between is left to scraping.
    void Trim() {
        const SectorStatus bad = SectorStatus::BadSector;
        for (const Range& area : RunsOf(SectorStatus::NonTrimmed)) {
            std::int64_t low = area.first;
            std::int64_t high = area.end;
            bool blocked = area.first > 0 && map_.StatusAt(area.first - 1) == SectorStatus::BadSector;
            while (!blocked && low < high) {
                std::int64_t end = std::min(high, RoundDown(low) + device_);
                bool ok = false;
                if (!ReadAndRecord(RescuePhase::Trim, low, end, &bad, ok)) return;
                blocked = !ok;
                low = RoundUp(end);
            }
            blocked = map_.StatusAt(area.end) == SectorStatus::BadSector && area.end < map_.Extent();
            while (!blocked && high > low) {
                std::int64_t first = std::max(low, RoundDown(high - 1));
                bool ok = false;
                if (!ReadAndRecord(RescuePhase::Trim, first, high, &bad, ok)) return;
                blocked = !ok;
                high = RoundDown(first);
            }
            if (low < high) {
                ForEachDomainRun(low, high, [&](const SectorRun& run) {
                    if (run.status == SectorStatus::NonTrimmed)
                        map_.Set(run.start, run.sectors, SectorStatus::NonScraped);
                });
            }
        }
    }

    // Every sector of one status, one device sector at a time; failures become bad sectors.
    void SectorBySector(RescuePhase phase, SectorStatus status, bool forwards) {
        const SectorStatus bad = SectorStatus::BadSector;
        auto areas = RunsOf(status);
        if (!forwards) std::reverse(areas.begin(), areas.end());
        for (const Range& area : areas) {
            if (forwards) {
                for (std::int64_t position = area.first; position < area.end;) {
                    std::int64_t end = std::min(area.end, RoundDown(position) + device_);
                    bool ok = false;
                    if (!ReadAndRecord(phase, position, end, &bad, ok)) return;
                    position = RoundUp(end);
                }
            } else {
                for (std::int64_t position = area.end; position > area.first;) {
                    std::int64_t first = std::max(area.first, RoundDown(position - 1));
                    bool ok = false;
                    if (!ReadAndRecord(phase, first, position, &bad, ok)) return;
                    position = RoundDown(first);
                }
            }
        }
    }

    // Zeros for every sector of every region still not finished, so each output has its
    // full length and no later byte moves.
    void FillUnreadable() {
        std::fill(buffer_.get(), buffer_.get() + chunk_ * static_cast<std::int64_t>(kSector), 0);
        for (const RescueRegion& region : regions_) {
            const std::int64_t end = region.startSector + region.sectors;
            std::vector<Range> unfinished;
            map_.ForEachRun(region.startSector, end, [&](const SectorRun& run) {
                if (run.status != SectorStatus::Finished) unfinished.push_back({run.start, run.End()});
                return true;
            });
            for (const Range& range : unfinished) {
                for (std::int64_t from = range.first; from < range.end; from += chunk_) {
                    std::int64_t to = std::min(range.end, from + chunk_);
                    if (!WriteSectors(region, from, to, buffer_.get(), false)) {
                        End(RescueEnd::WriteFailed);
                        return;
                    }
                }
            }
        }
    }

    const RescueOptions& options_;
    const RescueIo& io_;
    RescueMap& map_;
    std::int64_t device_ = 1;
    std::int64_t chunk_ = 0;
    std::int64_t cluster_ = 0;
    std::int64_t sweep_ = 1;
    std::vector<RescueRegion> regions_;     // cut to the source, in list order
    std::vector<Range> domain_;             // their union
    std::vector<std::size_t> byStart_;      // regions with sectors, by start sector
    std::vector<std::int64_t> reachSoFar_;  // furthest end among byStart_[0..k]
    std::unique_ptr<std::uint8_t, FreeAligned> buffer_;
    std::unique_ptr<std::uint8_t, FreeAligned> probeBuffer_;  // the reads of a known-good sector
    std::int64_t knownGood_ = -1;                             // a device sector that read, to check the source against
    Range failedBefore_{-1, -1};                              // the caller's failed read, not made again
    RescueProgress progress_;
    bool ended_ = false;
    RescueEnd end_ = RescueEnd::Finished;
};

}  // namespace

RescueEnd RunRescuePasses(const std::vector<RescueRegion>& regions, const RescueOptions& options, const RescueIo& io,
                          RescueMap& map) {
    return RescueRun(regions, options, io, map).Run();
}

MapfileState MapfileStateOf(const RescueProgress& progress) {
    MapfileState state;
    state.currentPosition = progress.sector * 512;
    switch (progress.phase) {
        case RescuePhase::Copy:
            state.currentStatus = '?';
            state.currentPass = 1;
            break;
        case RescuePhase::CopyBackward:
            state.currentStatus = '?';
            state.currentPass = 2;
            break;
        case RescuePhase::Sweep:
            state.currentStatus = '?';
            state.currentPass = 3;
            break;
        case RescuePhase::Trim: state.currentStatus = '*'; break;
        case RescuePhase::Scrape: state.currentStatus = '/'; break;
        case RescuePhase::Retry:
        case RescuePhase::Fill:  // the zeros follow the last retry: nothing is read any more
            state.currentStatus = '-';
            state.currentPass = std::max(progress.retryPass, 1);
            break;
        case RescuePhase::Wait:  // only the pauses are told of it
            break;
    }
    return state;
}

}  // namespace k2f
