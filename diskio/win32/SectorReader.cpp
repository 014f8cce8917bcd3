// Sector reads on Windows: FILE_FLAG_NO_BUFFERING keeps the system cache out of the way, and
// asks in return that every offset, length and buffer be aligned to the volume's sector.
#include "diskio/SectorReader.h"

#include <windows.h>
#include <winioctl.h>

#include <algorithm>
#include <string>

namespace k2f {

std::uint8_t* AllocateSectorBuffer(std::size_t bytes, std::size_t alignment) {
    // VirtualAlloc hands out whole pages on 64 KiB boundaries: aligned for any sector.
    if (alignment > 65536) return nullptr;
    return static_cast<std::uint8_t*>(VirtualAlloc(nullptr, bytes, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
}

void FreeSectorBuffer(std::uint8_t* data, std::size_t, std::size_t) { VirtualFree(data, 0, MEM_RELEASE); }

namespace {

constexpr std::size_t kPageBytes = 4096;

bool IsSectorSize(DWORD bytes) { return bytes >= 512 && bytes <= 65536 && (bytes & (bytes - 1)) == 0; }

bool IsDevicePath(const std::string& path) { return path.rfind("\\\\.\\", 0) == 0; }

// The program's paths are UTF-8; a long one takes the "\\?\" prefix that lifts the
// 260-character limit (only for absolute drive paths and shares, which it can name).
std::wstring WidePath(const std::string& path) {
    std::wstring wide;
    int length =
        MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path.data(), static_cast<int>(path.size()), nullptr, 0);
    if (length <= 0) return wide;
    wide.resize(static_cast<std::size_t>(length));
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path.data(), static_cast<int>(path.size()), wide.data(), length);
    if (wide.size() >= MAX_PATH && wide.rfind(L"\\\\", 0) != 0 && wide.size() > 2 && wide[1] == L':') {
        std::replace(wide.begin(), wide.end(), L'/', L'\\');
        wide = L"\\\\?\\" + wide;
    } else if (wide.size() >= MAX_PATH && wide.rfind(L"\\\\", 0) == 0 && wide.rfind(L"\\\\?\\", 0) != 0 &&
               wide.rfind(L"\\\\.\\", 0) != 0) {
        wide = L"\\\\?\\UNC\\" + wide.substr(2);
    }
    return wide;
}

// The logical sector of a disk or volume; 0 when the device does not say.
DWORD DeviceSectorBytes(HANDLE handle) {
    DISK_GEOMETRY_EX geometry{};
    DWORD returned = 0;
    if (!DeviceIoControl(handle, IOCTL_DISK_GET_DRIVE_GEOMETRY_EX, nullptr, 0, &geometry, sizeof geometry, &returned,
                         nullptr)) {
        return 0;
    }
    return geometry.Geometry.BytesPerSector;
}

// The sector of the volume a file lives on, from the volume's bytes per sector (the
// call Windows 7 has); 0 when it does not answer.
DWORD FileSectorBytes(HANDLE /*handle*/, const std::wstring& path) {
    wchar_t volume[MAX_PATH + 1] = {};
    if (!GetVolumePathNameW(path.c_str(), volume, MAX_PATH)) return 0;
    DWORD sectorsPerCluster = 0, bytesPerSector = 0, freeClusters = 0, clusters = 0;
    if (!GetDiskFreeSpaceW(volume, &sectorsPerCluster, &bytesPerSector, &freeClusters, &clusters)) return 0;
    return bytesPerSector;
}

class Win32SectorDevice final : public SectorDevice {
public:
    Win32SectorDevice(HANDLE handle, std::size_t sectorBytes, std::int64_t deviceLength)
        : handle_(handle), sectorBytes_(sectorBytes), deviceLength_(deviceLength) {}
    ~Win32SectorDevice() override { CloseHandle(handle_); }
    Win32SectorDevice(const Win32SectorDevice&) = delete;
    Win32SectorDevice& operator=(const Win32SectorDevice&) = delete;

    std::size_t SectorBytes() const override { return sectorBytes_; }
    std::size_t BufferAlignment() const override { return std::max(sectorBytes_, kPageBytes); }
    bool BypassesCache() const override { return true; }

    Transfer ReadAt(std::int64_t offset, std::uint8_t* data, std::size_t count) override {
        // A raw device refuses a read that runs past its end instead of coming back short.
        if (deviceLength_ >= 0) {
            if (offset >= deviceLength_) return {0, 0, false};
            count = static_cast<std::size_t>(
                std::min<std::int64_t>(static_cast<std::int64_t>(count), deviceLength_ - offset));
        }
        // One ReadFile moves at most 4 GiB - 1 bytes; keep it a whole number of sectors.
        const std::size_t largest = static_cast<std::size_t>(0xFFFFFFFFu) / sectorBytes_ * sectorBytes_;
        OVERLAPPED at{};
        at.Offset = static_cast<DWORD>(static_cast<std::uint64_t>(offset) & 0xFFFFFFFFu);
        at.OffsetHigh = static_cast<DWORD>(static_cast<std::uint64_t>(offset) >> 32);
        DWORD moved = 0;
        if (ReadFile(handle_, data, static_cast<DWORD>(std::min(count, largest)), &moved, &at))
            return {moved, 0, false};
        DWORD error = GetLastError();
        if (error == ERROR_HANDLE_EOF) return {0, 0, false};
        return {0, static_cast<int>(error), false};
    }

private:
    HANDLE handle_;
    std::size_t sectorBytes_;
    std::int64_t deviceLength_;  // -1 for a file, which ends of itself
};

}  // namespace

std::unique_ptr<SectorDevice> OpenSectorDevice(const std::string& path, int& error) {
    std::wstring wide = WidePath(path);
    if (wide.empty()) {
        error = static_cast<int>(ERROR_INVALID_NAME);
        return nullptr;
    }
    // Never GENERIC_WRITE: a source is only ever read. Others may go on using it meanwhile.
    HANDLE handle = CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                FILE_FLAG_NO_BUFFERING, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        error = static_cast<int>(GetLastError());
        return nullptr;
    }
    std::int64_t deviceLength = -1;
    DWORD sector = 0;
    if (IsDevicePath(path)) {
        sector = DeviceSectorBytes(handle);
        GET_LENGTH_INFORMATION length{};
        DWORD returned = 0;
        if (DeviceIoControl(handle, IOCTL_DISK_GET_LENGTH_INFO, nullptr, 0, &length, sizeof length, &returned,
                            nullptr)) {
            deviceLength = length.Length.QuadPart;
        }
    } else {
        sector = FileSectorBytes(handle, wide);
    }
    error = 0;
    return std::make_unique<Win32SectorDevice>(handle, IsSectorSize(sector) ? sector : 512, deviceLength);
}

}  // namespace k2f
