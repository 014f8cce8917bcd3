#include "system/win32/WindowsApi.h"

#include <algorithm>
#include <cerrno>
#include <cctype>
#include <cstdlib>
#include <limits>
#include <vector>

#include "diskio/RawIo.h"
#include "diskio/SectorReader.h"
#include "diskio/Transfer.h"
#include "diskio/win32/SectorAlignedRead.h"
#include "system/win32/WideText.h"
#include "diskio/win32/Win32FileSystemInfo.h"
#include "diskio/win32/Win32RawIo.h"

namespace k2f {
namespace win32 {
namespace {

// ReadFile and WriteFile move at most this much in one call (a DWORD count, kept far from
// its limit and a multiple of every sector size).
constexpr std::size_t kLargestTransfer = std::size_t{1} << 30;

OVERLAPPED At(std::int64_t offset) {
    OVERLAPPED overlapped{};
    overlapped.Offset = static_cast<DWORD>(static_cast<std::uint64_t>(offset) & 0xFFFFFFFFu);
    overlapped.OffsetHigh = static_cast<DWORD>(static_cast<std::uint64_t>(offset) >> 32);
    return overlapped;
}

// Reads until count bytes arrived, the end was reached or a read failed; each ReadFile
// names its own 64-bit offset, so no file pointer is shared. A read of 0 bytes, or
// ERROR_HANDLE_EOF, is the end of the file or device, not an error.
TransferResult ReadFileAt(HANDLE handle, std::int64_t offset, std::uint8_t* data, std::size_t count) {
    return RunTransfer(TransferDirection::Read, TransferExtent::Whole, count, 0, [&](std::size_t done) {
        const DWORD asked = static_cast<DWORD>(std::min(count - done, kLargestTransfer));
        OVERLAPPED overlapped = At(offset + static_cast<std::int64_t>(done));
        DWORD got = 0;
        TransferStep call;
        if (!ReadFile(handle, data + done, asked, &got, &overlapped)) {
            const DWORD error = GetLastError();
            if (error != ERROR_HANDLE_EOF) call.error = static_cast<int>(error);
            return call;
        }
        call.moved = got;
        return call;
    });
}

// Writes all count bytes at offset or reports why not. A write that moves nothing without
// an error would loop for ever, so it counts as a failure.
TransferResult WriteFileAt(HANDLE handle, std::int64_t offset, const std::uint8_t* data, std::size_t count) {
    return RunTransfer(TransferDirection::Write, TransferExtent::Whole, count, ERROR_WRITE_FAULT,
                       [&](std::size_t done) {
                           const DWORD asked = static_cast<DWORD>(std::min(count - done, kLargestTransfer));
                           OVERLAPPED overlapped = At(offset + static_cast<std::int64_t>(done));
                           DWORD written = 0;
                           TransferStep call;
                           if (!WriteFile(handle, data + done, asked, &written, &overlapped)) {
                               call.error = static_cast<int>(GetLastError());
                               return call;
                           }
                           call.moved = written;
                           return call;
                       });
}

std::int64_t FileLength(HANDLE handle) {
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(handle, &size)) return -1;
    return size.QuadPart;
}

// A file, or a raw disk or volume, with a position of its own. Reads and writes name
// their offsets; the position moves by the bytes moved, as a file pointer would.
class Win32Handle final : public RawHandle {
public:
    Win32Handle(HANDLE handle, bool device) : handle_(handle), device_(device) {
        if (device_) {
            sectorSize_ = DeviceSectorSize(handle_).value_or(kFallbackSectorSize);
            deviceLength_ = DeviceLength(handle_);
        }
    }
    ~Win32Handle() override { CloseHandle(handle_); }
    Win32Handle(const Win32Handle&) = delete;
    Win32Handle& operator=(const Win32Handle&) = delete;
    int SyncData() override { return FlushFileBuffers(handle_) ? 0 : EIO; }
    int Truncate(std::int64_t length) override {
        if (length < 0 || device_) return ERROR_INVALID_PARAMETER;
        FILE_END_OF_FILE_INFO end{};
        end.EndOfFile.QuadPart = length;
        return SetFileInformationByHandle(handle_, FileEndOfFileInfo, &end, sizeof(end))
                   ? 0
                   : static_cast<int>(GetLastError());
    }

    bool SeekTo(std::int64_t offset) override {
        if (offset < 0) return false;
        position_ = offset;
        return true;
    }
    bool SeekToEnd() override {
        const std::int64_t length = Length();
        if (length < 0) return false;
        position_ = length;
        return true;
    }
    TransferResult Read(std::uint8_t* data, std::size_t count) override {
        TransferResult result = ReadAt(position_, data, count);
        position_ += static_cast<std::int64_t>(result.bytes);
        return result;
    }
    TransferResult Write(const std::uint8_t* data, std::size_t count) override {
        TransferResult result = WriteAt(position_, data, count);
        position_ += static_cast<std::int64_t>(result.bytes);
        return result;
    }
    TransferResult ReadAt(std::int64_t offset, std::uint8_t* data, std::size_t count) override {
        if (offset < 0) return {0, ERROR_NEGATIVE_SEEK};
        if (!device_) return ReadFileAt(handle_, offset, data, count);
        // A raw device takes whole aligned sectors only, the retries of a failing region
        // included: every device read goes this way.
        HANDLE handle = handle_;
        auto sectors = [handle](std::int64_t at, std::uint8_t* buffer, std::size_t bytes) {
            return ReadFileAt(handle, at, buffer, bytes);
        };
        return ReadSectorAligned(sectors, deviceLength_, sectorSize_, offset, data, count, bounce_);
    }
    TransferResult WriteAt(std::int64_t offset, const std::uint8_t* data, std::size_t count) override {
        if (offset < 0) return {0, ERROR_NEGATIVE_SEEK};
        return WriteFileAt(handle_, offset, data, count);
    }
    std::int64_t Length() override { return device_ ? DeviceLength(handle_) : FileLength(handle_); }
    // A pipe, the console or NUL moves bytes only in sequence.
    bool CanSeek() override { return GetFileType(handle_) == FILE_TYPE_DISK; }
    FileIdentity Identity() const override { return IdentityOfHandle(handle_, device_); }
    // One byte far past any data a file can hold: a lock over the data would fail the reads
    // of other programs (WinHex looking at an output as it grows).
    int LockExclusive() override {
        OVERLAPPED at{};
        at.Offset = 0;
        at.OffsetHigh = 0x7FFFFFFFu;
        if (LockFileEx(handle_, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) return 0;
        const DWORD error = GetLastError();
        return error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING ? ERROR_LOCK_VIOLATION
                                                                          : static_cast<int>(error);
    }

private:
    HANDLE handle_;
    bool device_;
    std::int64_t position_ = 0;
    std::size_t sectorSize_ = kFallbackSectorSize;
    std::int64_t deviceLength_ = -1;
    BounceBuffer bounce_;
};

// Every source is opened for reading only; sharing read and write lets another program
// (WinHex) keep the image or disk open meanwhile.
HANDLE OpenReadOnly(const std::wstring& path) {
    return CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

std::unique_ptr<RawHandle> Opened(HANDLE handle, bool device, int& error) {
    if (handle == INVALID_HANDLE_VALUE) {
        error = static_cast<int>(GetLastError());
        if (error == 0) error = ERROR_OPEN_FAILED;
        return nullptr;
    }
    error = 0;
    return std::make_unique<Win32Handle>(handle, device);
}

// Windows has no open relative to a folder in its documented calls: the folder is held
// open without FILE_SHARE_DELETE instead, so that it cannot be renamed or removed while
// the export runs, and its outputs are opened by their full paths.
class Win32Folder final : public FolderHandle {
public:
    Win32Folder(HANDLE handle, std::string path, RawIo& io) : handle_(handle), path_(std::move(path)), io_(io) {}
    ~Win32Folder() override { CloseHandle(handle_); }
    Win32Folder(const Win32Folder&) = delete;
    Win32Folder& operator=(const Win32Folder&) = delete;

    std::unique_ptr<RawHandle> OpenForWriting(const std::string& name, int& error) override {
        return io_.OpenForWriting(PathOf(name), error);
    }
    std::unique_ptr<RawHandle> CreateForWriting(const std::string& name, int& error) override {
        return io_.CreateForWriting(PathOf(name), error);
    }
    // NTFS and FAT put a new name on the disk with the file's own flush.
    int Sync() override { return 0; }

    ReplaceResult Replace(const std::string& name, const ContentProducer& produce,
                          std::unique_ptr<RawHandle>* held) override {
        const std::string path = PathOf(name);
        const std::wstring target = FilePathForCreateFile(path);
        const DWORD attributes = GetFileAttributesW(target.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
            return {ReplaceStep::Create, ERROR_DIRECTORY};
        if (attributes != INVALID_FILE_ATTRIBUTES && held != nullptr && !*held) {
            // Not ours yet: another export may be keeping it.
            int error = 0;
            auto current = io_.OpenToLock(path, error);
            if (current) error = current->LockExclusive();
            if (error == ERROR_LOCK_VIOLATION) return {ReplaceStep::Create, ERROR_LOCK_VIOLATION};
        }
        // CREATE_NEW under a name of its own beside the file; DELETE, so that this handle
        // renames it and keeps its lock through the rename.
        std::wstring temporary;
        HANDLE file = INVALID_HANDLE_VALUE;
        DWORD createError = ERROR_FILE_EXISTS;
        for (unsigned attempt = 0; file == INVALID_HANDLE_VALUE && attempt < 100; ++attempt) {
            temporary = FilePathForCreateFile(path + ".k2f-new-" + std::to_string(GetCurrentProcessId()) + "-" +
                                              std::to_string(++made_) + "-" + std::to_string(attempt));
            file =
                CreateFileW(temporary.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE,
                            FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
            if (file == INVALID_HANDLE_VALUE) createError = GetLastError();
            if (file == INVALID_HANDLE_VALUE && createError != ERROR_FILE_EXISTS && createError != ERROR_ALREADY_EXISTS)
                break;
        }
        if (file == INVALID_HANDLE_VALUE) return {ReplaceStep::Create, static_cast<int>(createError)};
        auto made = std::make_unique<Win32Handle>(file, false);
        auto fail = [&](ReplaceStep step, int error) {
            made.reset();
            DeleteFileW(temporary.c_str());
            return ReplaceResult{step, error};
        };
        if (held != nullptr) {
            if (const int error = made->LockExclusive(); error != 0) return fail(ReplaceStep::Create, error);
        }
        int writeError = 0;
        std::int64_t end = 0;
        bool written = false;
        try {
            written = produce([&](std::string_view piece) {
                if (writeError != 0) return false;
                const TransferResult put =
                    WriteFileAt(file, end, reinterpret_cast<const std::uint8_t*>(piece.data()), piece.size());
                end += static_cast<std::int64_t>(put.bytes);
                writeError = put.error;
                return writeError == 0;
            });
        } catch (...) {
            fail(ReplaceStep::Produce, ERROR_CANCELLED);
            throw;
        }
        if (writeError != 0) return fail(ReplaceStep::Write, writeError);
        if (!written) return fail(ReplaceStep::Produce, ERROR_CANCELLED);
        if (!FlushFileBuffers(file)) return fail(ReplaceStep::Flush, static_cast<int>(GetLastError()));
        // A file that is open cannot be replaced: our own hold on the old one goes first.
        if (held != nullptr) held->reset();
        const DWORD renamed = RenameOver(file, target);
        if (renamed == ERROR_SUCCESS) {
            FlushFileBuffers(file);  // the new name on the disk, as MOVEFILE_WRITE_THROUGH would
            if (held == nullptr) return {};
            // A handle with the right to delete keeps out every reader that does not share
            // deletion (ddrescueview, WinHex, type): the lock goes over to a handle that
            // only reads and shares everything, taken the moment this one lets go.
            int error = 0;
            auto keep = io_.OpenToLock(path, error);
            made.reset();
            if (keep) error = keep->LockExclusive();
            if (error != 0) return {ReplaceStep::Create, error};
            *held = std::move(keep);
            return {};
        }
        if (renamed != ERROR_INVALID_PARAMETER && renamed != ERROR_NOT_SUPPORTED && renamed != ERROR_INVALID_FUNCTION &&
            renamed != ERROR_CALL_NOT_IMPLEMENTED) {
            Relock(path, held);
            return fail(ReplaceStep::Rename, static_cast<int>(renamed));
        }
        // A file system without a rename through the handle: by name, locked again after.
        made.reset();
        if (!MoveFileExW(temporary.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
            const int error = static_cast<int>(GetLastError());
            DeleteFileW(temporary.c_str());
            Relock(path, held);
            return {ReplaceStep::Rename, error};
        }
        Relock(path, held);
        return {};
    }

    bool RemoveIfUntouched(const std::string& name, std::unique_ptr<RawHandle> made) override {
        if (!made) return false;
        const FileIdentity ours = made->Identity();
        made.reset();
        // Opened alone (no sharing) with the right to delete: what is looked at is what goes.
        HANDLE file = CreateFileW(FilePathForCreateFile(PathOf(name)).c_str(), GENERIC_READ | DELETE, 0, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        if (file == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_FILE_NOT_FOUND;
        const FileIdentity now = IdentityOfHandle(file, false);
        bool removed = false;
        if (now.SameFile(ours) && now.kind == FileKind::Regular && now.size == 0) {
            FILE_DISPOSITION_INFO disposition{};
            disposition.DeleteFile = TRUE;
            removed = SetFileInformationByHandle(file, FileDispositionInfo, &disposition, sizeof disposition) != 0;
        }
        CloseHandle(file);
        return removed;
    }

private:
    // Renames the open file over target, replacing it; a second export looking at the old
    // one may hold it open for a moment. ERROR_SUCCESS or why not.
    static DWORD RenameOver(HANDLE file, const std::wstring& target) {
        std::vector<std::uint8_t> buffer(sizeof(FILE_RENAME_INFO) + (target.size() + 1) * sizeof(wchar_t));
        auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
        info->ReplaceIfExists = TRUE;
        info->RootDirectory = nullptr;
        info->FileNameLength = static_cast<DWORD>(target.size() * sizeof(wchar_t));
        std::copy(target.begin(), target.end(), info->FileName);
        DWORD error = ERROR_SUCCESS;
        for (int attempt = 0; attempt < 20; ++attempt) {
            if (SetFileInformationByHandle(file, FileRenameInfo, info, static_cast<DWORD>(buffer.size())))
                return ERROR_SUCCESS;
            error = GetLastError();
            if (error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION) break;
            Sleep(50);
        }
        return error;
    }

    void Relock(const std::string& path, std::unique_ptr<RawHandle>* held) {
        if (held == nullptr) return;
        int error = 0;
        auto handle = io_.OpenToLock(path, error);
        if (handle && handle->LockExclusive() == 0) *held = std::move(handle);
    }

    std::string PathOf(const std::string& name) const {
        if (path_.empty() || path_.back() == '\\' || path_.back() == '/') return path_ + name;
        return path_ + "\\" + name;
    }

    HANDLE handle_;
    std::string path_;
    RawIo& io_;
    unsigned made_ = 0;
};

class Win32RawIo final : public RawIo {
public:
    std::unique_ptr<FolderHandle> OpenFolder(const std::string& path, int& error) override {
        HANDLE handle =
            CreateFileW(FilePathForCreateFile(path).c_str(), FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE,
                        nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        if (handle == INVALID_HANDLE_VALUE) {
            error = static_cast<int>(GetLastError());
            return nullptr;
        }
        error = 0;
        return std::make_unique<Win32Folder>(handle, path, *this);
    }

    // Shared for reading, writing and deletion: others still read the map, and the holder's
    // own replace lets this handle go just before it renames the new map over it.
    std::unique_ptr<RawHandle> OpenToLock(const std::string& path, int& error) override {
        return Opened(CreateFileW(FilePathForCreateFile(path).c_str(), GENERIC_READ,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr),
                      false, error);
    }

    std::unique_ptr<RawHandle> OpenForReading(const std::string& path, int& error) override {
        if (path.rfind("\\\\.\\", 0) == 0) return Opened(OpenReadOnly(WideFromUtf8(path)), true, error);
        // "E:" alone names the current folder of drive E, never a file: it is the volume.
        if (path.size() == 2 && path[1] == ':') {
            if (std::optional<std::string> device = DevicePathOf(path)) {
                return Opened(OpenReadOnly(WideFromUtf8(*device)), true, error);
            }
        }
        auto handle = Opened(OpenReadOnly(FilePathForCreateFile(path)), false, error);
        // A bare disk name ("PhysicalDrive1") that is not also a file here.
        if (!handle && (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)) {
            if (std::optional<std::string> device = DevicePathOf(path)) {
                return Opened(OpenReadOnly(WideFromUtf8(*device)), true, error);
            }
        }
        return handle;
    }

    std::unique_ptr<RawHandle> OpenForWriting(const std::string& path, int& error) override {
        // Only files are outputs: a disk or volume ("\\.\E:", "\\?\PhysicalDrive1") is
        // never opened for writing, as it may be the one being recovered.
        if (!NamesAFile(path)) {
            error = ERROR_ACCESS_DENIED;
            return nullptr;
        }
        // OPEN_ALWAYS, never CREATE_ALWAYS or TRUNCATE_EXISTING: an export appends to
        // what the output already holds.
        return OpenOutput(path, OPEN_ALWAYS, error);
    }

    std::unique_ptr<RawHandle> CreateForWriting(const std::string& path, int& error) override {
        if (!NamesAFile(path)) {
            error = ERROR_ACCESS_DENIED;
            return nullptr;
        }
        // CREATE_NEW fails on any name that exists, a link included.
        auto handle = OpenOutput(path, CREATE_NEW, error);
        if (!handle && error == ERROR_ALREADY_EXISTS) error = ERROR_FILE_EXISTS;
        return handle;
    }

    // FILE_FLAG_NO_BUFFERING, names resolved as OpenForReading does.
    std::unique_ptr<SectorReader> OpenSectorReader(const std::string& path, int& error) override {
        if (path.size() == 2 && path[1] == ':') {
            if (std::optional<std::string> device = DevicePathOf(path)) return SectorReader::Open(*device, error);
        }
        auto reader = SectorReader::Open(path, error);
        if (!reader && (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)) {
            if (std::optional<std::string> device = DevicePathOf(path)) return SectorReader::Open(*device, error);
        }
        return reader;
    }

private:
    static std::unique_ptr<RawHandle> OpenOutput(const std::string& path, DWORD disposition, int& error) {
        // Readers may look at it meanwhile.
        HANDLE handle = CreateFileW(FilePathForCreateFile(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                    disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
        // Whatever name reached a disk or volume all the same, it answers the length query
        // of one: let it go before anything is written.
        if (handle != INVALID_HANDLE_VALUE && DeviceLength(handle) >= 0) {
            CloseHandle(handle);
            error = ERROR_ACCESS_DENIED;
            return nullptr;
        }
        return Opened(handle, false, error);
    }

    // False for the device namespaces: "\\.\" anything, and "\\?\" anything but a drive's
    // folder ("\\?\C:\...") or a share ("\\?\UNC\...").
    // The system takes "/" for "\" in these prefixes too.
    static bool NamesAFile(std::string path) {
        std::replace(path.begin(), path.end(), '/', '\\');
        if (path.rfind("\\\\.\\", 0) == 0) return false;
        if (path.rfind("\\\\?\\", 0) != 0) return true;
        const std::string rest = path.substr(4);
        const bool drive =
            rest.size() >= 3 && std::isalpha(static_cast<unsigned char>(rest[0])) && rest[1] == ':' && rest[2] == '\\';
        const bool share = rest.size() > 4 && (rest.compare(0, 4, "UNC\\") == 0 || rest.compare(0, 4, "unc\\") == 0);
        return drive || share;
    }
};

}  // namespace

std::int64_t DeviceLength(void* handle) {
    GET_LENGTH_INFORMATION information{};
    DWORD returned = 0;
    if (!DeviceIoControl(handle, IOCTL_DISK_GET_LENGTH_INFO, nullptr, 0, &information, sizeof information, &returned,
                         nullptr) ||
        returned < sizeof information) {
        return -1;
    }
    return information.Length.QuadPart;
}

std::optional<std::uint32_t> DeviceSectorSize(void* handle) {
    // The geometry is followed by partition and detection data that are not wanted here;
    // the buffer need only hold the fixed part.
    DISK_GEOMETRY_EX geometry{};
    DWORD returned = 0;
    if (!DeviceIoControl(handle, IOCTL_DISK_GET_DRIVE_GEOMETRY_EX, nullptr, 0, &geometry, sizeof geometry, &returned,
                         nullptr) ||
        returned < sizeof geometry.Geometry) {
        return std::nullopt;
    }
    const DWORD bytes = geometry.Geometry.BytesPerSector;
    if (bytes < 512 || (bytes & (bytes - 1)) != 0) return std::nullopt;
    return bytes;
}

}  // namespace win32

RawIo& SystemRawIo() {
    static win32::Win32RawIo io;
    return io;
}

int SystemErrorCode(OwnError cause) {
    switch (cause) {
        case OwnError::InputOutput: return ERROR_IO_DEVICE;
        case OwnError::InvalidRequest: return ERROR_INVALID_PARAMETER;
        case OwnError::Cancelled: return ERROR_CANCELLED;
        case OwnError::NameTaken: return ERROR_FILE_EXISTS;
        case OwnError::Locked: return ERROR_LOCK_VIOLATION;
    }
    return ERROR_IO_DEVICE;
}

// The C runtime keeps the Win32 error of its failed WriteFile in _doserrno.
std::size_t CachePieceSize() {
    static const std::size_t piece = [] {
        // The second-level cache of the first processor core that reports one.
        DWORD bytes = 0;
        GetLogicalProcessorInformation(nullptr, &bytes);
        std::vector<SYSTEM_LOGICAL_PROCESSOR_INFORMATION> entries(bytes / sizeof(SYSTEM_LOGICAL_PROCESSOR_INFORMATION));
        std::int64_t cache = 0;
        if (!entries.empty() && GetLogicalProcessorInformation(entries.data(), &bytes)) {
            for (const auto& entry : entries)
                if (entry.Relationship == RelationCache && entry.Cache.Level == 2) {
                    cache = entry.Cache.Size;
                    break;
                }
        }
        return CachePieceSizeFor(cache);
    }();
    return piece;
}

int LastStreamErrorCode() { return _doserrno != 0 ? static_cast<int>(_doserrno) : ERROR_WRITE_FAULT; }

}  // namespace k2f
