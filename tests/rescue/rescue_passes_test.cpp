#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "export/RescuePasses.h"
#include "export/RescueReport.h"
#include "tests/rescue/DdrescueLog.h"
#include "tests/testing/FailingDisk.h"
#include "tests/testing/TempDir.h"

namespace k2f {
namespace {

using S = SectorStatus;

// A source in memory whose reads fail when they touch a bad 512-byte sector, as a disk
// fails a whole request; flaky sectors fail the given number of times, then read.
struct FakeDisk {
    std::int64_t sectors = 0;
    std::int64_t device = 1;
    std::int64_t maxCount = 32768;  // the passes' buffer: no read may ask for more
    std::set<std::int64_t> bad;
    std::map<std::int64_t, int> flaky;
    struct Read {
        std::int64_t first, count;
        bool ok;
    };
    std::vector<Read> reads;

    static std::uint8_t ByteAt(std::int64_t offset) {
        return static_cast<std::uint8_t>(1 + (offset * 13 + offset / 512) % 251);
    }

    bool Read(std::int64_t first, std::int64_t count, std::uint8_t* data) {
        EXPECT_EQ(first % device, 0) << "a read must start on a device sector";
        EXPECT_EQ(count % device, 0) << "a read must be whole device sectors";
        EXPECT_LE(count, maxCount) << "a read larger than the buffer at sector " << first;
        if (count > maxCount) return false;
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(data) % 4096, 0u) << "the buffer must suit direct I/O";
        bool ok = true;
        for (std::int64_t s = first; s < first + count; ++s) {
            auto f = flaky.find(s);
            if (bad.count(s) || (f != flaky.end() && f->second > 0)) ok = false;
        }
        if (!ok) {
            for (std::int64_t s = first; s < first + count; ++s) {
                auto f = flaky.find(s);
                if (f != flaky.end() && f->second > 0) --f->second;
            }
        }
        reads.push_back({first, count, ok});
        if (!ok) return false;
        for (std::int64_t i = 0; i < count * 512; ++i) {
            std::int64_t offset = first * 512 + i;
            data[i] = offset < sectors * 512 ? ByteAt(offset) : 0;
        }
        return true;
    }
};

// Outputs that remember every byte written and how often, rescued or zero-filled.
struct FakeOutputs {
    std::map<std::int64_t, std::vector<std::uint8_t>> bytes;
    std::map<std::int64_t, std::vector<int>> rescuedWrites, zeroWrites;
    struct Write {
        std::int64_t output, offset;
        std::size_t bytes;
        bool rescued;
    };
    std::vector<Write> writes;
    std::int64_t failAtWrite = -1;

    bool Put(std::int64_t output, std::int64_t offset, const std::uint8_t* data, std::size_t size, bool rescued) {
        if (static_cast<std::int64_t>(writes.size()) == failAtWrite) return false;
        writes.push_back({output, offset, size, rescued});
        auto& out = bytes[output];
        auto& counts = rescued ? rescuedWrites[output] : zeroWrites[output];
        std::size_t end = static_cast<std::size_t>(offset) + size;
        if (out.size() < end) out.resize(end);
        if (counts.size() < end) counts.resize(end);
        for (std::size_t i = 0; i < size; ++i) {
            out[static_cast<std::size_t>(offset) + i] = data[i];
            ++counts[static_cast<std::size_t>(offset) + i];
        }
        return true;
    }
    int Count(const std::map<std::int64_t, std::vector<int>>& counts, std::int64_t output, std::size_t at) const {
        auto it = counts.find(output);
        return it != counts.end() && at < it->second.size() ? it->second[at] : 0;
    }
};

RescueIo IoFor(FakeDisk& disk, FakeOutputs& outputs) {
    RescueIo io;
    io.read = [&disk](std::int64_t f, std::int64_t n, std::uint8_t* d) { return disk.Read(f, n, d); };
    io.write = [&outputs](std::int64_t o, std::int64_t off, const std::uint8_t* d, std::size_t b, bool r) {
        return outputs.Put(o, off, d, b, r);
    };
    return io;
}

// Merged-export offsets: each region after the ones before it in one output, a region
// past the end of the source counting only what the source holds.
std::vector<RescueRegion> Merged(std::vector<std::pair<std::int64_t, std::int64_t>> regions,
                                 std::int64_t sourceSectors) {
    std::vector<RescueRegion> result;
    std::int64_t offset = 0;
    for (auto [start, sectors] : regions) {
        result.push_back({start, sectors, 0, offset});
        offset += std::max<std::int64_t>(0, std::min(start + sectors, sourceSectors) - start) * 512;
    }
    return result;
}

struct PassesCase {
    const char* name;
    std::int64_t sourceSectors;
    std::int64_t device;
    std::vector<RescueRegion> regions;
    std::vector<std::pair<std::int64_t, std::int64_t>> bad;  // inclusive spans of 512-byte sectors
    std::int64_t chunk = 512;
    std::int64_t cluster = 64;
    friend void PrintTo(const PassesCase& c, std::ostream* out) { *out << c.name; }
};

// Worked out sector by sector: a sector is lost when its device sector holds a bad one.
struct Expectation {
    const FakeDisk& disk;
    std::int64_t device;
    bool Lost(std::int64_t s) const {
        for (std::int64_t t = s / device * device; t < s / device * device + device; ++t) {
            if (disk.bad.count(t)) return true;
        }
        return false;
    }
    bool NearLost(std::int64_t s, std::int64_t distance) const {
        for (std::int64_t t = std::max<std::int64_t>(0, s - distance); t <= s + distance; ++t) {
            if (disk.bad.count(t)) return true;
        }
        return false;
    }
};

// Every readable byte of every region once at its own place, every lost one zeroed once;
// the map holds exactly the lost sectors bad, the rest of the regions finished.
void ExpectRescued(const PassesCase& c, const FakeDisk& disk, const FakeOutputs& outputs, const RescueMap& map) {
    Expectation expect{disk, c.device};
    std::set<std::int64_t> inRegions;
    for (const RescueRegion& region : c.regions) {
        for (std::int64_t s = region.startSector; s < std::min(region.startSector + region.sectors, c.sourceSectors);
             ++s) {
            inRegions.insert(s);
            const std::size_t offset = static_cast<std::size_t>(region.outputOffset + (s - region.startSector) * 512);
            auto found = outputs.bytes.find(region.output);
            ASSERT_TRUE(found != outputs.bytes.end() && found->second.size() >= offset + 512)
                << "sector " << s << " never written";
            const bool lost = expect.Lost(s);
            for (std::size_t i = offset; i < offset + 512; ++i) {
                std::uint8_t expected = lost ? 0 : FakeDisk::ByteAt(s * 512 + static_cast<std::int64_t>(i - offset));
                ASSERT_EQ(found->second[i], expected) << "sector " << s;
                ASSERT_EQ(outputs.Count(outputs.rescuedWrites, region.output, i), lost ? 0 : 1) << "sector " << s;
                ASSERT_EQ(outputs.Count(outputs.zeroWrites, region.output, i), lost ? 1 : 0) << "sector " << s;
            }
        }
    }
    for (std::int64_t s = 0; s < std::max<std::int64_t>(map.Extent(), 1); ++s) {
        S expected = !inRegions.count(s) ? S::NonTried : expect.Lost(s) ? S::BadSector : S::Finished;
        ASSERT_EQ(static_cast<char>(map.StatusAt(s)), static_cast<char>(expected)) << "sector " << s;
    }
    for (const auto& read : disk.reads) {
        for (std::int64_t s = read.first; s < read.first + read.count; s += c.device) {
            bool touches = false;
            for (std::int64_t t = s; t < s + c.device; ++t) touches = touches || inRegions.count(t);
            ASSERT_TRUE(touches) << "read of sector " << s << " outside the regions";
        }
    }
}

RescueOptions OptionsFor(const PassesCase& c) {
    RescueOptions options;
    options.sourceSectors = c.sourceSectors;
    options.deviceSectors = c.device;
    options.chunkSectors = c.chunk;
    options.clusterSectors = c.cluster;
    options.initialSkipSectors = 16;
    return options;
}

FakeDisk DiskFor(const PassesCase& c) {
    FakeDisk disk;
    disk.sectors = c.sourceSectors;
    disk.device = c.device;
    disk.maxCount = c.chunk;
    for (auto [first, last] : c.bad) {
        for (std::int64_t s = first; s <= last; ++s) disk.bad.insert(s);
    }
    return disk;
}

const PassesCase kCases[] = {
    {"Healthy", 4096, 1, Merged({{0, 1000}, {2000, 700}}, 4096), {}},
    {"BadAreaInTheThirdOfFiveRegions",
     12000,
     1,
     Merged({{0, 2048}, {2048, 2048}, {4096, 2048}, {6144, 2048}, {8192, 2048}}, 12000),
     {{5000, 5127}}},
    {"ScatteredAndAtEdges",
     6000,
     1,
     Merged({{100, 900}, {1000, 1000}, {3000, 1500}}, 6000),
     {{100, 100}, {999, 999}, {1000, 1003}, {1500, 1500}, {1502, 1502}, {3700, 3900}, {4499, 4499}}},
    {"AreaAcrossTwoRegions", 4000, 1, Merged({{0, 1000}, {1000, 1000}}, 4000), {{950, 1060}}},
    {"WholeRegionBad", 4000, 1, Merged({{0, 500}, {500, 200}, {700, 500}}, 4000), {{500, 699}}},
    {"LongBadAreaSkipped", 20000, 1, Merged({{0, 20000}}, 20000), {{3000, 12999}}},
    {"OverlappingRegions", 5000, 1, Merged({{100, 1000}, {600, 1000}, {800, 100}}, 5000), {{650, 660}, {1500, 1500}}},
    {"SeparateOutputs",
     5000,
     1,
     {{300, 800, 0, 0}, {2000, 500, 1, 0}, {4000, 200, 2, 100}},
     {{310, 310}, {2499, 2499}, {4000, 4001}}},
    {"PastTheEndOfTheSource", 3000, 1, Merged({{2500, 1000}, {3500, 10}}, 3000), {{2990, 2995}}},
    {"FourKibDeviceSectorsUnalignedRegions",
     8000,
     8,
     Merged({{3, 1000}, {1500, 17}, {2001, 3001}}, 8000),
     {{5, 5}, {600, 600}, {1507, 1507}, {2200, 2300}, {5001, 5001}}},
    {"FourKibDeviceSectorsBadAtRegionEdges",
     4096,
     8,
     Merged({{0, 64}, {64, 64}, {130, 100}}, 4096),
     {{63, 63}, {64, 64}, {229, 229}}},
    // The skips carry the first pass past the region's end, which is not on a device sector:
    // the backward pass then starts there, and must still read no more than the buffer holds.
    {"ClustersAsLargeAsChunksUnalignedEnd", 3000, 8, Merged({{5, 1095}, {1203, 1501}}, 3000), {{400, 950}}, 64, 64},
};

class RescuePassesTest : public ::testing::TestWithParam<PassesCase> {};

TEST_P(RescuePassesTest, RescuesEveryReadableByteOnceAndMapsEverySector) {
    const PassesCase& c = GetParam();
    FakeDisk disk = DiskFor(c);
    FakeOutputs outputs;
    // What was delivered when the first sector-by-sector read came.
    std::map<std::int64_t, std::vector<int>> beforeSectorReads;
    bool sectorReadsBegan = false;
    RescueIo io = IoFor(disk, outputs);
    io.afterRead = [&](const RescueProgress& progress) {
        if (!sectorReadsBegan && (progress.phase == RescuePhase::Trim || progress.phase == RescuePhase::Scrape)) {
            sectorReadsBegan = true;
            beforeSectorReads = outputs.rescuedWrites;
        }
        return false;
    };
    RescueMap map;
    ASSERT_EQ(RunRescuePasses(c.regions, OptionsFor(c), io, map), RescueEnd::Finished);
    ExpectRescued(c, disk, outputs, map);
    if (!sectorReadsBegan) return;
    // Every sector further from a bad one than the reads across a bad area (two clusters)
    // came with the large reads.
    Expectation expect{disk, c.device};
    for (const RescueRegion& region : c.regions) {
        for (std::int64_t s = region.startSector; s < std::min(region.startSector + region.sectors, c.sourceSectors);
             ++s) {
            if (expect.NearLost(s, 2 * c.cluster + c.device)) continue;
            const std::size_t offset = static_cast<std::size_t>(region.outputOffset + (s - region.startSector) * 512);
            auto& early = beforeSectorReads[region.output];
            ASSERT_TRUE(offset < early.size() && early[offset] == 1) << "sector " << s << " was left for sector reads";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, RescuePassesTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Stopped in every phase (at its first read and at a later one) and resumed with the same
// map: the stop holds at once, no further read, and the outputs end as one uninterrupted
// run leaves them, every byte written once over both runs.
TEST(RescuePassesStopTest, StopsAfterTheReadInHandInEveryPhaseAndResumesToTheSameBytes) {
    const PassesCase& c = kCases[2];  // ScatteredAndAtEdges: every phase runs
    struct StopCase {
        RescuePhase phase;
        int nthRead;
    };
    const StopCase stops[] = {{RescuePhase::Copy, 1},  {RescuePhase::Copy, 4},   {RescuePhase::CopyBackward, 1},
                              {RescuePhase::Sweep, 1}, {RescuePhase::Sweep, 3},  {RescuePhase::Trim, 1},
                              {RescuePhase::Trim, 2},  {RescuePhase::Scrape, 1}, {RescuePhase::Scrape, 30},
                              {RescuePhase::Retry, 1}, {RescuePhase::Retry, 5}};
    for (const StopCase& stop : stops) {
        SCOPED_TRACE("stopped at read " + std::to_string(stop.nthRead) + " of phase " +
                     std::to_string(static_cast<int>(stop.phase)));
        FakeDisk disk = DiskFor(c);
        FakeOutputs outputs;
        RescueIo io = IoFor(disk, outputs);
        int seen = 0;
        std::size_t readsAtStop = 0;
        io.afterRead = [&](const RescueProgress& progress) {
            if (progress.phase != stop.phase || ++seen < stop.nthRead) return false;
            readsAtStop = disk.reads.size();
            return true;
        };
        RescueOptions options = OptionsFor(c);
        options.retries = 1;
        RescueMap map;
        ASSERT_EQ(RunRescuePasses(c.regions, options, io, map), RescueEnd::Stopped);
        EXPECT_EQ(disk.reads.size(), readsAtStop) << "a read after the stop";
        EXPECT_TRUE(std::none_of(outputs.writes.begin(), outputs.writes.end(), [](const auto& w) {
            return !w.rescued;
        })) << "a stopped run writes no zeros";
        io.afterRead = nullptr;
        ASSERT_EQ(RunRescuePasses(c.regions, options, io, map), RescueEnd::Finished);
        ExpectRescued(c, disk, outputs, map);
    }
}

// Retries read the bad sectors again; a sector that reads on a later try is rescued.
TEST(RescuePassesRetryTest, RetriesRescueSectorsThatReadLater) {
    const PassesCase c{"Flaky", 2000, 1, Merged({{0, 2000}}, 2000), {{100, 100}}};
    struct RetryCase {
        int retries;
        std::set<std::int64_t> lost;
    };
    // Sector 500 fails 2 times (the sweep and the scrape), 900 fails 3 times.
    for (const RetryCase& r : {RetryCase{0, {100, 500, 900}}, RetryCase{1, {100, 900}}, RetryCase{2, {100}}}) {
        SCOPED_TRACE("retries " + std::to_string(r.retries));
        FakeDisk disk = DiskFor(c);
        disk.flaky = {{500, 2}, {900, 3}};
        FakeOutputs outputs;
        RescueOptions options = OptionsFor(c);
        options.chunkSectors = 64;
        options.retries = r.retries;
        RescueMap map;
        ASSERT_EQ(RunRescuePasses(c.regions, options, IoFor(disk, outputs), map), RescueEnd::Finished);
        std::set<std::int64_t> bad;
        for (const SectorRun& run : map.Runs()) {
            for (std::int64_t s = run.start; run.status == S::BadSector && s < run.End(); ++s) bad.insert(s);
        }
        EXPECT_EQ(bad, r.lost);
        for (std::int64_t s : {std::int64_t{500}, std::int64_t{900}}) {
            std::uint8_t expected = r.lost.count(s) ? 0 : FakeDisk::ByteAt(s * 512);
            EXPECT_EQ(outputs.bytes[0][static_cast<std::size_t>(s * 512)], expected) << "sector " << s;
        }
    }
}

TEST(RescuePassesWriteTest, AFailedWriteEndsTheRun) {
    const PassesCase& c = kCases[1];
    FakeDisk disk = DiskFor(c);
    FakeOutputs outputs;
    outputs.failAtWrite = 3;
    RescueMap map;
    EXPECT_EQ(RunRescuePasses(c.regions, OptionsFor(c), IoFor(disk, outputs), map), RescueEnd::WriteFailed);
    EXPECT_EQ(disk.reads.size(), 4u) << "nothing is read after the write that failed";
    // The sectors of the write that failed are not finished.
    EXPECT_EQ(map.StatusAt(3 * 512), S::NonTried);
}

// A healthy source is read as before: one read per 16 MiB chunk, in list order, each
// written right after the one before; sectors already read for a region are not read again.
TEST(RescuePassesFastPathTest, HealthySourceIsReadInChunksAndWrittenInOrder) {
    FakeDisk disk;
    disk.sectors = 100000;
    FakeOutputs outputs;
    RescueOptions options;
    options.sourceSectors = disk.sectors;
    RescueMap map;
    auto regions = Merged({{50000, 40000}, {0, 100}, {10, 5}}, disk.sectors);
    ASSERT_EQ(RunRescuePasses(regions, options, IoFor(disk, outputs), map), RescueEnd::Finished);
    std::vector<std::pair<std::int64_t, std::int64_t>> reads;
    for (const auto& read : disk.reads) reads.push_back({read.first, read.count});
    EXPECT_EQ(reads, (std::vector<std::pair<std::int64_t, std::int64_t>>{{50000, 32768}, {82768, 7232}, {0, 100}}));
    ASSERT_EQ(outputs.writes.size(), 4u);
    EXPECT_EQ(outputs.writes[0].offset, 0);
    EXPECT_EQ(outputs.writes[1].offset, 32768 * 512);
    EXPECT_EQ(outputs.writes[2].offset, 40000 * 512);
    EXPECT_EQ(outputs.writes[3].offset, 40100 * 512);  // the third region, inside the second, from the same read
}

// After a failure the first pass skips ahead, the skip doubling while reads keep failing
// and starting afresh after a good read.
TEST(RescuePassesFastPathTest, SkipGrowsWhileReadsFail) {
    FakeDisk disk;
    disk.sectors = 100000;
    for (std::int64_t s = 1000; s < 60000; ++s) disk.bad.insert(s);
    for (std::int64_t s = 70000; s < 70001; ++s) disk.bad.insert(s);
    FakeOutputs outputs;
    RescueOptions options;
    options.sourceSectors = disk.sectors;
    options.chunkSectors = 1000;
    options.initialSkipSectors = 100;
    std::vector<std::int64_t> failedCopyReads;
    RescueIo io = IoFor(disk, outputs);
    io.afterRead = [&](const RescueProgress& progress) {
        if (progress.phase == RescuePhase::Copy && progress.lastReadFailed) failedCopyReads.push_back(progress.sector);
        return progress.phase != RescuePhase::Copy;
    };
    RescueMap map;
    RunRescuePasses({{0, 100000, 0, 0}}, options, io, map);
    // Failing reads of 1000 sectors from 1000, each followed by a skip of 100, 200, 400...;
    // the read at 61100 succeeds, and the lone bad sector at 70000 gets a skip of 100 again.
    const std::vector<std::int64_t> expected = {1000, 2100, 3300, 4700, 6500, 9100, 13300, 20700, 34500, 69100};
    EXPECT_EQ(failedCopyReads, expected);
}

// The phase of every read, by its place among the reads, from the figures after it.
struct ReadPhases {
    std::vector<RescuePhase> phase;
    RescueProgress last;
    std::function<bool(const RescueProgress&)> Recorder() {
        return [this](const RescueProgress& progress) {
            if (progress.reads > 0) {
                if (phase.size() < static_cast<std::size_t>(progress.reads))
                    phase.resize(static_cast<std::size_t>(progress.reads));
                phase[static_cast<std::size_t>(progress.reads - 1)] = progress.phase;
            }
            last = progress;
            return false;
        };
    }
};

std::int64_t BadAreas(const std::set<std::int64_t>& bad) {
    std::int64_t areas = 0;
    for (std::int64_t s : bad) areas += bad.count(s - 1) == 0;
    return areas;
}

struct ReadCountCase {
    const char* name;
    std::int64_t sectors;
    std::int64_t device;
    std::vector<std::pair<std::int64_t, std::int64_t>> bad;  // inclusive spans
    std::int64_t mostReads;                                  // -1: no bound
    std::int64_t mostFailed = -1;                            // -1: 1.1 x (bad sectors + bad areas)
    friend void PrintTo(const ReadCountCase& c, std::ostream* out) { *out << c.name; }
};

std::vector<std::pair<std::int64_t, std::int64_t>> Scattered(std::int64_t count, std::int64_t sectors, unsigned seed) {
    std::set<std::int64_t> chosen;
    std::uint64_t x = seed;
    while (static_cast<std::int64_t>(chosen.size()) < count) {
        x = x * 6364136223846793005ull + 1442695040888963407ull;
        chosen.insert(static_cast<std::int64_t>((x >> 33) % static_cast<std::uint64_t>(sectors)));
    }
    std::vector<std::pair<std::int64_t, std::int64_t>> spans;
    for (std::int64_t s : chosen) spans.push_back({s, s});
    return spans;
}

const ReadCountCase kReadCountCases[] = {
    // One bad sector in 32 MiB: a few hundred reads, not the thousands of cluster-sized ones.
    {"OneBadSectorInALargeRegion", 65536, 1, {{40001, 40001}}, 250, 6},
    {"OneBadArea", 65536, 1, {{30000, 32047}}, -1},
    {"ScatteredBadSectors", 65536, 1, Scattered(200, 65536, 7), -1},
    {"ScatteredAndAreas", 65536, 1,
     [] {
         auto spans = Scattered(100, 65536, 3);
         spans.push_back({10000, 10300});
         spans.push_back({50000, 50007});
         return spans;
     }(),
     -1},
    {"FourKibDeviceSectors", 65536, 8, Scattered(60, 65536, 5), -1},
};

class RescueReadCountTest : public ::testing::TestWithParam<ReadCountCase> {};

// A sector found bad by a read of it alone is never read again before the retries, and the
// retries read only what is still bad; failed reads stay near one per bad sector and one
// per bad area; the figures count every read the disk saw.
TEST_P(RescueReadCountTest, ReadsEachBadSectorOnceBeforeTheRetries) {
    const ReadCountCase& c = GetParam();
    FakeDisk disk;
    disk.sectors = c.sectors;
    disk.device = c.device;
    for (auto [first, last] : c.bad)
        for (std::int64_t s = first; s <= last; ++s) disk.bad.insert(s);
    FakeOutputs outputs;
    ReadPhases phases;
    RescueIo io = IoFor(disk, outputs);
    io.afterRead = phases.Recorder();
    RescueOptions options;
    options.sourceSectors = c.sectors;
    options.deviceSectors = c.device;
    options.retries = 1;
    RescueMap map;
    ASSERT_EQ(RunRescuePasses({{0, c.sectors, 0, 0}}, options, io, map), RescueEnd::Finished);

    ASSERT_EQ(phases.phase.size(), disk.reads.size()) << "every read is counted";
    std::set<std::int64_t> foundBad;  // first device sectors a read of that device sector alone found bad
    std::set<std::int64_t> badBeforeRetries;
    std::int64_t failedBeforeRetries = 0;
    for (std::size_t i = 0; i < disk.reads.size(); ++i) {
        const auto& read = disk.reads[i];
        const bool retry = phases.phase[i] == RescuePhase::Retry;
        if (retry) {
            if (badBeforeRetries.empty()) badBeforeRetries = foundBad;
            ASSERT_EQ(read.count, c.device) << "a retry reads one device sector";
            ASSERT_EQ(badBeforeRetries.count(read.first), 1u) << "retried sector " << read.first << " was not bad";
            continue;
        }
        failedBeforeRetries += !read.ok;
        for (std::int64_t s = read.first; s < read.first + read.count; s += c.device)
            ASSERT_EQ(foundBad.count(s), 0u)
                << "sector " << s << " read again at read " << i << " after it was found bad";
        if (!read.ok && read.count == c.device) foundBad.insert(read.first);
    }
    std::set<std::int64_t> badDevice;  // the 512-byte sectors lost with their device sector
    for (std::int64_t s : disk.bad)
        for (std::int64_t t = s / c.device * c.device; t < s / c.device * c.device + c.device; ++t) badDevice.insert(t);
    const std::int64_t bad = static_cast<std::int64_t>(badDevice.size()) / c.device;
    if (c.mostFailed >= 0) {
        EXPECT_LE(failedBeforeRetries, c.mostFailed);
    } else {
        EXPECT_LE(failedBeforeRetries * 10, (bad + BadAreas(badDevice)) * 11) << bad << " bad device sectors";
    }
    EXPECT_EQ(phases.last.reads, static_cast<std::int64_t>(disk.reads.size()));
    EXPECT_EQ(phases.last.failedReads,
              std::count_if(disk.reads.begin(), disk.reads.end(), [](const auto& r) { return !r.ok; }));
    if (c.mostReads >= 0) {
        EXPECT_LE(static_cast<std::int64_t>(disk.reads.size()), c.mostReads);
    }
    for (std::int64_t s = 0; s < c.sectors; ++s)
        ASSERT_EQ(map.StatusAt(s) == S::BadSector, badDevice.count(s) == 1) << "sector " << s;
}

INSTANTIATE_TEST_SUITE_P(Cases, RescueReadCountTest, ::testing::ValuesIn(kReadCountCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The failed reads of GNU ddrescue's rule on the same disk: reads of 128 sectors, each one
// that fails read sector by sector from both edges up to a bad one, then every sector between.
std::int64_t DdrescueRuleFailedReads(const std::set<std::int64_t>& bad, std::int64_t sectors) {
    auto fails = [&](std::int64_t first, std::int64_t end) { return bad.lower_bound(first) != bad.lower_bound(end); };
    std::int64_t failed = 0;
    for (std::int64_t s = 0; s < sectors; s += 128) {
        std::int64_t low = s, high = std::min(sectors, s + 128);
        if (!fails(low, high)) continue;
        ++failed;
        while (low < high && !fails(low, low + 1)) ++low;
        if (low < high) ++low, ++failed;
        while (high > low && !fails(high - 1, high)) --high;
        if (high > low) --high, ++failed;
        for (; low < high; ++low) failed += fails(low, low + 1);
    }
    return failed;
}

// Where ddrescue's rule makes few failed reads for its many reads, the passes make no more:
// a failed read splits into pieces large enough that isolated bad sectors one in a few
// hundred rarely cost a failed small read each.
TEST(RescueSplitRuleTest, NoMoreFailedReadsThanDdrescuesRule) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::int64_t, std::int64_t>> bad;
    };
    const Case cases[] = {
        {"bad sectors one in 328", Scattered(200, 65536, 13)},
        {"one bad area", {{32768, 34815}}},
        {"every 16th sector of an area bad",
         [] {
             auto spans = Scattered(64, 1024, 17);
             for (auto& span : spans) span = {span.first + 40000, span.first + 40000};
             return spans;
         }()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeDisk disk;
        disk.sectors = 65536;
        disk.maxCount = 2048;
        for (auto [first, last] : c.bad)
            for (std::int64_t s = first; s <= last; ++s) disk.bad.insert(s);
        FakeOutputs outputs;
        RescueOptions options;
        options.sourceSectors = disk.sectors;
        options.chunkSectors = 2048;  // the export's pieces
        RescueMap map;
        ASSERT_EQ(RunRescuePasses({{0, disk.sectors, 0, 0}}, options, IoFor(disk, outputs), map), RescueEnd::Finished);
        const auto failed = std::count_if(disk.reads.begin(), disk.reads.end(), [](const auto& r) { return !r.ok; });
        EXPECT_LE(failed, DdrescueRuleFailedReads(disk.bad, disk.sectors)) << disk.reads.size() << " reads";
        EXPECT_EQ(map.Figures().Sectors(S::BadSector), static_cast<std::int64_t>(disk.bad.size()));
    }
}

// A quick run, as ddrescue -n -N, rescues every sector ddrescue's reads of 64 KiB would:
// around a bad area on their grid, it leaves no good sector to trim.
TEST(RescueQuickTest, RescuesWhatDdrescuesClustersWouldAroundABadArea) {
    for (auto [first, last] : std::vector<std::pair<std::int64_t, std::int64_t>>{{8192, 10239}, {8320, 9343}}) {
        SCOPED_TRACE(first);
        FakeDisk disk;
        disk.sectors = 20480;
        disk.maxCount = 2048;
        for (std::int64_t s = first; s <= last; ++s) disk.bad.insert(s);
        FakeOutputs outputs;
        RescueOptions options;
        options.sourceSectors = disk.sectors;
        options.chunkSectors = 2048;
        options.quick = true;
        RescueMap map;
        ASSERT_EQ(RunRescuePasses({{0, disk.sectors, 0, 0}}, options, IoFor(disk, outputs), map), RescueEnd::Finished);
        for (std::int64_t s = 0; s < disk.sectors; ++s) {
            const bool lost = s >= first && s <= last;
            ASSERT_EQ(map.StatusAt(s) == S::Finished, !lost) << "sector " << s;
        }
    }
}

// A quick run reads no sector on its own and leaves the failed areas to trim; the same run
// without quick on the same map then ends with the bytes and the map of one full run.
TEST(RescueQuickTest, QuickThenFullEqualsOneFullRun) {
    for (const PassesCase& c : {kCases[1], kCases[2], kCases[9]}) {
        SCOPED_TRACE(c.name);
        FakeDisk whole = DiskFor(c);
        FakeOutputs wholeOutputs;
        RescueMap wholeMap;
        ASSERT_EQ(RunRescuePasses(c.regions, OptionsFor(c), IoFor(whole, wholeOutputs), wholeMap), RescueEnd::Finished);

        FakeDisk disk = DiskFor(c);
        FakeOutputs outputs;
        ReadPhases phases;
        RescueIo io = IoFor(disk, outputs);
        io.afterRead = phases.Recorder();
        RescueOptions quick = OptionsFor(c);
        quick.quick = true;
        quick.retries = 2;  // not run in a quick pass
        RescueMap map;
        ASSERT_EQ(RunRescuePasses(c.regions, quick, io, map), RescueEnd::Finished);
        for (RescuePhase phase : phases.phase) {
            EXPECT_TRUE(phase == RescuePhase::Copy || phase == RescuePhase::CopyBackward || phase == RescuePhase::Sweep)
                << "phase " << static_cast<int>(phase) << " in a quick run";
        }
        const StatusFigures figures = map.Figures();
        EXPECT_EQ(figures.Sectors(S::BadSector), 0);
        EXPECT_EQ(figures.Sectors(S::NonTried), map.Figures().Sectors(S::NonTried));
        EXPECT_GT(figures.Sectors(S::NonTrimmed), 0);
        // Every output has its full length already: what is left is zeros for now.
        for (const auto& [output, bytes] : wholeOutputs.bytes) EXPECT_EQ(outputs.bytes[output].size(), bytes.size());

        io.afterRead = nullptr;
        ASSERT_EQ(RunRescuePasses(c.regions, OptionsFor(c), io, map), RescueEnd::Finished);
        EXPECT_EQ(map.Runs(), wholeMap.Runs());
        EXPECT_TRUE(outputs.bytes == wholeOutputs.bytes);
    }
}

// A source that goes away for a while (a USB bridge resetting) and comes back: the reads
// that failed meanwhile prove nothing. It is waited for, no good sector is marked bad, and
// each outage costs at most three failed reads.
struct OutageDisk {
    FakeDisk disk;
    std::int64_t nowMs = 0;
    std::int64_t firstOutageMs = 0, periodMs = 2000, outMs = 1000;
    std::vector<std::int64_t> failedInOutage;  // per outage
    bool Away() const {
        if (nowMs < firstOutageMs) return false;
        return (nowMs - firstOutageMs) % periodMs < outMs;
    }
    bool Read(std::int64_t first, std::int64_t count, std::uint8_t* data) {
        nowMs += 3;  // each read takes a while
        if (!Away()) return disk.Read(first, count, data);
        disk.reads.push_back({first, count, false});
        const std::size_t outage = static_cast<std::size_t>((nowMs - firstOutageMs) / periodMs);
        if (failedInOutage.size() <= outage) failedInOutage.resize(outage + 1);
        ++failedInOutage[outage];
        return false;
    }
};

TEST(RescueOutageTest, WaitsForTheSourceAndMarksNoGoodSectorBad) {
    struct Case {
        const char* name;
        std::int64_t firstOutageMs;
        std::vector<std::pair<std::int64_t, std::int64_t>> bad;
    };
    const Case cases[] = {
        {"outages on a healthy disk after the first failure", 0, {{100, 100}}},
        {"outages while trimming scattered bad sectors", 200, Scattered(40, 20000, 11)},
        {"outages in a bad area", 100, {{5000, 6200}}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        OutageDisk source;
        source.firstOutageMs = k.firstOutageMs;
        source.disk.sectors = 20000;
        source.disk.maxCount = 32768;
        for (auto [first, last] : k.bad)
            for (std::int64_t s = first; s <= last; ++s) source.disk.bad.insert(s);
        FakeOutputs outputs;
        RescueIo io;
        io.read = [&](std::int64_t f, std::int64_t n, std::uint8_t* d) { return source.Read(f, n, d); };
        io.write = [&](std::int64_t o, std::int64_t off, const std::uint8_t* d, std::size_t b, bool r) {
            return outputs.Put(o, off, d, b, r);
        };
        std::vector<std::uint32_t> waits;
        io.wait = [&](std::uint32_t ms, const RescueProgress& progress) {
            EXPECT_EQ(progress.phase, RescuePhase::Wait);
            waits.push_back(ms);
            source.nowMs += ms;
            return false;
        };
        RescueProgress last;
        io.afterRead = [&](const RescueProgress& progress) {
            last = progress;
            return false;
        };
        RescueOptions options;
        options.sourceSectors = source.disk.sectors;
        options.chunkSectors = 2048;
        options.firstWaitMs = 400;
        RescueMap map(source.disk.sectors);
        map.Set(0, 1, S::Finished);  // a sector the fast copy read, as the export hands over
        const std::vector<RescueRegion> regions = {{0, source.disk.sectors, 0, 0}};

        ASSERT_EQ(RunRescuePasses(regions, options, io, map), RescueEnd::Finished);

        ASSERT_FALSE(waits.empty()) << "no outage was met";
        EXPECT_GT(last.outages, 0);
        for (std::size_t o = 0; o < source.failedInOutage.size(); ++o)
            EXPECT_LE(source.failedInOutage[o], 3) << "outage " << o;
        for (std::int64_t s = 1; s < source.disk.sectors; ++s)
            ASSERT_EQ(map.StatusAt(s) == S::BadSector, source.disk.bad.count(s) == 1) << "sector " << s;
        for (std::int64_t s = 1; s < source.disk.sectors; ++s) {
            if (s == 0) continue;
            const std::uint8_t expected = source.disk.bad.count(s) ? 0 : FakeDisk::ByteAt(s * 512);
            ASSERT_EQ(outputs.bytes[0][static_cast<std::size_t>(s * 512)], expected) << "sector " << s;
        }
    }
}

// The caller's read that failed as the source dropped out: the source is checked before
// the read is taken as failed, so the outage costs that read and one check, and the piece
// is read again in its turn rather than skipped for the backward pass.
TEST(RescueOutageTest, TheCallersFailedReadIsCheckedBeforeItIsSkipped) {
    OutageDisk source;
    source.disk.sectors = 20000;
    source.firstOutageMs = 0;  // away from the start: the caller's read failed in it
    source.failedInOutage = {1};
    FakeOutputs outputs;
    RescueIo io;
    io.read = [&](std::int64_t f, std::int64_t n, std::uint8_t* d) { return source.Read(f, n, d); };
    io.write = [&](std::int64_t o, std::int64_t off, const std::uint8_t* d, std::size_t b, bool r) {
        return outputs.Put(o, off, d, b, r);
    };
    io.wait = [&](std::uint32_t ms, const RescueProgress&) {
        source.nowMs += ms;
        return false;
    };
    RescueOptions options;
    options.sourceSectors = source.disk.sectors;
    options.chunkSectors = 2048;
    options.failedFirst = 1000;
    options.failedEnd = 3048;
    RescueMap map(source.disk.sectors);
    map.Set(0, 1000, S::Finished);  // what the caller copied before its read failed
    ASSERT_EQ(RunRescuePasses({{0, source.disk.sectors, 0, 0}}, options, io, map), RescueEnd::Finished);
    ASSERT_EQ(source.failedInOutage.size(), 1u);
    EXPECT_EQ(source.failedInOutage[0], 2) << "the caller's read and one check";
    ASSERT_GE(source.disk.reads.size(), 3u);
    EXPECT_EQ(source.disk.reads[2].first, 1000) << "after the check that answers, the failed piece first";
    EXPECT_EQ(map.Figures().Sectors(S::Finished), source.disk.sectors);
}

// A stop asked while waiting for the source ends the run there, with nothing marked bad.
TEST(RescueOutageTest, AStopWhileWaitingEndsTheRun) {
    OutageDisk source;
    source.disk.sectors = 4000;
    source.outMs = 1 << 30;  // it never comes back
    FakeOutputs outputs;
    RescueIo io;
    io.read = [&](std::int64_t f, std::int64_t n, std::uint8_t* d) { return source.Read(f, n, d); };
    io.write = [&](std::int64_t o, std::int64_t off, const std::uint8_t* d, std::size_t b, bool r) {
        return outputs.Put(o, off, d, b, r);
    };
    int waits = 0;
    io.wait = [&](std::uint32_t ms, const RescueProgress&) {
        source.nowMs += ms;
        return ++waits == 5;
    };
    RescueOptions options;
    options.sourceSectors = source.disk.sectors;
    RescueMap map(source.disk.sectors);
    map.Set(0, 1, S::Finished);
    EXPECT_EQ(RunRescuePasses({{0, 4000, 0, 0}}, options, io, map), RescueEnd::Stopped);
    EXPECT_EQ(waits, 5);
    EXPECT_EQ(map.Figures().Sectors(S::BadSector), 0);
    EXPECT_EQ(map.Figures().Sectors(S::NonTrimmed), 0);
    EXPECT_EQ(source.disk.reads.size(), 6u) << "the failed read, its check, and a check after each of the four waits";
}

// The report's figures per row, summed, are ddrescuelog's figures of the mapfile within
// the domain mapfile of the same rows.
// The status line names the phase as ddrescue does, and where the read began in bytes.
TEST(RescuePassesMapStateTest, StatusLineOfEachPhase) {
    struct Case {
        RescuePhase phase;
        int retryPass;
        char status;
        int pass;
    } cases[] = {
        {RescuePhase::Copy, 0, '?', 1},  {RescuePhase::CopyBackward, 0, '?', 2}, {RescuePhase::Sweep, 0, '?', 3},
        {RescuePhase::Trim, 0, '*', 1},  {RescuePhase::Scrape, 0, '/', 1},       {RescuePhase::Retry, 1, '-', 1},
        {RescuePhase::Retry, 4, '-', 4}, {RescuePhase::Fill, 4, '-', 4},
    };
    for (const Case& c : cases) {
        RescueProgress progress;
        progress.phase = c.phase;
        progress.retryPass = c.retryPass;
        progress.sector = 1000;
        const MapfileState state = MapfileStateOf(progress);
        EXPECT_EQ(state.currentPosition, 512000) << static_cast<int>(c.phase);
        EXPECT_EQ(state.currentStatus, c.status) << static_cast<int>(c.phase);
        EXPECT_EQ(state.currentPass, c.pass) << static_cast<int>(c.phase);
    }
}

TEST(RescueReportFiguresTest, AgreeWithDdrescuelogWithinTheRows) {
    if (!testing::HaveProgram("ddrescuelog")) GTEST_SKIP() << "ddrescuelog (gddrescue) is not installed";
    // Rows that do not overlap, small enough for ddrescuelog to print exact bytes.
    const PassesCase c{"Report",
                       3000,
                       1,
                       Merged({{100, 600}, {1000, 500}, {2000, 300}}, 3000),
                       {{100, 100}, {400, 430}, {699, 700}, {1200, 1200}, {2290, 2310}}};
    FakeDisk disk = DiskFor(c);
    FakeOutputs outputs;
    RescueMap map;
    ASSERT_EQ(RunRescuePasses(c.regions, OptionsFor(c), IoFor(disk, outputs), map), RescueEnd::Finished);
    std::int64_t unreadable = 0, sectors = 0;
    std::vector<SectorRegion> rows;
    for (const RescueRegion& region : c.regions) {
        for (const SectorSpan& span : UnreadableSpans(map, region.startSector, region.sectors)) {
            unreadable += span.last - span.first + 1;
        }
        sectors += region.sectors;
        rows.push_back({region.startSector, region.sectors});
    }
    ASSERT_GT(unreadable, 0);
    testing::TempDir dir;
    testing::WriteFileText(dir.File("rescue.map"), FormatMapfile(map, {0, '+', 1}, nullptr));
    testing::WriteFileText(dir.File("rows.map"), FormatDomainMapfile(rows));
    auto log = testing::RunShell("ddrescuelog -t -m " + testing::ShellQuoted(dir.File("rows.map")) + " " +
                                 testing::ShellQuoted(dir.File("rescue.map")) + " 2>&1");
    ASSERT_EQ(log.status, 0) << log.output;
    testing::LogFigures figures;
    ASSERT_TRUE(testing::ReadLogFigures(log.output, figures)) << log.output;
    EXPECT_EQ(figures.bytesAndAreas["bad-sector"].first, unreadable * 512) << log.output;
    EXPECT_EQ(figures.bytesAndAreas["rescued"].first, (sectors - unreadable) * 512) << log.output;
}

}  // namespace
}  // namespace k2f
