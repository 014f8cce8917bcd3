/*
 * Shows a task's state and amount done on a window's taskbar button, through one COM list object
 * that is made on demand and kept until destruction.
 */
#include "platform/win32/Win32Api.h"

#include <objbase.h>
#include <shobjidl.h>

#include <algorithm>

#include "platform/win32/TaskbarProgress.h"

namespace k2f {

ITaskbarList3* TaskbarProgress::MakeSystemList() {
    // The window's thread, once: a thread that has COM in another mode already can still
    // make the object, so the answer is not looked at.
    static const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    (void)com;
    ITaskbarList3* list = nullptr;
    if (FAILED(CoCreateInstance(CLSID_TaskbarList, nullptr, CLSCTX_INPROC_SERVER, IID_ITaskbarList3,
                                reinterpret_cast<void**>(&list))) ||
        list == nullptr)
        return nullptr;
    // The list's other methods may be called only after HrInit succeeds; on failure the reference
    // is given back here, as the caller gets null.
    if (FAILED(list->HrInit())) {
        list->Release();
        return nullptr;
    }
    return list;
}

TaskbarProgress::TaskbarProgress(HWND window, Maker maker) : window_(window), maker_(std::move(maker)) {}

TaskbarProgress::~TaskbarProgress() {
    if (list_) list_->Release();
}

void TaskbarProgress::Show(TaskProgressState state, std::int64_t done, std::int64_t total) {
    if (!tried_) {
        // Set before the maker runs, so a failed attempt is not repeated at every progress step.
        tried_ = true;
        list_ = maker_ ? maker_() : nullptr;
    }
    if (!list_ || !window_) return;
    // None and Indeterminate return early: a value sent after them would turn the button back to a
    // normal bar.
    switch (state) {
        case TaskProgressState::None: list_->SetProgressState(window_, TBPF_NOPROGRESS); return;
        case TaskProgressState::Indeterminate: list_->SetProgressState(window_, TBPF_INDETERMINATE); return;
        case TaskProgressState::Normal: list_->SetProgressState(window_, TBPF_NORMAL); break;
        case TaskProgressState::Error: list_->SetProgressState(window_, TBPF_ERROR); break;
    }
    const auto whole = static_cast<ULONGLONG>(std::max<std::int64_t>(total, 0));
    // A negative total counts as 0, which also keeps clamp's upper bound from falling below its
    // lower: 150 of 100 is sent as 100 of 100, 5 of -1 as 0 of 0.
    const auto part = static_cast<ULONGLONG>(std::clamp<std::int64_t>(done, 0, std::max<std::int64_t>(total, 0)));
    list_->SetProgressValue(window_, part, whole);
}

}  // namespace k2f
