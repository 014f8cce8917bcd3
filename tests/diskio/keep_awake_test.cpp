#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#ifdef K2F_HAVE_SD_BUS
#include <systemd/sd-bus.h>
#endif

#include "hits/HitList.h"
#include "app/MainWindow.h"
#include "controls/listview/YListView.h"
#include "system/KeepAwake.h"
#include "tests/doubles/PixelCanvas.h"
#include "tests/testing/ScriptedHost.h"
#include "tests/testing/Shell.h"
#include "tests/testing/TempDir.h"

namespace k2f {
namespace {

using testing::TempDir;

// Points the system bus at an address of the test's choosing for the length of a test.
class SystemBusAddress {
public:
    explicit SystemBusAddress(const std::string& address) {
        if (const char* old = std::getenv("DBUS_SYSTEM_BUS_ADDRESS")) old_ = old;
        ::setenv("DBUS_SYSTEM_BUS_ADDRESS", address.c_str(), 1);
    }
    ~SystemBusAddress() {
        if (old_) {
            ::setenv("DBUS_SYSTEM_BUS_ADDRESS", old_->c_str(), 1);
        } else {
            ::unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
        }
    }

private:
    std::optional<std::string> old_;
};

// A bus daemon of the test's own, on a socket in its folder; ended by its process id.
class PrivateBus {
public:
    explicit PrivateBus(const TempDir& dir) : address_("unix:path=" + dir.File("bus")) {
        const auto pid = testing::ShellOutput("dbus-daemon --session --fork --print-pid --address=" +
                                              testing::ShellQuoted(address_));
        if (pid && !pid->empty() && pid->find_first_not_of("0123456789") == std::string::npos) pid_ = std::stoi(*pid);
    }
    ~PrivateBus() {
        if (pid_ > 0) ::kill(pid_, SIGTERM);
    }
    bool Running() const { return pid_ > 0; }
    const std::string& Address() const { return address_; }

private:
    std::string address_;
    pid_t pid_ = -1;
};

TEST(KeepAwake, WithoutASystemBusDoesNothingSilently) {
    TempDir dir;
    SystemBusAddress bus("unix:path=" + dir.File("no-bus-here"));
    KeepAwake awake;
    EXPECT_FALSE(awake.Held());
}

#ifdef K2F_HAVE_SD_BUS

// A stand-in for logind on a private bus: answers Inhibit as logind does, with one end of a
// pipe whose other end shows when the caller lets the lock go.
class FakeLogind {
public:
    struct Call {
        std::string what, who, why, mode;
    };

    FakeLogind(const std::string& address, bool refuse) : refuse_(refuse) {
        if (sd_bus_new(&bus_) < 0 || sd_bus_set_address(bus_, address.c_str()) < 0 ||
            sd_bus_set_bus_client(bus_, 1) < 0 || sd_bus_start(bus_) < 0 ||
            sd_bus_add_object_vtable(bus_, &slot_, "/org/freedesktop/login1", "org.freedesktop.login1.Manager", kVtable,
                                     this) < 0 ||
            sd_bus_request_name(bus_, "org.freedesktop.login1", 0) < 0) {
            return;
        }
        ready_ = true;
        thread_ = std::thread([this] {
            while (!stop_) {
                if (sd_bus_process(bus_, nullptr) > 0) continue;
                sd_bus_wait(bus_, 50'000);
            }
        });
    }
    ~FakeLogind() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        sd_bus_slot_unref(slot_);
        sd_bus_flush_close_unref(bus_);
        if (lockEnd_ >= 0) ::close(lockEnd_);
    }

    bool Ready() const { return ready_; }
    std::optional<Call> Called() {
        std::lock_guard<std::mutex> hold(mutex_);
        return call_;
    }
    // Whether the caller holds the lock: its end of the pipe is open.
    bool LockHeld() { return WaitForRelease(0) == 0; }
    // Whether every copy of the caller's end is closed within a few seconds.
    bool LockReleased() { return WaitForRelease(5000) == 1; }

private:
    int WaitForRelease(int milliseconds) {
        std::lock_guard<std::mutex> hold(mutex_);
        if (lockEnd_ < 0) return -1;
        pollfd end{lockEnd_, POLLIN, 0};
        return ::poll(&end, 1, milliseconds);
    }
    static int OnInhibit(sd_bus_message* message, void* self, sd_bus_error* error) {
        return static_cast<FakeLogind*>(self)->Inhibit(message, error);
    }
    int Inhibit(sd_bus_message* message, sd_bus_error* error) {
        const char *what = nullptr, *who = nullptr, *why = nullptr, *mode = nullptr;
        int r = sd_bus_message_read(message, "ssss", &what, &who, &why, &mode);
        if (r < 0) return r;
        std::lock_guard<std::mutex> hold(mutex_);
        call_ = Call{what, who, why, mode};
        if (refuse_) return sd_bus_error_set(error, SD_BUS_ERROR_ACCESS_DENIED, "not allowed");
        int pipe[2];
        if (::pipe2(pipe, O_CLOEXEC) != 0) return -errno;
        lockEnd_ = pipe[0];
        r = sd_bus_reply_method_return(message, "h", pipe[1]);
        ::close(pipe[1]);  // the reply carried a copy
        return r;
    }

    static constexpr sd_bus_vtable kVtable[] = {
        SD_BUS_VTABLE_START(0),
        SD_BUS_METHOD("Inhibit", "ssss", "h", OnInhibit, SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_VTABLE_END,
    };

    bool refuse_;
    bool ready_ = false;
    sd_bus* bus_ = nullptr;
    sd_bus_slot* slot_ = nullptr;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::optional<Call> call_;
    int lockEnd_ = -1;
};

class KeepAwakeOnABus : public ::testing::Test {
protected:
    void SetUp() override {
        if (!bus.Running()) GTEST_SKIP() << "dbus-daemon cannot run here (Debian: dbus-daemon)";
    }
    TempDir dir;
    PrivateBus bus{dir};
    SystemBusAddress address{bus.Address()};
};

TEST_F(KeepAwakeOnABus, HoldsLogindsSleepLockUntilItEnds) {
    FakeLogind logind(bus.Address(), false);
    ASSERT_TRUE(logind.Ready());
    {
        KeepAwake awake;
        EXPECT_TRUE(awake.Held());
        auto call = logind.Called();
        ASSERT_TRUE(call);
        EXPECT_EQ(call->what, "sleep:idle");
        EXPECT_EQ(call->who, "Kestrand2File");
        EXPECT_EQ(call->why, "正在导出数据");
        EXPECT_EQ(call->mode, "block");
        EXPECT_TRUE(logind.LockHeld());
    }
    // The bus daemon lets go of its own copy in its own time.
    EXPECT_TRUE(logind.LockReleased());
}

// Every export the window (and the command line, through it) runs takes the lock for as
// long as it copies and lets it go when it ends.
TEST_F(KeepAwakeOnABus, AnExportHoldsTheSleepLockUntilItEnds) {
    FakeLogind logind(bus.Address(), false);
    ASSERT_TRUE(logind.Ready());
    testing::WriteFileBytes(dir.File("image.img"), std::vector<std::uint8_t>(64 * 512, 0x5A));
    testing::ScriptedHost host;
    PropertyBag listProperties;
    listProperties.Set("Style", 1);
    FakeControlWindow listWindow(Size{737, 457});
    YListView list(listWindow, host, &listProperties);
    MainWindow main(host, list);
    main.Load();
    AppendHitRow(list, 8 * 512, "k2f", "");
    SetRowSize(list, 0, 8);
    list.SetItemState(0, true);
    main.SourcePath = dir.File("image.img");

    EXPECT_FALSE(logind.Called());
    const ExportReport report = main.ExportMerged(dir.File("out.bin"));

    EXPECT_TRUE(report.AllCopied());
    auto call = logind.Called();
    ASSERT_TRUE(call);
    EXPECT_EQ(call->what, "sleep:idle");
    EXPECT_TRUE(logind.LockReleased());
}

TEST_F(KeepAwakeOnABus, WithoutLogindOrItsConsentDoesNothingSilently) {
    for (bool withRefusingLogind : {false, true}) {
        std::optional<FakeLogind> logind;
        if (withRefusingLogind) {
            logind.emplace(bus.Address(), true);
            ASSERT_TRUE(logind->Ready());
        }
        KeepAwake awake;
        EXPECT_FALSE(awake.Held()) << withRefusingLogind;
        if (logind) {
            EXPECT_TRUE(logind->Called());
        }
    }
}

#endif

}  // namespace
}  // namespace k2f
