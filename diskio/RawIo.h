#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "diskio/AtomicReplace.h"
#include "diskio/FileSystemInfo.h"

namespace k2f {

class SectorReader;  // diskio/SectorReader.h

constexpr std::int64_t kSectorSize = 512;

using ByteBuffer = std::vector<std::uint8_t>;  // zero-based; transfers start at element 0

// Outcome of one transfer: the bytes really moved and the system's error code of the
// failure, if any (errno on POSIX, a Win32 error code on Windows; ErrorText reads either).
// Fewer bytes than asked with error 0 means the end of the file or device was reached.
struct TransferResult {
    std::size_t bytes = 0;
    int error = 0;
    bool Failed() const { return error != 0; }
};

// What a copy inside the system moved. unsupported: the system cannot copy between these
// two handles at all, so the caller reads and writes from now on.
struct KernelCopyResult {
    std::size_t bytes = 0;
    bool unsupported = false;
};

// An open file or device. Never opened for writing unless it is an output.
class RawHandle {
public:
    virtual ~RawHandle() = default;
    // Moves the position to offset bytes from the start; false on failure.
    virtual bool SeekTo(std::int64_t offset) = 0;
    virtual bool SeekToEnd() = 0;
    // Reads up to count bytes at the position, retrying interrupted and short reads.
    virtual TransferResult Read(std::uint8_t* data, std::size_t count) = 0;
    // Writes count bytes at the position, retrying interrupted and short writes.
    virtual TransferResult Write(const std::uint8_t* data, std::size_t count) = 0;
    // The same at an offset, leaving the position alone where the system can (pread,
    // pwrite); a handle without positioned transfers seeks first.
    virtual TransferResult ReadAt(std::int64_t offset, std::uint8_t* data, std::size_t count);
    virtual TransferResult WriteAt(std::int64_t offset, const std::uint8_t* data, std::size_t count);
    // False for what writes or reads only in sequence (a pipe, a FIFO, a terminal).
    virtual bool CanSeek() { return true; }
    // What is open. A handle with no file of the system behind it (a test's source in
    // memory) stands for a regular file that is no other file.
    virtual FileIdentity Identity() const;
    // Length in bytes (files: their size; block devices: BLKGETSIZE64); -1 when unknown.
    virtual std::int64_t Length() = 0;
    // The POSIX descriptor for in-kernel copies, -1 when there is none (test handles,
    // Windows handles).
    virtual int NativeDescriptor() const { return -1; }
    // Copies up to count bytes at offset to output at outputOffset without passing them
    // through the program (copy_file_range between two files). Fewer bytes than asked, or
    // none, is the end of the source or a failure: the caller copies the rest through its
    // buffer, which sorts out short sources and failing sectors.
    virtual KernelCopyResult CopyInKernel(std::int64_t offset, RawHandle& output, std::int64_t outputOffset,
                                          std::size_t count) {
        return {0, true};
    }
    // Cuts a file opened for writing to `length` bytes (ftruncate, SetEndOfFile); 0 or the
    // system's error code. Only ever asked of an output the user chose to overwrite.
    virtual int Truncate(std::int64_t length);
    // Puts the data written so far on the disk (fdatasync); 0 or the errno of the failure.
    virtual int SyncData() { return 0; }
    // Tells the system the cached pages of [offset, offset + count) are not needed again,
    // so a later read of them reaches the disk (posix_fadvise DONTNEED); a hint only.
    virtual void DropCached(std::int64_t /*offset*/, std::int64_t /*count*/) {}
    // Tells the system the handle will be read from start to end, so it reads further
    // ahead (posix_fadvise SEQUENTIAL, as cat does); a hint only.
    virtual void WillReadInSequence() {}
    // Takes this program's exclusive lock on the open file, held until the handle is closed,
    // so that a second export cannot write it meanwhile (flock; Windows: LockFileEx on a
    // byte range past any data, so that other programs still read the whole file). Never
    // waits: 0, SystemErrorCode(OwnError::Locked) when another holds it, or the system's
    // code of why no lock can be had. Handles with no file of the system behind it: 0.
    virtual int LockExclusive() { return 0; }
};

// The folder that holds an export's outputs, open for the whole export: every output is
// made and opened by its name in this folder, so all of them land where the first did
// even when the folder's path comes to name another folder meanwhile.
class FolderHandle {
public:
    virtual ~FolderHandle() = default;
    // As RawIo's calls of the same names, for a name in this folder.
    virtual std::unique_ptr<RawHandle> OpenForWriting(const std::string& name, int& error) = 0;
    virtual std::unique_ptr<RawHandle> CreateForWriting(const std::string& name, int& error) = 0;
    // Puts the folder's entries on the disk (fsync), so a crash cannot lose a new output's
    // name once a map counts its bytes; 0 or the system's code of the failure.
    virtual int Sync() = 0;
    // Replaces the file `name` in this folder as FileReplacer does, its temporary file made
    // and renamed here too. With `held`: the new file is locked (LockExclusive) before it
    // takes the name and comes back open in *held, in place of the handle held there, which
    // locked the file replaced; a file under the name that another holds locked while
    // *held is empty is not replaced (Create fails with OwnError::Locked's code).
    virtual ReplaceResult Replace(const std::string& name, const ContentProducer& produce,
                                  std::unique_ptr<RawHandle>* held) = 0;
    // Removes `name` when it is still the empty file `made` (a handle CreateForWriting gave),
    // and closes `made`; true when it is gone. Nothing else under that name is removed.
    virtual bool RemoveIfUntouched(const std::string& name, std::unique_ptr<RawHandle> made) = 0;
};

// The seam over the platform: every open of a source, an output or a position file goes
// through it, so tests can inject sources that fail at chosen sectors.
class RawIo {
public:
    virtual ~RawIo() = default;
    // Read-only. A "\\.\" path is resolved to its device node. Null with error set on failure.
    virtual std::unique_ptr<RawHandle> OpenForReading(const std::string& path, int& error) = 0;
    // As OpenForReading, but never waits: a FIFO without a writer opens at once, so the
    // caller can look at what it opened (Identity) and refuse what is no disk or image.
    virtual std::unique_ptr<RawHandle> OpenSource(const std::string& path, int& error) {
        return OpenForReading(path, error);
    }
    // Write-only; created when missing, never truncated (OPEN_ALWAYS). Never waits for a
    // reader: a FIFO that nobody reads fails to open.
    virtual std::unique_ptr<RawHandle> OpenForWriting(const std::string& path, int& error) = 0;
    // Write-only, a new empty file: fails when the path names anything already, a symbolic
    // link (even one to nothing) included, so what is opened is the file this call made and
    // needs no look after the open.
    virtual std::unique_ptr<RawHandle> CreateForWriting(const std::string& path, int& error) = 0;
    // The source opened once more for the reads that follow a failed one: past the system's
    // cache, in whole device sectors, so a bad sector costs only itself. Null (error set)
    // when it cannot be had; null without an error for sources the system does not hold
    // (a test's source in memory). Either way the caller reads through its own handle.
    virtual std::unique_ptr<SectorReader> OpenSectorReader(const std::string& path, int& error);
    // The folder, held open (Windows: so that it cannot be renamed or removed meanwhile).
    // Null without an error where the outputs are not files of the system (test doubles):
    // the caller then opens them by path.
    virtual std::unique_ptr<FolderHandle> OpenFolder(const std::string& /*path*/, int& error) {
        error = 0;
        return nullptr;
    }
    // An existing file opened only to hold LockExclusive on it, in a way that lets the file
    // be replaced by a rename meanwhile (a mapfile; Windows: shared for deletion, and let go
    // by FolderHandle::Replace just before its rename).
    virtual std::unique_ptr<RawHandle> OpenToLock(const std::string& path, int& error) {
        return OpenForReading(path, error);
    }
};

// This system's implementation.
RawIo& SystemRawIo();

// The size of the pieces that carry bytes through the program when the system cannot copy
// them itself: half the processor's second-level cache, so that what a read brings in is
// still in the cache when it is written out, as a power of two from 128 KiB to 1 MiB;
// 128 KiB, as cat reads, when the system does not say.
std::size_t CachePieceSize();
std::size_t CachePieceSizeFor(std::int64_t cacheBytes);

// Size in bytes of a file or device, opened read-only; 0 when it cannot be opened or sized.
std::int64_t GetFileLength(const std::string& path);
// Length of the disk or volume named by a device name ("PhysicalDrive1", "E:"); 0 on failure.
std::int64_t GetDiskLength(const std::string& deviceName);

// One read or write of count bytes between the handle's position and buffer[0].
// ReadBytes is true when the read did not fail; bytesRead may be short at the end.
bool ReadBytes(RawHandle& handle, std::int32_t count, ByteBuffer& buffer, std::int32_t& bytesRead);
bool WriteBytes(RawHandle& handle, std::int32_t count, const ByteBuffer& buffer);

// The two 32-bit words of a non-negative 64-bit offset; low carries the bit pattern.
void SplitOffset(std::int64_t offset, std::int32_t& low, std::int32_t& high);

// Causes that the core gives itself, as this system numbers them, so that every error of
// a transfer, an open or a replace reaches ErrorText in one numbering; and NameTaken, the
// error of a CreateForWriting whose name exists, which the core tells from other failures;
// and Locked, the error of a LockExclusive that another holder refused.
enum class OwnError { InputOutput, InvalidRequest, Cancelled, NameTaken, Locked };
int SystemErrorCode(OwnError cause);
// The system's code of the last failed write or flush of a C stream (stdout).
int LastStreamErrorCode();

// The text of a system error code (errno on POSIX, a Win32 error code on Windows) for
// messages: the common causes in Chinese, with the system's own text.
std::string ErrorText(int error);
// The system's own texts of ErrorText in the user's language from now on, as UTF-8: on
// Linux the C library's translations for LC_MESSAGES from the environment (numbers and
// collation keep the "C" rules); Windows gives them in the user's language already.
void UseSystemLanguageForErrorTexts();

// How many files the program may hold open at once, the soft limit first raised to the hard
// one (POSIX RLIMIT_NOFILE); Windows: no limit short of memory (SIZE_MAX).
std::size_t OpenFileLimit();

// True when a system error code says the program holds as many open files as it may
// (EMFILE, ENFILE; Windows: ERROR_TOO_MANY_OPEN_FILES).
bool IsOutOfOpenFiles(int error);

// True when a system error code says the user lacks the right (EACCES, EPERM; Windows:
// ERROR_ACCESS_DENIED, ERROR_PRIVILEGE_NOT_HELD), as ErrorText classes it.
bool IsPermissionError(int error);
// How a user gets the right to read a raw disk on this system, for the message of an open
// that IsPermissionError refused.
std::string DiskAccessHint();

}  // namespace k2f
