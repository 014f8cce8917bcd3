#pragma once
#include <cstdint>
#include <functional>

#include "app/Host.h"

struct HWND__;
struct ITaskbarList3;

namespace k2f {

// A window's progress on its taskbar button (ITaskbarList3). The list is made at the first
// progress shown; where the system has none (CoCreateInstance or HrInit fails, as on
// systems without a taskbar), every call does nothing.
class TaskbarProgress {
public:
    // Makes the list, initialised, with one reference for the caller; null: none.
    using Maker = std::function<ITaskbarList3*()>;
    static ITaskbarList3* MakeSystemList();

    explicit TaskbarProgress(HWND__* window, Maker maker = MakeSystemList);
    ~TaskbarProgress();
    TaskbarProgress(const TaskbarProgress&) = delete;
    TaskbarProgress& operator=(const TaskbarProgress&) = delete;

    void Show(TaskProgressState state, std::int64_t done, std::int64_t total);
    // Whether a list was had; false before the first Show.
    bool Available() const { return list_ != nullptr; }

private:
    HWND__* window_;
    Maker maker_;
    bool tried_ = false;
    ITaskbarList3* list_ = nullptr;
};

}  // namespace k2f
