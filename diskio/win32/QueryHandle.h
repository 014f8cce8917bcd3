#pragma once
// A handle opened only to ask about a file, a volume or a disk: no access rights, every
// share mode, so it never stands in the way of the program or of others; closed with it.
#include <string>

#include "system/win32/WindowsApi.h"

namespace k2f {

class QueryHandle {
public:
    explicit QueryHandle(const std::wstring& path, DWORD flags = FILE_FLAG_BACKUP_SEMANTICS)
        : handle_(CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, flags, nullptr)) {}
    ~QueryHandle() {
        if (Valid()) CloseHandle(handle_);
    }
    QueryHandle(const QueryHandle&) = delete;
    QueryHandle& operator=(const QueryHandle&) = delete;
    bool Valid() const { return handle_ != INVALID_HANDLE_VALUE; }
    HANDLE Get() const { return handle_; }

private:
    HANDLE handle_;
};

}  // namespace k2f
