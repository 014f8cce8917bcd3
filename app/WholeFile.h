#pragma once
#include <cstdint>
#include <string>

#include "diskio/RawIo.h"

namespace k2f {

// Readers load their input whole; a file above this is refused rather than exhausting memory.
inline constexpr std::int64_t kMaxInputFileBytes = std::int64_t{1} << 30;

enum class WholeFileStatus { Ok, OpenFailed, TooLarge, ReadFailed };

struct WholeFile {
    WholeFileStatus status = WholeFileStatus::Ok;
    int error = 0;  // errno of an open or read that failed
    ByteBuffer bytes;
};

// Reads a whole file read-only through the seam. A file that shrinks while it is read
// gives the bytes that were there; nothing is kept from a read that failed.
WholeFile ReadWholeFile(RawIo& io, const std::string& path);

// The message for a failed ReadWholeFile: which file (`what` names its kind) and why.
std::string WholeFileFailureText(const WholeFile& file, const std::string& what, const std::string& path);

}  // namespace k2f
