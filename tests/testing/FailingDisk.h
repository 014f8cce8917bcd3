#pragma once
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/testing/Shell.h"
#include "tests/testing/TempDir.h"

namespace k2f::testing {

// Inclusive range of 512-byte sectors.
struct SectorSpan {
    std::int64_t first = 0;
    std::int64_t last = 0;
};

struct FailingDiskOptions {
    std::vector<SectorSpan> badSectors;
    unsigned long delayMicroseconds = 0;   // slept before each failed read
    bool directIo = false;                 // every read reaches the file system as asked
    bool loopDevice = false;               // also attach the served file read-only as a loop device
    int loopSectorBytes = 512;             // the loop device's logical sector (losetup --sector-size)
    bool logReads = false;                 // keep a line "OFFSET SIZE ok|EIO" per read in ReadLog()
    std::vector<SectorSpan> flakySectors;  // fail the first flakyTimes reads that touch them, then read
    int flakyTimes = 2;
    std::vector<SectorSpan> slowSectors;  // read after slowMicroseconds
    unsigned long slowMicroseconds = 0;
    unsigned long outageMs = 0;        // the disk fails every read for the last outageMs of each
    unsigned long outagePeriodMs = 0;  // period, counted from the first read
    // Reads that touch them do not return until ReleaseHangingReads, as a disk that stops
    // answering; after it they read as usual.
    std::vector<SectorSpan> hangingSectors;
};

// An image served through the failing_disk FUSE tool in a temporary folder: reads that
// touch a bad sector fail with EIO. Unmounted (and the loop device detached) when it goes
// out of scope, also when a test fails. Start() gives the reason it cannot run here
// (no tool, no /dev/fuse, not root for a loop device) for GTEST_SKIP, or "".
class FailingDisk {
public:
    FailingDisk(std::string image, FailingDiskOptions options);
    ~FailingDisk();
    FailingDisk(const FailingDisk&) = delete;
    FailingDisk& operator=(const FailingDisk&) = delete;

    std::string Start();
    // The served file: a failing file source.
    const std::string& Path() const { return served_; }
    // The loop device over it ("/dev/loopN"): a failing block device; empty without one.
    const std::string& Device() const { return device_; }
    // The reads that reached the disk so far: offset and size in bytes, and whether it failed.
    struct Read {
        std::int64_t offset;
        std::int64_t size;
        bool failed;
    };
    std::vector<Read> ReadLog() const;
    // True once a read of a hanging sector has begun (false when none began within limit).
    bool WaitForHangingRead(std::chrono::milliseconds limit = std::chrono::seconds(20)) const;
    // The hanging reads return, and later ones do not hang.
    void ReleaseHangingReads();

private:
    std::string image_;
    FailingDiskOptions options_;
    TempDir dir_;
    std::string mountPoint_;
    std::string served_;
    std::string device_;
    bool mounted_ = false;
    int lock_ = -1;
};

}  // namespace k2f::testing
