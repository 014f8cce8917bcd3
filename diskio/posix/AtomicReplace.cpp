#include "diskio/AtomicReplace.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace k2f {
namespace {

bool WriteAll(int fd, std::string_view text, int& error) {
    while (!text.empty()) {
        ssize_t n = ::write(fd, text.data(), text.size());
        if (n > 0) {
            text.remove_prefix(static_cast<std::size_t>(n));
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            error = n == 0 ? EIO : errno;
            return false;
        }
    }
    return true;
}

std::string FolderOf(const std::string& path) {
    std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

class PosixFileReplacer final : public FileReplacer {
public:
    ReplaceResult Replace(const std::string& path, const ContentProducer& produce) override {
        // The temporary name cannot be mistaken for the file itself, and a crash leaves at
        // most such a file beside it, never a half-written one under its name.
        // Renaming a new file over a FIFO or a device node would put a plain file in the
        // node's place and report success for bytes that reached nothing the user named.
        struct stat target {};
        if (::stat(path.c_str(), &target) == 0 && !S_ISREG(target.st_mode))
            return {ReplaceStep::Create, S_ISDIR(target.st_mode) ? EISDIR : ENOTSUP};
        std::string temporary = path + ".k2f-new-XXXXXX";
        int fd = ::mkstemp(temporary.data());
        if (fd < 0) return {ReplaceStep::Create, errno};
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
        // Keep the mode of the file replaced; a new file gets the usual 0666 less the umask.
        struct stat old {};
        mode_t mode;
        if (::stat(path.c_str(), &old) == 0) {
            mode = old.st_mode & 07777;
        } else {
            mode_t mask = ::umask(0);
            ::umask(mask);
            mode = 0666 & ~mask;
        }
        ::fchmod(fd, mode);

        auto fail = [&](ReplaceStep step, int error) {
            if (fd >= 0) ::close(fd);
            ::unlink(temporary.c_str());
            return ReplaceResult{step, error};
        };
        int writeError = 0;
        bool written = false;
        try {
            written =
                produce([&](std::string_view piece) { return writeError == 0 && WriteAll(fd, piece, writeError); });
        } catch (...) {
            fail(ReplaceStep::Produce, ECANCELED);
            throw;
        }
        if (writeError != 0) return fail(ReplaceStep::Write, writeError);
        if (!written) return fail(ReplaceStep::Produce, ECANCELED);
        if (::fsync(fd) != 0) return fail(ReplaceStep::Flush, errno);
        int closed = ::close(fd);
        fd = -1;
        if (closed != 0) return fail(ReplaceStep::Flush, errno);
        if (::rename(temporary.c_str(), path.c_str()) != 0) return fail(ReplaceStep::Rename, errno);
        // The rename itself reaches the disk with the folder.
        int folder = ::open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (folder < 0) return {ReplaceStep::FlushFolder, errno};
        int synced = ::fsync(folder);
        int error = errno;
        ::close(folder);
        if (synced != 0 && error != EINVAL) return {ReplaceStep::FlushFolder, error};  // EINVAL: cannot be synced
        return {};
    }
};

}  // namespace

FileReplacer& SystemFileReplacer() {
    static PosixFileReplacer replacer;
    return replacer;
}

}  // namespace k2f
