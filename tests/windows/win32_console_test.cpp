// kestrand2file.com on a real console: its messages must reach the console's screen, the
// last line too, whether standard output is the console or a file. The console is the
// probe's (tests/windows/probe/), made without a window so that its screen can be read.
#include "system/win32/WindowsApi.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "system/win32/WideText.h"
#include "tests/windows/WindowsTempDir.h"

namespace k2f {
namespace {

using ::testing::HasSubstr;
using testing::WindowsTempDir;

std::filesystem::path TestFolder() {
    wchar_t self[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    return std::filesystem::path(self).parent_path();
}

struct ConsoleRun {
    DWORD status = 0xFFFFFFFF;
    std::string screen;  // UTF-8
};

ConsoleRun RunOnConsole(const WindowsTempDir& dir, const std::wstring& arguments, const std::wstring& outputFile) {
    ConsoleRun run;
    const std::wstring program = (TestFolder().parent_path() / L"kestrand2file.com").wstring();
    const std::wstring result = win32::WideFromUtf8(dir.File("screen.txt"));
    SetEnvironmentVariableW(L"K2F_PROBE_COMMAND", (L"\"" + program + L"\" " + arguments).c_str());
    SetEnvironmentVariableW(L"K2F_PROBE_OUTPUT", outputFile.c_str());
    SetEnvironmentVariableW(L"K2F_PROBE_RESULT", result.c_str());
    std::wstring commandLine = L"\"" + (TestFolder() / L"k2f_console_probe.exe").wstring() + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr,
                        &startup, &process))
        return run;
    WaitForSingleObject(process.hProcess, 60000);
    GetExitCodeProcess(process.hProcess, &run.status);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    std::ifstream in(std::filesystem::path(result), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    run.screen = win32::Utf8FromWide(
        std::wstring_view(reinterpret_cast<const wchar_t*>(bytes.data()), bytes.size() / sizeof(wchar_t)));
    return run;
}

TEST(ConsoleProgram, ShowsItsMessagesOnTheConsoleToTheLastLine) {
    WindowsTempDir dir;
    const std::wstring missing = win32::WideFromUtf8(dir.File("不在.pos"));
    const std::wstring image = win32::WideFromUtf8(dir.File("镜像.img"));
    testing::WriteBytes(std::filesystem::path(image), std::vector<std::uint8_t>(4096, 0x41));
    const std::wstring rows = win32::WideFromUtf8(dir.File("区域.pxt"));
    const std::string pxt = "WinHex Pos v2.1\r\n1\t0\t0\t0\t8\tk\t\r\n";
    testing::WriteBytes(std::filesystem::path(rows), std::vector<std::uint8_t>(pxt.begin(), pxt.end()));
    struct Case {
        const char* name;
        std::wstring outputFile;
    };
    const Case cases[] = {
        {"standard output on the console", L""},
        {"standard output in a file", win32::WideFromUtf8(dir.File("out.txt"))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A refusal: one line on standard error, the last the program writes.
        const ConsoleRun refused = RunOnConsole(dir, L"list \"" + missing + L"\"", c.outputFile);
        EXPECT_EQ(refused.status, 2u);
        EXPECT_THAT(refused.screen, HasSubstr("不在.pos")) << refused.screen;
        // An export: progress and the summary line, the last one the program writes.
        const ConsoleRun exported = RunOnConsole(
            dir,
            L"export --source \"" + image + L"\" --merged \"" +
                win32::WideFromUtf8(dir.File(std::string("合并") + c.name + ".bin")) + L"\" \"" + rows + L"\"",
            c.outputFile);
        EXPECT_EQ(exported.status, 0u);
        EXPECT_THAT(exported.screen, HasSubstr("已导出 1 个区域")) << exported.screen;
    }
}

}  // namespace
}  // namespace k2f
