#pragma once
#include <cstdint>
#include <memory>

namespace k2f {

// A small stand-in for Win32's per-window procedures, so that a control can subclass its
// own window (replace the procedure, call the previous one) exactly as on Windows. The
// host registers each control window with the framework's default procedure and sends
// every input message through SendWindowMessage. Single-threaded, like a message loop.
using WindowHandle = std::uintptr_t;  // 0 = no window

class WindowProcedure {
public:
    virtual ~WindowProcedure() = default;
    virtual std::int32_t Call(WindowHandle hwnd, std::int32_t message, std::int32_t wParam, std::int32_t lParam) = 0;
};
using WindowProcedureRef = std::shared_ptr<WindowProcedure>;

// Creates a window entry with its first procedure; handles are never reused.
WindowHandle RegisterWindow(WindowProcedureRef procedure);
// Forgets the window; later messages to it go nowhere and return 0.
void UnregisterWindow(WindowHandle hwnd);
bool IsWindow(WindowHandle hwnd);

// SetWindowLong(GWL_WNDPROC): installs a procedure and returns the one it replaces
// (null for an unknown window, which is left unchanged).
WindowProcedureRef SetWindowProcedure(WindowHandle hwnd, WindowProcedureRef procedure);
WindowProcedureRef GetWindowProcedure(WindowHandle hwnd);

// CallWindowProc: 0 when procedure is null.
std::int32_t CallWindowProcedure(const WindowProcedureRef& procedure, WindowHandle hwnd, std::int32_t message,
                                 std::int32_t wParam, std::int32_t lParam);
// SendMessage: runs the window's current procedure; 0 for an unknown window.
std::int32_t SendWindowMessage(WindowHandle hwnd, std::int32_t message, std::int32_t wParam, std::int32_t lParam);

}  // namespace k2f
