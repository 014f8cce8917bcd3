#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "app/CommandLineHost.h"
#include "system/Console.h"

namespace k2f {
namespace {

// A pseudo-terminal of a given width: the host writes to its slave, the test reads what a
// terminal would get from the master.
class Terminal {
public:
    explicit Terminal(int columns) {
        master_ = posix_openpt(O_RDWR | O_NOCTTY);
        if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
        const int slave = open(ptsname(master_), O_RDWR | O_NOCTTY);
        if (slave < 0) return;
        winsize size{};
        size.ws_col = static_cast<unsigned short>(columns);
        size.ws_row = 24;
        ioctl(slave, TIOCSWINSZ, &size);
        termios raw{};
        tcgetattr(slave, &raw);
        cfmakeraw(&raw);  // no "\n" turned into "\r\n"
        tcsetattr(slave, TCSANOW, &raw);
        slave_ = fdopen(slave, "w");
    }
    ~Terminal() {
        if (slave_) std::fclose(slave_);
        if (master_ >= 0) close(master_);
    }
    std::FILE* Stream() const { return slave_; }
    std::string Read() {
        std::string text;
        char buffer[4096];
        pollfd ready{master_, POLLIN, 0};
        while (poll(&ready, 1, 100) > 0) {
            const ssize_t n = read(master_, buffer, sizeof buffer);
            if (n <= 0) break;
            text.append(buffer, static_cast<std::size_t>(n));
        }
        return text;
    }

private:
    int master_ = -1;
    std::FILE* slave_ = nullptr;
};

// A clock the test moves by hand.
struct FakeClock {
    std::uint32_t now = 5000;
    std::function<std::uint32_t()> Reader() {
        return [this] { return now; };
    }
};

// The export's line as it comes, about 20 times a second, with the figures moving on.
std::string CopyLine(int step) {
    return "复制 | 已救 " + std::to_string(step) + " MiB (1.0%) | 50.0 MiB/s | 区域 0/6 | 用时 " +
           std::to_string(step / 20) + " 秒 | 剩 未知";
}

// The lines written in place: the text after each "\r", the clearings left out.
std::vector<std::string> RewrittenLines(const std::string& written) {
    std::vector<std::string> lines;
    for (std::size_t at = written.find('\r'); at != std::string::npos; at = written.find('\r', at + 1)) {
        const std::size_t end = written.find_first_of("\r\033", at + 1);
        const std::string line = written.substr(at + 1, end == std::string::npos ? std::string::npos : end - at - 1);
        if (!line.empty()) lines.push_back(line);
    }
    return lines;
}

std::vector<std::string> LogLines(std::FILE* file) {
    std::fflush(file);
    std::rewind(file);
    std::vector<std::string> lines;
    std::string line;
    for (int c; (c = std::fgetc(file)) != EOF;) {
        if (c != '\n') {
            line += static_cast<char>(c);
            continue;
        }
        lines.push_back(line);
        line.clear();
    }
    return lines;
}

// On a terminal each progress line rewrites the last in place, fitted to the terminal's
// width so it never wraps; the closing line is cleared to and printed whole on a line of its own.
TEST(TerminalProgress, RewritesOneLineCutToTheWidthAndEndsItBeforeTheClosingLine) {
    Terminal terminal(32);
    if (terminal.Stream() == nullptr) GTEST_SKIP() << "no pseudo-terminal here (/dev/ptmx)";
    ASSERT_TRUE(IsTerminal(terminal.Stream()));
    ASSERT_EQ(TerminalColumns(terminal.Stream()), 32);
    FakeClock clock;
    CommandLineHost host(terminal.Stream(), kTerminalPace, clock.Reader());
    host.SetLabelCaption("修边 | 已救 1.2 GiB | 坏 76.0 KiB | 剩 3 秒");
    clock.now += 300;
    host.SetLabelCaption("修边 | 已救 1.3 GiB | 坏 76.0 KiB | 剩 2 秒");
    clock.now += 300;
    host.SetLabelCaption("已导出 2 个区域，共 1.3 GiB；1 个区域未完整导出");
    host.PrintFinalCaption();
    EXPECT_EQ(terminal.Read(),
              "\r修边 | 已救 1.2 GiB | 剩 3 秒\033[K"  // the field between that does not fit goes
              "\r修边 | 已救 1.3 GiB | 剩 2 秒\033[K"
              "\r已导出 2 个区域，共 1.3 GiB；1 \033[K"  // 31 columns
              "\r\033[K"
              "已导出 2 个区域，共 1.3 GiB；1 个区域未完整导出\n");
}

// Figures 20 times a second for 10 s: the line is rewritten at most 4 times a second, and
// the newest figures show within the quarter second even when nothing more comes (a read
// that hangs), as the worker's loop keeps pumping meanwhile.
TEST(TerminalProgress, IsRewrittenAtMostFourTimesASecondAndNeverLagsMore) {
    Terminal terminal(200);
    if (terminal.Stream() == nullptr) GTEST_SKIP() << "no pseudo-terminal here (/dev/ptmx)";
    FakeClock clock;
    CommandLineHost host(terminal.Stream(), kTerminalPace, clock.Reader());
    const std::uint32_t start = clock.now;
    for (int step = 0; step < 200; ++step) {
        host.SetLabelCaption(CopyLine(step));
        clock.now += 25;
        host.ProcessPendingMessages();
        clock.now += 25;
        host.ProcessPendingMessages();
    }
    const std::vector<std::string> during = RewrittenLines(terminal.Read());
    EXPECT_LE(during.size(), 41u);  // the first at once, then one a quarter second
    EXPECT_GE(during.size(), 39u);
    ASSERT_FALSE(during.empty());
    EXPECT_EQ(during.front(), CopyLine(0));

    // The last figures came 50 ms before the end of the loop: they show by a quarter second
    // after the last line written, through the pump alone.
    const std::string newest = CopyLine(199);
    for (int pumps = 0; pumps < 8 && during.back() != newest; ++pumps) {
        clock.now += 40;
        host.ProcessPendingMessages();
        const std::vector<std::string> more = RewrittenLines(terminal.Read());
        if (!more.empty()) {
            EXPECT_EQ(more, std::vector<std::string>{newest});
            EXPECT_LE(clock.now - start, 10000u + 250u);
            break;
        }
    }
    // Nothing new: nothing is written again.
    clock.now += 2000;
    host.ProcessPendingMessages();
    host.SetLabelCaption(newest);
    host.ProcessPendingMessages();
    EXPECT_EQ(terminal.Read(), "");
}

// A new pass, the first failed read and a message are not kept waiting for the quarter second.
TEST(TerminalProgress, ANewStageShowsAtOnceAndALineAMessageClearedComesBack) {
    Terminal terminal(200);
    if (terminal.Stream() == nullptr) GTEST_SKIP() << "no pseudo-terminal here (/dev/ptmx)";
    FakeClock clock;
    CommandLineHost host(terminal.Stream(), kTerminalPace, clock.Reader());
    const std::string copying = CopyLine(1);
    // From the first failed read on, the line has the rescue's fields too.
    const std::string rescue =
        " | 已救 1 MiB (1.0%) | 待修边 8.0 KiB | 待逐扇区 0 字节 | 坏 0 字节 (1 处) | 50.0 MiB/s | 读取 9 (失败 1) | "
        "上次成功 0 秒前 | 区域 0/6 | 用时 0 秒 | 剩 未知";
    const std::string failed = "复制" + rescue;
    const std::string trimming = "修边" + rescue;
    host.SetLabelCaption(copying);
    clock.now += 10;
    host.SetLabelCaption(failed);
    clock.now += 10;
    host.SetLabelCaption(trimming);
    EXPECT_EQ(RewrittenLines(terminal.Read()), (std::vector<std::string>{copying, failed, trimming}));

    host.ShowMessage("序号 2：3 个扇区无法读取（已写入零）", "Kestrand2File", MessageIcon::Exclamation);
    EXPECT_EQ(terminal.Read(), "\r\033[Kkestrand2file: 序号 2：3 个扇区无法读取（已写入零）\n");
    clock.now += 250;
    host.ProcessPendingMessages();
    EXPECT_EQ(terminal.Read(), "\r" + trimming + "\033[K");
}

// A log gets a line once the command has run a second, one for each new stage (never two
// within a second: the newest once the second is over) and otherwise one every 10
// seconds; the closing line last, once. 20 figures a second for 50 s give 7 lines.
// Each pump comes 50 ms after the figures it may write, as the worker's loop wakes.
TEST(LogProgress, GetsALineEachStageAndEveryTenSecondsAndTheClosingLineOnce) {
    std::FILE* log = std::tmpfile();
    ASSERT_NE(log, nullptr);
    FakeClock clock;
    CommandLineHost host(log, kLogPace, clock.Reader());
    const auto trimLine = [](int step) { return "修边 | 已救 " + std::to_string(step) + " MiB | 读取 9 (失败 1)"; };
    const auto scrapeLine = [](int step) { return "逐扇区 | 已救 " + std::to_string(step) + " MiB | 读取 9 (失败 1)"; };
    const auto run = [&](const std::function<std::string(int)>& line, int steps) {
        for (int step = 0; step < steps; ++step) {
            host.SetLabelCaption(line(step));
            clock.now += 50;
            host.ProcessPendingMessages();
        }
    };
    run(CopyLine, 600);  // 30 s
    clock.now -= 30;
    run(trimLine, 10);     // half a second
    run(scrapeLine, 400);  // 20 s
    host.SetLabelCaption("已导出 6 个区域，共 600.0 MiB");
    host.PrintFinalCaption();
    host.PrintFinalCaption();

    EXPECT_EQ(LogLines(log), (std::vector<std::string>{
                                 CopyLine(19),  // the newest when the first second is over
                                 CopyLine(219),
                                 CopyLine(419),
                                 trimLine(0),      // at once: the last line is 9 s old
                                 scrapeLine(9),    // the newest a second after the one before
                                 scrapeLine(209),  // 10 s later
                                 "已导出 6 个区域，共 600.0 MiB",
                             }));
    std::fclose(log);
}

}  // namespace
}  // namespace k2f
