#include "platform/win32console/WindowsProgram.h"

#include "system/win32/WindowsApi.h"

#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/CommandLine.h"
#include "system/win32/WideText.h"
#include "system/win32/Win32Console.h"
#include "platform/win32/Form1Window.h"

namespace k2f {
namespace {

constexpr int kExitUsage = 2;

// The console twin keeps to the console: the window is the other file's.
constexpr const char* kWindowIsTheExe =
    "窗口程序是 kestrand2file.exe：双击它，或在命令提示符中运行 kestrand2file.exe。命令行的用法见 kestrand2file "
    "--help。";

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

int SayWindowIsTheExe() {
    std::fprintf(stderr, "kestrand2file: %s\n", kWindowIsTheExe);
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
    const std::vector<std::string> givenFiles = WindowFilesOf(argc, argv.data());
    const bool windowWanted = argc < 2 || !givenFiles.empty();
    int status = 0;
    if (!windowWanted)
        status = RunCommandLine(argc, argv.data());
    else if (subsystem == WindowsSubsystem::Window)
        status = RunMainWindow(givenFiles);
    else
        status = SayWindowIsTheExe();

    std::fflush(stdout);
    win32::EndConsoleErrorBridge();
    return status;
}

}  // namespace k2f
