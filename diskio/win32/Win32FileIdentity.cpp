#include "system/win32/WindowsApi.h"

#include <algorithm>
#include <optional>

#include "diskio/win32/QueryHandle.h"
#include "system/win32/WideText.h"
#include "diskio/win32/Win32FileIdentity.h"
#include "diskio/win32/Win32RawIo.h"

namespace k2f::win32 {
namespace {

std::vector<std::uint32_t> DeviceNumbers(const std::wstring& devicePath) {
    QueryHandle device(devicePath, 0);
    if (!device.Valid()) return {};
    DWORD returned = 0;
    STORAGE_DEVICE_NUMBER number{};
    if (DeviceIoControl(device.Get(), IOCTL_STORAGE_GET_DEVICE_NUMBER, nullptr, 0, &number, sizeof number, &returned,
                        nullptr) &&
        number.DeviceType == FILE_DEVICE_DISK) {
        return {static_cast<std::uint32_t>(number.DeviceNumber)};
    }
    // A volume may span disks (a spanned or mirrored dynamic volume): room for 32 extents.
    std::vector<std::uint8_t> buffer(sizeof(VOLUME_DISK_EXTENTS) + 32 * sizeof(DISK_EXTENT), 0);
    if (!DeviceIoControl(device.Get(), IOCTL_VOLUME_GET_VOLUME_DISK_EXTENTS, nullptr, 0, buffer.data(),
                         static_cast<DWORD>(buffer.size()), &returned, nullptr)) {
        return {};
    }
    const auto* extents = reinterpret_cast<const VOLUME_DISK_EXTENTS*>(buffer.data());
    std::vector<std::uint32_t> disks;
    const DWORD count = std::min<DWORD>(extents->NumberOfDiskExtents, 33);
    for (DWORD k = 0; k < count; ++k) disks.push_back(extents->Extents[k].DiskNumber);
    std::sort(disks.begin(), disks.end());
    disks.erase(std::unique(disks.begin(), disks.end()), disks.end());
    return disks;
}

// "\\?\Volume{...}" of the volume that holds a file path; empty when the system does not
// tell (a network share).
std::wstring VolumeDeviceOf(const std::wstring& path) {
    wchar_t mountPoint[MAX_PATH + 1] = {};
    if (!GetVolumePathNameW(path.c_str(), mountPoint, MAX_PATH + 1)) return {};
    wchar_t volume[64] = {};
    if (!GetVolumeNameForVolumeMountPointW(mountPoint, volume, 64)) return {};
    std::wstring device = volume;
    if (!device.empty() && device.back() == L'\\') device.pop_back();  // the volume, not its root folder
    return device;
}

}  // namespace

std::vector<std::uint32_t> DisksUnder(const std::string& path) {
    if (std::optional<std::string> device = DevicePathOf(path)) {
        std::vector<std::uint32_t> disks = DeviceNumbers(WideFromUtf8(*device));
        // A disk that does not answer is still the disk its name gives.
        if (disks.empty() && device->size() > 4) {
            if (std::optional<std::string> name = CanonicalDeviceName(device->substr(4));
                name && name->rfind("PhysicalDrive", 0) == 0) {
                disks.push_back(static_cast<std::uint32_t>(std::stoul(name->substr(13))));
            }
        }
        return disks;
    }
    const std::wstring volume = VolumeDeviceOf(FilePathForCreateFile(path));
    return volume.empty() ? std::vector<std::uint32_t>{} : DeviceNumbers(volume);
}

}  // namespace k2f::win32
