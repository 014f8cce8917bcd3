// How to split a failed read: failed reads against all reads, counted exactly on a disk in
// memory with known bad sectors (no timing, no FUSE). Each failed read on a real failing
// disk costs seconds and wears it; a good read costs a fraction of a millisecond, so the
// rule wanted keeps failed reads at or below GNU ddrescue's and cuts the reads most.
//
//   bench_rescue_split
//
// The disk: 655,360 sectors (5 x 64 MiB) with one of four patterns, as bench/rescue.sh:
//   scattered  2,000 bad sectors at random (one in 328)
//   sparse     200 bad sectors at random
//   one-area   one 1 MiB bad area (2,048 sectors)
//   dense      an 8 MiB area of which every 16th sector on average is bad, the rest healthy
// The rules, first as models (a first pass in reads of C sectors; each failed one is then
// searched by the rule; every sector ends read or found bad by a read of it alone):
//   edges C    from both edges sector by sector up to a bad one, then every sector between
//              (ddrescue's trimming and scraping; its clusters are 128 sectors)
//   leading C  sector by sector from the leading edge up to a bad one, then the rest as one
//              read, searched again when it fails
//   halves C   halves of a failed read, down to single sectors
//   growing C  from the leading edge reads of 1, 2, 4 ... sectors while they succeed; a
//              failed one is searched from its start again from 1
// then the passes themselves (RunRescuePasses) with their cluster and sweep sizes.
// The last line of each pattern is the floor from counting: a read answers yes or no, so T
// reads of which F fail tell at most T * H(F / T) bits, and finding B bad sectors among N
// needs log2 (N choose B) of them; it is the fewest reads any rule can make with no more
// failed reads than ddrescue's model (edges 128).
//
// Measured (failed reads / reads; the passes' rule is passes/SWEEP with their cluster C):
//                     scattered        sparse       one-area        dense
//   edges 128       3702 / 222976   397 / 30336   2064 / 7168   1152 / 21504   (ddrescue)
//   leading 16      4000 /  59529   400 / 42943   4096 / 44928  2048 / 48559
//   halves 128     15423 /  31966  1593 /  7906   4080 / 9184   5300 / 13672
//   growing 64      9640 /  43435   989 / 13710   2080 / 12288  3440 / 19026
//   passes/16 128   3963 /  80988   572 / 22737   2060 / 2380   1097 / 16795
//   passes/64 128   3844 / 137265   573 / 22602   2060 / 2380   1097 / 16795
//   passes/128 128  3715 / 229517   568 / 27994   2060 / 2380   1097 / 16795
//   passes/128 256  3601 / 279228   531 / 37324   2056 / 2503   1065 / 16879   (the rule chosen;
//                                                                   --quick keeps passes/16 128)
//   passes/256 256  3309 / 417145   528 / 49933   2056 / 2503   1065 / 16879
// On scattered, ddrescue's count of failed reads needs at least 55,177 reads, and a fifth
// of its reads (44,595) at least 4,051 failed ones: no rule meets both. The rule chosen is
// the one with the fewest reads among those below ddrescue's failed reads on scattered,
// one-area and dense. On sparse no cluster size gets there: the first pass reads 1 MiB, and
// each such read that meets an isolated bad sector is one failed read ddrescue, reading
// 64 KiB at a time everywhere, does not make.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "export/RescuePasses.h"
#include "formats/RescueMap.h"

namespace {

using namespace k2f;

constexpr std::int64_t kSectors = 5 * 131072;
// The passes' cluster and sweep sizes measured.
constexpr std::pair<std::int64_t, std::int64_t> kPassSizes[] = {
    {128, 16}, {128, 1},  {128, 4},  {128, 64},  {128, 128}, {64, 16},
    {256, 16}, {256, 32}, {256, 64}, {256, 128}, {256, 256}, {512, 128},
};

struct Disk {
    std::vector<std::uint8_t> bad;  // per sector
    std::int64_t reads = 0, failed = 0;
    std::int64_t badCount = 0;
    bool Read(std::int64_t first, std::int64_t count) {
        ++reads;
        for (std::int64_t s = first; s < first + count; ++s) {
            if (bad[static_cast<std::size_t>(s)]) {
                ++failed;
                return false;
            }
        }
        return true;
    }
};

Disk MakeDisk(const std::string& pattern) {
    Disk disk;
    disk.bad.assign(kSectors, 0);
    std::mt19937_64 random(1);
    auto scatter = [&](std::int64_t count, std::int64_t first, std::int64_t span) {
        std::int64_t placed = 0;
        while (placed < count) {
            auto s = static_cast<std::size_t>(first + static_cast<std::int64_t>(random() % span));
            if (!disk.bad[s]) disk.bad[s] = 1, ++placed;
        }
    };
    if (pattern == "scattered") scatter(2000, 0, kSectors);
    if (pattern == "sparse") scatter(200, 0, kSectors);
    if (pattern == "one-area")
        for (std::int64_t s = 331776; s < 331776 + 2048; ++s) disk.bad[static_cast<std::size_t>(s)] = 1;
    if (pattern == "dense") scatter(1024, 131072 + 8192, 16384);
    for (auto b : disk.bad) disk.badCount += b;
    return disk;
}

// Searches [first, end), whose read just failed.
using Search = std::function<void(Disk&, std::int64_t, std::int64_t)>;

void Edges(Disk& disk, std::int64_t first, std::int64_t end) {
    std::int64_t low = first, high = end;
    while (low < high && disk.Read(low, 1)) ++low;
    if (low < high) ++low;  // the bad one
    while (high > low && disk.Read(high - 1, 1)) --high;
    if (high > low) --high;
    for (std::int64_t s = low; s < high; ++s) disk.Read(s, 1);
}

void Leading(Disk& disk, std::int64_t first, std::int64_t end) {
    while (first < end) {
        while (first < end && disk.Read(first, 1)) ++first;
        ++first;  // the bad one, or past the end
        if (first >= end || disk.Read(first, end - first)) return;
    }
}

void Halves(Disk& disk, std::int64_t first, std::int64_t end) {
    if (end - first <= 1) return;
    const std::int64_t middle = first + (end - first) / 2;
    if (!disk.Read(first, middle - first)) Halves(disk, first, middle);
    if (!disk.Read(middle, end - middle)) Halves(disk, middle, end);
}

void Growing(Disk& disk, std::int64_t first, std::int64_t end) {
    std::int64_t size = 1;
    while (first < end) {
        const std::int64_t piece = std::min(size, end - first);
        if (disk.Read(first, piece)) {
            first += piece;
            size *= 2;
        } else if (piece == 1) {
            ++first;
            size = 1;
        } else {
            size = 1;  // a bad sector lies in it: from its start again
        }
    }
}

void Model(const char* name, std::int64_t cluster, const Search& search, Disk disk) {
    for (std::int64_t s = 0; s < kSectors; s += cluster) {
        const std::int64_t end = std::min(kSectors, s + cluster);
        if (!disk.Read(s, end - s) && end - s > 1) search(disk, s, end);
    }
    std::printf("    %-10s %4lld %10lld %10lld\n", name, static_cast<long long>(cluster),
                static_cast<long long>(disk.failed), static_cast<long long>(disk.reads));
}

void Passes(std::int64_t cluster, std::int64_t sweep, Disk disk) {
    RescueIo io;
    io.read = [&](std::int64_t first, std::int64_t count, std::uint8_t*) {
        return disk.Read(first, std::min(count, kSectors - first));
    };
    io.write = [](std::int64_t, std::int64_t, const std::uint8_t*, std::size_t, bool) { return true; };
    RescueOptions options;
    options.sourceSectors = kSectors;
    options.chunkSectors = 2048;  // the export's pieces of 1 MiB
    options.clusterSectors = cluster;
    options.sweepSectors = sweep;
    RescueMap map;
    RunRescuePasses({{0, kSectors, 0, 0}}, options, io, map);
    const std::string name = "passes/" + std::to_string(sweep);
    std::printf("    %-10s %4lld %10lld %10lld\n", name.c_str(), static_cast<long long>(cluster),
                static_cast<long long>(disk.failed), static_cast<long long>(disk.reads));
}

double Bits(double p) { return p <= 0 || p >= 1 ? 0 : -(p * std::log2(p) + (1 - p) * std::log2(1 - p)); }

// The fewest reads T with T * H(failed / T) >= log2 (N choose B).
long long FewestReads(std::int64_t bad, std::int64_t failed) {
    const double n = static_cast<double>(kSectors), b = static_cast<double>(bad);
    const double needed = (std::lgamma(n + 1) - std::lgamma(b + 1) - std::lgamma(n - b + 1)) / std::log(2.0);
    long long reads = failed;
    while (static_cast<double>(reads) * Bits(static_cast<double>(failed) / static_cast<double>(reads)) < needed)
        reads += std::max<long long>(1, reads / 1000);
    return reads;
}

// The fewest failed reads F with reads * H(F / reads) >= log2 (N choose B).
long long FewestFailed(std::int64_t bad, std::int64_t reads) {
    const double n = static_cast<double>(kSectors), b = static_cast<double>(bad);
    const double needed = (std::lgamma(n + 1) - std::lgamma(b + 1) - std::lgamma(n - b + 1)) / std::log(2.0);
    const double t = static_cast<double>(reads);
    long long failed = bad;
    while (failed < reads / 2 && t * Bits(static_cast<double>(failed) / t) < needed) failed += 1;
    return failed;
}

}  // namespace

int main() {
    for (const char* pattern : {"scattered", "sparse", "one-area", "dense"}) {
        const Disk disk = MakeDisk(pattern);
        std::printf("%s (%lld bad sectors):\n", pattern, static_cast<long long>(disk.badCount));
        std::printf("    %-10s %4s %10s %10s\n", "rule", "C", "failed", "reads");
        for (std::int64_t c : {16, 64, 128, 256}) Model("edges", c, Edges, disk);
        for (std::int64_t c : {16, 64, 128, 256}) Model("leading", c, Leading, disk);
        for (std::int64_t c : {16, 64, 128}) Model("halves", c, Halves, disk);
        for (std::int64_t c : {16, 64, 128}) Model("growing", c, Growing, disk);
        for (auto [cluster, sweep] : kPassSizes) Passes(cluster, sweep, disk);
        Disk ddrescue = disk;
        for (std::int64_t s = 0; s < kSectors; s += 128)
            if (!ddrescue.Read(s, 128)) Edges(ddrescue, s, s + 128);
        if (std::string(pattern) == "scattered" || std::string(pattern) == "sparse")  // placed at random
        {
            std::printf("    floor: at most %lld failed reads need at least %lld reads\n",
                        static_cast<long long>(ddrescue.failed), FewestReads(disk.badCount, ddrescue.failed));
            std::printf("    floor: a fifth of its reads, %lld, needs at least %lld failed reads\n",
                        static_cast<long long>(ddrescue.reads / 5), FewestFailed(disk.badCount, ddrescue.reads / 5));
        }
    }
    return 0;
}
