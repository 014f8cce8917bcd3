#include "diskio/posix/PosixSectorDevice.h"

#include <cerrno>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <new>

#include "diskio/DeviceNames.h"

namespace k2f {

long long SectorSystemCalls::ReadAt(int descriptor, std::uint8_t* data, std::size_t count, std::int64_t offset,
                                    int& error) {
    ssize_t n = ::pread(descriptor, data, count, static_cast<off_t>(offset));
    error = n < 0 ? errno : 0;
    return n;
}

void SectorSystemCalls::DropCached(int descriptor, std::int64_t offset, std::int64_t length) {
    ::posix_fadvise(descriptor, static_cast<off_t>(offset), static_cast<off_t>(length), POSIX_FADV_DONTNEED);
}

std::uint8_t* AllocateSectorBuffer(std::size_t bytes, std::size_t alignment) {
    return static_cast<std::uint8_t*>(::operator new(bytes, std::align_val_t(alignment), std::nothrow));
}

void FreeSectorBuffer(std::uint8_t* data, std::size_t, std::size_t alignment) {
    ::operator delete(data, std::align_val_t(alignment), std::nothrow);
}

SectorSystemCalls& SystemSectorCalls() {
    static SectorSystemCalls calls;
    return calls;
}

namespace {

constexpr std::size_t kPageBytes = 4096;
constexpr std::size_t kLargestSector = 64 * 1024;

bool IsSectorSize(std::size_t bytes) { return bytes >= 512 && bytes <= kLargestSector && (bytes & (bytes - 1)) == 0; }

int OpenReadOnly(const std::string& node, int flags) {
    int fd;
    do {
        fd = ::open(node.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | flags);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

class PosixSectorDevice final : public SectorDevice {
public:
    PosixSectorDevice(int fd, bool direct, SectorSystemCalls& calls) : fd_(fd), direct_(direct), calls_(calls) {}
    ~PosixSectorDevice() override { ::close(fd_); }
    PosixSectorDevice(const PosixSectorDevice&) = delete;
    PosixSectorDevice& operator=(const PosixSectorDevice&) = delete;

    std::size_t SectorBytes() const override { return sectorBytes_; }
    std::size_t BufferAlignment() const override { return std::max({bufferAlignment_, sectorBytes_, kPageBytes}); }
    bool BypassesCache() const override { return direct_; }

    Transfer ReadAt(std::int64_t offset, std::uint8_t* data, std::size_t count) override {
        int error = 0;
        long long n = calls_.ReadAt(fd_, data, count, offset, error);
        if (n >= 0) return {static_cast<std::size_t>(n), 0, false};
        if (error == EINTR) return {0, 0, true};
        // The file system took the direct descriptor but refuses its reads: a refusal is no
        // bad sector, so read through the cache rather than report one.
        if (error == EINVAL && direct_ && ReadThroughCache()) return ReadAt(offset, data, count);
        // Through the cache a failed page stays failed; drop it so that a retry asks the device.
        if (!direct_) calls_.DropCached(fd_, offset, static_cast<std::int64_t>(count));
        return {0, error, false};
    }

    // Learns the sector size and the alignment that direct reads need; without any that
    // the file system accepts, the device reads through the cache.
    void Configure() {
        struct stat st {};
        if (::fstat(fd_, &st) == 0 && S_ISBLK(st.st_mode)) {
            int logical = 0;
            if (::ioctl(fd_, BLKSSZGET, &logical) == 0 && logical > 0 &&
                IsSectorSize(static_cast<std::size_t>(logical))) {
                sectorBytes_ = static_cast<std::size_t>(logical);
            }
            return;
        }
        if (!direct_) return;
#ifdef STATX_DIOALIGN
        struct statx sx {};
        if (::statx(fd_, "", AT_EMPTY_PATH, STATX_DIOALIGN, &sx) == 0 && (sx.stx_mask & STATX_DIOALIGN) != 0) {
            if (sx.stx_dio_offset_align == 0 || !IsSectorSize(std::max<std::size_t>(512, sx.stx_dio_offset_align))) {
                ReadThroughCache();
                return;
            }
            sectorBytes_ = std::max<std::size_t>(512, sx.stx_dio_offset_align);
            bufferAlignment_ = std::max<std::size_t>(kPageBytes, sx.stx_dio_mem_align);
            return;
        }
#endif
        // No word from the file system: try the sizes in turn on the first sector.
        for (std::size_t size : {std::size_t{512}, kPageBytes}) {
            auto* probe = static_cast<std::uint8_t*>(::operator new(size, std::align_val_t(kPageBytes)));
            int error = 0;
            long long n = 0;
            do {
                n = calls_.ReadAt(fd_, probe, size, 0, error);
            } while (n < 0 && error == EINTR);
            ::operator delete(probe, std::align_val_t(kPageBytes));
            if (n >= 0 || error != EINVAL) {
                sectorBytes_ = size;
                return;
            }
        }
        ReadThroughCache();
    }

private:
    bool ReadThroughCache() {
        int flags = ::fcntl(fd_, F_GETFL);
        if (flags < 0 || ::fcntl(fd_, F_SETFL, flags & ~O_DIRECT) != 0) return false;
        direct_ = false;
        return true;
    }

    int fd_;
    bool direct_;
    SectorSystemCalls& calls_;
    std::size_t sectorBytes_ = 512;
    std::size_t bufferAlignment_ = kPageBytes;
};

}  // namespace

std::unique_ptr<SectorDevice> OpenPosixSectorDevice(const std::string& path, int& error, SectorSystemCalls& calls) {
    std::string node = path;
    if (IsDevicePath(path)) {
        auto resolved = ResolveDevicePath(path);
        if (!resolved) {
            error = ENOENT;
            return nullptr;
        }
        node = *resolved;
    }
    bool direct = true;
    int fd = OpenReadOnly(node, O_DIRECT);
    if (fd < 0 && errno == EINVAL) {  // the file system has no direct reads
        direct = false;
        fd = OpenReadOnly(node, 0);
    }
    if (fd < 0 && errno == ENOENT && !IsDevicePath(path)) {
        // A bare device name ("PhysicalDrive1", "E:") that is not also a file here.
        if (auto resolved = ResolveDevicePath(path)) return OpenPosixSectorDevice("\\\\.\\" + path, error, calls);
    }
    if (fd < 0) {
        error = errno;
        return nullptr;
    }
    // O_NONBLOCK keeps the open itself from waiting on a drive without a medium; reads block.
    int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    auto device = std::make_unique<PosixSectorDevice>(fd, direct, calls);
    device->Configure();
    error = 0;
    return device;
}

std::unique_ptr<SectorDevice> OpenSectorDevice(const std::string& path, int& error) {
    return OpenPosixSectorDevice(path, error, SystemSectorCalls());
}

}  // namespace k2f
