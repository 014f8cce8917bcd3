/*
 * Answers questions about paths and open handles through Win32 queries: which file or device they
 * name, which physical disks lie beneath, how much room is left, and whether a name is taken or
 * writable. Identify opens a path and leaves the reading of the handle to IdentityOfHandle, which
 * packs the disk number of a device into its key. FoundationOf later unpacks that key without
 * touching the system, so the two must agree on its layout. FoundationOf and DevicesUnder both
 * name disks through DiskDeviceName, which makes their sets comparable. No state is kept between
 * calls.
 */
#include "diskio/win32/Win32FileSystemInfo.h"

#include "system/win32/WindowsApi.h"

#include <filesystem>
#include <limits>
#include <vector>

#include "diskio/DeviceNames.h"
#include "diskio/FullPath.h"
#include "diskio/win32/QueryHandle.h"
#include "system/win32/WideText.h"
#include "diskio/win32/Win32FileIdentity.h"

namespace k2f::win32 {
namespace {

// 4 GiB less one byte, 4294967295: the largest size that fits the 32-bit length field of a FAT
// entry.
constexpr std::int64_t kFatFileSizeLimit = (std::int64_t{4} << 30) - 1;

// A device key says which physical disk a device lies on, so that the disks under a source
// follow from its identity alone: the disk number above this bit, the partition below it.
// A device whose disk the system does not tell gets a key of its handle's volume and index.
constexpr std::uint64_t kKnownDisk = std::uint64_t{1} << 63;

// Tries three sources in turn: the device number, the volume's extents, then the file information.
// Only the first two set kKnownDisk.
std::uint64_t DeviceKey(HANDLE handle) {
    STORAGE_DEVICE_NUMBER number{};
    DWORD returned = 0;
    if (DeviceIoControl(handle, IOCTL_STORAGE_GET_DEVICE_NUMBER, nullptr, 0, &number, sizeof number, &returned,
                        nullptr) &&
        number.DeviceType == FILE_DEVICE_DISK) {
        // Disk 1, partition 2 gives 0x8000000100000002.
        return kKnownDisk | (std::uint64_t{number.DeviceNumber} << 32) |
               static_cast<std::uint32_t>(number.PartitionNumber);
    }
    // A volume on several disks, or one that answers only the extents query: its first disk.
    std::vector<std::uint8_t> buffer(sizeof(VOLUME_DISK_EXTENTS) + 32 * sizeof(DISK_EXTENT), 0);
    if (DeviceIoControl(handle, IOCTL_VOLUME_GET_VOLUME_DISK_EXTENTS, nullptr, 0, buffer.data(),
                        static_cast<DWORD>(buffer.size()), &returned, nullptr)) {
        const auto* extents = reinterpret_cast<const VOLUME_DISK_EXTENTS*>(buffer.data());
        // All ones stand where the partition number would be, since extents tell only the disk.
        // The count is checked because Extents[0] means nothing in an empty answer.
        if (extents->NumberOfDiskExtents > 0)
            return kKnownDisk | (std::uint64_t{extents->Extents[0].DiskNumber} << 32) | 0xFFFFFFFFu;
    }
    BY_HANDLE_FILE_INFORMATION information{};
    if (GetFileInformationByHandle(handle, &information))
        return (std::uint64_t{information.dwVolumeSerialNumber} << 32) ^ information.nFileIndexLow;
    // Without the kKnownDisk bit, so FoundationOf names no disk for it.
    return 0;
}

// The path itself when it exists, else its nearest folder that does: where a file to be
// created would live.
std::wstring NearestExisting(const std::string& path) {
    std::error_code error;
    // Made absolute first, so that a relative name has parents to climb. The error_code overload
    // reports failure instead of throwing, and the path is then used as given.
    std::filesystem::path at = std::filesystem::absolute(std::filesystem::path(WideFromUtf8(path)), error);
    if (error) at = std::filesystem::path(WideFromUtf8(path));
    while (!at.empty()) {
        if (GetFileAttributesW(at.c_str()) != INVALID_FILE_ATTRIBUTES) return at.wstring();
        // A root is its own parent: without this check a missing drive would loop for ever.
        if (at == at.parent_path()) break;
        at = at.parent_path();
    }
    return at.wstring();
}

std::wstring FileSystemNameAt(const std::wstring& folder) {
    wchar_t root[MAX_PATH + 1] = {};
    if (!GetVolumePathNameW(folder.c_str(), root, MAX_PATH + 1)) return {};
    wchar_t name[MAX_PATH + 1] = {};
    // An empty name on failure leaves SpaceFor without a size limit, not without its free space.
    if (!GetVolumeInformationW(root, nullptr, 0, nullptr, nullptr, nullptr, name, MAX_PATH + 1)) return {};
    return name;
}

}  // namespace

std::string DiskDeviceName(std::uint32_t disk) { return "PhysicalDrive" + std::to_string(disk); }

FileIdentity IdentityOfHandle(void* handle, bool device) {
    FileIdentity identity;
    switch (GetFileType(handle)) {
        case FILE_TYPE_PIPE: identity.kind = FileKind::Fifo; return identity;
        case FILE_TYPE_CHAR:
            identity.kind = FileKind::CharacterDevice;
            // The handle's own value serves as the key, so two handles on one console compare as
            // different devices.
            identity.device = reinterpret_cast<std::uintptr_t>(handle);
            return identity;
        case FILE_TYPE_DISK: break;
        default: identity.kind = FileKind::Other; return identity;
    }
    // GetFileType answers FILE_TYPE_DISK for files and raw devices alike; only the caller's flag
    // tells them apart.
    if (device) {
        identity.kind = FileKind::BlockDevice;
        identity.device = DeviceKey(handle);
        return identity;
    }
    BY_HANDLE_FILE_INFORMATION information{};
    if (!GetFileInformationByHandle(handle, &information)) {
        identity.kind = FileKind::Other;
        return identity;
    }
    const bool folder = (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    identity.kind = folder ? FileKind::Directory : FileKind::Regular;
    identity.volume = information.dwVolumeSerialNumber;
    identity.index = (std::uint64_t{information.nFileIndexHigh} << 32) | information.nFileIndexLow;
    if (!folder)
        identity.size =
            static_cast<std::int64_t>((std::uint64_t{information.nFileSizeHigh} << 32) | information.nFileSizeLow);
    return identity;
}

FileIdentity Win32FileSystemInfo::Identify(const std::string& path) {
    if (path.empty()) return {};
    const std::optional<std::string> device = IsDevicePath(path) ? DevicePathOf(path) : std::nullopt;
    QueryHandle handle(device ? WideFromUtf8(*device) : FilePathForCreateFile(path));
    if (!handle.Valid()) return {};
    return IdentityOfHandle(handle.Get(), device.has_value());
}

SourceFoundation Win32FileSystemInfo::FoundationOf(const FileIdentity& sourceDevice) {
    SourceFoundation found;
    // Undoes DeviceKey: 0x8000000100000002 loses its top bit, and the shift leaves 1, hence
    // "PhysicalDrive1". Other keys give an empty set.
    if (sourceDevice.kind == FileKind::BlockDevice && (sourceDevice.device & kKnownDisk) != 0)
        found.devices.insert(DiskDeviceName(static_cast<std::uint32_t>((sourceDevice.device & ~kKnownDisk) >> 32)));
    return found;
}

DeviceSet Win32FileSystemInfo::DevicesUnder(const std::string& path) {
    DeviceSet devices;
    for (std::uint32_t disk : DisksUnder(path)) devices.insert(DiskDeviceName(disk));
    return devices;
}

FileSystemSpace Win32FileSystemInfo::SpaceFor(const std::string& path) {
    FileSystemSpace space;
    std::wstring folder = NearestExisting(path);
    if (folder.empty()) return space;
    // For a file that exists, its folder is asked instead. INVALID_FILE_ATTRIBUTES has every bit
    // set, so a path that does not exist passes as a folder and is left to the space query.
    if (!(GetFileAttributesW(folder.c_str()) & FILE_ATTRIBUTE_DIRECTORY)) {
        folder = std::filesystem::path(folder).parent_path().wstring();
    }
    ULARGE_INTEGER available{};
    if (!GetDiskFreeSpaceExW(folder.c_str(), &available, nullptr, nullptr)) return space;
    space.known = true;
    // Capped because the unsigned 64-bit count could turn negative in the signed field.
    space.freeBytes = available.QuadPart > static_cast<unsigned long long>(std::numeric_limits<std::int64_t>::max())
                          ? std::numeric_limits<std::int64_t>::max()
                          : static_cast<std::int64_t>(available.QuadPart);
    const std::wstring type = FileSystemNameAt(folder);
    if (type == L"FAT" || type == L"FAT32" || type == L"FAT12" || type == L"FAT16") {
        space.fileSizeLimit = kFatFileSizeLimit;
        space.typeName = "FAT";
    }
    return space;
}

// A read-only attribute refuses writing to a file; on a folder it means nothing for the
// files made in it (Explorer sets it on customised folders).
int Win32FileSystemInfo::WriteAccess(const std::string& path) {
    const DWORD attributes = GetFileAttributesW(FilePathForCreateFile(path).c_str());
    // The result is a Win32 error code, 0 when nothing refuses.
    if (attributes == INVALID_FILE_ATTRIBUTES) return static_cast<int>(GetLastError());
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY) && (attributes & FILE_ATTRIBUTE_READONLY)) return ERROR_ACCESS_DENIED;
    return 0;
}

// The attributes of a link are its own: they are there when it leads nowhere.
bool Win32FileSystemInfo::NameTaken(const std::string& path) {
    return !path.empty() && GetFileAttributesW(FilePathForCreateFile(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

}  // namespace k2f::win32

namespace k2f {

FileSystemInfo& SystemFileSystemInfo() {
    static win32::Win32FileSystemInfo info;
    return info;
}

std::string FullPath(const std::string& path) {
    const std::wstring wide = win32::WideFromUtf8(path);
    if (wide.empty()) return {};
    // With no buffer the call returns the length including the NUL, with one the length without
    // it: 5, then 4 for "C:\a".
    DWORD length = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    if (length == 0) return {};
    std::wstring full(length, L'\0');
    length = GetFullPathNameW(wide.c_str(), length, full.data(), nullptr);
    // A result that no longer fits means the current folder changed between the two calls; the
    // buffer is then not usable.
    if (length == 0 || length >= full.size()) return {};
    full.resize(length);
    for (wchar_t& c : full)
        if (c == L'\\') c = L'/';
    return win32::Utf8FromWide(full);
}

}  // namespace k2f
