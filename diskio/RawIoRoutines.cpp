// The routines over the raw I/O seam that are the same on every system.
#include "diskio/RawIo.h"

#include "diskio/SectorReader.h"

namespace k2f {

// Positioned transfer built from two calls, SeekTo and then Read, so nothing else may move this
// handle's position between them. A refused seek transfers nothing and reports InvalidRequest with
// 0 bytes.
TransferResult RawHandle::ReadAt(std::int64_t offset, std::uint8_t* data, std::size_t count) {
    if (!SeekTo(offset)) return {0, SystemErrorCode(OwnError::InvalidRequest)};
    return Read(data, count);
}

TransferResult RawHandle::WriteAt(std::int64_t offset, const std::uint8_t* data, std::size_t count) {
    if (!SeekTo(offset)) return {0, SystemErrorCode(OwnError::InvalidRequest)};
    return Write(data, count);
}

// A handle of no file of the system (a test's) holds nothing to cut.
int RawHandle::Truncate(std::int64_t /*length*/) { return SystemErrorCode(OwnError::InvalidRequest); }

// Null with error 0 tells the caller that there is no sector reader here, as distinct from an open
// that failed.
std::unique_ptr<SectorReader> RawIo::OpenSectorReader(const std::string& /*path*/, int& error) {
    error = 0;
    return nullptr;
}

FileIdentity RawHandle::Identity() const {
    FileIdentity identity;
    identity.kind = FileKind::Regular;
    // The object's own address serves as index, so two live handles never share an identity.
    identity.index = reinterpret_cast<std::uintptr_t>(this);
    return identity;
}

std::size_t CachePieceSizeFor(std::int64_t cacheBytes) {
    constexpr std::size_t kSmallest = 128 * 1024;
    constexpr std::size_t kLargest = 1024 * 1024;
    if (cacheBytes <= 0) return kSmallest;
    // Doubles while two of the larger pieces still fit the cache: 1 MiB gives 512 KiB, since 1 MiB
    // exceeds half of it.
    std::size_t piece = kSmallest;
    while (piece * 2 <= kLargest && static_cast<std::int64_t>(piece * 2) <= cacheBytes / 2) piece *= 2;
    return piece;
}

std::int64_t GetFileLength(const std::string& path) {
    int error = 0;
    auto handle = SystemRawIo().OpenForReading(path, error);
    if (!handle) return 0;
    std::int64_t length = handle->Length();
    // An open failure, a negative length and an empty file all come back as 0.
    return length > 0 ? length : 0;
}

bool ReadBytes(RawHandle& handle, std::int32_t count, ByteBuffer& buffer, std::int32_t& bytesRead) {
    bytesRead = 0;
    if (count < 0 || static_cast<std::size_t>(count) > buffer.size()) return false;
    TransferResult result = handle.Read(buffer.data(), static_cast<std::size_t>(count));
    bytesRead = static_cast<std::int32_t>(result.bytes);
    // A short read still succeeds, so callers must check bytesRead.
    return !result.Failed();
}

bool WriteBytes(RawHandle& handle, std::int32_t count, const ByteBuffer& buffer) {
    if (count < 0 || static_cast<std::size_t>(count) > buffer.size()) return false;
    TransferResult result = handle.Write(buffer.data(), static_cast<std::size_t>(count));
    // Unlike ReadBytes, a short count is a failure here.
    return !result.Failed() && result.bytes == static_cast<std::size_t>(count);
}

void SplitOffset(std::int64_t offset, std::int32_t& low, std::int32_t& high) {
    auto bits = static_cast<std::uint64_t>(offset);
    high = static_cast<std::int32_t>(bits >> 32);
    // The low half keeps its bit pattern and may turn negative: 0x180000000 gives high 1, low
    // -2147483648.
    low = static_cast<std::int32_t>(static_cast<std::uint32_t>(bits & 0xFFFFFFFFu));
}

}  // namespace k2f
