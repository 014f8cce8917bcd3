#pragma once
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "export/Export.h"
#include "diskio/FileSystemInfo.h"
#include "diskio/RawIo.h"

namespace k2f {

// What the export will write into one output, and what that output is now.
struct LookedOutput {
    std::int64_t bytes = 0;
    FileIdentity identity;
};

// Every refusal of the export's outputs and written files, and the space check: looks at
// the files and the file systems, and opens nothing for writing. Told the source once it
// is open.
class ExportGuard {
public:
    using PlannedOutput = LookedOutput;
    ExportGuard(const ExportRequest& request, RawIo& io, FileSystemInfo& files)
        : request_(request), io_(io), files_(files) {}

    void SetSource(const FileIdentity& source, SourceFoundation foundation);

    // Outputs that hold data, when the export was told neither to append nor to overwrite.
    std::string RefusedExisting(const std::map<std::string, PlannedOutput>& outputs) const;

    // Why an output must not be written, or empty. Looks, and opens nothing for writing.
    std::string CheckOutput(const std::string& path, const FileIdentity& output);

    // The same file as the source, a file the source stands on, or an input of the list.
    std::string RefusedIdentity(const std::string& path, const FileIdentity& output,
                                const std::string& role = "输出文件") const;

    // The map, the hash log and the report are replaced whole: none may be the source, an
    // input, an output or another of them, lie on the source's disk, or be impossible to
    // create; all of it seen before the first byte is read.
    std::string CheckOtherWrittenFiles(const std::map<std::string, PlannedOutput>& outputs);

    static std::string Unseekable(const std::string& path, FileKind kind);

    // Files yet to be created lie on their folder's file system: one look per folder.
    const DeviceSet& DevicesUnder(const std::string& path, const FileIdentity& output);

    // Empty when the outputs' file systems hold what the export will write, else what does
    // not fit: a file over its file system's size limit, or more than is free.
    std::string SpaceShortfall(const std::map<std::string, PlannedOutput>& outputs, ExistingOutput existing,
                               const std::map<std::string, std::int64_t>& restartBases);

    // Why a file the export would lock is not written: another export holds it, or the lock failed.
    static std::string LockRefusal(const std::string& role, const std::string& path, int error);

private:
    std::string OnSourceDisk(const std::string& path, const FileIdentity& identity, const std::string& role);

    const ExportRequest& request_;
    RawIo& io_;
    FileSystemInfo& files_;
    FileIdentity sourceIdentity_;
    SourceFoundation foundation_;
    std::vector<std::pair<std::string, FileIdentity>> refusedFiles_;
    std::map<std::string, DeviceSet> devicesByPath_;
    std::map<std::string, int> folderAccess_;
    struct {
        std::string path;
        FileSystemSpace space;
    } limitSpace_;
};

}  // namespace k2f
