#include "export/OutputGuard.h"

#include <map>

#include "diskio/RawIo.h"

namespace k2f {
namespace {

// Where a path leads: the file it names, or for one yet to be created its folder and
// name, so that two names of one file to be made ("a/x", "a/./x") are one place too.
struct FilePlace {
    FileIdentity file;
    FileIdentity folder;  // for a file yet to be created: the folder that would hold it
    std::string leaf;
};

std::string Quoted(const std::string& text) { return "“" + text + "”"; }

std::string LeafPart(const std::string& path) {
    const std::size_t separator = path.find_last_of("/\\");
    return separator == std::string::npos ? path : path.substr(separator + 1);
}

}  // namespace

std::string FolderPart(const std::string& path) {
    const std::size_t separator = path.find_last_of("/\\");
    if (separator == std::string::npos) return ".";
    if (separator == 0) return path.substr(0, 1);
    // "C:\x": the folder is the drive's root, not the drive's current folder.
    if (separator == 2 && path[1] == ':') return path.substr(0, 3);
    return path.substr(0, separator);
}

std::string CheckWrittenFiles(FileSystemInfo& files, const std::vector<GuardedFile>& read,
                              const std::vector<GuardedFile>& written) {
    // Thousands of separate parts: each place by a key, each folder looked at once.
    std::map<std::string, FileIdentity> folders;
    auto key = [&](const std::string& path, FilePlace& place) {
        place.file = files.Identify(path);
        const FileIdentity& file = place.file;
        if (file.IsDeviceNode())
            return "d" + std::to_string(static_cast<int>(file.kind)) + ":" + std::to_string(file.device);
        if (file.Exists()) return "f" + std::to_string(file.volume) + ":" + std::to_string(file.index);
        const std::string folder = FolderPart(path);
        auto found = folders.find(folder);
        if (found == folders.end()) found = folders.emplace(folder, files.Identify(folder)).first;
        place.folder = found->second;
        place.leaf = LeafPart(path);
        return "n" + std::to_string(place.folder.volume) + ":" + std::to_string(place.folder.index) + "/" + place.leaf;
    };
    std::map<std::string, std::size_t> readKeys;
    for (std::size_t k = 0; k < read.size(); ++k) {
        FilePlace place;
        const std::string at = key(read[k].path, place);
        if (place.file.Exists()) readKeys.emplace(at, k);
    }
    std::map<std::string, std::size_t> writtenKeys;
    for (std::size_t k = 0; k < written.size(); ++k) {
        const GuardedFile& file = written[k];
        FilePlace place;
        const std::string at = key(file.path, place);
        const std::string named = file.role + " " + Quoted(file.path);
        if (place.file.kind == FileKind::Directory) return named + " 是文件夹";
        if (!place.file.Exists()) {
            if (!place.folder.Exists()) return named + " 无法创建：文件夹 " + Quoted(FolderPart(file.path)) + " 不存在";
            if (place.folder.kind != FileKind::Directory)
                return named + " 无法创建：" + Quoted(FolderPart(file.path)) + " 不是文件夹";
        }
        if (const auto found = readKeys.find(at); found != readKeys.end()) {
            const GuardedFile& other = read[found->second];
            return named + " 是要读取的" + other.role + " " + Quoted(other.path) + "，" + other.role + "不可写入";
        }
        const auto [found, added] = writtenKeys.emplace(at, k);
        if (!added) {
            const GuardedFile& other = written[found->second];
            return named + " 与" + other.role + " " + Quoted(other.path) + " 是同一个文件：一个文件只能有一种用途";
        }
    }
    return {};
}

std::string CheckReplacedFile(FileSystemInfo& files, const GuardedFile& file) {
    const FileIdentity identity = files.Identify(file.path);
    const std::string named = file.role + " " + Quoted(file.path);
    // A new file renamed over a FIFO or a device would put a plain file in the node's place.
    if (identity.Exists() && identity.kind != FileKind::Regular)
        return named + " 是" + FileKindText(identity.kind) + "，只能写入普通文件";
    // The new content is made beside it and renamed over it: its folder must take a new file.
    if (const int error = files.WriteAccess(FolderPart(file.path)); error != 0)
        return named + " 无法写入：所在的文件夹不可写入（" + ErrorText(error) + "）";
    return {};
}

}  // namespace k2f
