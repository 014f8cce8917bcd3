#include "platform/win32console/WindowsProgram.h"

#include "diskio/win32/WindowsApi.h"

#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/CommandLine.h"
#include "diskio/win32/WideText.h"
#include "diskio/win32/Win32Console.h"
#include "support/HostServices.h"

namespace k2f {
namespace {

constexpr int kExitUsage = 2;

constexpr const char* kNoWindowYet =
    "Kestrand2File 的窗口尚未完成。请在命令提示符或 PowerShell 中运行 kestrand2file --help，查看命令行的用法。";

bool HasStream(std::FILE* stream) {
    const intptr_t native = _get_osfhandle(_fileno(stream));
    return native != -1 && native != -2;
}

// A GUI-subsystem program gets no console. Started from one with nothing redirected, it
// writes to that console: the streams without a file or pipe of their own are opened on it.
void AttachToParentConsole() {
    const bool needOut = !HasStream(stdout);
    const bool needErr = !HasStream(stderr);
    if (!needOut && !needErr) return;
    if (!AttachConsole(ATTACH_PARENT_PROCESS)) return;
    if (needOut) std::freopen("CONOUT$", "w", stdout);
    if (needErr) std::freopen("CONOUT$", "w", stderr);
}

std::vector<std::string> Utf8Arguments() {
    std::vector<std::string> arguments;
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (wide == nullptr) return arguments;
    for (int i = 0; i < count; ++i) arguments.push_back(win32::Utf8FromWide(wide[i]));
    LocalFree(wide);
    if (arguments.empty()) arguments.push_back("kestrand2file");
    return arguments;
}

int SayNoWindowYet(WindowsSubsystem subsystem) {
    if (subsystem == WindowsSubsystem::Window) {
        MessageBoxW(nullptr, win32::WideFromUtf8(kNoWindowYet).c_str(),
                    win32::WideFromUtf8(std::string(kApplicationTitle)).c_str(), MB_OK | MB_ICONINFORMATION);
        return 0;
    }
    std::fprintf(stderr, "kestrand2file: %s\n", kNoWindowYet);
    return kExitUsage;
}

}  // namespace

int RunWindowsProgram(WindowsSubsystem subsystem) {
    if (subsystem == WindowsSubsystem::Window) AttachToParentConsole();
    // The PXT text and position files go out byte for byte.
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    win32::StartConsoleErrorBridge();

    std::vector<std::string> arguments = Utf8Arguments();
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    const int argc = static_cast<int>(arguments.size());
    const bool windowWanted = argc < 2 || (argc == 2 && WindowFileOf(arguments[1]) != WindowFile::None);
    const int status = windowWanted ? SayNoWindowYet(subsystem) : RunCommandLine(argc, argv.data());

    std::fflush(stdout);
    win32::EndConsoleErrorBridge();
    return status;
}

}  // namespace k2f
