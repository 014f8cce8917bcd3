#include "diskio/AtomicReplace.h"

#include "system/win32/WindowsApi.h"

#include <algorithm>

#include "system/win32/WideText.h"

namespace k2f {
namespace {

// WriteFile may take less than asked, so the loop drops what was written and goes on. The error is
// set only when the result is false.
bool WriteAll(HANDLE file, std::string_view text, int& error) {
    while (!text.empty()) {
        const DWORD asked = static_cast<DWORD>(std::min<std::size_t>(text.size(), std::size_t{1} << 30));
        DWORD written = 0;
        if (!WriteFile(file, text.data(), asked, &written, nullptr)) {
            error = static_cast<int>(GetLastError());
            return false;
        }
        // Success with no bytes written would otherwise loop forever.
        if (written == 0) {
            error = ERROR_WRITE_FAULT;
            return false;
        }
        text.remove_prefix(written);
    }
    return true;
}

// CREATE_NEW under a name of its own beside the file: a crash leaves at most such a file,
// never a half-written one under the file's name.
HANDLE CreateTemporaryBeside(const std::string& path, std::wstring& temporary, int& error) {
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        temporary =
            win32::FilePathForCreateFile(path + ".k2f-new-" + std::to_string(GetCurrentProcessId()) + "-" +
                                         std::to_string(GetTickCount64() % 1000000) + "-" + std::to_string(attempt));
        HANDLE file =
            CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE) return file;
        error = static_cast<int>(GetLastError());
        if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) break;
    }
    return INVALID_HANDLE_VALUE;
}

class Win32FileReplacer final : public FileReplacer {
public:
    ReplaceResult Replace(const std::string& path, const ContentProducer& produce) override {
        // A device is no file to replace: a new file would take its name.
        if (path.rfind("\\\\.\\", 0) == 0) return {ReplaceStep::Create, ERROR_NOT_SUPPORTED};
        std::wstring temporary;
        int error = 0;
        HANDLE file = CreateTemporaryBeside(path, temporary, error);
        if (file == INVALID_HANDLE_VALUE) return {ReplaceStep::Create, error};
        auto fail = [&](ReplaceStep step, int why) {
            if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
            DeleteFileW(temporary.c_str());
            return ReplaceResult{step, why};
        };
        int writeError = 0;
        bool written = false;
        try {
            written =
                produce([&](std::string_view piece) { return writeError == 0 && WriteAll(file, piece, writeError); });
        } catch (...) {
            fail(ReplaceStep::Produce, ERROR_CANCELLED);
            throw;
        }
        if (writeError != 0) return fail(ReplaceStep::Write, writeError);
        if (!written) return fail(ReplaceStep::Produce, ERROR_CANCELLED);
        if (!FlushFileBuffers(file)) return fail(ReplaceStep::Flush, static_cast<int>(GetLastError()));
        const BOOL closed = CloseHandle(file);
        file = INVALID_HANDLE_VALUE;
        if (!closed) return fail(ReplaceStep::Flush, static_cast<int>(GetLastError()));
        // Write-through: the move itself is on the disk when the call returns, so there is
        // no folder to flush after it.
        if (!MoveFileExW(temporary.c_str(), win32::FilePathForCreateFile(path).c_str(),
                         MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
            return fail(ReplaceStep::Rename, static_cast<int>(GetLastError()));
        }
        return {};
    }
};

}  // namespace

FileReplacer& SystemFileReplacer() {
    static Win32FileReplacer replacer;
    return replacer;
}

}  // namespace k2f
