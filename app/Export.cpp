#include "app/Export.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/HitList.h"
#include "app/MainWindow.h"
#include "controls/listview/YListView.h"
#include "support/FileDialog.h"
#include "support/Selection.h"

namespace k2f {
namespace {

// The window stays live during an export, but running its messages after every one of
// thousands of small regions would cost more than the copy itself.
constexpr std::uint32_t kPumpIntervalMs = 30;

// The copy buffer. The kernel copies into a page-aligned buffer several times faster than
// into one that merely has malloc's 16-byte alignment, so it is aligned to 2 MiB (also
// letting it sit on huge pages). Its bytes are not initialised: every byte written out
// was read or zero-filled first.
class CopyBuffer {
public:
    // Null when the memory cannot be had.
    std::uint8_t* Reserve(std::size_t size) {
        if (size > capacity_) {
            constexpr std::size_t kAlignment = 2 * 1024 * 1024;
            const std::size_t rounded = (size + kAlignment - 1) / kAlignment * kAlignment;
            data_.reset(static_cast<std::uint8_t*>(std::aligned_alloc(kAlignment, rounded)));
            capacity_ = data_ ? rounded : 0;
        }
        return data_.get();
    }

private:
    struct Free {
        void operator()(std::uint8_t* p) const { std::free(p); }
    };
    std::unique_ptr<std::uint8_t, Free> data_;
    std::size_t capacity_ = 0;
};

std::string Quoted(const std::string& text) { return "“" + text + "”"; }

bool IsRegularFile(int fd) {
    struct stat st {};
    return fd >= 0 && fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}

// Two nodes of one device are that device whatever their permissions.
bool IsSameFile(const struct stat& target, const struct stat& open) {
    if ((S_ISBLK(target.st_mode) || S_ISCHR(target.st_mode)) && (target.st_mode & S_IFMT) == (open.st_mode & S_IFMT))
        return target.st_rdev == open.st_rdev;
    return target.st_dev == open.st_dev && target.st_ino == open.st_ino;
}

// True when path names the very file or device that the descriptor has open, so that an
// output chosen on top of the source is refused before anything is opened for writing.
bool IsSameFile(const std::string& path, int fd) {
    struct stat target {};
    struct stat open {};
    if (fd < 0 || stat(path.c_str(), &target) != 0 || fstat(fd, &open) != 0) return false;
    return IsSameFile(target, open);
}

// The same for an output and a position file, whatever the two paths are spelt like.
bool IsSameFile(const std::string& path, const std::string& other) {
    struct stat target {};
    struct stat loaded {};
    if (stat(path.c_str(), &target) != 0 || stat(other.c_str(), &loaded) != 0) return false;
    return IsSameFile(target, loaded);
}

// What became of one region.
struct RowOutcome {
    std::int64_t bytesWritten = 0;
    std::int64_t unreadableSectors = 0;  // written as zeros, so no later byte moved
    std::int64_t bytesMissing = 0;       // past the end of the source
    bool writeFailed = false;
    int writeError = 0;
    bool Complete() const { return !writeFailed && unreadableSectors == 0 && bytesMissing == 0; }
};

std::string RateText(std::int64_t bytes, std::uint32_t elapsedMs) {
    if (elapsedMs == 0) return {};
    const double perSecond = static_cast<double>(bytes) * 1000.0 / elapsedMs;
    return "，" + FormatByteCount(static_cast<std::int64_t>(perSecond)) + "/s";
}

// One run of SaveMerged or SaveSeparately: the source, the reused buffer, the throttled
// message pump, the progress caption and the report.
class ExportRun {
public:
    ExportRun(MainWindow& window, ExportReport& report)
        : window_(window), host_(window.GetHost()), list_(window.List()), io_(window.Io()), report_(report) {
        startTick_ = Tick();
        count_ = list_.ListCount();
        report_.regionsMarked = CountMarked(count_);
    }

    // Opens the source read-only; false, with the message shown, when it cannot be opened.
    bool OpenSource() {
        const std::string& path = window_.SourcePath;
        if (path.empty()) {
            FailToOpen("尚未选择源：请先打开磁盘或打开镜像。");
            return false;
        }
        int error = 0;
        source_ = io_.OpenForReading(path, error);
        if (!source_) {
            FailToOpen("无法打开源 " + Quoted(path) + "：" + ErrorText(error));
            return false;
        }
        struct stat st {};
        if (fstat(source_->NativeDescriptor(), &st) == 0 && S_ISDIR(st.st_mode)) {
            source_.reset();
            FailToOpen("源 " + Quoted(path) + " 是文件夹，不是磁盘或镜像");
            return false;
        }
        sourceLength_ = source_->Length();
        kernelCopy_ = IsRegularFile(source_->NativeDescriptor());
        return true;
    }

    // Opens an output for appending; null, with the reason in `why`, when it cannot be.
    std::unique_ptr<RawHandle> OpenOutput(const std::string& path, std::string& why) {
        if (IsSameFile(path, source_->NativeDescriptor())) {
            why = "输出文件 " + Quoted(path) + " 就是源，源不可写入";
            return nullptr;
        }
        for (const std::string& positionFile : window_.LoadedPositionFiles) {
            if (IsSameFile(path, positionFile)) {
                why = "输出文件 " + Quoted(path) + " 是已载入列表的位置文件 " + Quoted(positionFile) +
                      "，位置文件不可写入";
                return nullptr;
            }
        }
        int error = 0;
        auto output = io_.OpenForWriting(path, error);
        if (!output) why = "无法打开输出文件 " + Quoted(path) + "：" + ErrorText(error);
        return output;
    }

    // The message for a source or output that could not be opened: nothing was written.
    void FailToOpen(const std::string& why) {
        report_.openFailed = true;
        report_.problems.push_back(why);
        host_.ShowMessage(why + "\n未写入任何数据，勾选保持不变。", kApplicationTitle, MessageIcon::Exclamation);
    }

    int CountMarked(std::int32_t count) const {
        int marked = 0;
        for (std::int32_t row = 0; row < count; ++row)
            if (list_.Selected(row)) ++marked;
        return marked;
    }

    // A marked row that cannot be exported at all is named in the report and skipped.
    bool Skippable(std::int32_t row, const HitRegion& region) {
        if (region.sizeSectors < 0) {
            AddProblem(row, "大小为负（" + std::to_string(region.sizeSectors) + " 扇区），已跳过");
            return true;
        }
        if (region.startSector < 0) {
            AddProblem(row, "起始扇区为负（" + std::to_string(region.startSector) + "），已跳过");
            return true;
        }
        if (!region.representable) {
            AddProblem(row, "区域超出可寻址范围，已跳过");
            return true;
        }
        return false;
    }

    // Copies one row's region to the output and clears its mark when every byte arrived.
    // False when the output failed: the export ends at once.
    bool ExportRow(std::int32_t row, const HitRegion& region, RawHandle& output, const std::string& outputPath) {
        const RowOutcome outcome = CopyRegion(output, region.start, region.length);
        ++regionsHandled_;
        report_.bytesWritten += outcome.bytesWritten;
        if (outcome.Complete()) {
            list_.SetItemState(row, false);
            ++report_.regionsCopied;
            return true;
        }
        std::string what;
        auto append = [&what](const std::string& part) { what += (what.empty() ? "" : "；") + part; };
        if (outcome.unreadableSectors > 0)
            append(std::to_string(outcome.unreadableSectors) + " 个扇区无法读取（已写入零）");
        if (outcome.bytesMissing > 0)
            append("超出源的末尾，缺少 " + std::to_string(outcome.bytesMissing) + " 字节");
        if (outcome.writeFailed) {
            append("写入 " + Quoted(outputPath) + " 失败（" +
                   (outcome.writeError != 0 ? ErrorText(outcome.writeError) : std::string("未能全部写入")) +
                   "），导出已中止");
        }
        AddProblem(row, what);
        return !outcome.writeFailed;
    }

    void AddProblem(std::int32_t row, const std::string& what) {
        report_.problems.push_back("序号 " + SequenceNumber(row) + "：" + what);
    }

    void AddProblem(const std::string& line) { report_.problems.push_back(line); }

    // Runs the window's messages at most every kPumpIntervalMs; the first call always runs.
    void Pump() {
        const std::uint32_t now = Tick();
        if (pumped_ && now - lastPump_ < kPumpIntervalMs) return;
        pumped_ = true;
        lastPump_ = now;
        host_.SetLabelCaption("正在导出：" + std::to_string(regionsHandled_) + "/" +
                              std::to_string(report_.regionsMarked) + " 个区域，已复制 " +
                              FormatByteCount(bytesMoved_) + RateText(bytesMoved_, now - startTick_));
        host_.ProcessPendingMessages();
    }

    // The closing caption and, when anything was not copied in full, the one message.
    void Finish(std::int32_t stillMarkedAfterAbort) {
        const std::string total = "，共 " + FormatByteCount(report_.bytesWritten);
        const std::string counts = std::to_string(report_.regionsCopied) + "/" + std::to_string(report_.regionsMarked);
        if (report_.openFailed && report_.regionsCopied == 0 && regionsHandled_ == 0) {
            host_.SetLabelCaption("导出失败：未写入任何数据");
            return;
        }
        if (report_.problems.empty()) {
            host_.SetLabelCaption(report_.stopped ? "已停止：已导出 " + counts + " 个区域" + total
                                                  : "已导出 " + std::to_string(report_.regionsCopied) + " 个区域" + total);
            return;
        }
        host_.SetLabelCaption((report_.stopped ? "已停止：已导出 " : "已导出 ") + counts + " 个区域" + total + "；" +
                              std::to_string(report_.problems.size()) + " 项未完整导出");
        std::string text = "以下区域未完整导出，这些行仍保持勾选：";
        for (std::size_t i = 0; i < report_.problems.size() && i < kExportMessageRowLimit; ++i)
            text += "\n" + report_.problems[i];
        if (report_.problems.size() > kExportMessageRowLimit)
            text += "\n……另有 " + std::to_string(report_.problems.size() - kExportMessageRowLimit) + " 项";
        if (stillMarkedAfterAbort > 0)
            text += "\n其后仍有 " + std::to_string(stillMarkedAfterAbort) + " 个勾选的行未导出。";
        host_.ShowMessage(text, kApplicationTitle, MessageIcon::Exclamation);
    }

    // The row walk of both exports over the ListCount taken when the export began:
    // each marked row that can be exported goes to exportRow, which returns false to end
    // the export at once; StopExport is seen after each row. Returns the marked rows that
    // an ended export did not reach.
    template <typename ExportRowFunction>
    std::int32_t ExportMarkedRows(ExportRowFunction exportRow) {
        for (std::int32_t row = 0; row < count_; ++row) {
            // A command run during a pause may have emptied or refilled the list.
            if (row < list_.ListCount() && list_.Selected(row)) {
                const HitRegion region = RowRegion(list_, row);
                if (!Skippable(row, region) && !exportRow(row, region)) return MarkedAfter(row, count_);
            }
            Pump();
            if (window_.StopRequested || (window_.InterruptFlag != nullptr && *window_.InterruptFlag != 0)) {
                report_.stopped = row + 1 < count_;
                break;
            }
        }
        return 0;
    }

    // Marked rows after `row` that an aborted export did not reach.
    std::int32_t MarkedAfter(std::int32_t row, std::int32_t count) const {
        std::int32_t marked = 0;
        for (std::int32_t r = row + 1; r < count && r < list_.ListCount(); ++r)
            if (list_.Selected(r)) ++marked;
        return marked;
    }

private:
    // Host derives TickCount from both of its services; they are the one clock.
    std::uint32_t Tick() { return static_cast<TimerService&>(host_).TickCount(); }

    std::string SequenceNumber(std::int32_t row) const {
        return row < list_.ListCount() ? list_.ListItem(row) : std::to_string(row + 1);
    }

    RowOutcome CopyRegion(RawHandle& output, std::int64_t start, std::int64_t length) {
        RowOutcome outcome;
        std::int64_t available = length;
        if (sourceLength_ >= 0) available = std::clamp<std::int64_t>(sourceLength_ - start, 0, length);
        outcome.bytesMissing = length - available;
        if (available == 0) return outcome;
        if (!output.SeekToEnd()) {
            outcome.writeFailed = true;
            return outcome;
        }
        std::int64_t position = start;
        const std::int64_t end = start + available;
        if (kernelCopy_ && IsRegularFile(output.NativeDescriptor()))
            position = CopyInKernel(output, position, end, outcome);
        if (position < end && !outcome.writeFailed) CopyThroughBuffer(output, position, end, outcome);
        return outcome;
    }

    // copy_file_range between two regular files, in chunks so that the pump still runs.
    // Returns where it stopped; the caller copies the rest through the buffer, which also
    // sorts out short sources and failing sectors.
    std::int64_t CopyInKernel(RawHandle& output, std::int64_t position, std::int64_t end, RowOutcome& outcome) {
        const int in = source_->NativeDescriptor();
        const int out = output.NativeDescriptor();
        struct stat st {};
        if (fstat(out, &st) != 0) return position;
        off_t inOffset = position;
        off_t outOffset = st.st_size;  // the export appends at the output's end
        while (inOffset < end) {
            const std::size_t want = static_cast<std::size_t>(std::min<std::int64_t>(kExportChunkSize, end - inOffset));
            const ssize_t copied = copy_file_range(in, &inOffset, out, &outOffset, want, 0);
            if (copied > 0) {
                outcome.bytesWritten += copied;
                bytesMoved_ += copied;
                Pump();
                continue;
            }
            if (copied < 0 && errno == EINTR) continue;
            if (copied < 0 && (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP ||
                               errno == EBADF || errno == ETXTBSY))
                kernelCopy_ = false;  // not between these two files: read and write from now on
            break;
        }
        // The handle's own position must follow the bytes the kernel appended.
        if (!output.SeekTo(outOffset)) outcome.writeFailed = true;
        return inOffset;
    }

    void CopyThroughBuffer(RawHandle& output, std::int64_t position, std::int64_t end, RowOutcome& outcome) {
        bool seekNeeded = true;
        while (position < end) {
            // The last piece is read with exactly its own length: a device refuses reads past its end.
            const std::size_t piece = static_cast<std::size_t>(std::min<std::int64_t>(kExportChunkSize, end - position));
            std::uint8_t* data = buffer_.Reserve(piece);
            if (data == nullptr) {
                outcome.writeFailed = true;
                outcome.writeError = ENOMEM;
                return;
            }
            std::size_t got = piece;
            bool ended = false;
            TransferResult read;
            const bool positioned = !seekNeeded || source_->SeekTo(position);
            if (positioned) read = source_->Read(data, piece);
            if (!positioned || read.Failed()) {
                // Keep the whole sectors that arrived, then go sector by sector.
                const std::size_t good = positioned ? read.bytes / kSectorSize * kSectorSize : 0;
                got = good + ReadSectorBySector(position + static_cast<std::int64_t>(good), piece - good, data + good,
                                                outcome, ended);
                seekNeeded = true;
            } else if (read.bytes < piece) {
                got = read.bytes;
                ended = true;
            } else {
                seekNeeded = false;
            }
            if (got > 0) {
                const TransferResult written = output.Write(data, got);
                outcome.bytesWritten += static_cast<std::int64_t>(written.bytes);
                bytesMoved_ += static_cast<std::int64_t>(written.bytes);
                if (written.Failed() || written.bytes < got) {
                    outcome.writeFailed = true;
                    outcome.writeError = written.error;
                    return;
                }
            }
            position += static_cast<std::int64_t>(got);
            if (ended) {
                outcome.bytesMissing += end - position;
                return;
            }
            Pump();
        }
    }

    // Reads count bytes one sector at a time; a sector that cannot be read becomes zeros.
    // Sets `ended` and returns the bytes placed when the source ends early.
    std::size_t ReadSectorBySector(std::int64_t offset, std::size_t count, std::uint8_t* data, RowOutcome& outcome,
                                   bool& ended) {
        std::size_t done = 0;
        while (done < count) {
            const std::size_t want = std::min<std::size_t>(kSectorSize, count - done);
            TransferResult read;
            const bool positioned = source_->SeekTo(offset + static_cast<std::int64_t>(done));
            if (positioned) read = source_->Read(data + done, want);
            if (!positioned || read.Failed()) {
                std::memset(data + done, 0, want);
                ++outcome.unreadableSectors;
            } else if (read.bytes < want) {
                ended = true;
                return done + read.bytes;
            }
            done += want;
        }
        return done;
    }

    MainWindow& window_;
    Host& host_;
    YListView& list_;
    RawIo& io_;
    ExportReport& report_;
    std::unique_ptr<RawHandle> source_;
    std::int64_t sourceLength_ = -1;
    std::int32_t count_ = 0;  // ListCount when the export began
    bool kernelCopy_ = false;
    CopyBuffer buffer_;  // one buffer for the whole export, never larger than one chunk
    std::int64_t bytesMoved_ = 0;
    int regionsHandled_ = 0;
    bool pumped_ = false;
    std::uint32_t lastPump_ = 0;
    std::uint32_t startTick_ = 0;
};

}  // namespace

std::string SeparateOutputName(const std::string& chosenPath, std::int32_t row) {
    const std::string suffix = "_" + std::to_string(row);
    const std::size_t separator = chosenPath.find_last_of("/\\");
    const std::size_t leafStart = separator == std::string::npos ? 0 : separator + 1;
    const std::size_t dot = chosenPath.rfind('.');
    if (dot != std::string::npos && dot >= leafStart && dot + 1 < chosenPath.size())
        return chosenPath.substr(0, dot) + suffix + chosenPath.substr(dot);
    std::string base = chosenPath;
    if (base.size() > leafStart && base.back() == '.') base.pop_back();  // "part." has no extension either
    return base + suffix;
}

std::string FormatByteCount(std::int64_t bytes) {
    if (bytes < 1024) return std::to_string(bytes) + " 字节";
    static const char* const units[] = {"KiB", "MiB", "GiB", "TiB", "PiB"};
    double value = static_cast<double>(bytes) / 1024.0;
    int unit = 0;
    while (value >= 1024.0 && unit < 4) {
        value /= 1024.0;
        ++unit;
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.1f %s", value, units[unit]);
    return text;
}

void MainWindow::OpenImage() {
    if (!IsEnabled(MenuCommand::OpenImage)) return;
    const std::string path =
        FileDialog(host_, false, "请选择文件", "磁盘文件 |*.img;*.dsk|所有文件 (*.*)|*.*", std::string());
    if (path.empty()) return;
    SourcePath = path;
    ProgramSelection().SelectedSource = path;
    host_.SetFrameCaption(ProgramSelection().SelectedSource);
}

void MainWindow::SaveMerged() {
    if (!IsEnabled(MenuCommand::SaveMerged)) return;
    StopRequested = false;
    const std::string path =
        FileDialog(host_, true, "保存文件到", "*.*", std::string(), {}, {}, ExistingFile::Append);
    if (path.empty()) return;
    ExportMerged(path);
}

void MainWindow::SaveSeparately() {
    if (!IsEnabled(MenuCommand::SaveSeparately)) return;
    StopRequested = false;
    const std::string path =
        FileDialog(host_, true, "保存文件到", "*.*", std::string(), {}, {}, ExistingFile::Append);
    if (path.empty()) return;
    ExportSeparately(path);
}

ExportReport MainWindow::ExportMerged(const std::string& outputPath) {
    ExportReport report;
    CommandScope scope(*this, RunningCommand::Export);
    if (!scope.Started()) {
        report.cancelled = true;
        return report;
    }
    StopRequested = false;
    ExportRun run(*this, report);
    if (!run.OpenSource()) {
        run.Finish(0);
        return report;
    }
    std::string why;
    auto output = run.OpenOutput(outputPath, why);
    if (!output) {
        run.FailToOpen(why);
        run.Finish(0);
        return report;
    }
    const std::int32_t stillMarked = run.ExportMarkedRows([&](std::int32_t row, const HitRegion& region) {
        return run.ExportRow(row, region, *output, outputPath);
    });
    output.reset();
    run.Finish(stillMarked);
    return report;
}

ExportReport MainWindow::ExportSeparately(const std::string& chosenPath) {
    ExportReport report;
    CommandScope scope(*this, RunningCommand::Export);
    if (!scope.Started()) {
        report.cancelled = true;
        return report;
    }
    StopRequested = false;
    SavePath = chosenPath;
    SaveExt = GetFileExt(SavePath);
    ExportRun run(*this, report);
    if (!run.OpenSource()) {
        run.Finish(0);
        return report;
    }
    const std::int32_t stillMarked = run.ExportMarkedRows([&](std::int32_t row, const HitRegion& region) {
        const std::string name = SeparateOutputName(chosenPath, row);
        std::string why;
        auto output = run.OpenOutput(name, why);
        // An output that cannot be opened is most often a missing folder or a full
        // disk, which the next row would meet as well: end the export here.
        if (!output) {
            run.AddProblem(why + "，导出已中止");
            return false;
        }
        return run.ExportRow(row, region, *output, name);
    });
    run.Finish(stillMarked);
    return report;
}

}  // namespace k2f
