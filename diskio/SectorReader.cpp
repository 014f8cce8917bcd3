#include "diskio/SectorReader.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

#include "diskio/Transfer.h"

namespace k2f {
namespace {

constexpr std::int64_t kListSector = 512;
// The most one read asks of a healthy span; larger requests go in pieces of this size.
constexpr std::size_t kLargestRead = std::size_t{1} << 20;

// What one read of consecutive device sectors brought.
struct ReadOutcome {
    std::size_t bytes = 0;  // whole device sectors, unless the source ended inside one
    bool ended = false;     // the source ended at bytes
    bool failed = false;    // nothing was read: the device failed
    int error = 0;
};

}  // namespace

struct SectorReader::Buffer {
    std::uint8_t* data = nullptr;
    std::size_t size = 0;
    std::size_t alignment = 0;

    ~Buffer() { Release(); }
    void Release() {
        if (data != nullptr) FreeSectorBuffer(data, size, alignment);
        data = nullptr;
        size = 0;
    }
    // Grows to at least bytes; the old contents are not kept. Throws std::bad_alloc.
    void Reserve(std::size_t bytes, std::size_t align) {
        if (bytes <= size && align == alignment) return;
        Release();
        data = AllocateSectorBuffer(bytes, align);
        if (data == nullptr) throw std::bad_alloc();
        alignment = align;
        size = bytes;
    }
};

SectorState SectorReadReport::StateOf(std::int64_t sector) const {
    auto after = std::upper_bound(runs.begin(), runs.end(), sector,
                                  [](std::int64_t s, const SectorReadRun& run) { return s < run.firstSector; });
    if (after == runs.begin()) return SectorState::PastEnd;
    const SectorReadRun& run = *(after - 1);
    return sector < run.firstSector + run.sectorCount ? run.state : SectorState::PastEnd;
}

SectorReader::SectorReader(std::unique_ptr<SectorDevice> device)
    : device_(std::move(device)), buffer_(std::make_unique<Buffer>()) {}

SectorReader::~SectorReader() = default;

std::unique_ptr<SectorReader> SectorReader::Open(const std::string& path, int& error) {
    auto device = OpenSectorDevice(path, error);
    if (!device) return nullptr;
    return std::make_unique<SectorReader>(std::move(device));
}

namespace {

// One read of the device sectors [offset, offset + bytes) into data, retried while a signal
// interrupts it. It may bring fewer sectors than asked; a read that ends inside a device
// sector, or brings nothing, met the end of the source (a file whose length is no multiple
// of the sector).
ReadOutcome ReadOnce(SectorDevice& device, std::int64_t offset, std::uint8_t* data, std::size_t bytes) {
    const TransferResult transfer =
        RunTransfer(TransferDirection::Read, TransferExtent::One, bytes, 0, [&](std::size_t) {
            const SectorDevice::Transfer call = device.ReadAt(offset, data, bytes);
            return TransferStep{call.bytes, call.error, call.interrupted};
        });
    ReadOutcome outcome;
    if (transfer.error != 0) {
        outcome.failed = true;
        outcome.error = transfer.error;
        return outcome;
    }
    outcome.bytes = std::min(transfer.bytes, bytes);
    outcome.ended = outcome.bytes == 0 || outcome.bytes % device.SectorBytes() != 0;
    return outcome;
}

// Builds the runs of a report from device sectors, clipped to the 512-byte sectors asked for.
class RunBuilder {
public:
    RunBuilder(SectorReadReport& report, std::int64_t first, std::int64_t end, std::int64_t perDevice)
        : report_(report), first_(first), end_(end), perDevice_(perDevice) {}

    // 512-byte sectors [from, to) of the source, clipped to the request.
    void Add(std::int64_t from, std::int64_t to, SectorState state, int error = 0) {
        from = std::max(from, first_);
        to = std::min(to, end_);
        if (from >= to) return;
        std::vector<SectorReadRun>& runs = report_.runs;
        if (!runs.empty()) {
            SectorReadRun& last = runs.back();
            if (last.state == state && last.error == error && last.firstSector + last.sectorCount == from) {
                last.sectorCount += to - from;
                return;
            }
        }
        runs.push_back({from, to - from, state, error});
    }
    // Device sectors [from, to).
    void AddDevice(std::int64_t from, std::int64_t to, SectorState state, int error = 0) {
        Add(from * perDevice_, to * perDevice_, state, error);
    }

private:
    SectorReadReport& report_;
    std::int64_t first_;
    std::int64_t end_;
    std::int64_t perDevice_;
};

}  // namespace

SectorReadReport SectorReader::Read(std::int64_t firstSector, std::int64_t sectorCount, std::uint8_t* out,
                                    const std::function<bool()>& stopRequested) {
    SectorReadReport report;
    // Room above the last sector for the device sector that encloses it.
    constexpr std::int64_t kMostSectors = (std::numeric_limits<std::int64_t>::max() - 65536) / kListSector;
    if (firstSector < 0 || sectorCount < 0 || sectorCount > kMostSectors - firstSector ||
        (sectorCount > 0 && out == nullptr)) {
        report.valid = false;
        return report;
    }
    if (sectorCount == 0) return report;

    const auto unit = static_cast<std::int64_t>(device_->SectorBytes());
    const std::int64_t perDevice = unit / kListSector;
    const std::int64_t begin = firstSector * kListSector;
    const std::int64_t end = begin + sectorCount * kListSector;
    std::memset(out, 0, static_cast<std::size_t>(end - begin));

    const std::int64_t deviceFirst = begin / unit;
    const std::int64_t deviceEnd = end / unit + (end % unit != 0 ? 1 : 0);
    const std::int64_t largestSpan = std::max<std::int64_t>(1, static_cast<std::int64_t>(kLargestRead) / unit);
    buffer_->Reserve(static_cast<std::size_t>(std::min(deviceEnd - deviceFirst, largestSpan) * unit),
                     std::max<std::size_t>(device_->BufferAlignment(), static_cast<std::size_t>(unit)));

    RunBuilder runs(report, firstSector, firstSector + sectorCount, perDevice);
    // Copies what a read brought of [at, at + bytes) into the sectors asked for.
    auto deliver = [&](std::int64_t at, std::size_t bytes) {
        std::int64_t from = std::max(at, begin);
        std::int64_t to = std::min(at + static_cast<std::int64_t>(bytes), end);
        if (from < to)
            std::memcpy(out + (from - begin), buffer_->data + (from - at), static_cast<std::size_t>(to - from));
    };
    // The source ended at offset inside the device sector that starts at partFrom: the
    // 512-byte sectors of it that hold bytes are Read, the rest PastEnd.
    auto endAt = [&](std::int64_t partFrom, std::int64_t offset) {
        report.reachedEnd = true;
        report.bytesInSource = std::clamp<std::int64_t>(offset - begin, 0, end - begin);
        std::int64_t lastHeld = (offset + kListSector - 1) / kListSector;
        runs.Add(partFrom / kListSector, lastHeld, SectorState::Read);
        runs.Add(lastHeld, firstSector + sectorCount, SectorState::PastEnd);
    };
    bool firstRead = true;
    auto stopping = [&] {
        bool stop = !firstRead && stopRequested && stopRequested();
        firstRead = false;
        return stop;
    };

    // Every read starts at the buffer's start, so its alignment holds for each of them; a
    // short read is followed by a read of the rest.
    for (std::int64_t device = deviceFirst; device < deviceEnd;) {
        if (stopping()) {
            runs.AddDevice(device, deviceEnd, SectorState::NotRead);
            return report;
        }
        const std::int64_t span = std::min(deviceEnd - device, largestSpan);
        ReadOutcome outcome = ReadOnce(*device_, device * unit, buffer_->data, static_cast<std::size_t>(span * unit));
        deliver(device * unit, outcome.bytes);
        const std::int64_t whole = static_cast<std::int64_t>(outcome.bytes) / unit;
        runs.AddDevice(device, device + whole, SectorState::Read);
        if (outcome.ended) {
            endAt((device + whole) * unit, device * unit + static_cast<std::int64_t>(outcome.bytes));
            return report;
        }
        if (!outcome.failed) {
            device += whole;
        } else if (span == 1) {
            runs.AddDevice(device, device + 1, SectorState::Failed, outcome.error);
            ++device;
        } else {
            // The failed read does not say which of its sectors failed: ask each on its own.
            for (std::int64_t single = device; single < device + span; ++single) {
                if (stopping()) {
                    runs.AddDevice(single, deviceEnd, SectorState::NotRead);
                    return report;
                }
                ReadOutcome one = ReadOnce(*device_, single * unit, buffer_->data, static_cast<std::size_t>(unit));
                deliver(single * unit, one.bytes);
                if (one.ended) {
                    endAt(single * unit, single * unit + static_cast<std::int64_t>(one.bytes));
                    return report;
                }
                runs.AddDevice(single, single + 1, one.failed ? SectorState::Failed : SectorState::Read, one.error);
            }
            device += span;
        }
    }
    report.bytesInSource = end - begin;
    return report;
}

}  // namespace k2f
