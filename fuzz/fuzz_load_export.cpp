// Loads rows from the input as 打开POS or 导入PXT would, marks them, and exports them
// from a source in memory whose chosen sectors fail, into outputs in memory. Whatever the
// rows hold, it must hold that: nothing crashes; the bytes reported are the bytes
// written; every output byte is the source's byte at its place or, where the report
// counts an unreadable sector, zero; exactly the rows copied in full lose their marks.
//
// Input: byte 0 chooses the reader (bit 0: PXT), the output rule (bit 1: separate) and
// whether the source knows its length (bit 2); byte 1 and 2 choose the failing sectors;
// the rest is the position or PXT file.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/CommandLineHost.h"
#include "export/Export.h"
#include "app/HeadlessWindow.h"
#include "hits/HitList.h"
#include "app/MainWindow.h"
#include "controls/listview/YListView.h"

namespace {

using namespace k2f;

constexpr std::int64_t kSourceSectors = 40;

#define CHECK(condition)                                                                \
    do {                                                                                \
        if (!(condition)) {                                                             \
            std::fprintf(stderr, "check failed: %s (line %d)\n", #condition, __LINE__); \
            std::abort();                                                               \
        }                                                                               \
    } while (0)

struct Memory {
    std::vector<std::uint8_t> input;
    std::vector<std::uint8_t> source;
    std::vector<bool> badSectors;
    bool lengthKnown = true;
    std::map<std::string, std::vector<std::uint8_t>> outputs;
};

// Reads what it is given; a source's reads fail at a bad sector after the bytes before
// it, as a disk's do.
class ReadHandle : public RawHandle {
public:
    ReadHandle(const std::vector<std::uint8_t>& bytes, const std::vector<bool>* bad, bool lengthKnown)
        : bytes_(bytes), bad_(bad), lengthKnown_(lengthKnown) {}
    bool SeekTo(std::int64_t offset) override {
        position_ = offset;
        return offset >= 0;
    }
    bool SeekToEnd() override {
        position_ = static_cast<std::int64_t>(bytes_.size());
        return true;
    }
    TransferResult Read(std::uint8_t* data, std::size_t count) override {
        TransferResult result;
        while (result.bytes < count && position_ < static_cast<std::int64_t>(bytes_.size())) {
            if (bad_ != nullptr && (*bad_)[static_cast<std::size_t>(position_ / kSectorSize)]) {
                result.error = EIO;
                break;
            }
            data[result.bytes++] = bytes_[static_cast<std::size_t>(position_++)];
        }
        return result;
    }
    TransferResult Write(const std::uint8_t*, std::size_t) override { return {0, EBADF}; }
    std::int64_t Length() override { return lengthKnown_ ? static_cast<std::int64_t>(bytes_.size()) : -1; }

private:
    const std::vector<std::uint8_t>& bytes_;
    const std::vector<bool>* bad_;
    bool lengthKnown_;
    std::int64_t position_ = 0;
};

class WriteHandle : public RawHandle {
public:
    explicit WriteHandle(std::vector<std::uint8_t>& bytes) : bytes_(bytes) {}
    bool SeekTo(std::int64_t offset) override {
        position_ = offset;
        return offset >= 0;
    }
    bool SeekToEnd() override {
        position_ = static_cast<std::int64_t>(bytes_.size());
        return true;
    }
    TransferResult Read(std::uint8_t*, std::size_t) override { return {0, EBADF}; }
    TransferResult Write(const std::uint8_t* data, std::size_t count) override {
        const std::size_t end = static_cast<std::size_t>(position_) + count;
        if (bytes_.size() < end) bytes_.resize(end);
        std::copy(data, data + count, bytes_.begin() + position_);
        position_ += static_cast<std::int64_t>(count);
        return {count, 0};
    }
    std::int64_t Length() override { return static_cast<std::int64_t>(bytes_.size()); }

private:
    std::vector<std::uint8_t>& bytes_;
    std::int64_t position_ = 0;
};

class MemoryIo : public RawIo {
public:
    explicit MemoryIo(Memory& memory) : memory_(memory) {}
    std::unique_ptr<RawHandle> OpenForReading(const std::string& path, int& error) override {
        error = 0;
        if (path == "input") return std::make_unique<ReadHandle>(memory_.input, nullptr, true);
        if (path == "source")
            return std::make_unique<ReadHandle>(memory_.source, &memory_.badSectors, memory_.lengthKnown);
        error = ENOENT;
        return nullptr;
    }
    std::unique_ptr<RawHandle> OpenForWriting(const std::string& path, int& error) override {
        error = 0;
        return std::make_unique<WriteHandle>(memory_.outputs[path]);
    }
    std::unique_ptr<RawHandle> CreateForWriting(const std::string& path, int& error) override {
        return OpenForWriting(path, error);
    }

private:
    Memory& memory_;
};

// Nothing of the memory is a disk; every output is a new file with room enough.
class MemoryFiles : public FileSystemInfo {
public:
    FileIdentity Identify(const std::string&) override { return {}; }
    SourceFoundation FoundationOf(const FileIdentity&) override { return {}; }
    DeviceSet DevicesUnder(const std::string&) override { return {}; }
    FileSystemSpace SpaceFor(const std::string&) override { return {}; }
    // The outputs' folder is this process's own, emptied after each run.
    int WriteAccess(const std::string&) override { return 0; }
    bool NameTaken(const std::string&) override { return false; }
};

}  // namespace

// The window's export keeps its map beside the output once a read fails, and the map goes
// to the real file system: the outputs are named in a folder of this process, on tmpfs
// where there is one (the map is synced), emptied after each run so that no map is found
// by the next.
std::string& Folder() {
    static std::string folder;
    return folder;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const std::filesystem::path base =
        std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : std::filesystem::temp_directory_path();
    std::string folder = (base / "k2f-fuzz-XXXXXX").string();
    if (::mkdtemp(folder.data()) == nullptr) return 0;
    Folder() = folder;
    std::atexit([] {
        std::error_code error;
        std::filesystem::remove_all(Folder(), error);
    });
    return 0;
}

namespace {
struct EmptyTheFolder {
    ~EmptyTheFolder() {
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(Folder(), error))
            std::filesystem::remove_all(entry.path(), error);
    }
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3 || Folder().empty()) return 0;
    const EmptyTheFolder emptied;
    Memory memory;
    memory.input.assign(data + 3, data + size);
    memory.lengthKnown = (data[0] & 4) == 0;
    memory.source.resize(kSourceSectors * kSectorSize);
    for (std::size_t i = 0; i < memory.source.size(); ++i)
        memory.source[i] = static_cast<std::uint8_t>((i * 0x9E3779B1u) >> 24 | 1);  // never zero
    memory.badSectors.resize(kSourceSectors);
    for (std::int64_t sector = 0; sector < kSourceSectors; ++sector)
        memory.badSectors[static_cast<std::size_t>(sector)] =
            ((data[1 + sector % 2] >> (sector / 2 % 8)) & 1) != 0 && sector % 3 != 0;

    static std::FILE* quiet = std::fopen("/dev/null", "w");
    CommandLineHost host(quiet);
    HeadlessControlWindow window;
    PropertyBag properties = HeadlessHitListProperties();
    YListView list{window, host, &properties};
    MemoryIo io(memory);
    MemoryFiles files;
    MainWindow main{host, list, io, files};
    main.Load();
    const bool loaded = (data[0] & 1) != 0 ? main.LoadPxtFile("input") : main.LoadPositionFile("input");
    if (!loaded) return 0;
    // A source that does not tell its length is read to the end of every region, zeros
    // where it gave nothing: keep those regions small, or one run writes gigabytes.
    for (std::int32_t row = 0; row < list.ListCount(); ++row) {
        const HitRegion region = RowRegion(list, row);
        if (!memory.lengthKnown && region.sizeSectors > 4 * kSourceSectors) return 0;
        list.SetItemState(row, true);
    }
    main.SourcePath = "source";

    const ExportReport report =
        (data[0] & 2) != 0 ? main.ExportSeparately(Folder() + "/out.bin") : main.ExportMerged(Folder() + "/out.bin");

    std::int64_t written = 0;
    for (const auto& [path, bytes] : memory.outputs) written += static_cast<std::int64_t>(bytes.size());
    CHECK(written == report.bytesWritten);
    CHECK(report.rows.size() == static_cast<std::size_t>(list.ListCount()));
    for (const RowReport& row : report.rows) {
        CHECK(row.bytesWritten >= 0);
        std::int64_t unreadable = 0;
        if (row.bytesWritten > 0) {
            const auto output = memory.outputs.find(row.outputPath);
            CHECK(output != memory.outputs.end());
            CHECK(row.outputOffset >= 0 &&
                  row.outputOffset + row.bytesWritten <= static_cast<std::int64_t>(output->second.size()));
            // A source that does not tell its length ends where its reads stop giving bytes:
            // the rescue passes, which cannot tell that end from a failing sector, write
            // zeros past it and count them unreadable.
            const auto sourceSize = static_cast<std::int64_t>(memory.source.size());
            CHECK(row.sourceStart >= 0);
            CHECK(!memory.lengthKnown || row.sourceStart + row.bytesWritten <= sourceSize);
            for (std::int64_t k = 0; k < row.bytesWritten; ++k) {
                const std::int64_t at = row.sourceStart + k;
                const bool bad = at >= sourceSize || memory.badSectors[static_cast<std::size_t>(at / kSectorSize)];
                if (bad && at % kSectorSize == 0) ++unreadable;
                const std::uint8_t expected = bad ? 0 : memory.source[static_cast<std::size_t>(at)];
                CHECK(output->second[static_cast<std::size_t>(row.outputOffset + k)] == expected);
            }
        }
        CHECK(row.unreadableSectors == unreadable);
        CHECK(list.Selected(row.position) == (row.status != RowStatus::Copied));
    }
    return 0;
}
