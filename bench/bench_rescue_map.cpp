// Memory and time of a rescue map of many bad areas: building it as a rescue would (in
// order, then trimming splits areas in the middle), writing its mapfile and reading it back.
//
//   bench_rescue_map [BAD_AREAS] [WORK_DIR]     (default 1,000,000 areas; target < 100 MB)
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "formats/RescueMap.h"
#include "formats/RescueMapFile.h"
#include "diskio/AtomicReplace.h"
#include "diskio/RawIo.h"

namespace {

long PeakKib() {
    struct rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

long CurrentKib() {
    long kib = 0;
    if (FILE* status = std::fopen("/proc/self/status", "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, status)) {
            if (std::sscanf(line, "VmRSS: %ld", &kib) == 1) break;
        }
        std::fclose(status);
    }
    return kib;
}

double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

}  // namespace

int main(int argc, char** argv) {
    using namespace k2f;
    const std::int64_t areas = argc > 1 ? std::atoll(argv[1]) : 1000000;
    const std::string work = argc > 2 ? argv[2] : "/tmp";
    const long baseKib = CurrentKib();

    // Bad areas of 8 sectors every 64 sectors: first marked non-trimmed in order, as the
    // copy finds them, then each trimmed to a bad sector and a non-scraped middle.
    auto start = std::chrono::steady_clock::now();
    RescueMap map(areas * 64);
    map.Set(0, areas * 64, SectorStatus::Finished);
    for (std::int64_t a = 0; a < areas; ++a) map.Set(a * 64 + 20, 8, SectorStatus::NonTrimmed);
    for (std::int64_t a = 0; a < areas; ++a) {
        map.Set(a * 64 + 20, 1, SectorStatus::BadSector);
        map.Set(a * 64 + 21, 6, SectorStatus::NonScraped);
        map.Set(a * 64 + 27, 1, SectorStatus::BadSector);
    }
    const double buildSeconds = Seconds(start);
    const long mapKib = CurrentKib() - baseKib;
    std::printf("rescue map, %lld bad areas, %zu runs: built in %.2f s, %.1f MiB (%.1f bytes a run)\n",
                static_cast<long long>(areas), map.RunCount(), buildSeconds, mapKib / 1024.0,
                mapKib * 1024.0 / static_cast<double>(map.RunCount()));

    const std::string path = work + "/bench-rescue.map";
    start = std::chrono::steady_clock::now();
    std::string failure = SaveMapfile(SystemFileReplacer(), path, map, MapfileState{}, nullptr);
    if (!failure.empty()) {
        std::fprintf(stderr, "bench_rescue_map: %s\n", failure.c_str());
        return 1;
    }
    std::printf("  mapfile written in %.2f s, %.1f MiB on disk\n", Seconds(start), GetFileLength(path) / 1048576.0);
    start = std::chrono::steady_clock::now();
    {
        ParsedMapfile parsed;
        std::string message;
        if (!LoadMapfile(SystemRawIo(), path, parsed, message) || parsed.map.RunCount() != map.RunCount()) {
            std::fprintf(stderr, "bench_rescue_map: reading back failed: %s\n", message.c_str());
            return 1;
        }
        std::printf("  mapfile read back in %.2f s\n", Seconds(start));
    }
    std::remove(path.c_str());
    std::printf("  peak memory of the whole run: %.1f MiB   (target: the map of 1,000,000 bad areas < 100 MB)\n",
                PeakKib() / 1024.0);
    return 0;
}
