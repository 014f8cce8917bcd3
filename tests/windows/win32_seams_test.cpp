/*
 * Tries the seams between the core and Windows with real files, names and programs: file identity
 * and kind, free space, replacing a file whole, full paths, error texts, starting a program and
 * cutting UTF-8 for the console. Paths go in as UTF-8, and the results are compared with what
 * Windows itself reports or with tables of expected values. One fixture holds a source, a hard
 * link to it and a separate file of equal content; the other starts with an empty folder, so that
 * its listing gives away leftovers.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "export/RescueReport.h"
#include "diskio/AtomicReplace.h"
#include "diskio/FileSystemInfo.h"
#include "diskio/FullPath.h"
#include "diskio/RawIo.h"
#include "system/StartProgram.h"
#include "system/win32/WindowsApi.h"
#include "system/win32/WideText.h"
#include "system/win32/Win32Console.h"
#include "tests/windows/WindowsTempDir.h"

namespace k2f {
namespace {

using ::testing::HasSubstr;
using testing::WindowsTempDir;

// What the export compares to refuse an output: the identity of the source it opened and
// the identity of each output path must name one file alike, whatever path names it.
class Win32FileSystemInfoTest : public ::testing::Test {
protected:
    // Must stay the first member, because the three paths below are made from it during
    // initialisation.
    WindowsTempDir dir;
    std::string image = dir.File("镜像.img");
    std::string link = dir.File("link.img");
    std::string other = dir.File("other.img");
    void SetUp() override {
        testing::WriteBytes(WindowsTempDir::PathFromUtf8(image), testing::Pattern(4096));
        // Same size and same bytes as the image, so the two can be told apart only by the identity
        // of the file, not by what it holds.
        testing::WriteBytes(WindowsTempDir::PathFromUtf8(other), testing::Pattern(4096));
        // The link needs the image to exist already and a file system that has hard links. A
        // failed ASSERT in SetUp keeps the test body from running.
        ASSERT_TRUE(CreateHardLinkW(WindowsTempDir::PathFromUtf8(link).c_str(),
                                    WindowsTempDir::PathFromUtf8(image).c_str(), nullptr));
    }
};

TEST_F(Win32FileSystemInfoTest, AnOpenSourceIsTheFileEveryNameOfItNames) {
    int error = 0;
    auto source = SystemRawIo().OpenSource(image, error);
    ASSERT_TRUE(source) << error;
    // Taken from the open handle, while the loop below asks by path; both ways must lead to the
    // same identity.
    const FileIdentity opened = source->Identity();
    EXPECT_EQ(opened.kind, FileKind::Regular);
    EXPECT_EQ(opened.size, 4096);
    FileSystemInfo& files = SystemFileSystemInfo();
    const std::string folder = WindowsTempDir::Utf8(dir.Path());
    // The image's own name, its hard link, a detour through "." and a forward slash: four
    // spellings of one file.
    for (const std::string& path : {image, link, folder + "\\.\\镜像.img", folder + "/镜像.img"}) {
        EXPECT_TRUE(files.Identify(path).SameFile(opened)) << path;
    }
    EXPECT_FALSE(files.Identify(other).SameFile(opened));
}

TEST_F(Win32FileSystemInfoTest, KindsOfWhatAPathNames) {
    struct Case {
        std::string path;
        FileKind kind;
    };
    // A path below a folder that does not exist is Missing like a plain missing file, and so is an
    // empty path. NUL is a device wherever the name is used, so it needs no file in the folder.
    const std::vector<Case> cases = {
        {image, FileKind::Regular},
        {WindowsTempDir::Utf8(dir.Path()), FileKind::Directory},
        {dir.File("missing.img"), FileKind::Missing},
        {dir.File("missing\\below.img"), FileKind::Missing},
        {"NUL", FileKind::CharacterDevice},
        {"", FileKind::Missing},
    };
    for (const Case& c : cases) EXPECT_EQ(SystemFileSystemInfo().Identify(c.path).kind, c.kind) << c.path;
}

TEST_F(Win32FileSystemInfoTest, NulTakesBytesOnlyInSequence) {
    int error = 0;
    auto nul = SystemRawIo().OpenSource("NUL", error);
    ASSERT_TRUE(nul) << error;
    // NUL opens like any source, so success of the open does not promise seeking; callers have to
    // ask CanSeek(). The image below is the counterpart that can.
    EXPECT_FALSE(nul->CanSeek());
    int imageError = 0;
    auto file = SystemRawIo().OpenSource(image, imageError);
    ASSERT_TRUE(file);
    EXPECT_TRUE(file->CanSeek());
}

TEST_F(Win32FileSystemInfoTest, SpaceIsThatOfTheFolderANewFileWouldLiveIn) {
    // The same volume: the figure the system gives for the folder just before or just
    // after, or one between them when other programs write meanwhile; a machine that
    // writes and deletes at once is read again.
    auto systemFree = [&] {
        // The first figure GetDiskFreeSpaceExW gives is the space available to the caller, which a
        // quota can make smaller than the free space of the volume.
        ULARGE_INTEGER free{};
        EXPECT_TRUE(GetDiskFreeSpaceExW(dir.Path().c_str(), &free, nullptr, nullptr));
        return static_cast<std::int64_t>(free.QuadPart);
    };
    std::int64_t before = 0, after = 0;
    FileSystemSpace space;
    // Each pass takes the system's figure before and after the one under test and stops once that
    // lies between them. After 50 passes without success the last readings go on to the checks
    // below, which then fail and print them.
    for (int attempt = 0; attempt < 50; ++attempt) {
        before = systemFree();
        // Neither new nor deeper exists, so the answer has to come from the nearest folder above
        // that does.
        space = SystemFileSystemInfo().SpaceFor(dir.File("new\\deeper\\out.bin"));
        after = systemFree();
        // Free space may rise or fall between the two readings, so the smaller one is the lower
        // bound whichever came first.
        if (space.freeBytes >= std::min(before, after) && space.freeBytes <= std::max(before, after)) break;
    }
    ASSERT_TRUE(space.known);
    EXPECT_GT(space.freeBytes, 0);
    EXPECT_GE(space.freeBytes, std::min(before, after)) << "the system said " << before << ", then " << after;
    EXPECT_LE(space.freeBytes, std::max(before, after)) << "the system said " << before << ", then " << after;
}

// The replace of --output and of a PXT save: the file holds its old content or all the
// new one, and no temporary file stays beside it.
class Win32ReplaceTest : public ::testing::Test {
protected:
    WindowsTempDir dir;
    // Gives the names directly in the folder, each followed by ";", without going into subfolders.
    // The iterator's order is not specified, so callers search the text or compare it with "" and
    // do not rely on the sequence.
    std::string FilesInFolder() const {
        std::string names;
        for (const auto& entry : std::filesystem::directory_iterator(dir.Path()))
            names += WindowsTempDir::Utf8(entry.path().filename()) + ";";
        return names;
    }
};

TEST_F(Win32ReplaceTest, OldContentOrAllOfTheNew) {
    struct Case {
        const char* what;
        std::string name;
        bool existed;
        bool producerSucceeds;
        ReplaceStep failedStep;
    };
    // Past 260 characters by its folders; each name well within the 255 of a component.
    const std::string longName = std::string(120, 'd') + "\\" + std::string(120, 'e') + "\\列表.pxt";
    // Made beforehand, because the long case writes its old file there before Replace is called.
    std::filesystem::create_directories(dir.Path() / std::string(120, 'd') / std::string(120, 'e'));
    const std::vector<Case> cases = {
        {"new file", "新.pxt", false, true, ReplaceStep::None},
        {"over an old file", "old.pxt", true, true, ReplaceStep::None},
        {"producer gives up", "kept.pxt", true, false, ReplaceStep::Produce},
        {"producer gives up, no file", "never.pxt", false, false, ReplaceStep::Produce},
        {"path longer than 260", longName, true, true, ReplaceStep::None},
    };
    for (const Case& c : cases) {
        const std::filesystem::path path = dir.Path() / WindowsTempDir::PathFromUtf8(c.name);
        const std::string utf8 = WindowsTempDir::Utf8(path);
        // The old file is written through FilePathForCreateFile so that the name past 260
        // characters opens too.
        if (c.existed) {
            HANDLE old = CreateFileW(win32::FilePathForCreateFile(utf8).c_str(), GENERIC_WRITE, 0, nullptr,
                                     CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
            ASSERT_NE(old, INVALID_HANDLE_VALUE) << c.what;
            DWORD written = 0;
            WriteFile(old, "old", 3, &written, nullptr);
            // Opened with share mode 0, so it must be closed before the replace and the reader can
            // get at the file.
            CloseHandle(old);
        }
        // Both pieces are handed over before the producer reports its outcome. A producer that
        // gives up has thus already delivered the full new text, and none of it may reach the
        // file.
        const ReplaceResult result = SystemFileReplacer().Replace(
            utf8, [&](const ContentSink& sink) { return sink("new ") && sink("content\r\n") && c.producerSucceeds; });
        EXPECT_EQ(result.failedStep, c.failedStep) << c.what;
        // The empty string stands for "no file at all": the producer failed and there was nothing
        // before. A failure over an existing file must leave "old".
        std::string expected = c.producerSucceeds ? "new content\r\n" : c.existed ? "old" : "";
        int error = 0;
        auto reader = SystemRawIo().OpenForReading(utf8, error);
        if (expected.empty()) {
            EXPECT_FALSE(reader) << c.what;
        } else {
            ASSERT_TRUE(reader) << c.what;
            // The new content is 13 bytes, so 64 leave room to notice extra bytes behind it; the
            // string is then cut to what was read.
            std::string got(64, '\0');
            const TransferResult read = reader->Read(reinterpret_cast<std::uint8_t*>(got.data()), got.size());
            got.resize(read.bytes);
            EXPECT_EQ(got, expected) << c.what;
        }
    }
    EXPECT_THAT(FilesInFolder(), ::testing::Not(HasSubstr("k2f-new")));
}

TEST_F(Win32ReplaceTest, AThrowingProducerLeavesNoTemporaryFile) {
    const std::string path = dir.File("thrown.pxt");
    // The exception must come out of Replace unchanged in type, after "part" has already been
    // handed to the sink.
    EXPECT_THROW(SystemFileReplacer().Replace(path,
                                              [](const ContentSink& sink) -> bool {
                                                  sink("part");
                                                  throw std::runtime_error("gave up");
                                              }),
                 std::runtime_error);
    // Neither the target nor a temporary file may be there, so the listing is empty.
    EXPECT_EQ(FilesInFolder(), "");
}

// The hash log's names: backslashes, relative paths and "..", as Windows takes them,
// become the `/` path from the log's folder that sha256sum finds.
TEST(Win32FullPath, HashLogNamesUseSlashesFromTheLogsFolder) {
    // A relative name becomes a full path with a drive letter, such as C:/ followed by the
    // folders, so the test must run from a folder on a lettered drive.
    const std::string here = FullPath("x");
    ASSERT_GE(here.size(), 4u);
    EXPECT_EQ(here.find('\\'), std::string::npos) << here;
    EXPECT_EQ(here.substr(1, 2), ":/") << here;
    struct Case {
        const char* output;
        const char* log;
        const char* name;
    };
    const std::vector<Case> cases = {
        {"sub\\合并.bin", "hash.sha256", "sub/合并.bin"},
        {"sub/深\\合并.bin", "logs\\hash.sha256", "../sub/深/合并.bin"},
        {"a\\..\\合并.bin", ".\\hash.sha256", "合并.bin"},
    };
    // Both paths are completed from the same current folder and then compared, and the files need
    // not exist. With the log in logs, the name has to climb out first: ../sub/深/合并.bin.
    for (const Case& c : cases) EXPECT_EQ(HashLogName(FullPath(c.output), FullPath(c.log)), c.name) << c.output;
}

TEST(Win32ErrorText, CommonWindowsErrorsGetTheirChineseCause) {
    struct Case {
        DWORD code;
        const char* cause;
    };
    const std::vector<Case> cases = {
        {ERROR_FILE_NOT_FOUND, "找不到该文件或设备"},
        {ERROR_PATH_NOT_FOUND, "找不到该文件或设备"},
        {ERROR_ACCESS_DENIED, "没有访问权限"},
        {ERROR_WRITE_PROTECT, "文件系统是只读的"},
        {ERROR_DISK_FULL, "磁盘空间不足"},
        {ERROR_HANDLE_DISK_FULL, "磁盘空间不足"},
        {ERROR_CRC, "输入/输出错误"},
        {ERROR_SECTOR_NOT_FOUND, "输入/输出错误"},
        {ERROR_SHARING_VIOLATION, "设备或文件正被占用"},
    };
    // Looks for the cause inside the text, so ErrorText may say more around it. Several codes
    // share one cause, such as the two for a full disk.
    for (const Case& c : cases) EXPECT_THAT(ErrorText(static_cast<int>(c.code)), HasSubstr(c.cause)) << c.code;
    // The causes the core gives itself read the same way.
    EXPECT_THAT(ErrorText(SystemErrorCode(OwnError::InputOutput)), HasSubstr("输入/输出错误"));
}

TEST(Win32StartProgram, StartsAProgramOrSaysWhyNot) {
    wchar_t system[MAX_PATH] = {};
    ASSERT_GT(GetSystemDirectoryW(system, MAX_PATH), 0u);
    const std::string hostname = win32::Utf8FromWide(system) + "\\hostname.exe";
    ASSERT_TRUE(IsExecutableFile(hostname));
    // The 0 says that the program was started, not how it ended.
    EXPECT_EQ(StartDetached(hostname), 0);
    const int missing = StartDetached(win32::Utf8FromWide(system) + "\\no-such-tool.exe");
    // Windows may report a missing program as a missing file or a missing path; both are accepted.
    EXPECT_TRUE(missing == ERROR_FILE_NOT_FOUND || missing == ERROR_PATH_NOT_FOUND) << missing;
    EXPECT_FALSE(IsExecutableFile(win32::Utf8FromWide(system)));  // a folder
}

// Standard error reaches the console in pieces of the pipe: a character cut between two
// pieces waits for the rest instead of showing as two replacement characters.
TEST(Win32ConsoleBridge, KeepsACharacterCutBetweenPiecesForTheNext) {
    // `whole` is the number of leading bytes that can be shown now; the rest waits for the next
    // piece. "a" and a whole han make 1 + 3 = 4, but with two of its three bytes only the "a"
    // counts, so 1.
    struct Case {
        std::string bytes;
        std::size_t whole;
    };
    const std::string han = "\xE4\xB8\xAD";       // 中
    const std::string face = "\xF0\x9F\x98\x80";  // U+1F600, four bytes
    const std::vector<Case> cases = {
        {"", 0},
        {"abc", 3},
        {"a" + han, 4},
        {"a" + han.substr(0, 1), 1},
        {"a" + han.substr(0, 2), 1},
        {"a" + face.substr(0, 3), 1},
        {"a" + face, 5},
        {"\xC3", 0},
        {"a\xFF", 2},      // no character at all: shown, not held back
        {"a\x80\x80", 3},  // stray continuation bytes: the same
    };
    for (const Case& c : cases)
        EXPECT_EQ(win32::CompleteUtf8Prefix(c.bytes), c.whole) << ::testing::PrintToString(c.bytes);
}

}  // namespace
}  // namespace k2f
