/*
 * Checks that SystemFileReplacer either puts the whole new content in place or leaves the old file
 * as it was. Content reaches it through a ContentProducer, a callable that pushes pieces into a
 * sink and returns whether it finished. The tests then read the file back, and most also list the
 * folder, where a leftover temporary file would show. The failed write and the kill happen in
 * forked children, and the parent judges them by exit status or signal.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "diskio/AtomicReplace.h"
#include "tests/testing/TempDir.h"

namespace k2f {
namespace {

namespace fs = std::filesystem;
using testing::ReadFileText;
using testing::TempDir;
using testing::WriteFileText;

ContentProducer Pieces(std::vector<std::string> pieces) {
    // The pieces are captured by value because the producer runs after this function has returned.
    // A refused piece stops it, and the false is passed on to the replacer.
    return [pieces](const ContentSink& put) {
        for (const std::string& piece : pieces) {
            if (!put(piece)) return false;
        }
        return true;
    };
}

// Names in the folder: what a replace leaves behind.
std::vector<std::string> Names(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    // directory_iterator gives no fixed order, so two listings compare equal only once sorted.
    std::sort(names.begin(), names.end());
    return names;
}

TEST(AtomicReplaceTest, ReplacesOrCreatesWithTheWholeContentAndNothingBeside) {
    TempDir dir;
    const std::string path = dir.File("rescue.map");
    ASSERT_TRUE(SystemFileReplacer().Replace(path, Pieces({"first ", "content\n"})).Ok());
    EXPECT_EQ(ReadFileText(path), "first content\n");
    ::chmod(path.c_str(), 0640);
    // The first call had no file to replace; this one does, with its mode changed to 0640 in
    // between.
    ASSERT_TRUE(SystemFileReplacer().Replace(path, Pieces({"second\n"})).Ok());
    EXPECT_EQ(ReadFileText(path), "second\n");
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u) << "the mode of the replaced file is kept";
    EXPECT_EQ(Names(dir.Path()), std::vector<std::string>{"rescue.map"});
}

struct FailureCase {
    const char* name;
    std::string relativePath;  // under the temporary folder
    bool producerGivesUp;
    ReplaceStep step;
};

class AtomicReplaceFailureTest : public ::testing::TestWithParam<FailureCase> {};

TEST_P(AtomicReplaceFailureTest, LeavesTheOldFileAndNoTemporaryFile) {
    const FailureCase& c = GetParam();
    TempDir dir;
    WriteFileText(dir.File("rescue.map"), "old\n");
    fs::create_directory(dir.Path() / "folder");
    // Taken once both "folder" and "rescue.map" exist, so the last check shows that neither was
    // removed and nothing was added.
    const auto before = Names(dir.Path());
    const std::string path = dir.File(c.relativePath);
    // The piece is pushed before the producer gives up, so in that case the replacer has already
    // been handed content when false comes back.
    ContentProducer produce = [&](const ContentSink& put) { return put("new\n") && !c.producerGivesUp; };
    ReplaceResult result = SystemFileReplacer().Replace(path, produce);
    EXPECT_EQ(result.failedStep, c.step);
    EXPECT_NE(result.error, 0);
    EXPECT_FALSE(ReplaceFailureText(result, path).empty());
    EXPECT_EQ(ReadFileText(dir.File("rescue.map")), "old\n");
    EXPECT_EQ(Names(dir.Path()), before);
}

INSTANTIATE_TEST_SUITE_P(Cases, AtomicReplaceFailureTest,
                         ::testing::Values(FailureCase{"ProducerGivesUp", "rescue.map", true, ReplaceStep::Produce},
                                           FailureCase{"FolderMissing", "missing/rescue.map", false,
                                                       ReplaceStep::Create},
                                           FailureCase{"TargetIsAFolder", "folder", false,
                                                       ReplaceStep::Create}),  // refused before a byte is written
                         [](const auto& info) { return std::string(info.param.name); });

// A write that fails (here past a file-size limit, as on a full disk): the old file stays,
// the temporary file goes, and the step and errno say why. Run in a child process so the
// limit binds nothing else.
TEST(AtomicReplaceTest, AFailedWriteLeavesTheOldFile) {
    TempDir dir;
    const std::string path = dir.File("rescue.map");
    WriteFileText(path, "old\n");
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        // With SIGXFSZ ignored, a write past the limit fails with EFBIG instead of killing the
        // child. The content is 1 << 16 = 65536 bytes, well over the 4096 allowed.
        struct rlimit limit {
            4096, 4096
        };
        ::setrlimit(RLIMIT_FSIZE, &limit);
        // The child answers through its exit code, 0 only for a failed Write step with EFBIG. It
        // leaves by _exit so that exit handlers and stdio buffers copied from the parent are not
        // run or flushed twice.
        ReplaceResult result = SystemFileReplacer().Replace(path, Pieces({std::string(1 << 16, 'x')}));
        ::_exit(result.failedStep == ReplaceStep::Write && result.error == EFBIG ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the write failure was not reported as such";
    EXPECT_EQ(ReadFileText(path), "old\n");
    EXPECT_EQ(Names(dir.Path()), std::vector<std::string>{"rescue.map"});
}

// Killed while it writes: the file holds its old content, never a part of the new one.
TEST(AtomicReplaceTest, AKillDuringTheWriteLeavesTheOldContent) {
    TempDir dir;
    const std::string path = dir.File("rescue.map");
    WriteFileText(path, "old\n");
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // SIGKILL cannot be caught, so nothing after the raise runs in the child, neither the
        // return nor any cleanup.
        SystemFileReplacer().Replace(path, [](const ContentSink& put) {
            put("half of the new");
            ::raise(SIGKILL);
            return true;
        });
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // Had the producer not been called, the child would have reached _exit(0), so a death by
    // signal shows that the kill struck inside the replace. The folder is not listed here, as a
    // killed process cannot remove its own files.
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(ReadFileText(path), "old\n");
}

}  // namespace
}  // namespace k2f
