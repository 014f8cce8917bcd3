#include "system/KeepAwake.h"

#include <windows.h>

namespace k2f {

// The execution state belongs to the thread; objects may nest, and only the last one to end
// gives the machine back its sleep.
struct KeepAwake::Lock {
    bool held = false;
};

namespace {
thread_local int wakeRequests = 0;
}

KeepAwake::KeepAwake() : lock_(std::make_unique<Lock>()) {
    if (wakeRequests > 0 || SetThreadExecutionState(ES_CONTINUOUS | ES_SYSTEM_REQUIRED) != 0) {
        lock_->held = true;
        ++wakeRequests;
    }
}

KeepAwake::~KeepAwake() {
    if (lock_->held && --wakeRequests == 0) SetThreadExecutionState(ES_CONTINUOUS);
}

std::shared_ptr<void> KeepMachineAwake() { return std::make_shared<KeepAwake>(); }

bool KeepAwake::Held() const { return lock_->held; }

}  // namespace k2f
