#include "export/ExportOutputs.h"

#include <algorithm>

#include "export/OutputGuard.h"
#include "diskio/DeviceNames.h"

namespace k2f {
namespace {

std::string Quoted(const std::string& text) { return "“" + text + "”"; }

// Open files given back when the parts fill what the system lets the program hold.
constexpr std::size_t kOpenFilesLeftFree = 64;

}  // namespace

ExportOutputs::ExportOutputs(RawIo& io, FileSystemInfo& files, const ExportGuard& guard, ExportReport& report,
                             std::string& syncError, std::function<bool()> syncOnClose)
    : io_(io),
      files_(files),
      guard_(guard),
      report_(report),
      syncError_(syncError),
      syncOnClose_(std::move(syncOnClose)) {}

bool ExportOutputs::SwitchOutput(std::int64_t index, std::string& why, bool& refused) {
    if (output_ && outputIndex_ == index) return true;
    if (!CloseOutput()) {
        why = syncError_;
        return false;
    }
    outputPath_ = outputs_[index].path;
    OutputFile& planned = outputs_[index];
    // Held since the export began; one made only when reached where no folder is held.
    output_ = std::move(held_[index]);
    if (!output_) output_ = OpenOutput(planned, why, refused);
    if (!output_) {
        report_.outputUnopened = true;
        return false;
    }
    reached_[index] = true;
    if (!kept_[index]) kept_[index] = outputs_.size() == 1;
    EnterOutput(planned, *output_, openedLength_);
    outputIndex_ = index;
    return true;
}

bool ExportOutputs::HoldOutputs(std::string& why) {
    held_.clear();
    held_.resize(outputs_.size());
    reached_.assign(outputs_.size(), false);
    kept_.assign(outputs_.size(), false);
    std::vector<std::size_t> order;
    // Room kept for the source, the map and what the system's libraries open.
    const std::size_t limit = OpenFileLimit();
    const std::size_t room = limit - std::min<std::size_t>(limit, std::min<std::size_t>(256, limit / 4));
    for (int pass = 0; pass < 2; ++pass) {
        for (std::size_t o = 0; o < outputs_.size(); ++o) {
            OutputFile& planned = outputs_[o];
            const bool existing = planned.looked.Exists() || planned.created;
            if (existing != (pass == 0)) continue;
            // Without a folder held (outputs that are no files of the system), a new
            // part is made when its row is reached.
            if (!existing && FolderOf(planned.path) == nullptr) continue;
            if (order.size() >= room) return true;  // the rest when their rows are reached
            bool refused = false;
            held_[o] = OpenOutput(planned, why, refused);
            if (!held_[o] && !refused && IsOutOfOpenFiles(openError_) && !order.empty()) {
                // More parts than the system lets a program hold open: the rest are
                // opened and locked when their rows are reached, one at a time. Files
                // open elsewhere took the room kept: a few held are let go for them.
                why.clear();
                for (std::size_t k = 0; k < kOpenFilesLeftFree && !order.empty(); ++k) {
                    const std::size_t last = order.back();
                    order.pop_back();
                    LetGo(last);
                }
                return true;
            }
            if (!held_[o]) {
                report_.refused = report_.refused || refused;
                report_.outputUnopened = true;
                return false;
            }
            kept_[o] = true;
            order.push_back(o);
        }
    }
    return true;
}

// Closes held output o; a part this export made for it and never wrote goes again.
void ExportOutputs::LetGo(std::size_t o) {
    kept_[o] = false;
    if (!held_[o]) return;
    FolderHandle* folder = FolderOf(outputs_[o].path);
    if (outputs_[o].created && !reached_[o] && folder != nullptr) {
        if (folder->RemoveIfUntouched(LeafOf(outputs_[o].path), std::move(held_[o]))) {
            outputs_[o].created = false;
            outputs_[o].opened = FileIdentity{};
        }
    }
    held_[o].reset();
}

void ExportOutputs::ReleaseOutputs() {
    ParkOutput();
    for (std::size_t o = 0; o < held_.size(); ++o) LetGo(o);
    held_.clear();
}

void ExportOutputs::ParkOutput() {
    if (!output_) return;
    if (kept_[outputIndex_]) {
        held_[outputIndex_] = std::move(output_);
    } else {
        output_.reset();
    }
    outputIndex_ = -1;
}

bool ExportOutputs::CloseOutput() {
    if (!output_) return true;
    if (cutPending_ >= 0) {
        // Never written: it is cut when it is opened again to be written.
        outputs_[outputIndex_].cut = false;
        cutPending_ = -1;
    }
    bool ok = true;
    if (syncOnClose_()) {
        ok = SyncOutput(*output_, outputPath_);
    } else {
        unsynced_.push_back(outputIndex_);
    }
    ParkOutput();
    return ok;
}

bool ExportOutputs::SyncOutput(RawHandle& handle, const std::string& path) {
    const int error = handle.SyncData();
    if (error == 0) return true;
    syncError_ = "无法把输出文件 " + Quoted(path) + " 写入磁盘（" + ErrorText(error) + "）";
    return false;
}

// Opens and locks an output. Nothing swapped in after Prepare looked is written: an
// output that was missing is created and the open fails on anything found in its place;
// the identity of one that existed is checked again. `refused` tells that from an open
// that failed.
std::unique_ptr<RawHandle> ExportOutputs::OpenOutput(OutputFile& planned, std::string& why, bool& refused) {
    const std::string& path = planned.path;
    int error = 0;
    FolderHandle* folder = FolderOf(path);
    const std::string name = folder != nullptr ? LeafOf(path) : path;
    if (!planned.looked.Exists() && !planned.created) {
        auto output = folder != nullptr ? folder->CreateForWriting(name, error) : io_.CreateForWriting(path, error);
        openError_ = error;
        if (!output) {
            refused = error == SystemErrorCode(OwnError::NameTaken);
            why = refused
                      ? "输出文件 " + Quoted(path) +
                            " 在导出开始时不存在，要创建时却已有同名的文件或链接（例如指向别处的符号链接）：不写入它"
                      : "无法打开输出文件 " + Quoted(path) + "：" + ErrorText(error);
            return nullptr;
        }
        planned.created = true;
        folderDirty_ = folderDirty_ || folder != nullptr;
        if (!Lock(*output, path, why, refused)) {
            // Refused before its first byte: the empty file made for it goes again.
            if (folder != nullptr && folder->RemoveIfUntouched(name, std::move(output))) planned.created = false;
            return nullptr;
        }
        planned.opened = output->Identity();
        return output;
    }
    auto output = folder != nullptr ? folder->OpenForWriting(name, error) : io_.OpenForWriting(path, error);
    openError_ = error;
    if (!output) {
        why = "无法打开输出文件 " + Quoted(path) + "：" + ErrorText(error);
        return nullptr;
    }
    if (!Lock(*output, path, why, refused)) return nullptr;
    const FileIdentity opened = output->Identity();
    why = guard_.RefusedIdentity(path, opened);
    if (why.empty() && planned.looked.Exists() && !opened.SameFile(planned.looked))
        why = "输出文件 " + Quoted(path) + " 在导出开始检查之后被换成了另一个文件：不写入它";
    if (why.empty() && opened.kind != FileKind::Regular && !output->CanSeek())
        why = guard_.Unseekable(path, opened.kind);
    if (!why.empty()) {
        refused = true;
        return nullptr;
    }
    planned.opened = opened;
    return output;
}

// The output in hand from now on: where the export writes first in it is its length now.
void ExportOutputs::EnterOutput(OutputFile& planned, RawHandle& output, std::int64_t& length) {
    const bool regular = planned.opened.kind == FileKind::Regular;
    length = std::max<std::int64_t>(output.Length(), 0);
    if (planned.cutFrom >= 0 && !planned.cut && regular) {
        // What it held from here on goes just before its first byte is written, so an
        // export that ends before writing to it leaves it as it was.
        planned.cut = true;
        cutPending_ = std::min(planned.cutFrom, length);
        length = cutPending_;
    }
    outputRegular_ = regular && output.NativeDescriptor() >= 0;
}

bool ExportOutputs::CutBeforeWriting(int& error) {
    error = 0;
    if (cutPending_ < 0) return true;
    error = output_->Truncate(cutPending_);
    if (error != 0) return false;
    cutPending_ = -1;
    return true;
}

void ExportOutputs::NoteWritten(std::int64_t end) {
    std::int64_t& written = outputs_[outputIndex_].writtenEnd;
    written = std::max(written, end);
}

bool ExportOutputs::OutputLost(RowReport& entry) {
    const OutputFile& output = outputs_[outputIndex_];
    if (outputLost_.empty() && output.opened.kind == FileKind::Regular) {
        const std::int64_t length = output_->Length();
        if (length >= 0 && length < output.writtenEnd) outputLost_ = CutText(output, length);
    }
    if (outputLost_.empty()) return false;
    entry.status = RowStatus::WriteFailed;
    entry.note = outputLost_;
    return true;
}

std::string ExportOutputs::CutText(const OutputFile& output, std::int64_t length) {
    return "输出文件 " + Quoted(output.path) + " 在导出过程中被截短（只剩 " + std::to_string(length) +
           " 字节，已写入到第 " + std::to_string(output.writtenEnd) + " 字节）";
}

bool ExportOutputs::OutputsIntact(std::int64_t only) {
    if (!outputLost_.empty()) return false;
    for (std::size_t o = 0; o < outputs_.size(); ++o) {
        const OutputFile& output = outputs_[o];
        if (!output.opened.Exists() || (only >= 0 && static_cast<std::int64_t>(o) != only)) continue;
        const FileIdentity now = files_.Identify(output.path);
        if (!now.Exists()) {
            outputLost_ = "输出文件 " + Quoted(output.path) + " 在导出过程中被删除或改名";
        } else if (!now.SameFile(output.opened)) {
            outputLost_ = "输出文件 " + Quoted(output.path) + " 在导出过程中被换成了另一个文件";
        } else if (now.kind == FileKind::Regular && now.size < output.writtenEnd) {
            outputLost_ = CutText(output, now.size);
        }
        if (!outputLost_.empty()) return false;
    }
    return true;
}

// Held until the output is closed (the merged output: the whole export), so that a
// second export cannot write the same file meanwhile.
bool ExportOutputs::Lock(RawHandle& output, const std::string& path, std::string& why, bool& refused) {
    const int error = output.LockExclusive();
    if (error == 0) return true;
    refused = true;
    report_.refused = true;
    why = guard_.LockRefusal("输出文件", path, error);
    return false;
}

bool ExportOutputs::OpenOutputFolder(std::string& why) {
    if (outputs_.empty() || IsDevicePath(outputs_[0].path)) return true;
    folderPath_ = FolderPart(outputs_[0].path);
    int error = 0;
    folder_ = io_.OpenFolder(folderPath_, error);
    if (!folder_ && error != 0) {
        why = "无法打开输出所在的文件夹 " + Quoted(folderPath_) + "：" + ErrorText(error);
        return false;
    }
    return true;
}

FolderHandle* ExportOutputs::FolderOf(const std::string& path) const {
    if (!folder_ || IsDevicePath(path) || FolderPart(path) != folderPath_) return nullptr;
    return folder_.get();
}

std::string ExportOutputs::LeafOf(const std::string& path) {
    const std::size_t separator = path.find_last_of("/\\");
    return separator == std::string::npos ? path : path.substr(separator + 1);
}

bool ExportOutputs::SyncWritten() {
    if (output_ && !SyncOutput(*output_, outputPath_)) return false;
    for (std::int64_t index : unsynced_) {
        RawHandle* handle = index == outputIndex_ ? output_.get() : held_[index].get();
        std::unique_ptr<RawHandle> reopened;
        if (handle == nullptr) {
            int error = 0;
            reopened = io_.OpenForReading(outputs_[index].path, error);
            if (!reopened) {
                syncError_ = "无法把输出文件 " + Quoted(outputs_[index].path) + " 写入磁盘（" + ErrorText(error) + "）";
                return false;
            }
            handle = reopened.get();
        }
        if (!SyncOutput(*handle, outputs_[index].path)) return false;
    }
    unsynced_.clear();
    // The new outputs' names reach the disk before a map counts their bytes.
    if (folderDirty_) {
        if (const int error = folder_->Sync(); error != 0) {
            syncError_ = "无法把文件夹 " + Quoted(folderPath_) + " 写入磁盘（" + ErrorText(error) + "）";
            return false;
        }
        folderDirty_ = false;
    }
    return true;
}

}  // namespace k2f
