#pragma once
#include <memory>

namespace k2f {

// While one lives, the machine does not go to sleep on its own: an export of a failing disk
// can run for hours, and a sleep in the middle would stop it (and may be the disk's last).
// Linux: a logind "sleep:idle" inhibitor lock, held until the object ends; Windows: the
// thread's execution state. Where the system offers neither (no system bus, no logind) the
// object does nothing, silently: the export runs as it would without it.
class KeepAwake {
public:
    KeepAwake();
    ~KeepAwake();
    KeepAwake(const KeepAwake&) = delete;
    KeepAwake& operator=(const KeepAwake&) = delete;

    // True when the system took the request.
    bool Held() const;

    // The texts the inhibitor shows to whoever asks why the machine stays awake.
    static constexpr const char* kWho = "Kestrand2File";
    static constexpr const char* kWhy = "正在导出数据";

private:
    struct Lock;
    std::unique_ptr<Lock> lock_;
};

// A KeepAwake for as long as the pointer lives: what an export is given to hold.
std::shared_ptr<void> KeepMachineAwake();

}  // namespace k2f
