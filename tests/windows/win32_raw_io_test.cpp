/*
 * Runs SystemRawIo and the device functions against real files and device names, and checks the
 * outcome by direct Win32 calls, by the test helpers or by reading back through the seam. The
 * fixture writes a 1000-byte image and keeps the same bytes in memory, so a test can compare what
 * it read or show that the image was left alone. Opens return a handle, or null with the reason in
 * an int reference. Handles own their files: several tests end a block or call reset() to close
 * one before they look at the result, and the locking tests depend on when that happens.
 */
#include <gtest/gtest.h>
#include "system/win32/WindowsApi.h"

#include <cstdint>
#include <string>
#include <vector>

#include "diskio/Devices.h"
#include "diskio/RawIo.h"
#include "diskio/SectorReader.h"
#include "tests/windows/WindowsTempDir.h"

namespace k2f {
namespace {

using testing::Pattern;
using testing::WindowsTempDir;

// The members are initialised in the order they are declared: image calls dir.File(), so dir must
// stay above it.
class Win32Files : public ::testing::Test {
protected:
    WindowsTempDir dir;
    std::string image = dir.File("image.img");
    std::vector<std::uint8_t> content = Pattern(1000);
    void SetUp() override { testing::WriteBytes(WindowsTempDir::PathFromUtf8(image), content); }

    // Starts from -1 so that a successful open has to write 0 itself. It returns a value, so it
    // cannot use ASSERT; on failure it records the fault and returns null, and callers must test
    // the handle before using it.
    std::unique_ptr<RawHandle> OpenSource(const std::string& path) {
        int error = -1;
        auto handle = SystemRawIo().OpenForReading(path, error);
        EXPECT_TRUE(handle) << path << ": " << ErrorText(error);
        EXPECT_EQ(error, 0);
        return handle;
    }
};

// Reads are cut at the end of the 1000 bytes: at 512 a request for 512 gets 1000 - 512 = 488, and
// at 999 one byte. At the end or past it the result is 0 bytes without an error, so callers must
// tell the end from a failure by Failed().
TEST_F(Win32Files, ReadsComeBackAtTheirOffsetsAndShortOnlyAtTheEnd) {
    struct Case {
        std::int64_t offset;
        std::size_t count;
        std::size_t expected;
    } cases[] = {
        {0, 512, 512}, {3, 100, 100}, {512, 512, 488}, {999, 10, 1}, {1000, 10, 0}, {5000, 10, 0},
    };
    auto handle = OpenSource(image);
    ASSERT_TRUE(handle);
    for (const Case& c : cases) {
        std::vector<std::uint8_t> buffer(c.count, 0xEE);
        // Seeking beyond the end must succeed as well, as the case at 5000 shows; the end is
        // noticed by the read.
        ASSERT_TRUE(handle->SeekTo(c.offset));
        TransferResult result = handle->Read(buffer.data(), c.count);
        EXPECT_FALSE(result.Failed()) << c.offset << ": " << ErrorText(result.error);
        ASSERT_EQ(result.bytes, c.expected) << c.offset;
        for (std::size_t i = 0; i < c.expected; ++i) {
            ASSERT_EQ(buffer[i], content[static_cast<std::size_t>(c.offset) + i]) << c.offset << "+" << i;
        }
    }
    EXPECT_EQ(handle->Length(), 1000);
}

// The first read covers 100 to 699 and the second starts at 700, where 300 bytes are left.
// ReadBytes still returns true for that short read, so only the first `got` bytes of the buffer
// may be used.
TEST_F(Win32Files, ConsecutiveReadsGoOnWhereTheLastStopped) {
    auto handle = OpenSource(image);
    ASSERT_TRUE(handle);
    ByteBuffer buffer(600);
    std::int32_t got = 0;
    ASSERT_TRUE(handle->SeekTo(100));
    ASSERT_TRUE(ReadBytes(*handle, 600, buffer, got));
    ASSERT_EQ(got, 600);
    EXPECT_EQ(buffer[0], content[100]);
    ASSERT_TRUE(ReadBytes(*handle, 600, buffer, got));
    ASSERT_EQ(got, 300);
    EXPECT_EQ(buffer[0], content[700]);
    EXPECT_EQ(buffer[299], content[999]);
}

// An offset past 4 GiB must reach ReadFile whole: a file with bytes written at 5 x 2^32
// + 512 (the rest a hole) gives them back there, and not those at 512.
TEST_F(Win32Files, OffsetsPastFourGigabytesReachTheirBytes) {
    const std::string big = dir.File("big.img");
    // This is 21474836992, whose low 32 bits are 512. An offset cut to 32 bits would therefore
    // land on the near block, which is why both blocks are written with different patterns.
    constexpr std::int64_t kFar = 5 * 4294967296LL + 512;
    const std::vector<std::uint8_t> nearBytes = Pattern(512, 11);
    const std::vector<std::uint8_t> farBytes = Pattern(512, 29);
    {
        // The block closes the output before its length is asked and it is opened again as a
        // source.
        int error = -1;
        auto output = SystemRawIo().OpenForWriting(big, error);
        ASSERT_TRUE(output) << ErrorText(error);
        ASSERT_TRUE(output->SeekTo(512));
        ASSERT_EQ(output->Write(nearBytes.data(), nearBytes.size()).bytes, nearBytes.size());
        ASSERT_TRUE(output->SeekTo(kFar));
        ASSERT_EQ(output->Write(farBytes.data(), farBytes.size()).bytes, farBytes.size());
    }
    // The length ends with the far block, hole included: 21474837504 bytes, although only 1024
    // were written.
    EXPECT_EQ(GetFileLength(big), kFar + 512);
    auto handle = OpenSource(big);
    ASSERT_TRUE(handle);
    std::vector<std::uint8_t> buffer(512);
    ASSERT_TRUE(handle->SeekTo(kFar));
    ASSERT_EQ(handle->Read(buffer.data(), buffer.size()).bytes, 512u);
    EXPECT_EQ(buffer, farBytes);
}

TEST_F(Win32Files, ASourceIsNeverWritable) {
    auto handle = OpenSource(image);
    ASSERT_TRUE(handle);
    const std::vector<std::uint8_t> zeros(16, 0);
    ASSERT_TRUE(handle->SeekTo(0));
    // The refusal shows in the result of the write, not as an exception, and counts no bytes; the
    // comparison with content below shows that the file was not changed either.
    TransferResult result = handle->Write(zeros.data(), zeros.size());
    EXPECT_TRUE(result.Failed());
    EXPECT_EQ(result.bytes, 0u);
    handle.reset();
    EXPECT_EQ(testing::ReadBytes(WindowsTempDir::PathFromUtf8(image)), content);
}

// WinHex may hold the image open for writing while it is exported.
TEST_F(Win32Files, ASourceOpensWhileAnotherProgramWritesIt) {
    // The writer already holds write access, so a later open succeeds only if its own share mode
    // allows others to write. An open for reading that shared reading alone would fail here with a
    // sharing violation.
    HANDLE writer = CreateFileW(WindowsTempDir::PathFromUtf8(image).c_str(), GENERIC_READ | GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(writer, INVALID_HANDLE_VALUE);
    auto handle = OpenSource(image);
    EXPECT_TRUE(handle);
    handle.reset();
    CloseHandle(writer);
}

TEST_F(Win32Files, AnOutputIsAppendedToNeverTruncated) {
    const std::string output = dir.File("out.bin");
    const std::vector<std::uint8_t> before = Pattern(300, 5);
    testing::WriteBytes(WindowsTempDir::PathFromUtf8(output), before);
    const std::vector<std::uint8_t> more = Pattern(700, 9);
    {
        // The block ends before the file is read back, so the bytes are compared after the handle
        // is closed.
        int error = -1;
        auto handle = SystemRawIo().OpenForWriting(output, error);
        ASSERT_TRUE(handle) << ErrorText(error);
        EXPECT_EQ(error, 0);  // not ERROR_ALREADY_EXISTS, which OPEN_ALWAYS leaves behind
        // The 300 bytes already there must survive the open; a truncating open would give 0 here.
        EXPECT_EQ(handle->Length(), 300);
        // Moves to offset 300, so that the 700 new bytes follow the old ones and the file ends at
        // 1000.
        ASSERT_TRUE(handle->SeekToEnd());
        ASSERT_TRUE(WriteBytes(*handle, 700, more));
    }
    std::vector<std::uint8_t> expected = before;
    expected.insert(expected.end(), more.begin(), more.end());
    EXPECT_EQ(testing::ReadBytes(WindowsTempDir::PathFromUtf8(output)), expected);
}

TEST_F(Win32Files, ANewOutputIsCreatedAndANameThatExistsRefused) {
    const std::string output = dir.File("new.bin");
    int error = -1;
    auto created = SystemRawIo().CreateForWriting(output, error);
    ASSERT_TRUE(created) << ErrorText(error);
    EXPECT_EQ(error, 0);
    EXPECT_EQ(created->Length(), 0);
    // Closed first, so that the refusal below comes from the name being there and not from a
    // handle still open on it.
    created.reset();
    // A file just made and still empty is refused like the image with its content: what counts is
    // that the name exists.
    for (const std::string& taken : {output, image}) {
        EXPECT_FALSE(SystemRawIo().CreateForWriting(taken, error)) << taken;
        EXPECT_EQ(error, SystemErrorCode(OwnError::NameTaken)) << taken;
    }
    EXPECT_EQ(testing::ReadBytes(WindowsTempDir::PathFromUtf8(image)), content);
}

// The outputs' folder held open cannot be renamed meanwhile, and outputs made through it
// land in it.
TEST_F(Win32Files, AnOutputFolderHeldOpenKeepsItsNameAndTakesItsOutputs) {
    const std::string folderPath = dir.File("out");
    ASSERT_TRUE(CreateDirectoryW(WindowsTempDir::PathFromUtf8(folderPath).c_str(), nullptr));
    int error = -1;
    auto folder = SystemRawIo().OpenFolder(folderPath, error);
    ASSERT_TRUE(folder) << ErrorText(error);
    const std::wstring moved = WindowsTempDir::PathFromUtf8(dir.File("moved"));
    // Fails because the folder is held open. The same move at the end of the test succeeds once
    // the handle is gone, which shows that nothing else stood in its way.
    EXPECT_FALSE(MoveFileW(WindowsTempDir::PathFromUtf8(folderPath).c_str(), moved.c_str()));

    auto created = folder->CreateForWriting("part_0.bin", error);
    ASSERT_TRUE(created) << ErrorText(error);
    // WriteAt takes the offset with the call, so no seek comes before it.
    ASSERT_EQ(created->WriteAt(0, content.data(), 10).bytes, 10u);
    created.reset();
    EXPECT_FALSE(folder->CreateForWriting("part_0.bin", error));
    EXPECT_EQ(error, SystemErrorCode(OwnError::NameTaken));
    // Sync returns an error code, so 0 means success.
    EXPECT_EQ(folder->Sync(), 0);
    // Lets go of the folder; until then the rename below would be refused as above.
    folder.reset();
    EXPECT_EQ(testing::ReadBytes(WindowsTempDir::PathFromUtf8(dir.File("out/part_0.bin"))),
              std::vector<std::uint8_t>(content.begin(), content.begin() + 10));
    EXPECT_TRUE(MoveFileW(WindowsTempDir::PathFromUtf8(folderPath).c_str(), moved.c_str()));
}

// A locked output refuses a second lock, yet other programs still read all of it.
TEST_F(Win32Files, ALockedOutputRefusesASecondLockButStaysReadable) {
    int error = -1;
    auto output = SystemRawIo().OpenForWriting(image, error);
    ASSERT_TRUE(output) << ErrorText(error);
    // LockExclusive returns an error code, 0 when the lock was taken. It is held until output goes
    // away at the end of the test.
    EXPECT_EQ(output->LockExclusive(), 0);
    // The share mode has to include writing, because output is open with write access at this
    // moment.
    HANDLE reader =
        CreateFileW(WindowsTempDir::PathFromUtf8(image).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(reader, INVALID_HANDLE_VALUE);
    OVERLAPPED at{};
    // With Offset left 0 this names byte 0x7FFFFFFF00000000, far past the 1000 bytes of content.
    // Windows enforces byte-range locks on reads too, so a lock laid over the content would make
    // the ReadFile below fail; a range past the end of a file may still be locked.
    at.OffsetHigh = 0x7FFFFFFFu;
    // LOCKFILE_FAIL_IMMEDIATELY makes the call return at once; without it the test would wait for
    // a lock that output keeps to its end.
    EXPECT_FALSE(LockFileEx(reader, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at));
    std::vector<std::uint8_t> read(content.size());
    DWORD got = 0;
    EXPECT_TRUE(ReadFile(reader, read.data(), static_cast<DWORD>(read.size()), &got, nullptr));
    EXPECT_EQ(read, content);
    CloseHandle(reader);
}

// Whether another holder could take the lock on what `path` names now.
bool LockedByAnother(const std::string& path) {
    // True only when the file opens and the lock is refused as held; a file that cannot be opened
    // gives false. If the lock is free, this takes it for a moment and gives it back when `other`
    // is destroyed on return, so asking leaves nothing locked.
    int error = 0;
    auto other = SystemRawIo().OpenToLock(path, error);
    return other && other->LockExclusive() == SystemErrorCode(OwnError::Locked);
}

// A map is held locked and still replaced: the replace in the folder held locks the new
// map before it takes the name and lets the old one go; others read it meanwhile; a map
// another holds locked is not replaced by one that holds no lock on it.
TEST_F(Win32Files, AMapHeldLockedIsReplacedInItsFolderAndTheLockMovesToTheNewOne) {
    const std::string map = dir.File("run.map");
    testing::WriteBytes(WindowsTempDir::PathFromUtf8(map), {'o', 'l', 'd'});
    int error = -1;
    auto folder = SystemRawIo().OpenFolder(dir.File(""), error);
    ASSERT_TRUE(folder) << ErrorText(error);
    auto held = SystemRawIo().OpenToLock(map, error);
    ASSERT_TRUE(held) << ErrorText(error);
    ASSERT_EQ(held->LockExclusive(), 0);
    EXPECT_TRUE(LockedByAnother(map));
    // A null handle tells Replace that the caller holds no lock on the map. The map is locked
    // through `held`, so the replace must fail and leave "old" in place.
    std::unique_ptr<RawHandle> other;
    const ReplaceResult refused = folder->Replace(
        "run.map", [](const ContentSink& put) { return put("theirs"); }, &other);
    EXPECT_EQ(refused.error, SystemErrorCode(OwnError::Locked));
    EXPECT_EQ(testing::ReadBytes(WindowsTempDir::PathFromUtf8(map)), (std::vector<std::uint8_t>{'o', 'l', 'd'}));

    // Passing the holder's own handle is what allows the replace. Afterwards held must still be
    // set and must stand for the new file: the probe below finds the map locked, and finds it free
    // once held is reset.
    const ReplaceResult replaced = folder->Replace(
        "run.map", [](const ContentSink& put) { return put("new"); }, &held);

    EXPECT_TRUE(replaced.Ok()) << ErrorText(replaced.error);
    ASSERT_TRUE(held);
    EXPECT_EQ(testing::ReadBytes(WindowsTempDir::PathFromUtf8(map)), (std::vector<std::uint8_t>{'n', 'e', 'w'}));
    EXPECT_TRUE(LockedByAnother(map));
    held.reset();
    EXPECT_FALSE(LockedByAnother(map));
}

// Only the empty file that was made is removed, not one written to.
TEST_F(Win32Files, APartMadeAndNeverWrittenIsRemovedAndNoOther) {
    int error = -1;
    auto folder = SystemRawIo().OpenFolder(dir.File(""), error);
    ASSERT_TRUE(folder) << ErrorText(error);
    auto empty = folder->CreateForWriting("empty.bin", error);
    auto written = folder->CreateForWriting("written.bin", error);
    // Both handles are checked before use, because a null one would be written through or handed
    // on below.
    ASSERT_TRUE(empty && written);
    ASSERT_EQ(written->WriteAt(0, content.data(), 1).bytes, 1u);

    // The handle is moved in, so the callee decides when the file is closed and the caller can no
    // longer use it. The result says whether the file was removed.
    EXPECT_TRUE(folder->RemoveIfUntouched("empty.bin", std::move(empty)));
    // A single byte is enough to count as written: the call returns false and the file stays with
    // its byte.
    EXPECT_FALSE(folder->RemoveIfUntouched("written.bin", std::move(written)));

    EXPECT_EQ(GetFileAttributesW(WindowsTempDir::PathFromUtf8(dir.File("empty.bin")).c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(testing::ReadBytes(WindowsTempDir::PathFromUtf8(dir.File("written.bin"))).size(), 1u);
}

// Names are UTF-8 inside and UTF-16 on the system, whatever the ANSI code page.
TEST_F(Win32Files, ChineseAndLongPathsNameTheFilesTheySay) {
    std::wstring folder = dir.Path().wstring();
    for (int level = 0; level < 3; ++level) {
        // Each level adds a backslash and 100 equal letters (a, b, then c), so three levels add
        // 303 characters while each name stays below the 255 allowed for a component.
        folder += L"\\" + std::wstring(100, static_cast<wchar_t>(L'a' + level));
        ASSERT_TRUE(CreateDirectoryW((L"\\\\?\\" + folder).c_str(), nullptr)) << GetLastError();
    }
    const std::string longFolder = WindowsTempDir::Utf8(folder);
    ASSERT_GT(folder.size(), 300u);
    // The third name joins its file with a forward slash. Windows does not turn slashes into
    // backslashes behind \\?\, so the seam has to do it for a long path; `expected` holds the
    // spelling with backslashes.
    const std::string names[] = {dir.File("数据恢复.img"), longFolder + "\\区域_0.bin", longFolder + "/slashes.bin"};
    const std::wstring expected[] = {dir.Path().wstring() + L"\\数据恢复.img", folder + L"\\区域_0.bin",
                                     folder + L"\\slashes.bin"};
    for (std::size_t k = 0; k < std::size(names); ++k) {
        {
            int error = -1;
            auto output = SystemRawIo().OpenForWriting(names[k], error);
            ASSERT_TRUE(output) << names[k] << ": " << ErrorText(error);
            ASSERT_TRUE(WriteBytes(*output, 1000, content));
        }
        // Asks the system directly with a path built apart from the seam, so a file made under a
        // garbled name would not be found.
        const DWORD attributes = GetFileAttributesW((L"\\\\?\\" + expected[k]).c_str());
        EXPECT_NE(attributes, INVALID_FILE_ATTRIBUTES) << names[k];
        EXPECT_EQ(GetFileLength(names[k]), 1000) << names[k];
        auto handle = OpenSource(names[k]);
        ASSERT_TRUE(handle);
        ByteBuffer buffer(1000);
        std::int32_t got = 0;
        ASSERT_TRUE(ReadBytes(*handle, 1000, buffer, got));
        EXPECT_EQ(buffer, content) << names[k];
    }
}

// A missing file, a folder and an empty file give the same 0, so a caller cannot tell them apart
// by the length alone.
TEST_F(Win32Files, FileLengthsAreZeroWhenThereIsNoUsableFile) {
    const std::string empty = dir.File("empty.img");
    testing::WriteBytes(WindowsTempDir::PathFromUtf8(empty), {});
    struct Case {
        std::string path;
        std::int64_t length;
    } cases[] = {
        {image, 1000},
        {empty, 0},
        {dir.File("missing.img"), 0},
        {WindowsTempDir::Utf8(dir.Path()), 0},
    };
    for (const Case& c : cases) EXPECT_EQ(GetFileLength(c.path), c.length) << c.path;
}

// Opens that fail say why, in the system's words, and open nothing.
TEST_F(Win32Files, FailedOpensCarryTheWindowsError) {
    struct Case {
        std::string path;
        bool forWriting;
    } cases[] = {
        {dir.File("missing.img"), false},
        {WindowsTempDir::Utf8(dir.Path()), false},  // a folder is no source
        {dir.File("no folder\\out.bin"), true},
        {"\\\\.\\PhysicalDrive31", false},
        {"PhysicalDrive31", false},  // a bare device name that is no file here
        {"\\\\.\\", false},
    };
    for (const Case& c : cases) {
        // Starts at 0, the value of success, so that the check for a nonzero error shows that the
        // failed open set it.
        int error = 0;
        auto handle =
            c.forWriting ? SystemRawIo().OpenForWriting(c.path, error) : SystemRawIo().OpenForReading(c.path, error);
        EXPECT_FALSE(handle) << c.path;
        EXPECT_NE(error, 0) << c.path;
        EXPECT_FALSE(ErrorText(error).empty()) << c.path;
    }
    // The system's own message texts end in a carriage return and a line feed, which must not
    // reach the user's line.
    EXPECT_EQ(ErrorText(ERROR_FILE_NOT_FOUND).find("\r"), std::string::npos);
}

// The reads after a failed one open the source again through the seam, unbuffered, in the
// volume's sectors; a file that ends inside a sector gives its bytes and zeros after them.
// A source that cannot be opened gives no reader, and the export reads through its handle.
TEST_F(Win32Files, TheSectorReaderOfASourceReadsWholeSectorsPastTheCache) {
    int error = -1;
    auto reader = SystemRawIo().OpenSectorReader(image, error);
    ASSERT_TRUE(reader) << ErrorText(error);
    EXPECT_EQ(error, 0);
    EXPECT_TRUE(reader->BypassesCache());
    ASSERT_EQ(reader->DeviceSectorBytes() % 512, 0u);
    std::vector<std::uint8_t> out(4 * 512, 0xEE);
    // Four sectors are 2048 bytes, but the source has 1000. Sector 0 is full; sector 1 gets the
    // last 488 bytes and 24 zeros and still counts as Read; sectors 2 and 3 are PastEnd and hold
    // zeros.
    const SectorReadReport report = reader->Read(0, 4, out.data());
    EXPECT_TRUE(report.valid);
    EXPECT_TRUE(report.reachedEnd);
    EXPECT_EQ(report.bytesInSource, 1000);
    EXPECT_EQ(report.StateOf(1), SectorState::Read);
    EXPECT_EQ(report.StateOf(2), SectorState::PastEnd);
    std::vector<std::uint8_t> expected = content;
    expected.resize(out.size(), 0);
    EXPECT_TRUE(out == expected);

    for (const std::string& path : {dir.File("missing.img"), std::string("\\\\.\\PhysicalDrive31")}) {
        // Set back for each path, so that an error left by the path before cannot satisfy the
        // check.
        error = 0;
        EXPECT_FALSE(SystemRawIo().OpenSectorReader(path, error)) << path;
        EXPECT_NE(error, 0) << path;
    }
}

// Wine lets a program open its stand-in for disk 0, as Windows does an administrator's:
// no spelling of a disk or volume may be opened as an output.
TEST(Win32Outputs, DisksAndVolumesAreNeverOpenedForWriting) {
    for (const std::string path : {"\\\\.\\PhysicalDrive0", "\\\\.\\C:", "\\\\?\\PhysicalDrive0", "\\\\?\\C:",
                                   "//./PhysicalDrive0", "\\\\?\\GLOBALROOT\\Device\\Harddisk0\\DR0", "\\/.\\C:"}) {
        // Both ways to an output are tried for each spelling, since either one alone could let a
        // disk through.
        for (bool create : {false, true}) {
            int error = 0;
            auto handle =
                create ? SystemRawIo().CreateForWriting(path, error) : SystemRawIo().OpenForWriting(path, error);
            EXPECT_FALSE(handle) << path;
            // The exact code matters: an open that failed merely because the device is not there
            // would carry another error.
            EXPECT_EQ(error, ERROR_ACCESS_DENIED) << path;
        }
    }
}

// Needs a machine where disk 31 and drive Q: cannot be opened. Failure is told by a length of 0
// and by Ok being false, with the other fields left empty or 0.
TEST(Win32Devices, DevicesThatCannotBeOpenedHaveNoLengthAndNoDescription) {
    for (const std::string name : {"", "PhysicalDrive31", "PHYSICALDRIVE31", "Q:", "nonsense"}) {
        EXPECT_EQ(GetDiskLength(name), 0) << name;
        DiskInfo info = GetDiskInfo(name);
        EXPECT_FALSE(info.Ok) << name;
        EXPECT_TRUE(info.VendorId.empty() && info.ProductId.empty() && info.ProductRevision.empty()) << name;
        EXPECT_EQ(info.BusType, 0) << name;
    }
}

}  // namespace
}  // namespace k2f
