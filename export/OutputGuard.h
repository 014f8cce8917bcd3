#pragma once
#include <string>
#include <vector>

#include "diskio/FileSystemInfo.h"

namespace k2f {

// One file a command reads or writes, by what its path names when the command starts.
struct GuardedFile {
    std::string path;
    std::string role;  // how messages name it: "输出文件", "映射文件", "哈希日志"…
};

// The folder part of a path ("." when it has none; "/" or "\" separate).
std::string FolderPart(const std::string& path);

// Why the files a command writes must not be written, or empty: two of them are one file,
// one of them is a file it reads, or one cannot be created (its folder is missing or is
// no folder, or the name is a folder). Looks only; nothing is opened.
std::string CheckWrittenFiles(FileSystemInfo& files, const std::vector<GuardedFile>& read,
                              const std::vector<GuardedFile>& written);

// The same for a file that is replaced whole (a map, a hash log, a report, --output):
// it must be a regular file when it exists, and writable.
std::string CheckReplacedFile(FileSystemInfo& files, const GuardedFile& file);

}  // namespace k2f
