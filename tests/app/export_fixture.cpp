/*
 * Backs the export tests with a source held in memory, real files of patterned bytes and hand-made
 * list rows. Opening the source path yields a handle that works directly on the shared source
 * object, so its bytes, bad sectors and callback can change between reads, while any other path
 * goes to the system. Each handle keeps its own position, which seeks set and reads advance.
 */
#include "tests/app/export_fixture.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <stdexcept>

namespace k2f::testing {
namespace {

class FaultyHandle : public RawHandle {
public:
    explicit FaultyHandle(FaultySourceIo& io) : io_(io) {}

    bool SeekTo(std::int64_t offset) override {
        if (offset < 0) return false;
        position_ = offset;
        return true;
    }
    bool SeekToEnd() override {
        position_ = Size();
        return true;
    }
    TransferResult Read(std::uint8_t* data, std::size_t count) override {
        // Logged before the callback runs, so a callback that compares reads.size() with a limit
        // already counts the read in hand.
        io_.reads.push_back({position_, count});
        if (io_.onRead) io_.onRead(position_);
        TransferResult result;
        if (position_ + static_cast<std::int64_t>(count) > Size() && io_.lengthKnown) {
            result.error = EINVAL;  // a device refuses a read that runs past its end
            return result;
        }
        // Reached past the end only when the length is unknown: the read then comes back short, or
        // empty if the position is already beyond the end.
        const std::int64_t end = std::min(position_ + static_cast<std::int64_t>(count), Size());
        for (std::int64_t at = position_; at < end; ++at) {
            // Bytes before the bad sector still count: four sectors read from sector 8 with sector
            // 10 bad give two sectors and EIO, leaving the position at sector 10.
            if (io_.badSectors.count(at / kSectorSize) != 0) {
                result.error = EIO;
                break;
            }
            data[result.bytes++] = io_.bytes[static_cast<std::size_t>(at)];
        }
        position_ += static_cast<std::int64_t>(result.bytes);
        return result;
    }
    TransferResult Write(const std::uint8_t*, std::size_t) override { return {0, EBADF}; }
    std::int64_t Length() override { return io_.lengthKnown ? Size() : -1; }

private:
    std::int64_t Size() const { return static_cast<std::int64_t>(io_.bytes.size()); }

    FaultySourceIo& io_;
    std::int64_t position_ = 0;
};

}  // namespace

void WritePattern(const std::string& path, std::int64_t start, std::int64_t length) {
    // Created when missing, never truncated: the pattern lands at its own offset.
    std::ofstream(path, std::ios::binary | std::ios::app).close();
    std::fstream out(path, std::ios::binary | std::ios::in | std::ios::out);
    if (!out) throw std::runtime_error("cannot create " + path);
    constexpr std::int64_t kBlock = 1 << 20;
    for (std::int64_t done = 0; done < length; done += kBlock) {
        // The last block may be shorter: 1.5 MiB takes one write of 1 MiB and one of 0.5 MiB.
        const auto block = PatternBytes(start + done, std::min(kBlock, length - done));
        out.seekp(start + done);
        out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(block.size()));
        if (!out) throw std::runtime_error("cannot write " + path);
    }
}

std::unique_ptr<RawHandle> FaultySourceIo::OpenForReading(const std::string& path, int& error) {
    // Every other file (a mapfile, an output read back) is the system's.
    if (path != sourcePath) return SystemRawIo().OpenForReading(path, error);
    if (openError != 0) {
        error = openError;
        return nullptr;
    }
    error = 0;
    // The handle keeps a reference, so this object must outlive it.
    return std::make_unique<FaultyHandle>(*this);
}

void ExportTest::AddRow(std::int64_t startSector, std::int64_t sizeSectors, bool marked) {
    // Taken before the item is added, this is the new row's zero-based index; the first row is 0
    // and shows "1".
    const std::int32_t row = list.ListCount();
    list.AddListItem(std::to_string(row + 1));
    list.AddListSubItem("0");
    list.AddListSubItem(std::to_string(startSector * kSectorSize));
    list.AddListSubItem(std::to_string(startSector));
    list.AddListSubItem(std::to_string(sizeSectors));
    list.AddListSubItem("");
    list.AddListSubItem("");
    list.SetItemState(row, marked);
}

std::vector<bool> ExportTest::Marks() const {
    std::vector<bool> marks;
    for (std::int32_t row = 0; row < list.ListCount(); ++row) marks.push_back(list.Selected(row));
    return marks;
}

}  // namespace k2f::testing
