#include <gtest/gtest.h>

#include <filesystem>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <functional>

#include "app/CommandLine.h"
#include "hits/HitList.h"
#include "formats/InputFile.h"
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

// A pipe's bytes up to the limit are held in no more memory than they take, and one byte
// more is refused without holding it: the bytes come from another process through a FIFO,
// into a child whose address space may grow by the limit and a margin far below half of it.
TEST_F(OutOfMemoryTest, APipeIsHeldInNoMoreThanItsBytesAndRefusedPastTheLimit) {
    constexpr std::int64_t kLimit = std::int64_t{48} << 20;
    struct Case {
        const char* name;
        std::int64_t bytes;
        InputStatus status;
    } cases[] = {{"at the limit", kLimit, InputStatus::Ok},
                 {"one byte past it", kLimit + 1, InputStatus::TooLarge},
                 {"far past it", 3 * kLimit, InputStatus::TooLarge}};
    for (const Case& c : cases) {
        const std::string fifo = dir.File(std::string("input-") + std::to_string(c.bytes) + ".fifo");
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        std::fflush(nullptr);
        const pid_t writer = ::fork();
        if (writer == 0) {
            ::signal(SIGPIPE, SIG_DFL);
            const int fd = ::open(fifo.c_str(), O_WRONLY);
            static std::uint8_t block[1 << 16];
            for (std::int64_t left = c.bytes; fd >= 0 && left > 0;) {
                const auto n = static_cast<std::size_t>(std::min<std::int64_t>(left, sizeof block));
                for (std::size_t k = 0; k < n; ++k)
                    block[k] = static_cast<std::uint8_t>((c.bytes - left + static_cast<std::int64_t>(k)) % 251);
                const ssize_t written = ::write(fd, block, n);
                if (written <= 0) ::_exit(1);
                left -= written;
            }
            ::_exit(0);
        }
        const int status = RunWithMemoryLimit(static_cast<std::size_t>(kLimit) + (std::size_t{16} << 20), [&] {
            InputFile input = OpenInputFile(SystemRawIo(), fifo, kLimit);
            if (input.status != c.status || !input.piped) return 1;
            if (c.status != InputStatus::Ok) return 0;
            if (input.source->Size() != static_cast<std::uint64_t>(c.bytes)) return 2;
            // Bytes on either side of a piece's end, and the last.
            for (std::uint64_t at : {std::uint64_t{0}, (std::uint64_t{1} << 20) - 2, std::uint64_t(c.bytes) - 3}) {
                std::uint8_t got[3] = {};
                if (input.source->ReadAt(at, got, 3).bytes != 3) return 3;
                for (std::uint64_t k = 0; k < 3; ++k)
                    if (got[k] != (at + k) % 251) return 4;
            }
            return 0;
        });
        EXPECT_EQ(status, 0) << c.name;
        int writerStatus = 0;
        ::waitpid(writer, &writerStatus, 0);
    }
}

// On the command line: the message on standard error and exit status 2, for a command
// that loads the list.
TEST_F(OutOfMemoryTest, ACommandThatLoadsTheListExitsWithStatus2) {
    WriteFileBytes(dir.File("many.pos"), ManyHits(4'000'000));
    WriteFileBytes(dir.File("source.img"), std::vector<std::uint8_t>(4096, 0x5A));
    const std::string errors = dir.File("stderr.txt");
    const int status = RunWithMemoryLimit(kHeadroom, [&] {
        const int out = ::open("/dev/null", O_WRONLY);
        const int err = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (out < 0 || err < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0) return 98;
        std::vector<std::string> args = {"kestrand2file",        "export",   "--source",
                                         dir.File("source.img"), "--merged", dir.File("out.bin"),
                                         dir.File("many.pos")};
        std::vector<char*> argv;
        for (std::string& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        return RunCommandLine(static_cast<int>(args.size()), argv.data());
    });
    EXPECT_EQ(status, 2);
    EXPECT_NE(ReadFileText(errors).find("内存不足"), std::string::npos) << ReadFileText(errors);
    EXPECT_FALSE(std::filesystem::exists(dir.File("out.bin")));
}

// list, pos and domain hold no list: the hits that exhaust the memory of a load are
// written whole within it, to standard output and to a file.
TEST_F(OutOfMemoryTest, ListPosAndDomainWriteWithinMemoryThatWouldNotHoldTheList) {
    constexpr std::size_t kHits = 2'000'000;  // 56 bytes of cells a row alone: 112 MB
    WriteFileBytes(dir.File("many.pos"), ManyHits(kHits));
    for (const char* command : {"list", "pos", "domain"}) {
        for (const bool toFile : {false, true}) {
            SCOPED_TRACE(std::string(command) + (toFile ? " --output" : " to standard output"));
            const std::string written = dir.File("written.out");
            const std::string errors = dir.File("stderr.txt");
            const int status = RunWithMemoryLimit(kHeadroom, [&] {
                const int out = ::open(toFile ? "/dev/null" : written.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
                const int err = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
                if (out < 0 || err < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0) return 98;
                std::vector<std::string> args = {"kestrand2file", command, dir.File("many.pos")};
                if (toFile) args.insert(args.end(), {"--output", written});
                std::vector<char*> argv;
                for (std::string& arg : args) argv.push_back(arg.data());
                argv.push_back(nullptr);
                return RunCommandLine(static_cast<int>(args.size()), argv.data());
            });
            EXPECT_EQ(status, 0) << ReadFileText(errors);
            const auto bytes = std::filesystem::file_size(written);
            if (std::string(command) == "pos") {
                EXPECT_EQ(bytes, 24 + kHits * 35);  // version 2.1 records of the keyword "k"
            } else if (std::string(command) == "list") {
                EXPECT_GT(bytes, kHits * 20);
            } else {
                EXPECT_GT(bytes, 0u);
            }
            std::filesystem::remove(written);
        }
    }
}

}  // namespace
}  // namespace k2f::testing
