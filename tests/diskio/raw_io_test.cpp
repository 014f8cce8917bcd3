/*
 * Exercises raw file access on real files: splitting offsets, opening sources, making outputs, and
 * locking or replacing files through a held folder. A path goes in with an error variable, and a
 * handle comes back, or an empty pointer with the reason in that variable. Seeks set the handle's
 * position; ReadBytes and WriteBytes then move data and report success as a bool. Two folder tests
 * open the folder first and then change what its path names, and prove nothing in another order.
 * Locks go with the handle that holds them, so resetting a handle is a step of the lock tests.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "diskio/RawIo.h"
#include "tests/testing/TempDir.h"

namespace k2f {
namespace {

using testing::TempDir;

// The halves rebuild the offset as high * 2^32 plus the low word read as unsigned. The low word
// comes back signed, so 4294967295 gives low -1 with high 0, and one byte further gives low 0 with
// high 1.
TEST(SplitOffset, LowWordCarriesTheBitPattern) {
    struct Case {
        std::int64_t offset;
        std::int32_t low;
        std::int32_t high;
    } cases[] = {
        {0, 0, 0},           {2147483647, 2147483647, 0}, {2147483648, INT32_MIN, 0},
        {4294967295, -1, 0}, {4294967296, 0, 1},          {5 * 4294967296LL + 512, 512, 5},
    };
    for (const Case& c : cases) {
        // No case expects 7, so a half that SplitOffset leaves unset shows.
        std::int32_t low = 7, high = 7;
        SplitOffset(c.offset, low, high);
        EXPECT_EQ(low, c.low) << c.offset;
        EXPECT_EQ(high, c.high) << c.offset;
    }
}

// The value wraps within a byte and the sequence repeats every 256 bytes, so it tells positions
// apart modulo 256; the tests check counts and lengths besides the bytes.
std::vector<std::uint8_t> Pattern(std::size_t n) {
    std::vector<std::uint8_t> bytes(n);
    for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + 3);
    return bytes;
}

class RawIoFiles : public ::testing::Test {
protected:
    TempDir dir;
    // Members are initialised in the order they are declared, so dir has to stay above image,
    // whose path is built from it.
    std::string image = dir.File("image.img");
    // 1000 is no multiple of 512: the second sector is cut after 488 bytes, which gives the short
    // read its size.
    void SetUp() override { testing::WriteFileBytes(image, Pattern(1000)); }
};

TEST_F(RawIoFiles, ReadAtTheEndComesBackShortWithoutError) {
    int error = -1;
    auto handle = SystemRawIo().OpenForReading(image, error);
    ASSERT_TRUE(handle) << ErrorText(error);
    ByteBuffer buffer(1024, 0xEE);
    std::int32_t got = -1;

    // From 512 there are 1000 - 512 = 488 bytes left. Asking for 1024 counts as success, so
    // callers must look at got and not at the result alone.
    ASSERT_TRUE(handle->SeekTo(512));
    EXPECT_TRUE(ReadBytes(*handle, 1024, buffer, got));
    EXPECT_EQ(got, 488);
    auto expected = Pattern(1000);
    EXPECT_TRUE(std::equal(buffer.begin(), buffer.begin() + 488, expected.begin() + 512));

    // Exactly at the end the read still succeeds and moves nothing: zero bytes mark the end, and a
    // false result is kept for real errors.
    ASSERT_TRUE(handle->SeekTo(1000));
    EXPECT_TRUE(ReadBytes(*handle, 512, buffer, got));
    EXPECT_EQ(got, 0);
    EXPECT_EQ(handle->Length(), 1000);
}

TEST_F(RawIoFiles, ReadsAt64BitOffsetOfASparseFile) {
    // Both words of this offset are nonzero. If the high one were lost, the read would start at
    // 512 and, in a file this long, return the full 1024 bytes instead of the 512 expected below.
    const std::int64_t offset = 5 * 4294967296LL + 512;
    // Opened without O_TRUNC, so the first 1000 bytes stay. Writing far past the end leaves a
    // hole, and the file has a length above 20 GiB while using little disk space.
    int fd = ::open(image.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    auto data = Pattern(512);
    ASSERT_EQ(::pwrite(fd, data.data(), data.size(), offset), 512);
    ::close(fd);

    int error = 0;
    auto handle = SystemRawIo().OpenForReading(image, error);
    ASSERT_TRUE(handle);
    EXPECT_EQ(handle->Length(), offset + 512);
    EXPECT_EQ(GetFileLength(image), offset + 512);
    ASSERT_TRUE(handle->SeekTo(offset));
    ByteBuffer buffer(1024);
    std::int32_t got = 0;
    EXPECT_TRUE(ReadBytes(*handle, 1024, buffer, got));
    ASSERT_EQ(got, 512);
    EXPECT_TRUE(std::equal(data.begin(), data.end(), buffer.begin()));
}

TEST_F(RawIoFiles, SourcesAreOpenedReadOnly) {
    ASSERT_EQ(::chmod(image.c_str(), 0444), 0);
    int error = 0;
    auto handle = SystemRawIo().OpenForReading(image, error);
    ASSERT_TRUE(handle);
    // Tests run as root, who may open a 0444 file for writing: check the mode itself.
    EXPECT_EQ(::fcntl(handle->NativeDescriptor(), F_GETFL) & O_ACCMODE, O_RDONLY);
    ByteBuffer buffer(100);
    std::int32_t got = 0;
    EXPECT_TRUE(ReadBytes(*handle, 100, buffer, got));
    EXPECT_EQ(got, 100);
    EXPECT_EQ(GetFileLength(image), 1000);
}

TEST(GetFileLength, OpensReadOnlyAndGivesZeroForWhatCannotBeSized) {
    // Even root cannot open this sysfs attribute for writing; sysfs reports 4096 bytes.
    const char* readOnly = "/sys/kernel/uevent_seqnum";
    // The attribute may be absent, in a container for instance; the check is then passed over and
    // the rest of the test still runs.
    if (::access(readOnly, F_OK) == 0) {
        EXPECT_GT(GetFileLength(readOnly), 0);
    }

    TempDir dir;
    testing::WriteFileBytes(dir.File("empty"), {});
    EXPECT_EQ(GetFileLength(dir.File("empty")), 0);
    // Zero stands for an empty file, a missing one, an empty path and an unknown device alike, so
    // a caller cannot tell these apart from the length.
    EXPECT_EQ(GetFileLength(dir.File("missing")), 0);
    EXPECT_EQ(GetFileLength(""), 0);
    EXPECT_EQ(GetFileLength("\\\\.\\NoSuchDevice"), 0);
}

TEST(OpenForReading, UnresolvableDevicePathFailsWithENOENT) {
    // Starting from 0 makes sure that the ENOENT checked below was set by this call.
    int error = 0;
    EXPECT_FALSE(SystemRawIo().OpenForReading("\\\\.\\PhysicalDrive99", error));
    EXPECT_EQ(error, ENOENT);
}

TEST(OpenForWriting, CreatesWithoutTruncatingAndWritesAtThePosition) {
    TempDir dir;
    std::string out = dir.File("out.bin");
    testing::WriteFileText(out, "0123456789");
    int error = 0;
    auto handle = SystemRawIo().OpenForWriting(out, error);
    ASSERT_TRUE(handle);
    EXPECT_EQ(::fcntl(handle->NativeDescriptor(), F_GETFL) & O_ACCMODE, O_WRONLY);
    // The position moves to 10, behind the existing digits, so the write below appends; without it
    // the digits would be overwritten from the start.
    ASSERT_TRUE(handle->SeekToEnd());
    // One byte more than the write asks for: an x in the file would mean that the buffer's size
    // was used instead of the count.
    ByteBuffer tail = {'a', 'b', 'c', 'x'};
    EXPECT_TRUE(WriteBytes(*handle, 3, tail));
    // The buffer holds 4 bytes and 5 are asked for. The call must refuse before it writes
    // anything, since the text read back ends at abc.
    EXPECT_FALSE(WriteBytes(*handle, 5, tail));  // more than the buffer holds
    handle.reset();
    EXPECT_EQ(testing::ReadFileText(out), "0123456789abc");

    // A missing file is made, but a missing folder on the way to it is not: that stays an ENOENT.
    auto created = SystemRawIo().OpenForWriting(dir.File("new.bin"), error);
    EXPECT_TRUE(created);
    EXPECT_FALSE(SystemRawIo().OpenForWriting(dir.File("no/such/folder.bin"), error));
    EXPECT_EQ(error, ENOENT);
}

// A new output is the file the call made: any name that exists, a link to nowhere too,
// fails with the error the export tells from others, and nothing is created or changed.
TEST(CreateForWriting, MakesANewFileAndRefusesEveryNameThatExists) {
    TempDir dir;
    int error = 0;
    auto created = SystemRawIo().CreateForWriting(dir.File("new.bin"), error);
    ASSERT_TRUE(created) << ErrorText(error);
    // O_NONBLOCK is in the mask so that the check also fails if the descriptor is left in
    // non-blocking mode.
    EXPECT_EQ(::fcntl(created->NativeDescriptor(), F_GETFL) & (O_ACCMODE | O_NONBLOCK), O_WRONLY);
    EXPECT_EQ(created->Identity().kind, FileKind::Regular);
    EXPECT_EQ(created->Length(), 0);

    testing::WriteFileText(dir.File("file.bin"), "keep");
    // A plain creating open would follow this link and make its target, which is why nowhere.bin
    // is checked to be absent after the loop.
    ASSERT_EQ(::symlink(dir.File("nowhere.bin").c_str(), dir.File("dangling").c_str()), 0);
    ASSERT_EQ(::symlink(dir.File("file.bin").c_str(), dir.File("link").c_str()), 0);
    // Nobody reads from this pipe, so an ordinary open for writing would block here and hang the
    // test; the name has to be refused without waiting.
    ASSERT_EQ(::mkfifo(dir.File("fifo").c_str(), 0600), 0);
    for (const char* name : {"new.bin", "file.bin", "dangling", "link", "fifo"}) {
        SCOPED_TRACE(name);
        // Reset in each round, so that a code left by the previous name cannot satisfy the check.
        error = 0;
        EXPECT_FALSE(SystemRawIo().CreateForWriting(dir.File(name), error));
        EXPECT_EQ(error, SystemErrorCode(OwnError::NameTaken));
    }
    EXPECT_EQ(testing::ReadFileText(dir.File("file.bin")), "keep");
    EXPECT_EQ(::access(dir.File("nowhere.bin").c_str(), F_OK), -1);
    // A missing folder keeps its own error, distinct from a name that is taken.
    EXPECT_FALSE(SystemRawIo().CreateForWriting(dir.File("no/such/folder.bin"), error));
    EXPECT_EQ(error, ENOENT);
}

// Outputs made through the folder opened once land in that folder, even when its path has
// come to name another folder since.
TEST(OpenFolder, MakesAndOpensOutputsInTheFolderItOpenedWhateverItsPathNamesLater) {
    TempDir dir;
    std::filesystem::create_directory(dir.File("out"));
    int error = -1;
    auto folder = SystemRawIo().OpenFolder(dir.File("out"), error);
    ASSERT_TRUE(folder) << ErrorText(error);
    EXPECT_EQ(error, 0);
    // From here the old path names a new, empty folder, while the handle still refers to the one
    // now called moved. A folder object that only remembered its path would write to the wrong
    // place.
    std::filesystem::rename(dir.File("out"), dir.File("moved"));
    std::filesystem::create_directory(dir.File("out"));

    auto created = folder->CreateForWriting("part_0.bin", error);
    ASSERT_TRUE(created) << ErrorText(error);
    ASSERT_EQ(created->WriteAt(0, reinterpret_cast<const std::uint8_t*>("abc"), 3).bytes, 3u);
    // The handle is closed first, so the refusal below comes from the file's existence and not
    // from its being open.
    created.reset();
    EXPECT_FALSE(folder->CreateForWriting("part_0.bin", error));
    EXPECT_EQ(error, SystemErrorCode(OwnError::NameTaken));
    auto opened = folder->OpenForWriting("part_0.bin", error);
    ASSERT_TRUE(opened) << ErrorText(error);
    // A length of 3 shows that opening an existing output keeps its content.
    EXPECT_EQ(opened->Length(), 3);
    EXPECT_EQ(folder->Sync(), 0);

    EXPECT_EQ(testing::ReadFileText(dir.File("moved/part_0.bin")), "abc");
    EXPECT_TRUE(std::filesystem::is_empty(dir.File("out")));
    EXPECT_FALSE(SystemRawIo().OpenFolder(dir.File("missing"), error));
    EXPECT_EQ(error, ENOENT);
}

// One lock per file: a second holder is refused at once with the error the export tells
// from others, and the lock goes with the handle.
TEST(LockExclusive, RefusesASecondHolderUntilTheFirstIsClosed) {
    TempDir dir;
    testing::WriteFileText(dir.File("out.bin"), "data");
    int error = -1;
    auto first = SystemRawIo().OpenForWriting(dir.File("out.bin"), error);
    // Both handles belong to this process, so the lock has to be tied to the open file and not to
    // the process: classic fcntl record locks would let the second one through.
    auto second = SystemRawIo().OpenToLock(dir.File("out.bin"), error);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->LockExclusive(), 0);
    EXPECT_EQ(second->LockExclusive(), SystemErrorCode(OwnError::Locked));
    first.reset();
    EXPECT_EQ(second->LockExclusive(), 0);
}

// Whether another holder could take the lock on what `path` names now.
bool LockedByAnother(const std::string& path) {
    // It finds out by trying: a lock it does get is released when other goes out of scope on
    // return. A path that cannot be opened also gives false, so false alone does not prove that
    // the file exists.
    int error = 0;
    auto other = SystemRawIo().OpenToLock(path, error);
    return other && other->LockExclusive() == SystemErrorCode(OwnError::Locked);
}

ContentProducer Text(const std::string& text) {
    // The text is captured by value, so the producer stays usable after the argument is gone.
    return [text](const ContentSink& put) { return put(text); };
}

// A file replaced through the folder held lands there whatever its path names by then,
// and the lock moves with it: the new file is locked before it takes the name, the one
// replaced is let go, and nothing beside it is left.
TEST(FolderReplace, ReplacesInTheFolderHeldAndMovesTheLockToTheNewFile) {
    TempDir dir;
    std::filesystem::create_directory(dir.File("out"));
    testing::WriteFileText(dir.File("out/run.map"), "old\n");
    int error = -1;
    auto folder = SystemRawIo().OpenFolder(dir.File("out"), error);
    ASSERT_TRUE(folder) << ErrorText(error);
    auto held = SystemRawIo().OpenToLock(dir.File("out/run.map"), error);
    ASSERT_TRUE(held);
    ASSERT_EQ(held->LockExclusive(), 0);
    // Kept for comparing addresses. Replace swaps the handle inside held, so this pointer must not
    // be dereferenced afterwards.
    RawHandle* old = held.get();
    std::filesystem::rename(dir.File("out"), dir.File("moved"));
    std::filesystem::create_directory(dir.File("out"));

    // held is passed by address because it is both input and output: it brings the lock on the old
    // file and comes back holding the new one.
    EXPECT_TRUE(folder->Replace("run.map", Text("new\n"), &held).Ok());

    ASSERT_TRUE(held);
    EXPECT_NE(held.get(), old);
    EXPECT_EQ(testing::ReadFileText(dir.File("moved/run.map")), "new\n");
    EXPECT_TRUE(LockedByAnother(dir.File("moved/run.map")));
    EXPECT_TRUE(std::filesystem::is_empty(dir.File("out")));
    int files = 0;
    // Counts what is in the folder after the replacement: 1 means that run.map is there and no
    // temporary file was left next to it.
    for (const auto& entry : std::filesystem::directory_iterator(dir.File("moved"))) files += entry.exists();
    EXPECT_EQ(files, 1);
    held.reset();
    EXPECT_FALSE(LockedByAnother(dir.File("moved/run.map")));
}

// A file another holds locked is not replaced by one that holds no lock on it; without
// asking for a lock, Replace replaces as FileReplacer does.
TEST(FolderReplace, LeavesAFileAnotherHoldsLocked) {
    TempDir dir;
    testing::WriteFileText(dir.File("run.map"), "theirs\n");
    int error = -1;
    auto folder = SystemRawIo().OpenFolder(dir.Path().string(), error);
    ASSERT_TRUE(folder);
    auto theirs = SystemRawIo().OpenToLock(dir.File("run.map"), error);
    ASSERT_TRUE(theirs);
    ASSERT_EQ(theirs->LockExclusive(), 0);
    // Empty on purpose: the caller asks for a lock but brings none, so the lock held by theirs
    // stands in the way.
    std::unique_ptr<RawHandle> mine;

    const ReplaceResult refused = folder->Replace("run.map", Text("mine\n"), &mine);

    // The refusal is reported for the Create step, and the old text and the empty mine show that a
    // refused call changes neither the file nor the caller's handle.
    EXPECT_EQ(refused.failedStep, ReplaceStep::Create);
    EXPECT_EQ(refused.error, SystemErrorCode(OwnError::Locked));
    EXPECT_FALSE(mine);
    EXPECT_EQ(testing::ReadFileText(dir.File("run.map")), "theirs\n");
    // With the other lock gone the same call succeeds, and mine now holds the lock on the new
    // file.
    theirs.reset();
    EXPECT_TRUE(folder->Replace("run.map", Text("mine\n"), &mine).Ok());
    EXPECT_EQ(testing::ReadFileText(dir.File("run.map")), "mine\n");
    EXPECT_TRUE(LockedByAnother(dir.File("run.map")));
}

// Only the empty file that was made is removed: not one written to, nor another file put
// under its name.
TEST(FolderRemoveIfUntouched, RemovesOnlyTheEmptyFileItMade) {
    TempDir dir;
    int error = -1;
    auto folder = SystemRawIo().OpenFolder(dir.Path().string(), error);
    ASSERT_TRUE(folder);
    auto empty = folder->CreateForWriting("empty.bin", error);
    auto written = folder->CreateForWriting("written.bin", error);
    auto swapped = folder->CreateForWriting("swapped.bin", error);
    ASSERT_TRUE(empty && written && swapped);
    ASSERT_EQ(written->WriteAt(0, reinterpret_cast<const std::uint8_t*>("x"), 1).bytes, 1u);
    // The replacement is empty too and has the right name, so neither the name nor the length
    // gives it away; the file behind the handle has to be compared with the one under the name.
    testing::WriteFileText(dir.File("other.bin"), "");
    std::filesystem::rename(dir.File("other.bin"), dir.File("swapped.bin"));

    // The handle is handed over with the name, since it identifies the file that was made. The
    // result tells whether the file was removed: true here, false for the two below.
    EXPECT_TRUE(folder->RemoveIfUntouched("empty.bin", std::move(empty)));
    EXPECT_FALSE(folder->RemoveIfUntouched("written.bin", std::move(written)));
    EXPECT_FALSE(folder->RemoveIfUntouched("swapped.bin", std::move(swapped)));

    EXPECT_FALSE(std::filesystem::exists(dir.File("empty.bin")));
    EXPECT_EQ(testing::ReadFileText(dir.File("written.bin")), "x");
    EXPECT_TRUE(std::filesystem::exists(dir.File("swapped.bin")));
}

TEST(WriteBytes, FullDiskIsAFailure) {
    int error = 0;
    // On Linux this device opens normally and fails each write with ENOSPC, so a full disk can be
    // tested without filling one.
    auto full = SystemRawIo().OpenForWriting("/dev/full", error);
    if (!full) GTEST_SKIP() << "/dev/full: " << ErrorText(error);
    ByteBuffer buffer(4096, 1);
    EXPECT_FALSE(WriteBytes(*full, 4096, buffer));
    // WriteBytes gives no more than a bool; the lower-level Write is called again to see which
    // error lies behind it.
    TransferResult r = full->Write(buffer.data(), buffer.size());
    EXPECT_EQ(r.error, ENOSPC);
    EXPECT_EQ(ErrorText(ENOSPC), "磁盘空间不足（No space left on device）");
}

}  // namespace
}  // namespace k2f
