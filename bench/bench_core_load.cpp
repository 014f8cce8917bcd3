// Loads a position file of 250,000 hits the two ways the program does: into a list
// control through LoadPositionFile, and through `kestrand2file list` (the command line,
// output to /dev/null). Each runs in a child process so that its peak memory is its own.
// Usage: bench_core_load [hits] [work folder]
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "app/CommandLine.h"
#include "app/MainWindow.h"
#include "app/PxtFile.h"
#include "tests/doubles/PixelCanvas.h"
#include "controls/listview/YListView.h"
#include "tests/testing/ScriptedHost.h"

namespace {

using Clock = std::chrono::steady_clock;

// A scripted host whose tick is the real clock, so the load pumps as it would in the window.
class BenchHost : public k2f::testing::ScriptedHost {
public:
    std::uint32_t TickCount() override {
        return static_cast<std::uint32_t>(
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count());
    }
};

void Put(std::vector<char>& bytes, std::size_t at, std::uint64_t value, int width) {
    for (int i = 0; i < width; ++i) bytes[at + static_cast<std::size_t>(i)] = static_cast<char>(value >> (8 * i));
}

// Hits every 8 sectors with a 6-byte keyword, 40-byte records in the fixed layout.
void WritePositionFile(const std::string& path, std::uint32_t hits) {
    const std::size_t recordBytes = 40;
    std::vector<char> bytes(24 + recordBytes * hits, 0);
    std::string magic = "WinHex Pos v2.1";
    std::copy(magic.begin(), magic.end(), bytes.begin());
    Put(bytes, 20, hits, 4);
    for (std::uint32_t i = 0; i < hits; ++i) {
        std::size_t at = 24 + recordBytes * i;
        Put(bytes, at, recordBytes, 2);
        Put(bytes, at + 4, std::uint64_t{i} * 4096 + 17, 6);
        Put(bytes, at + 20, 125911584000000000ull + std::uint64_t{i} * 10'000'000, 8);
        Put(bytes, at + 32, 6, 2);
        std::copy_n(
            "\xCA\xFD\xBE\xDD"
            "ab",
            6, bytes.begin() + static_cast<std::ptrdiff_t>(at + 34));
    }
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Runs `work` in a child; prints its wall time and peak resident memory.
bool Measure(const char* name, const std::function<int()>& work, double limitSeconds, long limitMiB) {
    std::fflush(stdout);  // or the child would print the parent's buffered lines again
    auto start = Clock::now();
    pid_t child = fork();
    if (child == 0) _exit(work());
    int status = 0;
    rusage usage{};
    wait4(child, &status, 0, &usage);
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    long peakMiB = usage.ru_maxrss / 1024;
    // CPU time beside wall time: on a busy machine the wall clock also counts waiting.
    double cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                 static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    bool ok = WIFEXITED(status) && WEXITSTATUS(status) == 0 && seconds < limitSeconds && peakMiB < limitMiB;
    std::printf("%-42s %6.3f s wall  %6.3f s cpu  %4ld MiB peak  (target < %.1f s, < %ld MiB)  %s\n", name, seconds,
                cpu, peakMiB, limitSeconds, limitMiB, ok ? "ok" : "MISSED");
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    std::uint32_t hits = argc > 1 ? static_cast<std::uint32_t>(std::strtoul(argv[1], nullptr, 10)) : 250000;
    std::string folder = argc > 2 ? argv[2] : "/tmp";
    std::string path = folder + "/bench_core_load_" + std::to_string(getpid()) + ".pos";
    WritePositionFile(path, hits);
    std::printf("position file of %u hits: %s\n", hits, path.c_str());

    bool ok = Measure(
        "LoadPositionFile into the list",
        [&] {
            BenchHost host;
            k2f::FakeControlWindow window{k2f::Size{737, 457}};
            k2f::YListView list{window, host, nullptr};
            k2f::MainWindow main(host, list);
            main.Load();
            bool loaded = main.LoadPositionFile(path);
            // The pump runs by elapsed time, not once per record: a few runs per second of load.
            std::printf("load into the list: pending messages ran %d times for %u records\n", host.pumps, hits);
            std::fflush(stdout);
            return loaded && list.ListCount() == static_cast<std::int32_t>(hits) ? 0 : 1;
        },
        0.5, 250);

    // What `list` costs when its text streams to the output instead of being built whole
    // first: the load as above, then WritePxt straight into /dev/null.
    ok &= Measure(
        "load, then WritePxt streamed to /dev/null",
        [&] {
            BenchHost host;
            k2f::FakeControlWindow window{k2f::Size{737, 457}};
            k2f::YListView list{window, host, nullptr};
            k2f::MainWindow main(host, list);
            main.Load();
            bool loaded = main.LoadPositionFile(path);
            std::ofstream out("/dev/null", std::ios::binary);
            bool written = k2f::WritePxt(list, list.ListColumn(), [&out](std::string_view bytes) {
                return static_cast<bool>(out.write(bytes.data(), static_cast<std::streamsize>(bytes.size())));
            });
            return loaded && written ? 0 : 1;
        },
        0.5, 250);

    ok &= Measure(
        "kestrand2file list (stdout to /dev/null)",
        [&] {
            int null = open("/dev/null", O_WRONLY);
            dup2(null, STDOUT_FILENO);
            std::string program = "kestrand2file", command = "list";
            char* args[] = {program.data(), command.data(), path.data(), nullptr};
            int rc = k2f::RunCommandLine(3, args);
            std::fflush(stdout);
            return rc;
        },
        0.5, 250);

    unlink(path.c_str());
    return ok ? 0 : 1;
}
