// Runs a program on a console of its own and writes what that console's screen then shows.
// The console tests start it with CREATE_NO_WINDOW, which gives it a console without a
// window that can still be read back (ReadConsoleOutputCharacterW).
//   K2F_PROBE_COMMAND  the program's command line
//   K2F_PROBE_OUTPUT   a file for the program's standard output; the console when empty
//   K2F_PROBE_RESULT   where the screen's text goes, in UTF-16
// Ends with the program's status, or 255 when it could not be run.
#include <windows.h>

#include <string>

namespace {

std::wstring Variable(const wchar_t* name) {
    wchar_t value[4096] = {};
    const DWORD length = GetEnvironmentVariableW(name, value, 4096);
    return length > 0 && length < 4096 ? std::wstring(value, length) : std::wstring();
}

std::wstring ScreenText(HANDLE screen) {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!GetConsoleScreenBufferInfo(screen, &info)) return {};
    std::wstring text;
    std::wstring row(static_cast<std::size_t>(info.dwSize.X), L' ');
    for (SHORT y = 0; y <= info.dwCursorPosition.Y; ++y) {
        DWORD read = 0;
        ReadConsoleOutputCharacterW(screen, row.data(), static_cast<DWORD>(row.size()), COORD{0, y}, &read);
        std::wstring line = row.substr(0, read);
        while (!line.empty() && (line.back() == L' ' || line.back() == L'\0')) line.pop_back();
        text += line + L"\n";
    }
    return text;
}

}  // namespace

int main() {
    std::wstring command = Variable(L"K2F_PROBE_COMMAND");
    const std::wstring outputFile = Variable(L"K2F_PROBE_OUTPUT");
    const std::wstring resultFile = Variable(L"K2F_PROBE_RESULT");
    if (command.empty() || resultFile.empty()) return 255;
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE screen = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                OPEN_EXISTING, 0, nullptr);
    HANDLE input = CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                               OPEN_EXISTING, 0, nullptr);
    if (screen == INVALID_HANDLE_VALUE || input == INVALID_HANDLE_VALUE) return 255;
    HANDLE output = screen;
    if (!outputFile.empty())
        output = CreateFileW(outputFile.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS, 0, nullptr);
    if (output == INVALID_HANDLE_VALUE) return 255;

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input;
    startup.hStdOutput = output;
    startup.hStdError = screen;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process))
        return 255;
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD status = 255;
    GetExitCodeProcess(process.hProcess, &status);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    if (output != screen) CloseHandle(output);

    const std::wstring text = ScreenText(screen);
    HANDLE result = CreateFileW(resultFile.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (result == INVALID_HANDLE_VALUE) return 255;
    DWORD written = 0;
    WriteFile(result, text.data(), static_cast<DWORD>(text.size() * sizeof(wchar_t)), &written, nullptr);
    CloseHandle(result);
    return static_cast<int>(status);
}
