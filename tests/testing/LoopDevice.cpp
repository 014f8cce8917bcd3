/*
 * Detaches a loop device through losetup, then polls sysfs until the kernel has dropped its image,
 * because losetup can succeed while the device is still in use.
 */
#include "tests/testing/LoopDevice.h"

#include <unistd.h>

#include <filesystem>
#include <thread>

#include "tests/testing/Shell.h"

namespace k2f::testing {

bool DetachLoopDevice(const std::string& node, std::chrono::milliseconds limit) {
    if (RunShell("losetup -d " + ShellQuoted(node) + " 2>/dev/null").status != 0) return false;
    // The device's loop attributes are there exactly while an image is attached.
    const std::string backing = "/sys/block/" + std::filesystem::path(node).filename().string() + "/loop/backing_file";
    const auto end = std::chrono::steady_clock::now() + limit;
    // For /dev/loop3 this is /sys/block/loop3/loop/backing_file, looked for every 5 ms until the
    // limit.
    while (::access(backing.c_str(), F_OK) == 0) {
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

}  // namespace k2f::testing
