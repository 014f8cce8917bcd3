#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "diskio/SectorReader.h"

namespace k2f {

// The reading system calls of the Linux sector device, so a test can fail chosen reads of a
// real descriptor and see what the device does after them.
class SectorSystemCalls {
public:
    virtual ~SectorSystemCalls() = default;
    // pread(2): the bytes moved, or -1 with error set to errno.
    virtual long long ReadAt(int descriptor, std::uint8_t* data, std::size_t count, std::int64_t offset, int& error);
    // posix_fadvise(POSIX_FADV_DONTNEED): drops the cached pages, so the next read asks the device.
    virtual void DropCached(int descriptor, std::int64_t offset, std::int64_t length);
};

SectorSystemCalls& SystemSectorCalls();

// OpenSectorDevice with the given system calls for its reads.
std::unique_ptr<SectorDevice> OpenPosixSectorDevice(const std::string& path, int& error, SectorSystemCalls& calls);

}  // namespace k2f
