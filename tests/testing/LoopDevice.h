#pragma once
#include <chrono>
#include <string>

namespace k2f::testing {

// Detaches the loop device ("/dev/loopN") and waits until the kernel has let it go. A
// detach while another program has the device open (a disk listing that probes every
// drive) only marks it, and it stays attached with its image until that program closes
// it. False when losetup refused or the device was still attached after `limit`.
bool DetachLoopDevice(const std::string& node, std::chrono::milliseconds limit = std::chrono::seconds(20));

}  // namespace k2f::testing
