#pragma once
#include <functional>
#include <string>
#include <string_view>

namespace k2f {

// Receives new content in pieces; false when a piece could not be written.
using ContentSink = std::function<bool(std::string_view)>;
// Writes the whole content through the sink; false to give up.
using ContentProducer = std::function<bool(const ContentSink&)>;

enum class ReplaceStep { None, Create, Produce, Write, Flush, Rename, FlushFolder };

struct ReplaceResult {
    ReplaceStep failedStep = ReplaceStep::None;
    int error = 0;  // the system's code of the failed step (ErrorText); cancelled when the producer gave up
    bool Ok() const { return failedStep == ReplaceStep::None; }
};

// Replaces a file so that it holds either its old content or the whole new one, whatever
// happens meanwhile (a crash, a power loss): the content goes to a temporary file in the
// same folder, is flushed to the disk, and is renamed over the file. One implementation
// per system: POSIX rename and fsync; Windows MoveFileExW with MOVEFILE_REPLACE_EXISTING |
// MOVEFILE_WRITE_THROUGH.
class FileReplacer {
public:
    virtual ~FileReplacer() = default;
    // Failure before the rename leaves the file untouched and removes the temporary file.
    // FlushFolder failing means the new content is in place but its name may not yet be
    // on the disk.
    virtual ReplaceResult Replace(const std::string& path, const ContentProducer& produce) = 0;
};

FileReplacer& SystemFileReplacer();

// The message for a failed Replace: which file, which step and why.
std::string ReplaceFailureText(const ReplaceResult& result, const std::string& path);

}  // namespace k2f
