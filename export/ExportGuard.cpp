/*
 * Turns each reason not to write a file into a message for the user; an empty string means no
 * objection. SetSource comes first, since the identity and disk checks compare with the source,
 * its backing files and its devices. CheckOutput judges one output, CheckOtherWrittenFiles the
 * files written beside the outputs, and both use the same identity test and the same cached device
 * sets.
 */
#include "export/ExportGuard.h"

#include "export/ExportPlan.h"
#include "export/OutputGuard.h"

namespace k2f {
namespace {

std::string Quoted(const std::string& text) { return "“" + text + "”"; }

std::string Joined(const DeviceSet& devices) {
    std::string text;
    for (const std::string& device : devices) text += (text.empty() ? "" : "、") + device;
    return text;
}

}  // namespace

// Call it once: refusedFiles_ is appended to, not rebuilt. The position files are identified here
// so that later checks compare files and not names, and catch one reached by another path.
void ExportGuard::SetSource(const FileIdentity& source, SourceFoundation foundation) {
    sourceIdentity_ = source;
    foundation_ = std::move(foundation);
    for (const std::string& path : request_.refusedPaths) refusedFiles_.emplace_back(path, files_.Identify(path));
}

// An existing but empty file passes, and so does a device; the message counts the files that hold
// data and names the first in path order.
std::string ExportGuard::RefusedExisting(const std::map<std::string, PlannedOutput>& outputs) const {
    std::vector<std::string> held;
    for (const auto& [path, output] : outputs)
        if (output.identity.kind == FileKind::Regular && output.identity.size > 0) held.push_back(path);
    if (held.empty()) return {};
    return "输出文件已存在且不为空（" + std::to_string(held.size()) + " 个，如 " + Quoted(held.front()) +
           "）：未写入任何数据。要追加到末尾请给出 --append，要覆盖请给出 --overwrite";
}

std::string ExportGuard::CheckOutput(const std::string& path, const FileIdentity& output) {
    // Identity goes first, so that the source given as an output is named as such and not refused
    // for its kind or its disk.
    std::string why = RefusedIdentity(path, output);
    if (!why.empty()) return why;
    if (output.kind == FileKind::Directory) return "输出文件 " + Quoted(path) + " 是文件夹";
    if (output.kind == FileKind::Fifo || output.kind == FileKind::Socket) return Unseekable(path, output.kind);
    if (output.kind == FileKind::CharacterDevice) {
        // Whether a device seeks shows only once it is open; read-only is enough to
        // see. One that cannot be opened so (a terminal that is not this program's) is
        // said as what it is.
        int error = 0;
        auto probe = io_.OpenSource(path, error);
        if (probe && !probe->CanSeek()) return Unseekable(path, output.kind);
        if (!probe && error != 0)
            return "输出文件 " + Quoted(path) + " 是" + FileKindText(output.kind) + "，无法打开（" + ErrorText(error) +
                   "）";
    }
    // A new output is made where its name is, never through a link: one to nothing is
    // refused here rather than found taken when the export would create it.
    if (!output.Exists() && files_.NameTaken(path))
        return "输出文件 " + Quoted(path) + " 是指向不存在位置的符号链接：导出只新建文件，不跟随链接，不写入它";
    // One device in common is enough: with the source on A and the output spread over A and B, the
    // message names A. Without known source devices there is nothing to compare.
    if (!foundation_.devices.empty()) {
        DeviceSet shared;
        for (const std::string& device : DevicesUnder(path, output))
            if (foundation_.devices.count(device) != 0) shared.insert(device);
        if (!shared.empty())
            return "输出文件 " + Quoted(path) + " 位于源所在的磁盘上（" + Joined(shared) +
                   "）：写入会毁掉要恢复的数据，请把输出放到另一块磁盘上";
    }
    // Said before any question about free space: a file that cannot be written needs none.
    if (output.kind == FileKind::Regular) {
        if (const int error = files_.WriteAccess(path); error != 0)
            return "输出文件 " + Quoted(path) + " 是只读的，不能写入（" + ErrorText(error) + "）";
    } else if (!output.Exists()) {
        // For a new file the folder's answer counts, asked once per folder and kept as its error
        // code. It refuses only where the folder is there and is a directory; a missing folder is
        // not reported at this point.
        const std::string folder = FolderPart(path);
        auto found = folderAccess_.find(folder);
        if (found == folderAccess_.end()) found = folderAccess_.emplace(folder, files_.WriteAccess(folder)).first;
        if (found->second != 0 && files_.Identify(folder).kind == FileKind::Directory)
            return "输出文件 " + Quoted(path) + " 无法创建：文件夹 " + Quoted(folder) + " 不可写入（" +
                   ErrorText(found->second) + "）";
    }
    return {};
}

// The order decides which message a file that matches twice gets: source, then backing file, then
// position file.
std::string ExportGuard::RefusedIdentity(const std::string& path, const FileIdentity& output,
                                         const std::string& role) const {
    if (output.SameFile(sourceIdentity_)) return role + " " + Quoted(path) + " 就是源，源不可写入";
    for (const FileIdentity& backing : foundation_.backingFiles)
        if (output.SameFile(backing))
            return role + " " + Quoted(path) + " 是源 " + Quoted(request_.sourcePath) + " 的后备文件，源不可写入";
    for (const auto& [loadedPath, loaded] : refusedFiles_)
        if (output.SameFile(loaded))
            return role + " " + Quoted(path) + " 是已载入列表的位置文件 " + Quoted(loadedPath) + "，位置文件不可写入";
    return {};
}

// The rescued map goes into the read list only; RefusedIdentity does not know it, so the
// comparison with it is left to CheckWrittenFiles.
std::string ExportGuard::CheckOtherWrittenFiles(const std::map<std::string, PlannedOutput>& outputs) {
    std::vector<GuardedFile> read = {{request_.sourcePath, "源"}};
    for (const std::string& path : request_.refusedPaths) read.push_back({path, "位置文件"});
    if (!request_.rescuedMapPath.empty()) read.push_back({request_.rescuedMapPath, "ddrescue 映射文件"});
    std::vector<GuardedFile> replaced;
    if (!request_.mapfilePath.empty()) replaced.push_back({request_.mapfilePath, "映射文件"});
    if (!request_.hashLogPath.empty()) replaced.push_back({request_.hashLogPath, "哈希日志"});
    if (!request_.reportPath.empty()) replaced.push_back({request_.reportPath, "报告"});
    for (const GuardedFile& file : replaced) {
        const FileIdentity identity = files_.Identify(file.path);
        std::string why = RefusedIdentity(file.path, identity, file.role);
        if (why.empty()) why = OnSourceDisk(file.path, identity, file.role);
        if (!why.empty()) return why;
    }
    std::vector<GuardedFile> written;
    for (const auto& [path, output] : outputs) {
        // Identified anew instead of taken from output.identity, so a file that changed since that
        // look is judged as it is now.
        if (std::string why = RefusedIdentity(path, files_.Identify(path)); !why.empty()) return why;
        written.push_back({path, "输出文件"});
    }
    written.insert(written.end(), replaced.begin(), replaced.end());
    if (std::string why = CheckWrittenFiles(files_, read, written); !why.empty()) return why;
    for (const GuardedFile& file : replaced)
        if (std::string why = CheckReplacedFile(files_, file); !why.empty()) return why;
    return {};
}

// The disk test of CheckOutput for files with another role in the message.
std::string ExportGuard::OnSourceDisk(const std::string& path, const FileIdentity& identity, const std::string& role) {
    if (foundation_.devices.empty()) return {};
    DeviceSet shared;
    for (const std::string& device : DevicesUnder(path, identity))
        if (foundation_.devices.count(device) != 0) shared.insert(device);
    if (shared.empty()) return {};
    return role + " " + Quoted(path) + " 位于源所在的磁盘上（" + Joined(shared) +
           "）：写入会毁掉要恢复的数据，请把它放到另一块磁盘上";
}

std::string ExportGuard::Unseekable(const std::string& path, FileKind kind) {
    return "输出文件 " + Quoted(path) + " 是" + FileKindText(kind) +
           "，不能定位写入：导出把每个区域写到它在输出中的位置";
}

const DeviceSet& ExportGuard::DevicesUnder(const std::string& path, const FileIdentity& output) {
    std::string key = path;
    if (!output.Exists()) {
        const std::size_t slash = path.rfind('/');
        key = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    }
    auto found = devicesByPath_.find(key);
    if (found == devicesByPath_.end()) found = devicesByPath_.emplace(key, files_.DevicesUnder(path)).first;
    return found->second;
}

// Holds each file's final size against the limit for one file, and the sum of new bytes against
// the free space. The file system is looked up once per call, at the first output that is not a
// device node, and its figures serve for the rest.
std::string ExportGuard::SpaceShortfall(const std::map<std::string, PlannedOutput>& outputs, ExistingOutput existing,
                                        const std::map<std::string, std::int64_t>& restartBases) {
    std::string shortfall;
    limitSpace_ = {};
    std::int64_t total = 0;
    std::string firstFile;
    for (const auto& [path, planned] : outputs) {
        const FileIdentity& output = planned.identity;
        const std::int64_t bytes = planned.bytes;
        if (output.IsDeviceNode()) continue;
        if (firstFile.empty()) firstFile = path;
        // Saturating, so that a huge sum stays large instead of overflowing to a number that would
        // pass.
        total = SaturatingAdd(total, bytes);
        if (limitSpace_.path.empty()) {
            limitSpace_.path = path;
            limitSpace_.space = files_.SpaceFor(path);
        }
        const FileSystemSpace& space = limitSpace_.space;
        // Kept bytes count towards the file's size but not towards total, since they have their
        // space already: 3 GiB kept and 2 GiB added break a 4 GiB limit, yet need only 2 GiB free.
        const std::int64_t size = SaturatingAdd(KeptBytes(existing, restartBases, path, output), bytes);
        if (space.fileSizeLimit >= 0 && size > space.fileSizeLimit && shortfall.empty()) {
            shortfall = "输出文件 " + Quoted(path) + " 将有 " + FormatByteCount(size) + "，超过 " + space.typeName +
                        " 文件系统单个文件的上限 " + FormatByteCount(space.fileSizeLimit) + "。";
        }
    }
    // Without known free space only the size limit can object.
    if (firstFile.empty() || !limitSpace_.space.known) return shortfall;
    if (total > limitSpace_.space.freeBytes) {
        shortfall += (shortfall.empty() ? "" : "\n") + std::string("输出 ") + Quoted(firstFile) +
                     " 所在的文件系统只剩 " + FormatByteCount(limitSpace_.space.freeBytes) + " 可用，导出要写入 " +
                     FormatByteCount(total) + "。";
    }
    return shortfall;
}

// A lock held by another export asks the user to wait; other errors carry the system's text.
std::string ExportGuard::LockRefusal(const std::string& role, const std::string& path, int error) {
    if (error == SystemErrorCode(OwnError::Locked))
        return role + " " + Quoted(path) + " 正被另一个导出使用（已被锁定）：不写入它，请等那个导出结束";
    return "无法锁定" + role + " " + Quoted(path) + "（" + ErrorText(error) + "）：不写入它";
}

}  // namespace k2f
