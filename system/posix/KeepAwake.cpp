#include "system/KeepAwake.h"

#include <cstdint>
#include <fcntl.h>
#include <unistd.h>

#ifdef K2F_HAVE_SD_BUS
#include <systemd/sd-bus.h>
#endif

namespace k2f {

// The descriptor logind hands out: the lock lasts while it is open.
struct KeepAwake::Lock {
    int descriptor = -1;
    ~Lock() {
        if (descriptor >= 0) ::close(descriptor);
    }
};

namespace {

#ifdef K2F_HAVE_SD_BUS
// Asks logind on the system bus for a "block" lock on sleep and idle; -1 when there is no bus,
// no logind, or it says no. A logind that does not answer costs at most a few seconds.
int TakeInhibitor() {
    constexpr std::uint64_t kAnswerWithinMicroseconds = 5'000'000;
    sd_bus* bus = nullptr;
    if (sd_bus_open_system(&bus) < 0) return -1;
    sd_bus_set_method_call_timeout(bus, kAnswerWithinMicroseconds);
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    int descriptor = -1;
    if (sd_bus_call_method(bus, "org.freedesktop.login1", "/org/freedesktop/login1", "org.freedesktop.login1.Manager",
                           "Inhibit", &error, &reply, "ssss", "sleep:idle", KeepAwake::kWho, KeepAwake::kWhy,
                           "block") >= 0) {
        int received = -1;
        // The reply owns the descriptor it carries; keep a copy of our own.
        if (sd_bus_message_read(reply, "h", &received) >= 0 && received >= 0) {
            descriptor = ::fcntl(received, F_DUPFD_CLOEXEC, 3);
        }
    }
    sd_bus_error_free(&error);
    sd_bus_message_unref(reply);
    sd_bus_flush_close_unref(bus);
    return descriptor;
}
#else
int TakeInhibitor() { return -1; }
#endif

}  // namespace

KeepAwake::KeepAwake() : lock_(std::make_unique<Lock>()) { lock_->descriptor = TakeInhibitor(); }

KeepAwake::~KeepAwake() = default;

std::shared_ptr<void> KeepMachineAwake() { return std::make_shared<KeepAwake>(); }

bool KeepAwake::Held() const { return lock_->descriptor >= 0; }

}  // namespace k2f
