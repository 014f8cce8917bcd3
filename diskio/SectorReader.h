#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace k2f {

// Sector reads of a failing source that bypass the system's cache, so that a retry asks the
// device itself and only the device sectors that really fail are lost. The list, the report
// and the map count 512-byte sectors; the device may have larger ones (4096 bytes): a read
// goes through the enclosing device sectors and the sectors asked for are cut out of them.

// Positioned reads of whole device sectors, as the system makes them: the one place where the
// sector reader reaches the system, so a test can put a source that fails chosen sectors here.
class SectorDevice {
public:
    struct Transfer {
        std::size_t bytes = 0;     // bytes moved; 0 without error is the end of the source
        int error = 0;             // the system's error code (errno, or the Win32 error)
        bool interrupted = false;  // a signal stopped the read before it moved anything
    };

    virtual ~SectorDevice() = default;
    // The device's logical sector: every offset and length of ReadAt is a multiple of it.
    virtual std::size_t SectorBytes() const = 0;
    // The alignment ReadAt needs of its buffer: at least SectorBytes() and 4096.
    virtual std::size_t BufferAlignment() const = 0;
    // False when the system would not read past its cache (a file system without direct
    // reads): a failure may then cost a whole cache page instead of one sector.
    virtual bool BypassesCache() const = 0;
    // One read of count bytes at offset into data; may move fewer bytes than asked.
    virtual Transfer ReadAt(std::int64_t offset, std::uint8_t* data, std::size_t count) = 0;
};

// Memory for direct reads, aligned to alignment (a power of two, at least 4096), from the
// system's own allocator where it has one for the purpose; null when there is none left.
std::uint8_t* AllocateSectorBuffer(std::size_t bytes, std::size_t alignment);
void FreeSectorBuffer(std::uint8_t* data, std::size_t bytes, std::size_t alignment);

// Opens a source path (image, device, or "\\.\" device name) read-only for sector reads.
// Null with the system's error code set when it cannot be opened.
std::unique_ptr<SectorDevice> OpenSectorDevice(const std::string& path, int& error);

// What became of the 512-byte sectors of a read, in runs: ordered, contiguous, covering the
// sectors asked for. A failed run is made of whole device sectors (clipped to the request),
// so a caller marks exactly those sectors bad and nothing else.
enum class SectorState : std::uint8_t {
    Read,     // the bytes are the source's (a sector the end cuts through holds its part)
    Failed,   // the device could not read it; its bytes are zeros
    PastEnd,  // it lies past the end of the source; zeros
    NotRead,  // not tried: the caller asked to stop; zeros
};

struct SectorReadRun {
    std::int64_t firstSector = 0;  // 512-byte sector of the source
    std::int64_t sectorCount = 0;
    SectorState state = SectorState::Read;
    int error = 0;  // the system's error code of a failed run, else 0
    bool operator==(const SectorReadRun&) const = default;
};

struct SectorReadReport {
    std::vector<SectorReadRun> runs;
    // Bytes of the sectors asked for that the source holds: all of them unless its end
    // came first (then the bytes from the first sector to the end).
    std::int64_t bytesInSource = 0;
    bool reachedEnd = false;
    // False when the sectors asked for do not form a valid range (negative, too large).
    bool valid = true;

    // The state of one 512-byte sector of the request; PastEnd outside it.
    SectorState StateOf(std::int64_t sector) const;
};

class SectorReader {
public:
    explicit SectorReader(std::unique_ptr<SectorDevice> device);
    ~SectorReader();
    SectorReader(const SectorReader&) = delete;
    SectorReader& operator=(const SectorReader&) = delete;

    // The source's device, opened read-only; null with error set when it cannot be opened.
    static std::unique_ptr<SectorReader> Open(const std::string& path, int& error);

    std::size_t DeviceSectorBytes() const { return device_->SectorBytes(); }
    bool BypassesCache() const { return device_->BypassesCache(); }

    // Reads 512-byte sectors [firstSector, firstSector + sectorCount) into out, which holds
    // sectorCount * 512 bytes; every sector that is not Read comes back as zeros. The
    // enclosing device sectors are read in one read (in pieces of 1 MiB when larger); when
    // a read fails, each device sector it asked for is read on its own, so the report names
    // exactly the ones that fail, and a single sector that fails is read once. stopRequested,
    // when given, is asked before every read but the first: once it says yes the sectors not
    // yet tried are NotRead. Interrupted reads are retried.
    SectorReadReport Read(std::int64_t firstSector, std::int64_t sectorCount, std::uint8_t* out,
                          const std::function<bool()>& stopRequested = {});

private:
    struct Buffer;
    std::unique_ptr<SectorDevice> device_;
    std::unique_ptr<Buffer> buffer_;
};

}  // namespace k2f
