/*
 * Loads a whole input into memory under a size limit and words a failure for the user.
 * ReadWholeFile reports through the status of the returned WholeFile, and WholeFileFailureText
 * turns that same object into a message, so status must be checked before bytes is used.
 */
#include "app/WholeFile.h"

#include <algorithm>

namespace k2f {

WholeFile ReadWholeFile(RawIo& io, const std::string& path) {
    WholeFile file;
    auto handle = io.OpenForReading(path, file.error);
    if (!handle) {
        file.status = WholeFileStatus::OpenFailed;
        return file;
    }
    std::int64_t length = handle->Length();
    if (length > kMaxInputFileBytes) {
        file.status = WholeFileStatus::TooLarge;
        return file;
    }
    if (!handle->SeekTo(0)) {
        // A pipe or terminal cannot seek; its bytes are read from where it stands.
        length = -1;
    }
    // An unknown length (a pipe, a character device) is read in steps up to the limit.
    std::size_t step = length >= 0 ? static_cast<std::size_t>(length) : std::size_t{1} << 20;
    std::size_t total = 0;
    for (;;) {
        std::size_t want = std::max<std::size_t>(step, 1);
        // One byte above the limit may be read, to tell an input of exactly 1 GiB from a longer
        // one. In 1 MiB steps, 1024 full reads reach the limit and the next asks for 1 byte; if it
        // arrives, the input is too large.
        if (total + want > static_cast<std::size_t>(kMaxInputFileBytes) + 1)
            want = static_cast<std::size_t>(kMaxInputFileBytes) + 1 - total;
        file.bytes.resize(total + want);
        TransferResult r = handle->Read(file.bytes.data() + total, want);
        total += r.bytes;
        if (r.Failed()) {
            file.status = WholeFileStatus::ReadFailed;
            file.error = r.error;
            file.bytes.clear();
            file.bytes.shrink_to_fit();
            return file;
        }
        // A known length takes a single read; otherwise a read that returns less than asked ends
        // the input.
        if (r.bytes < want || length >= 0 || total > static_cast<std::size_t>(kMaxInputFileBytes)) break;
    }
    file.bytes.resize(total);
    if (static_cast<std::int64_t>(total) > kMaxInputFileBytes) {
        file.status = WholeFileStatus::TooLarge;
        file.bytes.clear();
        file.bytes.shrink_to_fit();
    }
    return file;
}

std::string WholeFileFailureText(const WholeFile& file, const std::string& what, const std::string& path) {
    switch (file.status) {
        case WholeFileStatus::OpenFailed:
            return "无法打开" + what + "：" + path + "\n" + ErrorText(file.error);
        case WholeFileStatus::TooLarge:
            return what + "超过 1 GiB，未读取：" + path;
        case WholeFileStatus::ReadFailed:
            return "无法读取" + what + "：" + path + "\n" + ErrorText(file.error);
        case WholeFileStatus::Ok:
            break;
    }
    return {};
}

}  // namespace k2f
