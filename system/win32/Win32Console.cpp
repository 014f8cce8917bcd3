#include "system/Console.h"

#include "system/win32/WindowsApi.h"

#include <fcntl.h>
#include <io.h>

#include <thread>

#include "system/win32/WideText.h"
#include "system/win32/Win32Console.h"

#ifndef ENABLE_VIRTUAL_TERMINAL_PROCESSING
#define ENABLE_VIRTUAL_TERMINAL_PROCESSING 0x0004
#endif

namespace k2f {
namespace win32 {
namespace {

struct ErrorBridge {
    // The pump's own handle to the console: descriptor 2's handle is closed when the
    // descriptor is made the pipe's, so the pump must not write through that one.
    HANDLE console = INVALID_HANDLE_VALUE;
    int consoleDescriptor = -1;  // descriptor 2 as it was, given back at the end
    HANDLE pipeRead = INVALID_HANDLE_VALUE;
    std::thread pump;
};
ErrorBridge bridge;

HANDLE ConsoleOf(std::FILE* stream) {
    const intptr_t native = _get_osfhandle(_fileno(stream));
    if (native == -1 || native == -2) return INVALID_HANDLE_VALUE;
    HANDLE handle = reinterpret_cast<HANDLE>(native);
    DWORD mode = 0;
    return GetConsoleMode(handle, &mode) ? handle : INVALID_HANDLE_VALUE;
}

void WriteToConsole(HANDLE console, std::string_view utf8) {
    const std::wstring wide = WideFromUtf8(utf8);
    std::size_t done = 0;
    while (done < wide.size()) {
        DWORD written = 0;
        const DWORD asked = static_cast<DWORD>(std::min<std::size_t>(wide.size() - done, 8192));
        if (!WriteConsoleW(console, wide.data() + done, asked, &written, nullptr) || written == 0) return;
        done += written;
    }
}

void PumpToConsole(HANDLE pipeRead, HANDLE console) {
    std::string pending;
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(pipeRead, buffer, sizeof buffer, &got, nullptr) && got > 0) {
        pending.append(buffer, got);
        const std::size_t whole = CompleteUtf8Prefix(pending);
        WriteToConsole(console, std::string_view(pending).substr(0, whole));
        pending.erase(0, whole);
    }
    WriteToConsole(console, pending);
}

}  // namespace

std::size_t CompleteUtf8Prefix(std::string_view bytes) {
    // Only the last three bytes can open a sequence that is not finished yet.
    const std::size_t size = bytes.size();
    for (std::size_t back = 1; back <= 3 && back <= size; ++back) {
        const auto byte = static_cast<unsigned char>(bytes[size - back]);
        if ((byte & 0xC0) == 0x80) continue;  // a continuation byte: look further back
        // Lead bytes by their sequence length; C0, C1 and F5 to FF lead nothing.
        const std::size_t length = byte >= 0xF5 ? 1 : byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC2 ? 2 : 1;
        return length > back ? size - back : size;
    }
    return size;
}

void StartConsoleErrorBridge() {
    const HANDLE shared = ConsoleOf(stderr);
    if (shared == INVALID_HANDLE_VALUE || bridge.pump.joinable()) return;
    HANDLE console = INVALID_HANDLE_VALUE;
    if (!DuplicateHandle(GetCurrentProcess(), shared, GetCurrentProcess(), &console, 0, FALSE, DUPLICATE_SAME_ACCESS))
        return;
    HANDLE pipeRead = INVALID_HANDLE_VALUE;
    HANDLE pipeWrite = INVALID_HANDLE_VALUE;
    if (!CreatePipe(&pipeRead, &pipeWrite, nullptr, 0)) {
        CloseHandle(console);
        return;
    }
    const int writeDescriptor = _open_osfhandle(reinterpret_cast<intptr_t>(pipeWrite), _O_BINARY | _O_WRONLY);
    if (writeDescriptor < 0) {
        CloseHandle(pipeRead);
        CloseHandle(pipeWrite);
        CloseHandle(console);
        return;
    }
    std::fflush(stderr);
    bridge.consoleDescriptor = _dup(_fileno(stderr));
    if (bridge.consoleDescriptor < 0 || _dup2(writeDescriptor, _fileno(stderr)) != 0) {
        if (bridge.consoleDescriptor >= 0) _close(bridge.consoleDescriptor);
        bridge.consoleDescriptor = -1;
        _close(writeDescriptor);
        CloseHandle(pipeRead);
        CloseHandle(console);
        return;
    }
    _close(writeDescriptor);  // descriptor 2 now holds the pipe's only writing end
    bridge.console = console;
    bridge.pipeRead = pipeRead;
    bridge.pump = std::thread(PumpToConsole, pipeRead, console);
}

void EndConsoleErrorBridge() {
    if (!bridge.pump.joinable()) return;
    std::fflush(stderr);
    // Putting the console back closes the pipe's writing end: the pump reads to its end
    // and writes the last of it through its own handle, which stays open until it is done.
    _dup2(bridge.consoleDescriptor, _fileno(stderr));
    bridge.pump.join();
    _close(bridge.consoleDescriptor);
    CloseHandle(bridge.console);
    CloseHandle(bridge.pipeRead);
    bridge = ErrorBridge{};
}

}  // namespace win32

// A console that cannot be switched to the terminal codes (Windows 7) would show them as
// text: it gets the progress lines of a log instead.
bool IsTerminal(std::FILE* stream) {
    HANDLE console =
        stream == stderr && win32::bridge.pump.joinable() ? win32::bridge.console : win32::ConsoleOf(stream);
    if (console == INVALID_HANDLE_VALUE) return false;
    DWORD mode = 0;
    if (!GetConsoleMode(console, &mode)) return false;
    return (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0 ||
           SetConsoleMode(console, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

int TerminalColumns(std::FILE* stream) {
    HANDLE console =
        stream == stderr && win32::bridge.pump.joinable() ? win32::bridge.console : win32::ConsoleOf(stream);
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (console == INVALID_HANDLE_VALUE || !GetConsoleScreenBufferInfo(console, &info)) return 0;
    return info.srWindow.Right - info.srWindow.Left + 1;
}

std::uint32_t CoarseTickCount() { return static_cast<std::uint32_t>(GetTickCount64()); }

}  // namespace k2f
