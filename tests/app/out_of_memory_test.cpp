#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>

#include "app/CommandLine.h"
#include "app/HitList.h"
#include "tests/app/core_fixture.h"
#include "tests/app/position_bytes.h"

#if defined(__SANITIZE_ADDRESS__)
#define K2F_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define K2F_ADDRESS_SANITIZER 1
#endif
#endif

namespace k2f::testing {
namespace {

// Runs body in a child process whose address space may grow by only `headroom` bytes
// beyond what it holds now; the child's exit status, or 100 + the signal that ended it.
int RunWithMemoryLimit(std::size_t headroom, const std::function<int()>& body) {
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        long pages = 0;
        if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
            if (std::fscanf(statm, "%ld", &pages) != 1) pages = 0;
            std::fclose(statm);
        }
        const rlim_t limit = static_cast<rlim_t>(pages) * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE)) + headroom;
        const rlimit rl{limit, limit};
        if (pages == 0 || ::setrlimit(RLIMIT_AS, &rl) != 0) ::_exit(99);
        ::_exit(body());
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
}

constexpr std::size_t kHeadroom = std::size_t{64} << 20;

// Version 1.1 hits, each with a time, one sector apart: far more than 64 MiB of rows.
std::vector<std::uint8_t> ManyHits(std::size_t count) {
    std::vector<OldPosHit> hits(count);
    for (std::size_t i = 0; i < count; ++i) hits[i] = {512 * i, "k"};
    return OldPositionFileBytes(OldPosVersion::V11, hits);
}

class OutOfMemoryTest : public CoreTest {
protected:
    void SetUp() override {
#ifdef K2F_ADDRESS_SANITIZER
        GTEST_SKIP() << "AddressSanitizer reserves more address space than any limit leaves";
#endif
    }
};

// The load stops, the rows before it stay as they were, no row lacks a cell, and the
// message says what ran out.
TEST_F(OutOfMemoryTest, ALoadStopsAndKeepsWhatWasThere) {
    ASSERT_TRUE(main.LoadPositionFile(WritePos("small.pos", HitsAtSectors({1, 2, 3}))));
    const std::vector<std::string> firstRow = Row(0);
    WriteFileBytes(dir.File("many.pos"), ManyHits(4'000'000));
    const int status = RunWithMemoryLimit(kHeadroom, [&] {
        if (main.LoadPositionFile(dir.File("many.pos"))) return 1;
        if (host.messages.empty() || host.messages.back().text.find("内存不足") == std::string::npos) return 2;
        const std::int32_t count = list.ListCount();
        if (count <= 3 || Row(0) != firstRow) return 3;
        if (list.SubItem(count - 1, kTimeSubItem) != "2000/1/1") return 4;  // the last row is whole
        if (host.labelCaption != "已读取 " + std::to_string(count - 3) + " 条记录") return 5;
        return 0;
    });
    EXPECT_EQ(status, 0);
}

TEST_F(OutOfMemoryTest, AnImportStopsAndKeepsTheRowsItImported) {
    std::string text = "WinHex Pos v2.1\r\n";
    for (int row = 1; row <= 3'000'000; ++row) text += "1\t0\t0\t0\t1\tk\tt\r\n";
    WriteFileText(dir.File("many.pxt"), text);
    text.clear();
    text.shrink_to_fit();
    const int status = RunWithMemoryLimit(kHeadroom, [&] {
        if (main.LoadPxtFile(dir.File("many.pxt"))) return 1;
        if (host.messages.empty() || host.messages.back().text.find("内存不足") == std::string::npos) return 2;
        const std::int32_t count = list.ListCount();
        if (count == 0 || list.SubItem(count - 1, kTimeSubItem) != "t") return 3;
        if (host.labelCaption != "已导入 " + std::to_string(count) + " 条记录") return 4;
        return 0;
    });
    EXPECT_EQ(status, 0);
}

// On the command line: the message on standard error and exit status 2.
TEST_F(OutOfMemoryTest, ListExitsWithStatus2) {
    WriteFileBytes(dir.File("many.pos"), ManyHits(4'000'000));
    const std::string errors = dir.File("stderr.txt");
    const int status = RunWithMemoryLimit(kHeadroom, [&] {
        const int out = ::open("/dev/null", O_WRONLY);
        const int err = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (out < 0 || err < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0) return 98;
        std::string path = dir.File("many.pos");
        char program[] = "kestrand2file";
        char command[] = "list";
        char* argv[] = {program, command, path.data(), nullptr};
        return RunCommandLine(3, argv);
    });
    EXPECT_EQ(status, 2);
    EXPECT_NE(ReadFileText(errors).find("内存不足"), std::string::npos) << ReadFileText(errors);
}

}  // namespace
}  // namespace k2f::testing
