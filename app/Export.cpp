/*
 * Copies marked regions of a disk or image into one merged output or one output per row, and words
 * the results. Prepare opens the source, examines each planned output and estimates the space
 * needed before anything is written; Run then takes the rows in order and fills one report entry
 * for each. A region goes through copy_file_range where both ends are regular files, and whatever
 * that leaves goes through a shared buffer that can replace unreadable sectors with zeros. Skipped
 * rows and bad sectors let the export continue, while a failed output ends it.
 */
#include "app/Export.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <map>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "app/Host.h"
#include "app/MessagePump.h"
#include "diskio/DeviceNames.h"

namespace k2f {
namespace {

// The copy buffer. The kernel copies into a page-aligned buffer several times faster than
// into one that merely has malloc's 16-byte alignment, so it is aligned to 2 MiB (also
// letting it sit on huge pages). Its bytes are not initialised: every byte written out
// was read or zero-filled first. Throws std::bad_alloc when the memory cannot be had.
class CopyBuffer {
public:
    // Growing discards the old contents, so a caller must fill the buffer again after each call. A
    // smaller request reuses the memory already held.
    std::uint8_t* Reserve(std::size_t size) {
        if (size > capacity_) {
            // Rounds up to whole alignment units: a request of 3 MiB reserves 4 MiB.
            const std::size_t rounded = (size + kAlignment - 1) / kAlignment * kAlignment;
            // The old block goes first, so two never exist at once. Release also resets the
            // pointer and capacity, which leaves the object empty rather than dangling if the
            // allocation throws.
            Release();
            data_ = static_cast<std::uint8_t*>(::operator new(rounded, std::align_val_t{kAlignment}));
            capacity_ = rounded;
        }
        return data_;
    }
    ~CopyBuffer() { Release(); }

private:
    static constexpr std::size_t kAlignment = 2 * 1024 * 1024;
    void Release() {
        // Memory obtained with an aligned operator new must be returned through the matching
        // aligned operator delete.
        if (data_ != nullptr) ::operator delete(data_, std::align_val_t{kAlignment});
        data_ = nullptr;
        capacity_ = 0;
    }
    std::uint8_t* data_ = nullptr;
    std::size_t capacity_ = 0;
};

std::string Quoted(const std::string& text) { return "“" + text + "”"; }

std::string RateText(std::int64_t bytes, std::uint32_t elapsedMs) {
    if (elapsedMs == 0) return {};
    // Working in double keeps the multiplication by 1000 from overflowing on large byte counts.
    const double perSecond = static_cast<double>(bytes) * 1000.0 / elapsedMs;
    return "，" + FormatByteCount(static_cast<std::int64_t>(perSecond)) + "/s";
}

// Why a marked row cannot be exported at all; empty when it can.
std::string SkipReason(const HitRegion& region) {
    if (region.sizeSectors < 0) return "大小为负（" + std::to_string(region.sizeSectors) + " 扇区），已跳过";
    if (region.startSector < 0) return "起始扇区为负（" + std::to_string(region.startSector) + "），已跳过";
    if (!region.representable) return "区域超出可寻址范围，已跳过";
    return {};
}

// Sums of region lengths that no file system could hold stop at the 64-bit limit.
std::int64_t SaturatingAdd(std::int64_t a, std::int64_t b) {
    std::int64_t sum = 0;
    return __builtin_add_overflow(a, b, &sum) ? std::numeric_limits<std::int64_t>::max() : sum;
}

bool IsPermissionError(int error) { return error == EACCES || error == EPERM; }

std::string Joined(const DeviceSet& devices) {
    std::string text;
    for (const std::string& device : devices) text += (text.empty() ? "" : "、") + device;
    return text;
}

// Words one row's outcome for the problem list, empty for a copied row. Several causes can apply
// to the same row and are joined by "；", for example unreadable sectors followed by bytes missing
// at the end of the source.
std::string RowProblem(const RowReport& row, bool stopped) {
    std::string what;
    auto append = [&what](const std::string& part) { what += (what.empty() ? "" : "；") + part; };
    switch (row.status) {
        case RowStatus::Copied:
            return {};
        case RowStatus::Skipped:
            append(row.note);
            break;
        case RowStatus::NotReached:
            append(stopped ? "未导出（导出已停止）" : "未导出（导出已中止）");
            break;
        case RowStatus::Incomplete:
        case RowStatus::WriteFailed:
            if (row.unreadableSectors > 0)
                append(std::to_string(row.unreadableSectors) + " 个扇区无法读取（已写入零）");
            if (row.bytesMissing > 0) append("超出源的末尾，缺少 " + std::to_string(row.bytesMissing) + " 字节");
            // A note on a failed row comes from an output that could not be opened or was refused;
            // without one, the failure happened while writing.
            if (row.status == RowStatus::WriteFailed && !row.note.empty()) {
                append(row.note + "，导出已中止");
            } else if (row.status == RowStatus::WriteFailed) {
                append("写入 " + Quoted(row.outputPath) + " 失败（" +
                       (row.writeError != 0 ? ErrorText(row.writeError) : std::string("未能全部写入")) + "），导出已中止");
            }
            break;
    }
    return "序号 " + row.number + "：" + what;
}

}  // namespace

// Puts the row's number before the extension: "out.img" with row 3 becomes "out_3.img". A dot
// counts only inside the last path component and with something after it, so "dir.d/part" becomes
// "dir.d/part_3" and "part." becomes "part_3".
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
    // The bound of 4 stops at the last unit in the table, so larger values stay in PiB. 1536 bytes
    // come out as "1.5 KiB".
    while (value >= 1024.0 && unit < 4) {
        value /= 1024.0;
        ++unit;
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.1f %s", value, units[unit]);
    return text;
}

std::string ExportProblemText(const ExportReport& report, std::size_t limit) {
    if (report.problems.empty()) return {};
    std::string text = "以下区域未完整导出，这些行仍保持勾选：";
    // The limit caps the rows listed, not those counted: 12 problems with a limit of 10 show ten
    // lines and then a line for the other 2.
    for (std::size_t i = 0; i < report.problems.size() && i < limit; ++i) text += "\n" + report.problems[i];
    if (report.problems.size() > limit)
        text += "\n……另有 " + std::to_string(report.problems.size() - limit) + " 项";
    return text;
}

std::string ExportSummary(const ExportReport& report) {
    const std::string total = "，共 " + FormatByteCount(report.bytesWritten);
    const std::string counts = std::to_string(report.regionsCopied) + "/" + std::to_string(report.regionsMarked);
    // The order decides which message wins. An export that was declined or never opened its output
    // has no meaningful counts, so those cases come before the ones that quote them.
    if (report.declined) return "未导出：输出所在的文件系统容纳不下";
    if (report.openFailed) return "导出失败：未写入任何数据";
    if (report.outOfMemory) return "内存不足，导出已中止：已导出 " + counts + " 个区域" + total;
    if (report.problems.empty())
        return report.stopped ? "已停止：已导出 " + counts + " 个区域" + total
                              : "已导出 " + std::to_string(report.regionsCopied) + " 个区域" + total;
    return (report.stopped ? "已停止：已导出 " : "已导出 ") + counts + " 个区域" + total + "；" +
           std::to_string(report.problems.size()) + " 项未完整导出";
}

class ExportJob::Impl {
public:
    Impl(const ExportRequest& request, RawIo& io, FileSystemInfo& files, Host& host)
        : request_(request), io_(io), files_(files), pump_(host) {
        // Report rows are built in the same order as the request's rows, and CopyRows pairs them
        // by index. Adding or removing an entry on one side alone would attach results to the
        // wrong row.
        report.regionsMarked = static_cast<int>(request_.rows.size());
        for (const ExportRow& row : request_.rows) {
            RowReport& entry = report.rows.emplace_back();
            entry.number = row.number;
            entry.position = row.position;
            entry.sourceStart = row.region.start;
        }
    }

    // Gathers everything known about the source and the outputs without opening an output for
    // writing. The source must come first, since the checks on outputs compare against its
    // identity and the sizes depend on its length. Returning false leaves the reason in the
    // report; a lack of space does not fail here but is only described in shortfall.
    bool Prepare() {
        if (!OpenSource()) return false;
        // Loaded list files are remembered by identity, because comparing path texts would miss
        // the same file reached under another name.
        for (const std::string& path : request_.refusedPaths) refusedFiles_.emplace_back(path, files_.Identify(path));
        if (sourceIdentity_.kind == FileKind::BlockDevice) foundation_ = files_.FoundationOf(sourceIdentity_);
        // Every output is looked at before the first byte is written to any of them.
        std::map<std::string, PlannedOutput> outputs;
        // Creates the merged entry even if each row turns out to be skipped, since Run opens that
        // output regardless and it has to be checked too.
        if (request_.rule == OutputRule::Merged) outputs[request_.outputPath];
        for (const ExportRow& row : request_.rows) {
            if (!SkipReason(row.region).empty()) continue;
            // Rows with the same output name add up in one entry, so a merged output ends with the
            // sum of all its regions.
            std::int64_t& bytes = outputs[OutputName(row)].bytes;
            bytes = SaturatingAdd(bytes, AvailableBytes(row.region));
        }
        for (auto& [path, output] : outputs) {
            output.identity = files_.Identify(path);
            std::string why = CheckOutput(path, output.identity);
            if (!why.empty()) return Refuse(why);
        }
        CheckSpace(outputs);
        return true;
    }

    // Needs a successful Prepare and can run only once: the copy uses source_ without testing it,
    // and the handle is released at the end. Running out of memory ends the copy, but the entries
    // of rows already handled are kept.
    void Run(const std::function<void(const RowReport&)>& onRowDone) {
        try {
            CopyRows(onRowDone);
        } catch (const std::bad_alloc&) {
            report.outOfMemory = true;
            report.failure = "内存不足：" + doing_ + "时无法再分配内存，导出已中止。";
        }
        // Both handles are released whichever way the copy ended, before the problem texts are
        // built.
        output_.reset();
        source_.reset();
        try {
            CollectProblems();
        } catch (const std::bad_alloc&) {
            report.problems.clear();
        }
    }

    ExportReport report;
    std::string shortfall;

private:
    // Marks the whole export as not begun. openFailed makes the summary say that nothing was
    // written and keeps unreached rows out of the problem list; the false result lets a caller
    // return it directly.
    bool Refuse(const std::string& why) {
        report.openFailed = true;
        report.refused = true;
        report.failure = why;
        return false;
    }

    bool OpenSource() {
        const std::string& path = request_.sourcePath;
        if (path.empty()) return Refuse("尚未选择源：请先打开磁盘或打开镜像。");
        int error = 0;
        source_ = io_.OpenSource(path, error);
        if (!source_) {
            std::string why = "无法打开源 " + Quoted(path) + "：" + ErrorText(error);
            // Reading a raw disk takes a right that ordinary users do not have.
            if (IsPermissionError(error) && (IsDevicePath(path) || files_.Identify(path).kind == FileKind::BlockDevice))
                why += "\n读取磁盘需要相应的权限：请以 root 身份运行，或把用户加入 disk 组（sudo usermod -aG disk 用户名，重新登录后生效）。";
            return Refuse(why);
        }
        sourceIdentity_ = source_->Identity();
        // A FIFO, /dev/zero or a terminal reads as bytes but holds no sectors to cut out.
        if (sourceIdentity_.kind != FileKind::Regular && sourceIdentity_.kind != FileKind::BlockDevice) {
            source_.reset();
            return Refuse("源 " + Quoted(path) + " 是" + FileKindText(sourceIdentity_.kind) + "，不是磁盘或镜像");
        }
        // A negative length means the end is unknown; regions are then taken at full length and a
        // short read reveals the end.
        sourceLength_ = source_->Length();
        // Only a permission to try: each output must qualify too, and CopyInKernel withdraws it
        // for the rest of the export when the system cannot do such a copy.
        kernelCopy_ = sourceIdentity_.kind == FileKind::Regular && source_->NativeDescriptor() >= 0;
        return true;
    }

    std::string OutputName(const ExportRow& row) const {
        return request_.rule == OutputRule::Merged ? request_.outputPath
                                                   : SeparateOutputName(request_.outputPath, row.position);
    }

    // The bytes a region puts into its output: as far as the source goes.
    std::int64_t AvailableBytes(const HitRegion& region) const {
        if (sourceLength_ < 0) return region.length;
        // With a source of 1000 bytes, a region of 512 at 800 has 200 available, and one starting
        // at 1200 has 0. The clamp needs a length that is not negative, so callers turn rows away
        // with SkipReason first.
        return std::clamp<std::int64_t>(sourceLength_ - region.start, 0, region.length);
    }

    // What the export will write into one output, and what that output is now.
    struct PlannedOutput {
        std::int64_t bytes = 0;
        FileIdentity identity;
    };

    // Why an output must not be written, or empty. Looks, and opens nothing for writing.
    std::string CheckOutput(const std::string& path, const FileIdentity& output) {
        // Identity comes first so that an output that is the source itself gets that explanation
        // rather than a more general one about its kind or disk.
        std::string why = RefusedIdentity(path, output);
        if (!why.empty()) return why;
        if (output.kind == FileKind::Directory) return "输出文件 " + Quoted(path) + " 是文件夹";
        if (output.kind == FileKind::Fifo || output.kind == FileKind::Socket) return Unseekable(path, output.kind);
        if (output.kind == FileKind::CharacterDevice) {
            // Whether a device seeks shows only once it is open; read-only is enough to
            // see. One that cannot be opened so is looked at again when it is opened to write.
            int error = 0;
            auto probe = io_.OpenSource(path, error);
            // A probe that fails to open is no refusal here; OpenOutput asks again on the handle
            // opened for writing.
            if (probe && !probe->CanSeek()) return Unseekable(path, output.kind);
        }
        // Devices are known only for a block device source, so an image file may be exported to
        // the disk it lies on. Any single device in common is enough to refuse.
        if (!foundation_.devices.empty()) {
            DeviceSet shared;
            for (const std::string& device : DevicesUnder(path, output))
                if (foundation_.devices.count(device) != 0) shared.insert(device);
            if (!shared.empty())
                return "输出文件 " + Quoted(path) + " 位于源所在的磁盘上（" + Joined(shared) +
                       "）：写入会毁掉要恢复的数据，请把输出放到另一块磁盘上";
        }
        return {};
    }

    // The same file as the source, a file the source stands on, or an input of the list.
    std::string RefusedIdentity(const std::string& path, const FileIdentity& output) const {
        if (output.SameFile(sourceIdentity_)) return "输出文件 " + Quoted(path) + " 就是源，源不可写入";
        // Files behind a block device, as with a loop device, hold the source's own bytes, so
        // writing to one would change the source.
        for (const FileIdentity& backing : foundation_.backingFiles)
            if (output.SameFile(backing))
                return "输出文件 " + Quoted(path) + " 是源 " + Quoted(request_.sourcePath) + " 的后备文件，源不可写入";
        for (const auto& [loadedPath, loaded] : refusedFiles_)
            if (output.SameFile(loaded))
                return "输出文件 " + Quoted(path) + " 是已载入列表的位置文件 " + Quoted(loadedPath) + "，位置文件不可写入";
        return {};
    }

    static std::string Unseekable(const std::string& path, FileKind kind) {
        return "输出文件 " + Quoted(path) + " 是" + FileKindText(kind) +
               "，不能定位写入：导出把每个区域写到它在输出中的位置";
    }

    // Files yet to be created lie on their folder's file system: one look per folder.
    const DeviceSet& DevicesUnder(const std::string& path, const FileIdentity& output) {
        // An existing output is looked up under its own path. New files share their folder's
        // entry: "/d/out_1.img" and "/d/out_2.img" both use "/d/", and a name without a slash uses
        // ".".
        std::string key = path;
        if (!output.Exists()) {
            const std::size_t slash = path.rfind('/');
            key = slash == std::string::npos ? "." : path.substr(0, slash + 1);
        }
        auto found = devicesByPath_.find(key);
        // Entries of a std::map stay in place when others are added, so the returned reference
        // remains valid after later lookups.
        if (found == devicesByPath_.end()) found = devicesByPath_.emplace(key, files_.DevicesUnder(path)).first;
        return found->second;
    }

    // Fills shortfall with up to two complaints: the first output that would exceed the file
    // system's size limit, and a total larger than the free space. It refuses nothing, so the
    // caller decides whether to go on.
    void CheckSpace(const std::map<std::string, PlannedOutput>& outputs) {
        std::int64_t total = 0;
        std::string firstFile;
        for (const auto& [path, planned] : outputs) {
            const FileIdentity& output = planned.identity;
            const std::int64_t bytes = planned.bytes;
            // Writing to a device node takes no room in the file system that holds the node.
            if (output.IsDeviceNode()) continue;
            if (firstFile.empty()) firstFile = path;
            total = SaturatingAdd(total, bytes);
            // Asked once, for the first output that is not a device. Separate names differ only in
            // their last component, so they share a folder and the answer serves for the others.
            if (limitSpace_.path.empty()) {
                limitSpace_.path = path;
                limitSpace_.space = files_.SpaceFor(path);
            }
            const FileSystemSpace& space = limitSpace_.space;
            // Data is added after what the file already holds, so the limit applies to both
            // together: a file of 3 GiB that receives 2 GiB is judged as 5 GiB.
            const std::int64_t size = SaturatingAdd(output.size, bytes);
            if (space.fileSizeLimit >= 0 && size > space.fileSizeLimit && shortfall.empty()) {
                shortfall = "输出文件 " + Quoted(path) + " 将有 " + FormatByteCount(size) + "，超过 " +
                            space.typeName + " 文件系统单个文件的上限 " + FormatByteCount(space.fileSizeLimit) + "。";
            }
        }
        if (firstFile.empty() || !limitSpace_.space.known) return;
        // Only new bytes count here, since existing contents already occupy their space.
        if (total > limitSpace_.space.freeBytes) {
            shortfall += (shortfall.empty() ? "" : "\n") + std::string("输出 ") + Quoted(firstFile) +
                         " 所在的文件系统只剩 " + FormatByteCount(limitSpace_.space.freeBytes) + " 可用，导出要写入 " +
                         FormatByteCount(total) + "。";
        }
    }

    // Works through the rows in order and ends early on a failed output or a stop request. doing_
    // is updated before each step so that Run can say what was under way if memory runs out.
    void CopyRows(const std::function<void(const RowReport&)>& onRowDone) {
        doing_ = "准备导出";
        std::int64_t mergedOffset = 0;
        if (request_.rule == OutputRule::Merged) {
            std::string why;
            // Sets mergedOffset to the output's present length, so the regions follow what is
            // already in the file.
            output_ = OpenOutput(request_.outputPath, mergedOffset, why, report.refused);
            if (!output_) {
                report.openFailed = true;
                report.failure = why;
                return;
            }
            outputPath_ = request_.outputPath;
        }
        for (std::size_t i = 0; i < request_.rows.size(); ++i) {
            const ExportRow& row = request_.rows[i];
            RowReport& entry = report.rows[i];
            doing_ = "导出序号 " + row.number + " 的区域";
            const bool ended = !CopyRow(row, entry, mergedOffset);
            if (entry.status == RowStatus::Copied) ++report.regionsCopied;
            report.bytesWritten += entry.bytesWritten;
            ++rowsHandled_;
            // The callback sees the finished entry with the totals already updated, and it runs
            // for skipped and failed rows too, before the export ends.
            onRowDone(entry);
            if (ended) return;
            Pump();
            if (StopSeen()) {
                // A request noticed after the final row stopped nothing, so the export counts as
                // complete.
                report.stopped = i + 1 < request_.rows.size();
                return;
            }
        }
    }

    // False when the export must end here (its output failed).
    bool CopyRow(const ExportRow& row, RowReport& entry, std::int64_t& mergedOffset) {
        // Checked before any output is opened, so a skipped row in a separate export creates no
        // file and leaves the merged offset alone.
        const std::string skip = SkipReason(row.region);
        if (!skip.empty()) {
            entry.status = RowStatus::Skipped;
            entry.note = skip;
            return true;
        }
        std::int64_t offset = mergedOffset;
        if (request_.rule == OutputRule::Separate) {
            // One file open at a time, closed before the next, as a person would copy them.
            output_.reset();
            outputPath_ = OutputName(row);
            std::string why;
            bool refused = false;
            // Replaces offset with this file's own length; the merged offset plays no part for
            // separate files.
            output_ = OpenOutput(outputPath_, offset, why, refused);
            if (!output_) {
                entry.status = RowStatus::WriteFailed;
                entry.outputPath = outputPath_;
                entry.note = why;
                return false;
            }
        }
        entry.outputPath = outputPath_;
        entry.outputOffset = offset;
        CopyRegion(row.region, offset, entry);
        // Advances by what was written, not by the region's length, so a region cut short by the
        // end of the source leaves no gap before the next.
        if (request_.rule == OutputRule::Merged) mergedOffset += entry.bytesWritten;
        // Must precede the next assignment, which would otherwise overwrite the failure with
        // Copied or Incomplete.
        if (entry.status == RowStatus::WriteFailed) return false;
        entry.status = entry.unreadableSectors == 0 && entry.bytesMissing == 0 ? RowStatus::Copied : RowStatus::Incomplete;
        return true;
    }

    // Opens an output and gives where the export writes first: its length now. The
    // identity of what was opened is checked again, so a file swapped in after Prepare
    // looked is not written either; `refused` tells that from an open that failed.
    std::unique_ptr<RawHandle> OpenOutput(const std::string& path, std::int64_t& length, std::string& why,
                                          bool& refused) {
        int error = 0;
        auto output = io_.OpenForWriting(path, error);
        if (!output) {
            why = "无法打开输出文件 " + Quoted(path) + "：" + ErrorText(error);
            return nullptr;
        }
        // Taken from the open handle rather than the path, so it describes the file that would
        // really be written.
        const FileIdentity opened = output->Identity();
        why = RefusedIdentity(path, opened);
        if (why.empty() && opened.kind != FileKind::Regular && !output->CanSeek()) why = Unseekable(path, opened.kind);
        if (!why.empty()) {
            refused = true;
            return nullptr;
        }
        length = opened.kind == FileKind::Regular ? opened.size : std::max<std::int64_t>(output->Length(), 0);
        outputRegular_ = opened.kind == FileKind::Regular && output->NativeDescriptor() >= 0;
        return output;
    }

    // Either pointer may be null. This is asked only between rows, so a stop request never cuts a
    // region that has begun; it takes effect once that region is finished.
    bool StopSeen() const {
        return (request_.stopRequested != nullptr && *request_.stopRequested) ||
               (request_.interruptFlag != nullptr && *request_.interruptFlag != 0);
    }

    void Pump() {
        // The text is built inside the callback, so it reflects the counters at the moment the
        // pump asks for it.
        pump_.Run([this] {
            return "正在导出：" + std::to_string(rowsHandled_) + "/" + std::to_string(report.regionsMarked) +
                   " 个区域，已复制 " + FormatByteCount(bytesMoved_) + RateText(bytesMoved_, pump_.ElapsedSinceStartMs());
        });
    }

    // Tries the kernel copy first and gives the remainder to the buffer. If the kernel stops 4096
    // bytes into a region whose output starts at 10000, the buffer continues at output offset
    // 14096.
    void CopyRegion(const HitRegion& region, std::int64_t outputOffset, RowReport& entry) {
        const std::int64_t available = AvailableBytes(region);
        entry.bytesMissing = region.length - available;
        std::int64_t position = region.start;
        const std::int64_t end = region.start + available;
        if (position < end && kernelCopy_ && outputRegular_) position = CopyInKernel(position, end, outputOffset, entry);
        if (position < end && entry.status != RowStatus::WriteFailed)
            CopyThroughBuffer(position, end, outputOffset + (position - region.start), entry);
    }

    // copy_file_range between two regular files, in chunks so that the pump still runs.
    // Returns where it stopped; the caller copies the rest through the buffer, which also
    // sorts out short sources and failing sectors.
    std::int64_t CopyInKernel(std::int64_t position, std::int64_t end, std::int64_t outputOffset, RowReport& entry) {
        const int in = source_->NativeDescriptor();
        const int out = output_->NativeDescriptor();
        off_t inOffset = position;
        off_t outOffset = outputOffset;
        while (inOffset < end) {
            const std::size_t want = static_cast<std::size_t>(std::min<std::int64_t>(kExportChunkSize, end - inOffset));
            // The call advances both offsets by the bytes copied and leaves the descriptors' own
            // file positions untouched, so inOffset is always the next byte to copy.
            const ssize_t copied = copy_file_range(in, &inOffset, out, &outOffset, want, 0);
            if (copied > 0) {
                entry.bytesWritten += copied;
                bytesMoved_ += copied;
                Pump();
                continue;
            }
            if (copied < 0 && errno == EINTR) continue;
            // These errors mean the call does not work for this pair of files, so later regions
            // skip it. Others, such as a read error, end only this attempt, and the next region
            // tries again. A result of zero also ends the loop.
            if (copied < 0 && (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP ||
                               errno == EBADF || errno == ETXTBSY))
                kernelCopy_ = false;  // not between these two files: read and write from now on
            break;
        }
        return inOffset;
    }

    void CopyThroughBuffer(std::int64_t position, std::int64_t end, std::int64_t outputOffset, RowReport& entry) {
        while (position < end) {
            // The last piece is read with exactly its own length: a device refuses reads past its end.
            const std::size_t piece = static_cast<std::size_t>(std::min<std::int64_t>(kExportChunkSize, end - position));
            std::uint8_t* data = buffer_.Reserve(piece);
            std::size_t got = piece;
            bool ended = false;
            const TransferResult read = source_->ReadAt(position, data, piece);
            if (read.Failed()) {
                // Keep the whole sectors that arrived, then go sector by sector.
                const std::size_t good = read.bytes / kSectorSize * kSectorSize;
                got = good + ReadSectorBySector(position + static_cast<std::int64_t>(good), piece - good, data + good,
                                                entry, ended);
            } else if (read.bytes < piece) {
                // Fewer bytes without an error mean the source ended; what arrived is still
                // written before the loop is left.
                got = read.bytes;
                ended = true;
            }
            if (got > 0) {
                const TransferResult written = output_->WriteAt(outputOffset, data, got);
                // Counted before the failure test, so the report includes the part of a failed
                // write that reached the output.
                entry.bytesWritten += static_cast<std::int64_t>(written.bytes);
                bytesMoved_ += static_cast<std::int64_t>(written.bytes);
                if (written.Failed() || written.bytes < got) {
                    entry.status = RowStatus::WriteFailed;
                    entry.writeError = written.error;
                    return;
                }
            }
            position += static_cast<std::int64_t>(got);
            outputOffset += static_cast<std::int64_t>(got);
            if (ended) {
                // Adds to the shortage CopyRegion worked out from the known length. position has
                // already moved past the bytes obtained, so only the unread rest is counted.
                entry.bytesMissing += end - position;
                return;
            }
            Pump();
        }
    }

    // Reads count bytes one sector at a time; a sector that cannot be read becomes zeros.
    // Sets `ended` and returns the bytes placed when the source ends early.
    std::size_t ReadSectorBySector(std::int64_t offset, std::size_t count, std::uint8_t* data, RowReport& entry,
                                   bool& ended) {
        std::size_t done = 0;
        while (done < count) {
            const std::size_t want = std::min<std::size_t>(kSectorSize, count - done);
            const TransferResult read = source_->ReadAt(offset + static_cast<std::int64_t>(done), data + done, want);
            if (read.Failed()) {
                // Zeros hold the sector's place, so the sectors after it keep their right distance
                // from the start of the region. Clearing is needed because the buffer may still
                // hold data from an earlier piece.
                std::memset(data + done, 0, want);
                ++entry.unreadableSectors;
            } else if (read.bytes < want) {
                ended = true;
                return done + read.bytes;
            }
            done += want;
        }
        return done;
    }

    // Rows with problems first, in list order, then the rows not reached.
    void CollectProblems() {
        for (const RowReport& row : report.rows)
            if (row.status != RowStatus::Copied && row.status != RowStatus::NotReached)
                report.problems.push_back(RowProblem(row, report.stopped));
        if (report.openFailed) return;  // nothing was begun: the failure says it all
        for (const RowReport& row : report.rows)
            if (row.status == RowStatus::NotReached) report.problems.push_back(RowProblem(row, report.stopped));
    }

    // Held by reference, so the caller's request must outlive the job; the stop flags are read
    // through it while rows are being copied.
    const ExportRequest& request_;
    RawIo& io_;
    FileSystemInfo& files_;
    ThrottledPump pump_;
    std::unique_ptr<RawHandle> source_;
    FileIdentity sourceIdentity_;
    SourceFoundation foundation_;
    std::vector<std::pair<std::string, FileIdentity>> refusedFiles_;
    std::map<std::string, DeviceSet> devicesByPath_;
    struct {
        std::string path;
        FileSystemSpace space;
    } limitSpace_;
    std::int64_t sourceLength_ = -1;
    bool kernelCopy_ = false;
    std::unique_ptr<RawHandle> output_;
    std::string outputPath_;
    bool outputRegular_ = false;
    CopyBuffer buffer_;  // one buffer for the whole export, never larger than one chunk
    // Grows with each piece written, whereas report.bytesWritten grows only when a row ends, so
    // progress also moves within a long region.
    std::int64_t bytesMoved_ = 0;
    int rowsHandled_ = 0;
    std::string doing_;
};

ExportJob::ExportJob(const ExportRequest& request, RawIo& io, FileSystemInfo& files, Host& host)
    : impl_(std::make_unique<Impl>(request, io, files, host)) {}

// Defined here, where Impl is a complete type, because std::unique_ptr needs that to delete it.
ExportJob::~ExportJob() = default;

bool ExportJob::Prepare() { return impl_->Prepare(); }

const std::string& ExportJob::SpaceShortfall() const { return impl_->shortfall; }

void ExportJob::Run(const std::function<void(const RowReport&)>& onRowDone) { impl_->Run(onRowDone); }

ExportReport& ExportJob::report() { return impl_->report; }

}  // namespace k2f
