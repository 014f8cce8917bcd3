/*
 * Makes the process DPI-aware and converts lengths between DPIs. Newer system calls are looked up
 * by name at run time, so the program still starts where they are absent, and falls back step by
 * step to older ones. Awareness has to be enabled before the first window exists; afterwards the
 * result of DpiOfWindow feeds ScaleForDpi.
 */
#include "platform/win32/Win32Api.h"

#include "platform/win32/Dpi.h"

namespace k2f {
namespace {

template <typename Function>
Function Lookup(const wchar_t* module, const char* name) {
    // A module loaded here is not released again, because the returned pointer must stay callable.
    // A missing module or function gives null, which callers test.
    HMODULE handle = GetModuleHandleW(module);
    if (!handle) handle = LoadLibraryW(module);  // shcore.dll is not loaded by default
    if (!handle) return nullptr;
    return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(handle, name)));
}

// DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2 and PROCESS_PER_MONITOR_DPI_AWARE, spelt out:
// older SDK headers lack them.
const HANDLE kPerMonitorAwareV2 = reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-4));
const HANDLE kPerMonitorAware = reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-3));
constexpr int kProcessPerMonitorDpiAware = 2;

}  // namespace

bool EnablePerMonitorDpiAwareness() {
    using SetContext = BOOL(WINAPI*)(HANDLE);
    if (const auto setContext = Lookup<SetContext>(L"user32.dll", "SetProcessDpiAwarenessContext")) {
        // A system that knows only the first version rejects the v2 value, so v1 is tried next;
        // GetLastError then describes that second attempt.
        if (setContext(kPerMonitorAwareV2) || setContext(kPerMonitorAware)) return true;
        // Already set by the manifest: the call fails with access denied, and that is fine.
        if (GetLastError() == ERROR_ACCESS_DENIED) return true;
    }
    using SetAwareness = HRESULT(WINAPI*)(int);
    if (const auto setAwareness = Lookup<SetAwareness>(L"shcore.dll", "SetProcessDpiAwareness")) {
        const HRESULT result = setAwareness(kProcessPerMonitorDpiAware);
        if (SUCCEEDED(result) || result == E_ACCESSDENIED) return true;
    }
    using SetAware = BOOL(WINAPI*)();
    if (const auto setAware = Lookup<SetAware>(L"user32.dll", "SetProcessDPIAware")) return setAware() != FALSE;
    return false;
}

int DpiOfWindow(HWND window) {
    using GetDpi = UINT(WINAPI*)(HWND);
    // Looked up once; a null result is remembered too.
    static const auto getDpi = Lookup<GetDpi>(L"user32.dll", "GetDpiForWindow");
    if (window && getDpi) {
        const UINT dpi = getDpi(window);
        if (dpi > 0) return static_cast<int>(dpi);
    }
    HDC screen = GetDC(nullptr);
    if (!screen) return 96;
    const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
    return dpi > 0 ? dpi : 96;
}

// For example, 13 pixels at 144 DPI are 19.5, which becomes 20.
int ScaleForDpi(int pixelsAt96, int dpi) { return MulDiv(pixelsAt96, dpi, 96); }

}  // namespace k2f
