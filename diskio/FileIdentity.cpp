// What files are, the same on every system; each system's FileSystemInfo fills them in.
#include "diskio/FileSystemInfo.h"

namespace k2f {

std::string FileKindText(FileKind kind) {
    switch (kind) {
        case FileKind::Missing: return "不存在的文件";
        case FileKind::Regular: return "普通文件";
        case FileKind::Directory: return "文件夹";
        case FileKind::BlockDevice: return "块设备";
        case FileKind::CharacterDevice: return "字符设备";
        case FileKind::Fifo: return "管道（FIFO）";
        case FileKind::Socket: return "套接字";
        case FileKind::Other: break;
    }
    return "特殊文件";
}

bool FileIdentity::SameFile(const FileIdentity& other) const {
    if (!Exists() || !other.Exists()) return false;
    if (IsDeviceNode() || other.IsDeviceNode()) return kind == other.kind && device == other.device;
    return volume == other.volume && index == other.index;
}

}  // namespace k2f
