#pragma once
#include <string>
#include <string_view>

namespace k2f {

// The causes of failed file and device operations that messages name in Chinese. Each
// system's I/O layer maps its own error codes to these.
enum class ErrorKind { NotFound, PermissionDenied, ReadOnlyFileSystem, NoSpace, InputOutput, IsFolder, Busy, Other };

// The kind of an errno value (from <cerrno>); Other for every value without a Chinese text.
ErrorKind ErrorKindOfErrno(int error);

// What failed: a file or folder, or a raw disk or volume, for which permission denied
// says how to get the right.
enum class ErrorSubject { File, Device };

// The cause for a message: in Chinese for the common kinds, with the system's own text
// after it in brackets («没有访问权限（Permission denied）»); the system's text alone for
// the others.
std::string SystemErrorText(ErrorKind kind, std::string_view systemText, ErrorSubject subject = ErrorSubject::File);

}  // namespace k2f
