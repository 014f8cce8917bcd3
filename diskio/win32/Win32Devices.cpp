#include "system/win32/WindowsApi.h"

#include <cstring>
#include <vector>

#include "diskio/Devices.h"
#include "diskio/RawIo.h"
#include "system/win32/WideText.h"
#include "diskio/win32/Win32Devices.h"
#include "diskio/win32/Win32RawIo.h"
#include "support/CodePage.h"

namespace k2f {
namespace win32 {
namespace {

// Closes a device handle at the end of the query that opened it.
class DeviceHandle {
public:
    explicit DeviceHandle(HANDLE handle) : handle_(handle) {}
    ~DeviceHandle() {
        if (Valid()) CloseHandle(handle_);
    }
    DeviceHandle(const DeviceHandle&) = delete;
    DeviceHandle& operator=(const DeviceHandle&) = delete;
    bool Valid() const { return handle_ != INVALID_HANDLE_VALUE; }
    HANDLE Get() const { return handle_; }

private:
    HANDLE handle_;
};

std::uint32_t ReadLittleEndian32(const std::uint8_t* bytes) {
    return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
           static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

// The NUL-terminated text at offset, or empty when there is none inside the buffer.
std::string TextAt(const std::uint8_t* bytes, std::size_t size, std::uint32_t offset) {
    if (offset == 0 || offset >= size) return {};
    const auto* start = reinterpret_cast<const char*>(bytes + offset);
    const void* nul = std::memchr(start, '\0', size - offset);
    if (nul == nullptr) return {};
    return PtrToStr(start);
}

// "C:\" as the volume calls take the root; "C:" gets its backslash.
std::wstring RootPath(const std::string& drive) {
    std::string root = drive;
    if (!root.empty() && root.back() != '\\') root += '\\';
    return WideFromUtf8(root);
}

// Texts of the fixed-size buffers cut at their first NUL.
std::string BufferText(const wchar_t* buffer, std::size_t capacity) {
    std::size_t length = 0;
    while (length < capacity && buffer[length] != L'\0') ++length;
    return Utf8FromWide(std::wstring_view(buffer, length));
}

}  // namespace

DiskInfo ParseDeviceDescriptor(const std::uint8_t* bytes, std::size_t size) {
    DiskInfo info;
    if (size < 32) return info;
    info.Ok = true;
    info.Removable = bytes[10] != 0;
    info.BusType = static_cast<std::int32_t>(ReadLittleEndian32(bytes + 28));
    info.ProductId = TextAt(bytes, size, ReadLittleEndian32(bytes + 16));
    info.ProductRevision = TextAt(bytes, size, ReadLittleEndian32(bytes + 20));
    info.VendorId = TextAt(bytes, size, ReadLittleEndian32(bytes + 12));
    return info;
}

void* Win32DeviceLayer::OpenDevice(const std::string& deviceName, unsigned long access) {
    const std::wstring path = WideFromUtf8("\\\\.\\" + deviceName);
    return CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
}

std::uint32_t Win32DeviceLayer::GetLogicalDrives() {
    refused_ = false;
    lastError_ = 0;
    return static_cast<std::uint32_t>(::GetLogicalDrives());
}

VolumeInformation Win32DeviceLayer::GetVolumeInformation(const std::string& rootPath) {
    constexpr DWORD kCapacity = 256;  // room for the 255 characters the dialog allows, and the NUL
    wchar_t name[kCapacity] = {};
    wchar_t fileSystem[kCapacity] = {};
    DWORD serial = 0;
    DWORD longestComponent = 0;
    DWORD flags = 0;
    // No "insert a disc" box for an empty drive while the machine is probed.
    const UINT previousMode = SetErrorMode(SEM_FAILCRITICALERRORS);
    const BOOL ok = GetVolumeInformationW(RootPath(rootPath).c_str(), name, kCapacity, &serial, &longestComponent,
                                          &flags, fileSystem, kCapacity);
    SetErrorMode(previousMode);
    if (!ok) return {};
    return {true, BufferText(name, kCapacity), BufferText(fileSystem, kCapacity)};
}

std::int32_t Win32DeviceLayer::GetDriveType(const std::string& drive) {
    return static_cast<std::int32_t>(GetDriveTypeW(RootPath(drive).c_str()));
}

std::int64_t Win32DeviceLayer::GetDiskLength(const std::string& deviceName) {
    DeviceHandle device(OpenDevice(deviceName, GENERIC_READ));
    if (!device.Valid()) {
        lastError_ = GetLastError();
        if (lastError_ == ERROR_ACCESS_DENIED) refused_ = true;
        return 0;
    }
    const std::int64_t length = DeviceLength(device.Get());
    if (length < 0) {
        lastError_ = GetLastError();
        return 0;
    }
    return length;
}

DiskInfo Win32DeviceLayer::GetDiskInfo(const std::string& deviceName) {
    // Access 0: a query of the descriptor needs no right to read or write the disk.
    DeviceHandle device(OpenDevice(deviceName, 0));
    if (!device.Valid()) {
        lastError_ = GetLastError();
        return {};
    }
    STORAGE_PROPERTY_QUERY query{};
    query.PropertyId = StorageDeviceProperty;
    query.QueryType = PropertyStandardQuery;
    std::vector<std::uint8_t> descriptor(kDescriptorBufferBytes, 0);
    DWORD returned = 0;
    if (!DeviceIoControl(device.Get(), IOCTL_STORAGE_QUERY_PROPERTY, &query, sizeof query, descriptor.data(),
                         static_cast<DWORD>(descriptor.size()), &returned, nullptr)) {
        lastError_ = GetLastError();
        return {};
    }
    return ParseDeviceDescriptor(descriptor.data(), descriptor.size());
}

std::string Win32DeviceLayer::DeviceNode(const std::string& deviceName) {
    std::optional<std::string> name = CanonicalDeviceName(deviceName);
    return name ? "\\\\.\\" + *name : std::string();
}

std::string Win32DeviceLayer::AccessProblem() const { return refused_ ? kNotElevatedMessage : std::string(); }

}  // namespace win32

DeviceLayer& SystemDeviceLayer() {
    static win32::Win32DeviceLayer layer;
    return layer;
}

// The routine forms ask the machine afresh, as the Windows calls they stand for do.
DiskInfo GetDiskInfo(const std::string& deviceName) { return win32::Win32DeviceLayer().GetDiskInfo(deviceName); }

std::int64_t GetDiskLength(const std::string& deviceName) {
    return win32::Win32DeviceLayer().GetDiskLength(deviceName);
}

}  // namespace k2f
