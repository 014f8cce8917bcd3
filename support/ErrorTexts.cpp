#include "support/ErrorTexts.h"

#include <cerrno>

namespace k2f {
namespace {

const char* ChineseCause(ErrorKind kind, ErrorSubject subject) {
    switch (kind) {
        case ErrorKind::NotFound: return "找不到该文件或设备";
        case ErrorKind::PermissionDenied:
            return subject == ErrorSubject::Device
                       ? "没有访问权限：请以 root 身份运行本程序，或把用户加入 disk 组后重新登录"
                       : "没有访问权限";
        case ErrorKind::ReadOnlyFileSystem: return "文件系统是只读的";
        case ErrorKind::NoSpace: return "磁盘空间不足";
        case ErrorKind::InputOutput: return "输入/输出错误，介质可能已损坏";
        case ErrorKind::IsFolder: return "这是一个文件夹，不是文件";
        case ErrorKind::Busy: return "设备或文件正被占用";
        case ErrorKind::Other: break;
    }
    return nullptr;
}

}  // namespace

ErrorKind ErrorKindOfErrno(int error) {
    switch (error) {
        case ENOENT:
        case ENOTDIR:  // a part of the path that should be a folder is not one
        case ENXIO:
        case ENODEV: return ErrorKind::NotFound;
        case EACCES:
        case EPERM: return ErrorKind::PermissionDenied;
        case EROFS: return ErrorKind::ReadOnlyFileSystem;
        case ENOSPC:
#ifdef EDQUOT
        case EDQUOT:
#endif
            return ErrorKind::NoSpace;
        case EIO: return ErrorKind::InputOutput;
        case EISDIR: return ErrorKind::IsFolder;
        case EBUSY:
#ifdef ETXTBSY
        case ETXTBSY:
#endif
            return ErrorKind::Busy;
        default: return ErrorKind::Other;
    }
}

std::string SystemErrorText(ErrorKind kind, std::string_view systemText, ErrorSubject subject) {
    const char* cause = ChineseCause(kind, subject);
    if (cause == nullptr) return std::string(systemText);
    std::string text = cause;
    if (!systemText.empty()) text.append("（").append(systemText).append("）");
    return text;
}

}  // namespace k2f
