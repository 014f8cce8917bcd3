#include "system/StartProgram.h"

#include "system/win32/WindowsApi.h"

#include <vector>

#include "system/win32/WideText.h"

namespace k2f {
namespace {

// A string value of a key under HKEY_LOCAL_MACHINE; nothing when the key or the value
// cannot be read or the value is no string.
std::optional<std::wstring> MachineString(const wchar_t* key, const wchar_t* name) {
    HKEY opened = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key, 0, KEY_QUERY_VALUE, &opened) != ERROR_SUCCESS) return std::nullopt;
    DWORD type = 0;
    DWORD bytes = 0;
    std::optional<std::wstring> value;
    if (RegQueryValueExW(opened, name, nullptr, &type, nullptr, &bytes) == ERROR_SUCCESS &&
        (type == REG_SZ || type == REG_EXPAND_SZ)) {
        std::vector<wchar_t> text(bytes / sizeof(wchar_t) + 1, L'\0');
        bytes = static_cast<DWORD>((text.size() - 1) * sizeof(wchar_t));
        if (RegQueryValueExW(opened, name, nullptr, &type, reinterpret_cast<BYTE*>(text.data()), &bytes) ==
            ERROR_SUCCESS) {
            value = std::wstring(text.data());  // up to its NUL, which the value may or may not hold
        }
    }
    RegCloseKey(opened);
    return value;
}

}  // namespace

bool IsExecutableFile(const std::string& path) {
    const DWORD attributes = GetFileAttributesW(win32::FilePathForCreateFile(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// No console of its own shown and no handles of ours inherited: the tool lives on when we end.
int StartDetached(const std::string& program) {
    std::wstring application = win32::FilePathForCreateFile(program);
    std::wstring commandLine = L"\"" + win32::WideFromUtf8(program) + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(application.c_str(), commandLine.data(), nullptr, nullptr, FALSE,
                        DETACHED_PROCESS | CREATE_NEW_PROCESS_GROUP, nullptr, nullptr, &startup, &process)) {
        const DWORD error = GetLastError();
        return error != 0 ? static_cast<int>(error) : ERROR_GEN_FAILURE;
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return 0;
}

std::optional<std::string> RegisteredSystemInformationTool() {
    if (std::optional<std::wstring> path = MachineString(L"SOFTWARE\\Microsoft\\Shared Tools\\MSINFO", L"PATH"))
        return win32::Utf8FromWide(*path);
    if (std::optional<std::wstring> folder = MachineString(L"SOFTWARE\\Microsoft\\Shared Tools Location", L"MSINFO")) {
        const std::string tool = win32::Utf8FromWide(*folder) + "\\MSINFO32.EXE";
        if (IsExecutableFile(tool)) return tool;
    }
    return std::nullopt;
}

}  // namespace k2f
