// The rescue passes against GNU ddrescue on one failing disk, side by side: five marked
// regions of 64 MiB, one bad area of 1 MiB inside the third, each failed read taking 5 ms
// (the failing_disk FUSE tool, direct I/O, so sectors fail one by one). Prints both times,
// their ratio, whether both end with the same unreadable sectors, and whether every
// readable byte of the five regions was copied before the first sector-by-sector read.
//
//   bench_rescue_passes FAILING_DISK_TOOL [WORK_DIR]     (needs /dev/fuse and ddrescue;
//                                                          WORK_DIR needs about 700 MiB)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "formats/RescueMap.h"
#include "formats/RescueMapFile.h"
#include "export/RescuePasses.h"
#include "diskio/RawIo.h"

namespace {

using namespace k2f;

constexpr std::int64_t kRegionSectors = 64 << 11;  // 64 MiB
constexpr std::int64_t kRegions = 5;
constexpr std::int64_t kSourceSectors = kRegionSectors * (kRegions * 2 + 1);

std::string Quoted(const std::string& text) { return "'" + text + "'"; }

double SecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::set<std::int64_t> BadSectors(const RescueMap& map) {
    std::set<std::int64_t> bad;
    for (const SectorRun& run : map.Runs()) {
        for (std::int64_t s = run.start; run.status == SectorStatus::BadSector && s < run.End(); ++s) bad.insert(s);
    }
    return bad;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_rescue_passes FAILING_DISK_TOOL [WORK_DIR]\n");
        return 2;
    }
    const std::string tool = argv[1];
    std::string work = argc > 2 ? argv[2] : "/tmp/k2f-bench-rescue.XXXXXX";
    if (argc <= 2 && ::mkdtemp(work.data()) == nullptr) return 2;
    const std::string image = work + "/image.img", mount = work + "/mnt", disk = mount + "/disk";
    const std::string output = work + "/k2f.out", ddOutput = work + "/dd.out";

    // Regions every other 64 MiB from 64 MiB; the bad area in the middle of the third.
    std::vector<SectorRegion> marked;
    std::vector<RescueRegion> regions;
    for (std::int64_t r = 0; r < kRegions; ++r) {
        marked.push_back({kRegionSectors * (1 + 2 * r), kRegionSectors});
        regions.push_back({marked.back().startSector, kRegionSectors, 0, r * kRegionSectors * 512});
    }
    const std::int64_t badFirst = marked[2].startSector + kRegionSectors / 2, badLast = badFirst + 2047;
    {
        std::ofstream out(image, std::ios::binary);
        std::mt19937_64 random(1);
        std::vector<std::uint64_t> chunk(1 << 17);
        for (std::int64_t written = 0; written < kSourceSectors * 512; written += 1 << 20) {
            for (auto& word : chunk) word = random();
            out.write(reinterpret_cast<const char*>(chunk.data()), 1 << 20);
        }
    }
    ::mkdir(mount.c_str(), 0755);
    const std::string readLog = work + "/reads.log";
    std::string command = Quoted(tool) + " --direct-io --delay-us 5000 --read-log " + Quoted(readLog) + " --bad " +
                          std::to_string(badFirst) + "-" + std::to_string(badLast) + " " + Quoted(image) + " " +
                          Quoted(mount);
    if (std::system(command.c_str()) != 0) {
        std::fprintf(stderr, "bench_rescue_passes: cannot mount the failing disk (needs /dev/fuse)\n");
        return 2;
    }

    // The passes, reading with pread and writing with pwrite, as the export will.
    int source = ::open(disk.c_str(), O_RDONLY | O_CLOEXEC);
    int out = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    RescueIo io;
    io.read = [&](std::int64_t first, std::int64_t count, std::uint8_t* data) {
        std::size_t size = static_cast<std::size_t>(count) * 512, done = 0;
        while (done < size) {
            ssize_t n = ::pread(source, data + done, size - done, first * 512 + static_cast<off_t>(done));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            done += static_cast<std::size_t>(n);
        }
        return true;
    };
    io.write = [&](std::int64_t, std::int64_t at, const std::uint8_t* data, std::size_t bytes, bool) {
        return ::pwrite(out, data, bytes, at) == static_cast<ssize_t>(bytes);
    };
    std::int64_t deliveredBeforeSectorReads = -1, delivered = 0;
    auto countingWrite = io.write;
    io.write = [&](std::int64_t o, std::int64_t at, const std::uint8_t* d, std::size_t b, bool rescued) {
        if (rescued) delivered += static_cast<std::int64_t>(b);
        return countingWrite(o, at, d, b, rescued);
    };
    io.afterRead = [&](const RescueProgress& progress) {
        if (deliveredBeforeSectorReads < 0 &&
            (progress.phase == RescuePhase::Trim || progress.phase == RescuePhase::Scrape)) {
            deliveredBeforeSectorReads = delivered - 512;  // without the sector read in hand
        }
        return false;
    };
    RescueOptions options;
    options.sourceSectors = kSourceSectors;
    RescueMap ours;
    auto start = std::chrono::steady_clock::now();
    RescueEnd end = RunRescuePasses(regions, options, io, ours);
    ::fdatasync(out);
    const double oursSeconds = SecondsSince(start);
    ::close(out);
    ::close(source);

    auto countReads = [&](long& all, long& failed) {
        all = failed = 0;
        std::ifstream in(readLog);
        std::string offset, size, outcome;
        while (in >> offset >> size >> outcome) {
            ++all;
            failed += outcome != "ok";
        }
    };
    long oursReads = 0, oursFailed = 0;
    countReads(oursReads, oursFailed);

    // ddrescue over the same regions through the domain mapfile.
    std::ofstream(work + "/hits.map") << FormatDomainMapfile(marked);
    start = std::chrono::steady_clock::now();
    command = "ddrescue -d -b 512 -q -m " + Quoted(work + "/hits.map") + " " + Quoted(disk) + " " + Quoted(ddOutput) +
              " " + Quoted(work + "/dd.map");
    int ddStatus = std::system(command.c_str());
    std::system(("sync " + Quoted(ddOutput)).c_str());
    const double ddSeconds = SecondsSince(start);
    std::system(("fusermount3 -u " + Quoted(mount)).c_str());
    long allReads = 0, allFailed = 0;
    countReads(allReads, allFailed);

    ParsedMapfile theirs;
    std::string message;
    bool parsed = ddStatus == 0 && LoadMapfile(SystemRawIo(), work + "/dd.map", theirs, message);
    // Readable bytes: all of the five regions but the bad area.
    const std::int64_t readable = (kRegions * kRegionSectors - (badLast - badFirst + 1)) * 512;
    // Before the sector reads, all but the failed clusters around the bad area (64 KiB each side at most).
    const bool readFirst = deliveredBeforeSectorReads >= readable - 2 * 128 * 512;
    std::printf("rescue of 5 x 64 MiB regions, 1 MiB bad area (2048 sectors, 5 ms per failed read):\n");
    std::printf("  passes:   %.2f s (%s), %zu unreadable sectors; %ld reads reached the disk, %ld failed\n",
                oursSeconds, end == RescueEnd::Finished ? "finished" : "not finished", BadSectors(ours).size(),
                oursReads, oursFailed);
    std::printf("  ddrescue: %.2f s (status %d), %zu unreadable sectors; %ld reads reached the disk, %ld failed\n",
                ddSeconds, ddStatus, parsed ? BadSectors(theirs.map).size() : 0, allReads - oursReads,
                allFailed - oursFailed);
    std::printf("  ratio %.2f x ddrescue's time (target: <= 1.0); same unreadable sectors: %s\n",
                oursSeconds / ddSeconds, parsed && BadSectors(ours) == BadSectors(theirs.map) ? "yes" : "NO");
    std::printf("  readable bytes copied before the first sector read: %lld of %lld (%s)\n",
                static_cast<long long>(deliveredBeforeSectorReads), static_cast<long long>(readable),
                readFirst ? "all but the failed clusters at the bad area's edges" : "NO");
    if (argc <= 2) std::system(("rm -rf " + Quoted(work)).c_str());
    return 0;
}
