/*
 * Converts text between UTF-8 and the UTF-16 that Win32 calls take, prepares long paths for
 * opening, and turns Win32 error codes into messages. ErrorText sorts a code into an ErrorKind,
 * fetches the system's own wording for it and hands both to SystemErrorText. The permission check
 * goes through the same table, so it and the message agree on what a code means. Nothing here
 * keeps state between calls.
 */
#include "system/win32/WindowsApi.h"

#include <cstdint>

#include "diskio/RawIo.h"
#include "system/win32/WideText.h"
#include "support/ErrorTexts.h"

namespace k2f::win32 {

std::wstring WideFromUtf8(std::string_view utf8) {
    if (utf8.empty()) return {};
    const int size = static_cast<int>(utf8.size());
    // The first call only measures. As the size is passed explicitly, no terminating null is
    // counted or written.
    int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
    if (length <= 0) return {};
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, wide.data(), length);
    return wide;
}

std::string Utf8FromWide(std::wstring_view wide) {
    if (wide.empty()) return {};
    const int size = static_cast<int>(wide.size());
    int length = WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
    if (length <= 0) return {};
    std::string utf8(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, utf8.data(), length, nullptr, nullptr);
    return utf8;
}

std::wstring FilePathForCreateFile(const std::string& utf8Path) {
    std::wstring path = WideFromUtf8(utf8Path);
    // 259 characters plus the terminating null just fill the 260 of MAX_PATH; from 260 on the
    // prefix is needed.
    if (path.size() < MAX_PATH) return path;
    if (path.rfind(L"\\\\?\\", 0) == 0 || path.rfind(L"\\\\.\\", 0) == 0) return path;
    // The prefix turns off the system's own path handling ("..", "/" as a separator),
    // so the path is made absolute and normal first.
    DWORD length = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    // On failure the path goes back as it came, leaving the open itself to report an error.
    if (length == 0) return path;
    std::wstring full(length, L'\0');
    length = GetFullPathNameW(path.c_str(), length, full.data(), nullptr);
    // The measuring call counts the null, the filling call does not: a 300-character result gives
    // 301, then 300. A value that is not smaller means the buffer was too short.
    if (length == 0 || length >= full.size()) return path;
    full.resize(length);
    // A network path needs its own form, so it is tested first: \\server\share\a becomes
    // \\?\UNC\server\share\a, with substr(2) dropping the leading backslashes.
    if (full.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + full.substr(2);
    return L"\\\\?\\" + full;
}

std::string WindowsErrorText(unsigned long error) {
    wchar_t* buffer = nullptr;
    // With ALLOCATE_BUFFER the system stores a pointer to its own buffer, hence the cast.
    // IGNORE_INSERTS leaves marks such as %1 alone, since no arguments are passed.
    DWORD length =
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, error, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::wstring text;
    if (length > 0 && buffer != nullptr) text.assign(buffer, length);
    // The system allocated this buffer, so it is released here once the text is copied.
    if (buffer != nullptr) LocalFree(buffer);
    while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' ')) text.pop_back();
    // Also reached when the message held nothing but spaces and line ends.
    if (text.empty()) return "Windows error " + std::to_string(error);
    return Utf8FromWide(text);
}

}  // namespace k2f::win32

namespace k2f {

namespace {

ErrorKind ErrorKindOfWin32(unsigned long error) {
    switch (error) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_DRIVE:
        case ERROR_BAD_NETPATH:
        case ERROR_BAD_UNIT:
        case ERROR_NOT_READY:  // a drive without its medium
            return ErrorKind::NotFound;
        case ERROR_ACCESS_DENIED:
        case ERROR_PRIVILEGE_NOT_HELD: return ErrorKind::PermissionDenied;
        case ERROR_WRITE_PROTECT: return ErrorKind::ReadOnlyFileSystem;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL: return ErrorKind::NoSpace;
        case ERROR_CRC:
        case ERROR_SECTOR_NOT_FOUND:
        case ERROR_READ_FAULT:
        case ERROR_WRITE_FAULT:
        case ERROR_GEN_FAILURE:
        case ERROR_IO_DEVICE:
        case ERROR_SEEK: return ErrorKind::InputOutput;
        case ERROR_DIRECTORY:  // a folder where a file was wanted
            return ErrorKind::IsFolder;
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
        case ERROR_BUSY: return ErrorKind::Busy;
        default: return ErrorKind::Other;
    }
}

}  // namespace

// Errors of the raw I/O layer on Windows are Win32 error codes (GetLastError).
std::string ErrorText(int error) {
    const auto code = static_cast<unsigned long>(error);
    return SystemErrorText(ErrorKindOfWin32(code), win32::WindowsErrorText(code));
}

// FormatMessageW with language 0 already answers in the user's language.
void UseSystemLanguageForErrorTexts() {}

std::size_t OpenFileLimit() { return SIZE_MAX; }

bool IsOutOfOpenFiles(int error) { return error == ERROR_TOO_MANY_OPEN_FILES; }

// True for a missing privilege as well as for denied access, but not for write-protected media,
// which have their own kind.
bool IsPermissionError(int error) {
    return ErrorKindOfWin32(static_cast<unsigned long>(error)) == ErrorKind::PermissionDenied;
}

// Reading a disk or volume takes an elevated program, whichever user runs it.
std::string DiskAccessHint() {
    return "读取磁盘需要管理员权限：请以管理员身份运行本程序（右键单击程序或“命令提示符”，选择“以管理员身份运行”）。";
}

}  // namespace k2f
