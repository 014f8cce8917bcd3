#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "export/Export.h"
#include "diskio/SectorReader.h"

namespace k2f {
namespace {

// The passes' reads on the system's reader past the cache. One read of the device per
// piece, never split: after a failed read the passes skip ahead or trim themselves, and a
// read split into single sectors here would cost each bad sector a slow read at once.
class DirectSectorReader final : public SourceSectorReader {
public:
    explicit DirectSectorReader(std::unique_ptr<SectorReader> reader) : reader_(std::move(reader)) {}

    std::int64_t DeviceSectors() const override {
        return std::max<std::int64_t>(1, static_cast<std::int64_t>(reader_->DeviceSectorBytes()) / kSectorSize);
    }

    bool Read(std::int64_t first, std::int64_t count, std::uint8_t* data) override {
        // The reader asks before every read but the first whether to go on: no further read.
        const auto oneRead = [] { return true; };
        for (std::int64_t done = 0; done < count;) {
            const std::int64_t piece = std::min(count - done, kPieceSectors);
            const SectorReadReport report = reader_->Read(first + done, piece, data + done * kSectorSize, oneRead);
            if (!report.valid) return false;
            for (const SectorReadRun& run : report.runs)
                if (run.state == SectorState::Failed || run.state == SectorState::NotRead) return false;
            done += piece;
            if (report.reachedEnd) {  // the rest lies past the end: zeros
                std::memset(data + done * kSectorSize, 0, static_cast<std::size_t>((count - done) * kSectorSize));
                return true;
            }
        }
        return true;
    }

private:
    // The reader's own largest single read (1 MiB), a whole number of any device sector.
    static constexpr std::int64_t kPieceSectors = 2048;
    std::unique_ptr<SectorReader> reader_;
};

}  // namespace

std::unique_ptr<SourceSectorReader> OpenSourceSectorReader(RawIo& io, const std::string& path, RawHandle& source) {
    int error = 0;
    if (std::unique_ptr<SectorReader> reader = io.OpenSectorReader(path, error))
        return std::make_unique<DirectSectorReader>(std::move(reader));
    return MakeHandleSectorReader(source);
}

}  // namespace k2f
