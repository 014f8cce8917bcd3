#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "export/Export.h"
#include "export/ExportGuard.h"
#include "diskio/FileSystemInfo.h"
#include "diskio/RawIo.h"

namespace k2f {

// One output of an export, from the plan to what was written to it.
struct OutputFile {
    std::string path;
    std::int64_t lengthAtStart = 0;
    // What the path was when Prepare looked: Missing, the output is created by this
    // export, so no file that appears there after the look is written; else the
    // opened file must be this one.
    FileIdentity looked;
    bool created = false;  // by this export: opened again, it is checked as any file
    // Emptied from this offset before its first byte is written (overwrite, or a fresh
    // start over a map); -1: what it holds stays.
    std::int64_t cutFrom = -1;
    bool cut = false;
    FileIdentity opened;          // what this export writes: the path must keep naming it
    std::int64_t writtenEnd = 0;  // the file must stay at least this long
    FileIdentity recorded;        // what the resumed map says the output is; Missing: unrecorded
};

// The outputs of one export while it runs: opened and locked before the first byte, held
// to the end, one in hand at a time, each cut once before its first byte where the plan
// says so, and looked at again before each write, so nothing swapped in, cut or removed
// meanwhile is written or counted.
class ExportOutputs {
public:
    // syncError receives why an output's data could not be put on the disk (the map is
    // then not saved again); syncOnClose tells whether an output closed is flushed at once
    // (a map is kept) or when the map is first saved.
    ExportOutputs(RawIo& io, FileSystemInfo& files, const ExportGuard& guard, ExportReport& report,
                  std::string& syncError, std::function<bool()> syncOnClose);
    ExportOutputs(const ExportOutputs&) = delete;
    ExportOutputs& operator=(const ExportOutputs&) = delete;

    std::vector<OutputFile>& Files() { return outputs_; }

    // The outputs' folder, opened once before the first output: every part lands in it.
    bool OpenOutputFolder(std::string& why);
    // Opens and locks every output before the first byte is written to any, and holds them
    // to the end, so a second export onto any of them is refused from the start: first those
    // that exist, so a refusal has made nothing; then the new ones, in the folder held.
    bool HoldOutputs(std::string& why);
    // Makes output `index` the one in hand; the one before is flushed first when a map will
    // mark its bytes rescued.
    bool SwitchOutput(std::int64_t index, std::string& why, bool& refused);
    // The output in hand goes back among those held, still open and locked; one that could
    // not be held from the start is closed.
    void ParkOutput();
    // Lets every output go at the end. A part made for a row the export never reached (it
    // stopped or failed first) is removed again while still empty, so only the rows copied
    // leave files behind.
    void ReleaseOutputs();
    void CloseFolder() { folder_.reset(); }

    // Empties the output in hand from where the plan keeps it, once, just before its first
    // byte is written; false with the system's error code when it cannot be.
    bool CutBeforeWriting(int& error);
    void NoteWritten(std::int64_t end);
    // Before each write: an output cut short or found replaced since the last look ends the
    // export as a failed write would, so no more of it is marked rescued.
    bool OutputLost(RowReport& entry);
    // Every output written so far (or only `only`) is still the file at its path, and as
    // long as written.
    bool OutputsIntact(std::int64_t only = -1);
    // What was found cut, removed or replaced; empty while all is well.
    const std::string& Lost() const { return outputLost_; }
    // Puts the data of the output in hand and of those closed since on the disk, and the
    // new outputs' names; false, with syncError set, when it cannot.
    bool SyncWritten();

    RawHandle* InHand() { return output_.get(); }
    std::int64_t InHandIndex() const { return outputIndex_; }
    const std::string& InHandPath() const { return outputPath_; }
    // The output in hand is a regular file of the system: a copy inside the system may reach it.
    bool InHandRegular() const { return outputRegular_; }
    // Where the export writes first in the output in hand: its length when it was entered.
    std::int64_t OpenedLength() const { return openedLength_; }
    // The export has written, or was to write, into output o.
    bool Reached(std::size_t o) const { return o < reached_.size() && reached_[o]; }
    FolderHandle* Folder() const { return folder_.get(); }
    const std::string& FolderPath() const { return folderPath_; }

private:
    void LetGo(std::size_t o);
    bool CloseOutput();
    bool SyncOutput(RawHandle& handle, const std::string& path);
    std::unique_ptr<RawHandle> OpenOutput(OutputFile& planned, std::string& why, bool& refused);
    void EnterOutput(OutputFile& planned, RawHandle& output, std::int64_t& length);
    static std::string CutText(const OutputFile& output, std::int64_t length);
    bool Lock(RawHandle& output, const std::string& path, std::string& why, bool& refused);
    FolderHandle* FolderOf(const std::string& path) const;
    static std::string LeafOf(const std::string& path);

    RawIo& io_;
    FileSystemInfo& files_;
    const ExportGuard& guard_;
    ExportReport& report_;
    std::string& syncError_;
    std::function<bool()> syncOnClose_;
    std::vector<OutputFile> outputs_;
    std::unique_ptr<RawHandle> output_;
    std::vector<std::unique_ptr<RawHandle>> held_;  // every other output, open and locked to the end
    std::vector<bool> reached_;                     // the export has written, or was to write, into it
    std::vector<bool> kept_;                        // held from the start to the end
    int openError_ = 0;                             // the system's code of OpenOutput's last failed open
    std::int64_t outputIndex_ = -1;
    std::int64_t openedLength_ = 0;
    // The output in hand is emptied from here before its first write; -1: nothing to cut.
    std::int64_t cutPending_ = -1;
    std::vector<std::int64_t> unsynced_;  // outputs closed before a map was kept: flushed before the first
    std::string outputPath_;
    bool outputRegular_ = false;
    std::string outputLost_;  // an output was cut, removed or replaced while the export ran
    std::unique_ptr<FolderHandle> folder_;
    std::string folderPath_;
    bool folderDirty_ = false;  // an output was made since the folder was last put on the disk
};

}  // namespace k2f
