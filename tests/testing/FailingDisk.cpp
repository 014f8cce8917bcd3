/*
 * Serves an image through a FUSE tool that makes chosen reads fail, lag or hang, and can put a
 * loop device on top. Start turns the options into a command line, mounts, then attaches; the
 * destructor undoes this in reverse. The tool and this class also talk through files in the
 * temporary folder: the bad sector list, the read log and the release files.
 */
#include "tests/testing/FailingDisk.h"

#include <thread>
#include <chrono>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "tests/testing/LoopDevice.h"

namespace k2f::testing {

FailingDisk::FailingDisk(std::string image, FailingDiskOptions options)
    : image_(std::move(image)), options_(std::move(options)) {}

std::string FailingDisk::Start() {
#ifndef K2F_FAILING_DISK_TOOL
    return "the failing_disk tool was not built (libfuse3 missing)";
#else
    // These checks come before anything is mounted, so a test that skips here leaves nothing to
    // undo.
    if (::access("/dev/fuse", R_OK | W_OK) != 0) return "/dev/fuse is missing or not usable";
    if (!HaveProgram("fusermount3")) return "fusermount3 is not installed";
    if (options_.loopDevice && ::geteuid() != 0) return "a loop device needs root";
    mountPoint_ = dir_.File("mnt");
    std::filesystem::create_directory(mountPoint_);
    std::string badFile = dir_.File("bad-sectors");
    {
        std::ofstream out(badFile);
        // One inclusive range per line, such as "8-15".
        for (const SectorSpan& span : options_.badSectors) out << span.first << '-' << span.last << '\n';
    }
    std::string command = ShellQuoted(K2F_FAILING_DISK_TOOL) + " --bad-file " + ShellQuoted(badFile);
    if (options_.delayMicroseconds > 0) command += " --delay-us " + std::to_string(options_.delayMicroseconds);
    if (options_.directIo) command += " --direct-io";
    if (options_.logReads) command += " --read-log " + ShellQuoted(dir_.File("reads"));
    // Joins ranges with commas for the command line: {8,15} and {32,32} give "8-15,32-32".
    auto list = [](const std::vector<SectorSpan>& spans) {
        std::string text;
        for (const SectorSpan& span : spans)
            text += (text.empty() ? "" : ",") + std::to_string(span.first) + "-" + std::to_string(span.last);
        return text;
    };
    if (!options_.flakySectors.empty())
        command += " --flaky " + list(options_.flakySectors) + " --flaky-times " + std::to_string(options_.flakyTimes);
    if (!options_.slowSectors.empty())
        command += " --slow " + list(options_.slowSectors) + " --slow-us " + std::to_string(options_.slowMicroseconds);
    // The release file doesn't exist yet; ReleaseHangingReads creates it.
    if (!options_.hangingSectors.empty())
        command += " --hang " + list(options_.hangingSectors) + " --hang-until " + ShellQuoted(dir_.File("release"));
    if (options_.outagePeriodMs > 0)
        command += " --outage-ms " + std::to_string(options_.outageMs) + " --outage-period-ms " +
                   std::to_string(options_.outagePeriodMs);
    command += " " + ShellQuoted(image_) + " " + ShellQuoted(mountPoint_) + " 2>&1";
    CommandResult mount = RunShell(command);
    if (mount.status != 0) return "failing_disk could not mount: " + mount.output;
    // Set before the loop device is tried, so the destructor unmounts even if attaching fails.
    mounted_ = true;
    served_ = mountPoint_ + "/disk";
    if (options_.loopDevice) {
        // Attaching renumbers the machine's drives; the loop-device tests of the disk layer
        // take turns through this lock, so this one does too while its device is attached.
        lock_ = ::open("/tmp/k2f-loop-devices.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        // Waits until the lock is free and holds it until the descriptor is closed. O_CLOEXEC
        // keeps child programs from inheriting the descriptor, which would prolong the lock.
        if (lock_ >= 0) ::flock(lock_, LOCK_EX);
        const std::string sectorSize =
            options_.loopSectorBytes != 512 ? " --sector-size " + std::to_string(options_.loopSectorBytes) : "";
        CommandResult attach = RunShell("losetup -r" + sectorSize + " --find --show " + ShellQuoted(served_) + " 2>&1");
        // With 2>&1 the output may be an error text, so it must also start like a device path
        // before it is taken as one.
        if (attach.status != 0 || attach.output.rfind("/dev/", 0) != 0) {
            return "losetup could not attach the failing disk: " + attach.output;
        }
        device_ = attach.output;
    }
    return "";
#endif
}

std::vector<FailingDisk::Read> FailingDisk::ReadLog() const {
    std::vector<Read> reads;
    std::ifstream in(dir_.File("reads"));
    Read read{};
    std::string outcome;
    // Without a log file the first extraction fails and the list is empty.
    while (in >> read.offset >> read.size >> outcome) {
        read.failed = outcome != "ok";
        reads.push_back(read);
    }
    return reads;
}

bool FailingDisk::WaitForHangingRead(std::chrono::milliseconds limit) const {
    const auto end = std::chrono::steady_clock::now() + limit;
    // The file is looked for before the clock, so even a zero limit gets one look.
    while (::access(dir_.File("release.held").c_str(), F_OK) != 0) {
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

void FailingDisk::ReleaseHangingReads() {
    if (options_.hangingSectors.empty()) return;
    // The temporary stream closes at the end of the statement, so the file is complete on return.
    std::ofstream(dir_.File("release")).put('\n');
}

FailingDisk::~FailingDisk() {
    // A read still hanging would keep the mount busy.
    ReleaseHangingReads();
    // The loop device holds the served file open, so it must go before the unmount.
    if (!device_.empty()) DetachLoopDevice(device_);
    if (mounted_) {
        // A reader that still holds the file keeps the mount busy; detach it lazily then.
        if (RunShell("fusermount3 -u " + ShellQuoted(mountPoint_) + " 2>/dev/null").status != 0) {
            RunShell("fusermount3 -u -z " + ShellQuoted(mountPoint_) + " 2>/dev/null");
        }
    }
    // Closing drops the lock, last of all, so the next holder doesn't meet this device. The member
    // dir_ is destroyed after this body, once the unmount has been tried.
    if (lock_ >= 0) ::close(lock_);
}

}  // namespace k2f::testing
