#include "diskio/RawIo.h"
#include "diskio/posix/FileKindOfMode.h"

#include <cerrno>
#include <clocale>
#include <libintl.h>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "diskio/DeviceNames.h"
#include "diskio/SectorReader.h"
#include "diskio/Transfer.h"
#include "support/ErrorTexts.h"

namespace k2f {
namespace {

using Direction = TransferDirection;

// Every transfer on a POSIX descriptor: the system call step(done) made through the one
// transfer loop, EINTR made again.
template <typename Step>
TransferResult TransferOn(Direction direction, TransferExtent extent, std::size_t count, Step step) {
    return RunTransfer(direction, extent, count, EIO, [&](std::size_t done) {
        const ssize_t n = step(done);
        TransferStep call;
        if (n > 0) {
            call.moved = static_cast<std::size_t>(n);
        } else if (n < 0) {
            if (errno == EINTR) {
                call.interrupted = true;
            } else {
                call.error = errno;
            }
        }
        return call;
    });
}

template <typename Step>
TransferResult TransferFully(Direction direction, std::size_t count, Step step) {
    return TransferOn(direction, TransferExtent::Whole, count, step);
}

// One call that moves what it can, for the copies inside the kernel, whose calls may move
// less than asked without being at an end.
template <typename Step>
TransferResult TransferOnce(Direction direction, std::size_t count, Step step) {
    return TransferOn(direction, TransferExtent::One, count, step);
}

TransferResult ReadFully(int fd, std::uint8_t* data, std::size_t count) {
    return TransferFully(Direction::Read, count,
                         [&](std::size_t done) { return ::read(fd, data + done, count - done); });
}

TransferResult WriteFully(int fd, const std::uint8_t* data, std::size_t count) {
    return TransferFully(Direction::Write, count,
                         [&](std::size_t done) { return ::write(fd, data + done, count - done); });
}

// pread and pwrite, at offset onwards.
TransferResult ReadFullyAt(int fd, std::int64_t offset, std::uint8_t* data, std::size_t count) {
    return TransferFully(Direction::Read, count, [&](std::size_t done) {
        return ::pread(fd, data + done, count - done, static_cast<off_t>(offset + static_cast<std::int64_t>(done)));
    });
}

TransferResult WriteFullyAt(int fd, std::int64_t offset, const std::uint8_t* data, std::size_t count) {
    return TransferFully(Direction::Write, count, [&](std::size_t done) {
        return ::pwrite(fd, data + done, count - done, static_cast<off_t>(offset + static_cast<std::int64_t>(done)));
    });
}

class PosixHandle final : public RawHandle {
public:
    explicit PosixHandle(int fd) : fd_(fd) {}
    ~PosixHandle() override { ::close(fd_); }
    PosixHandle(const PosixHandle&) = delete;
    PosixHandle& operator=(const PosixHandle&) = delete;

    bool SeekTo(std::int64_t offset) override {
        return offset >= 0 && ::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) == static_cast<off_t>(offset);
    }
    bool SeekToEnd() override { return ::lseek(fd_, 0, SEEK_END) >= 0; }
    TransferResult Read(std::uint8_t* data, std::size_t count) override { return ReadFully(fd_, data, count); }
    TransferResult Write(const std::uint8_t* data, std::size_t count) override { return WriteFully(fd_, data, count); }
    TransferResult ReadAt(std::int64_t offset, std::uint8_t* data, std::size_t count) override {
        if (offset < 0) return {0, EINVAL};
        return ReadFullyAt(fd_, offset, data, count);
    }
    TransferResult WriteAt(std::int64_t offset, const std::uint8_t* data, std::size_t count) override {
        if (offset < 0) return {0, EINVAL};
        return WriteFullyAt(fd_, offset, data, count);
    }
    // lseek succeeds on /dev/null and /dev/zero as well, which pwrite and pread serve.
    bool CanSeek() override { return ::lseek(fd_, 0, SEEK_CUR) >= 0; }
    FileIdentity Identity() const override {
        FileIdentity identity;
        struct stat st {};
        if (::fstat(fd_, &st) != 0) return identity;
        identity.kind = KindOfMode(st.st_mode);
        identity.volume = (std::uint64_t{major(st.st_dev)} << 32) | minor(st.st_dev);
        identity.index = st.st_ino;
        if (identity.IsDeviceNode()) identity.device = (std::uint64_t{major(st.st_rdev)} << 32) | minor(st.st_rdev);
        if (identity.kind == FileKind::Regular) identity.size = st.st_size;
        return identity;
    }
    std::int64_t Length() override {
        struct stat st {};
        if (::fstat(fd_, &st) != 0) return -1;
        if (S_ISBLK(st.st_mode)) {
            std::uint64_t bytes = 0;
            if (::ioctl(fd_, BLKGETSIZE64, &bytes) != 0) return -1;
            return static_cast<std::int64_t>(bytes);
        }
        if (S_ISREG(st.st_mode)) return static_cast<std::int64_t>(st.st_size);
        return -1;
    }
    int NativeDescriptor() const override { return fd_; }
    int Truncate(std::int64_t length) override {
        if (length < 0) return EINVAL;
        int result;
        do {
            result = ::ftruncate(fd_, static_cast<off_t>(length));
        } while (result != 0 && errno == EINTR);
        return result == 0 ? 0 : errno;
    }
    int SyncData() override {
        int result;
        do {
            result = ::fdatasync(fd_);
        } while (result != 0 && errno == EINTR);
        // Devices and files without a cache to flush have nothing to lose.
        return result == 0 || errno == EINVAL || errno == EROFS ? 0 : errno;
    }
    void DropCached(std::int64_t offset, std::int64_t count) override {
        ::posix_fadvise(fd_, static_cast<off_t>(offset), static_cast<off_t>(count), POSIX_FADV_DONTNEED);
    }
    void WillReadInSequence() override { ::posix_fadvise(fd_, 0, 0, POSIX_FADV_SEQUENTIAL); }
    KernelCopyResult CopyInKernel(std::int64_t offset, RawHandle& output, std::int64_t outputOffset,
                                  std::size_t count) override {
        const int out = output.NativeDescriptor();
        if (out < 0 || offset < 0 || outputOffset < 0) return {0, true};
        off_t inOffset = static_cast<off_t>(offset);
        off_t outOffset = static_cast<off_t>(outputOffset);
        if (!spliceOnly_) {
            const TransferResult copied = TransferOnce(Direction::Read, count, [&](std::size_t) {
                return ::copy_file_range(fd_, &inOffset, out, &outOffset, count, 0);
            });
            if (!copied.Failed()) return {copied.bytes, false};
            // Not between these two (a block device, other file systems, a kernel without
            // it): through a pipe inside the kernel instead.
            const int error = copied.error;
            if (error != EXDEV && error != ENOSYS && error != EINVAL && error != EOPNOTSUPP)
                // A file being executed, or a failed read: the caller's buffer sorts it out.
                return {0, error == EBADF || error == ETXTBSY};
            spliceOnly_ = true;
        }
        return Splice(inOffset, out, outOffset, count);
    }

    int LockExclusive() override {
        while (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
            if (errno == EINTR) continue;
            return errno == EWOULDBLOCK ? EWOULDBLOCK : errno;
        }
        return 0;
    }

private:
    // Source to pipe to output, so that the bytes never reach the program. Fewer bytes than
    // asked is the end of the source or a failed read or write: the caller's buffer reads
    // on from there, and a failed read goes to the rescue passes as it would have.
    KernelCopyResult Splice(off_t inOffset, int out, off_t outOffset, std::size_t count) {
        if (!pipe_.Open()) return {0, true};
        auto refused = [](int error) { return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP; };
        std::size_t moved = 0;
        while (moved < count) {
            const TransferResult filled = TransferOnce(Direction::Read, count - moved, [&](std::size_t) {
                return ::splice(fd_, &inOffset, pipe_.write, nullptr, count - moved, SPLICE_F_MOVE);
            });
            if (filled.Failed() && moved == 0 && refused(filled.error)) {
                pipe_.Close();
                return {0, true};  // neither kind of copy between these two
            }
            if (filled.Failed() || filled.bytes == 0) break;
            const std::size_t held = filled.bytes;
            // A drain that moves nothing fails as a stalled write would.
            const TransferResult drained = TransferFully(Direction::Write, held, [&](std::size_t done) {
                return ::splice(pipe_.read, nullptr, out, &outOffset, held - done, SPLICE_F_MOVE);
            });
            const bool before = moved == 0;
            moved += drained.bytes;
            if (drained.Failed()) {
                // What is still in the pipe goes with it; the caller writes it again,
                // and reads and writes from now on where the output takes no splice.
                const bool unsupported = before && drained.bytes == 0 && refused(drained.error);
                pipe_.Close();
                return {moved, unsupported};
            }
        }
        return {moved, false};
    }

    struct Pipe {
        int read = -1;
        int write = -1;
        ~Pipe() { Close(); }
        bool Open() {
            if (read >= 0) return true;
            int ends[2];
            if (::pipe2(ends, O_CLOEXEC) != 0) return false;
            read = ends[0];
            write = ends[1];
            // Fewer calls than the 64 KiB a pipe starts with; a pipe of 1 MiB, whose pages
            // no longer stay in the processor's cache, ran at two thirds of this speed.
            ::fcntl(write, F_SETPIPE_SZ, 256 << 10);
            return true;
        }
        void Close() {
            if (read >= 0) ::close(read);
            if (write >= 0) ::close(write);
            read = write = -1;
        }
    };

    int fd_;
    bool spliceOnly_ = false;
    Pipe pipe_;
};

// True when the soft limit of open files was below the hard one and now equals it.
bool RaiseOpenFileLimit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max) return false;
    limit.rlim_cur = limit.rlim_max;
    return ::setrlimit(RLIMIT_NOFILE, &limit) == 0;
}

// A path relative to the folder (AT_FDCWD: the working folder). Thousands of separate
// parts are held open at once: the soft limit of open files goes up to what the system
// allows, once, before an open fails for it.
std::unique_ptr<RawHandle> OpenIn(int folder, const std::string& path, int flags, int& error) {
    int fd;
    do {
        fd = ::openat(folder, path.c_str(), flags, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0 && errno == EMFILE && RaiseOpenFileLimit()) return OpenIn(folder, path, flags, error);
    if (fd < 0) {
        error = errno;
        return nullptr;
    }
    // Opened without waiting; the transfers after it wait as usual. F_SETFL takes only the
    // status flags, of which these opens set none but O_NONBLOCK.
    if ((flags & O_NONBLOCK) != 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK & ~O_ACCMODE & ~O_CREAT & ~O_CLOEXEC);
    error = 0;
    return std::make_unique<PosixHandle>(fd);
}

std::unique_ptr<RawHandle> OpenPath(const std::string& path, int flags, int& error) {
    return OpenIn(AT_FDCWD, path, flags, error);
}

// Outputs are made and opened with openat, relative to the folder opened once.
class PosixFolder final : public FolderHandle {
public:
    explicit PosixFolder(int fd) : fd_(fd) {}
    ~PosixFolder() override { ::close(fd_); }
    PosixFolder(const PosixFolder&) = delete;
    PosixFolder& operator=(const PosixFolder&) = delete;

    std::unique_ptr<RawHandle> OpenForWriting(const std::string& name, int& error) override {
        return OpenAt(name, O_WRONLY | O_CREAT | O_CLOEXEC | O_NONBLOCK, error);
    }
    std::unique_ptr<RawHandle> CreateForWriting(const std::string& name, int& error) override {
        return OpenAt(name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, error);
    }
    int Sync() override {
        if (::fsync(fd_) == 0) return 0;
        return errno == EINVAL ? 0 : errno;  // EINVAL: a file system that cannot sync folders
    }

    ReplaceResult Replace(const std::string& name, const ContentProducer& produce,
                          std::unique_ptr<RawHandle>* held) override {
        // A new file renamed over a FIFO or a device would put a plain file in its place.
        struct stat target {};
        const bool exists = ::fstatat(fd_, name.c_str(), &target, 0) == 0;
        if (exists && !S_ISREG(target.st_mode))
            return {ReplaceStep::Create, S_ISDIR(target.st_mode) ? EISDIR : ENOTSUP};
        if (exists && held != nullptr && !*held) {
            // Not ours yet: another export may be keeping it.
            int error = 0;
            auto current = OpenAt(name, O_RDONLY | O_CLOEXEC | O_NONBLOCK, error);
            if (current) error = current->LockExclusive();
            if (error == EWOULDBLOCK) return {ReplaceStep::Create, EWOULDBLOCK};
        }
        mode_t mode;
        if (exists) {
            mode = target.st_mode & 07777;
        } else {
            const mode_t mask = ::umask(0);
            ::umask(mask);
            mode = 0666 & ~mask;
        }
        std::string temporary;
        int fd = -1;
        for (unsigned attempt = 0; fd < 0 && attempt < 100; ++attempt) {
            temporary = name + ".k2f-new-" + std::to_string(::getpid()) + "-" + std::to_string(++made_) + "-" +
                        std::to_string(attempt);
            fd = ::openat(fd_, temporary.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            if (fd < 0 && errno != EEXIST && errno != EINTR) return {ReplaceStep::Create, errno};
        }
        if (fd < 0) return {ReplaceStep::Create, EEXIST};
        ::fchmod(fd, mode);
        auto made = std::make_unique<PosixHandle>(fd);
        auto fail = [&](ReplaceStep step, int error) {
            made.reset();
            ::unlinkat(fd_, temporary.c_str(), 0);
            return ReplaceResult{step, error};
        };
        // Locked before it has the name, so that no moment passes with the name unlocked.
        if (held != nullptr) {
            if (const int error = made->LockExclusive(); error != 0) return fail(ReplaceStep::Create, error);
        }
        int writeError = 0;
        bool written = false;
        try {
            written = produce([&](std::string_view piece) {
                if (writeError != 0) return false;
                const TransferResult put =
                    WriteFully(fd, reinterpret_cast<const std::uint8_t*>(piece.data()), piece.size());
                writeError = put.error;
                return writeError == 0;
            });
        } catch (...) {
            fail(ReplaceStep::Produce, ECANCELED);
            throw;
        }
        if (writeError != 0) return fail(ReplaceStep::Write, writeError);
        if (!written) return fail(ReplaceStep::Produce, ECANCELED);
        if (::fsync(fd) != 0) return fail(ReplaceStep::Flush, errno);
        if (::renameat(fd_, temporary.c_str(), fd_, name.c_str()) != 0) return fail(ReplaceStep::Rename, errno);
        if (held != nullptr) *held = std::move(made);  // the file replaced is let go only now
        made.reset();
        if (const int error = Sync(); error != 0) return {ReplaceStep::FlushFolder, error};
        return {};
    }

    bool RemoveIfUntouched(const std::string& name, std::unique_ptr<RawHandle> made) override {
        if (!made) return false;
        struct stat now {};
        struct stat ours {};
        if (::fstatat(fd_, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT;
        if (::fstat(made->NativeDescriptor(), &ours) != 0) return false;
        if (now.st_dev != ours.st_dev || now.st_ino != ours.st_ino || !S_ISREG(now.st_mode) || now.st_size != 0)
            return false;
        return ::unlinkat(fd_, name.c_str(), 0) == 0;
    }

private:
    std::unique_ptr<RawHandle> OpenAt(const std::string& name, int flags, int& error) {
        return OpenIn(fd_, name, flags, error);
    }

    int fd_;
    unsigned made_ = 0;
};

class PosixRawIo final : public RawIo {
public:
    std::unique_ptr<RawHandle> OpenForReading(const std::string& path, int& error) override {
        return Open(path, O_RDONLY | O_CLOEXEC, error);
    }

    std::unique_ptr<RawHandle> OpenSource(const std::string& path, int& error) override {
        return Open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK, error);
    }

    std::unique_ptr<RawHandle> OpenForWriting(const std::string& path, int& error) override {
        // Never O_TRUNC: an export appends to what the output already holds.
        return OpenPath(path, O_WRONLY | O_CREAT | O_CLOEXEC | O_NONBLOCK, error);
    }

    // O_DIRECT where the file system allows it; device names resolve as for the other opens.
    std::unique_ptr<SectorReader> OpenSectorReader(const std::string& path, int& error) override {
        return SectorReader::Open(path, error);
    }

    std::unique_ptr<RawHandle> CreateForWriting(const std::string& path, int& error) override {
        // O_EXCL opens no node that exists and follows no link, so nothing can wait here and
        // no flag needs clearing afterwards.
        return OpenPath(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, error);
    }

    std::unique_ptr<FolderHandle> OpenFolder(const std::string& path, int& error) override {
        const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) {
            error = errno;
            return nullptr;
        }
        error = 0;
        return std::make_unique<PosixFolder>(fd);
    }

private:
    static std::unique_ptr<RawHandle> Open(const std::string& path, int kFlags, int& error) {
        if (IsDevicePath(path)) {
            auto node = ResolveDevicePath(path);
            if (!node) {
                error = ENOENT;
                return nullptr;
            }
            return OpenPath(*node, kFlags, error);
        }
        auto handle = OpenPath(path, kFlags, error);
        // A bare device name ("PhysicalDrive1", "E:") that is not also a file here.
        if (!handle && error == ENOENT) {
            if (auto node = ResolveDevicePath(path)) return OpenPath(*node, kFlags, error);
        }
        return handle;
    }
};

}  // namespace

RawIo& SystemRawIo() {
    static PosixRawIo io;
    return io;
}

int SystemErrorCode(OwnError cause) {
    switch (cause) {
        case OwnError::InputOutput: return EIO;
        case OwnError::InvalidRequest: return EINVAL;
        case OwnError::Cancelled: return ECANCELED;
        case OwnError::NameTaken: return EEXIST;
        case OwnError::Locked: return EWOULDBLOCK;
    }
    return EIO;
}

std::size_t CachePieceSize() {
    static const std::size_t piece = CachePieceSizeFor(::sysconf(_SC_LEVEL2_CACHE_SIZE));
    return piece;
}

int LastStreamErrorCode() { return errno != 0 ? errno : EIO; }

std::string ErrorText(int error) { return SystemErrorText(ErrorKindOfErrno(error), std::strerror(error)); }

void UseSystemLanguageForErrorTexts() {
    std::setlocale(LC_MESSAGES, "");
    // In UTF-8 whatever LC_CTYPE is: under "C" the translations would come out as "???".
    bind_textdomain_codeset("libc", "UTF-8");
}

std::size_t OpenFileLimit() {
    RaiseOpenFileLimit();
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return SIZE_MAX;
    return static_cast<std::size_t>(limit.rlim_cur);
}

bool IsOutOfOpenFiles(int error) { return error == EMFILE || error == ENFILE; }

bool IsPermissionError(int error) { return ErrorKindOfErrno(error) == ErrorKind::PermissionDenied; }

std::string DiskAccessHint() {
    return "读取磁盘需要相应的权限：请以 root 身份运行，或把用户加入 disk 组（sudo usermod -aG disk "
           "用户名，重新登录后生效）。";
}

}  // namespace k2f
