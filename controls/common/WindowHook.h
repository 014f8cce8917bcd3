#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "controls/common/WindowProcedure.h"

namespace k2f {

constexpr int HookAfter = 1;
constexpr int HookBefore = 2;
constexpr std::int32_t HookAllMessages = -1;

// The control side of a subclassed window.
class SubclassHandler {
public:
    virtual ~SubclassHandler() = default;
    // bBefore: called before the previous procedure (true) or after it (false).
    // bHandled: a before-call that sets it consumes the message.
    // lReturn: 0 before; the previous procedure's result after; the final result.
    virtual void zSubclass_Proc(bool bBefore, bool& bHandled, std::int32_t& lReturn, WindowHandle& hwnd,
                                std::int32_t& uMsg, std::int32_t& wParam, std::int32_t& lParam) = 0;
};

// One per control: replaces its window's procedure and routes chosen messages to the
// control before or after the previous procedure.
class WindowHook {
public:
    explicit WindowHook(SubclassHandler& owner);
    ~WindowHook();  // UnhookAll
    WindowHook(const WindowHook&) = delete;
    WindowHook& operator=(const WindowHook&) = delete;

    // Returns the record index; a free record is reused before the table grows.
    int HookWindow(WindowHandle hwnd);
    // when: HookBefore, HookAfter or both; message HookAllMessages means every message.
    // Both throw std::out_of_range for a window this hook does not hold: a caller's mistake.
    void HookMessage(WindowHandle hwnd, std::int32_t message, int when);
    void UnhookMessage(WindowHandle hwnd, std::int32_t message, int when);
    // Puts the previous procedure back; a window that is not hooked is left alone.
    void UnhookWindow(WindowHandle hwnd);
    // Every hooked window, last record first.
    void UnhookAll();

    struct HookRecord;  // defined in WindowHook.cpp

private:
    SubclassHandler& owner_;
    std::vector<std::shared_ptr<HookRecord>> records_;
};

}  // namespace k2f
