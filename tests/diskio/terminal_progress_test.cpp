#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <string>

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

// On a terminal each progress line rewrites the last in place, cut to the terminal's width
// so it never wraps; the closing line is cleared to and printed whole on a line of its own.
TEST(TerminalProgress, RewritesOneLineCutToTheWidthAndEndsItBeforeTheClosingLine) {
    Terminal terminal(20);
    if (terminal.Stream() == nullptr) GTEST_SKIP() << "no pseudo-terminal here (/dev/ptmx)";
    ASSERT_TRUE(IsTerminal(terminal.Stream()));
    ASSERT_EQ(TerminalColumns(terminal.Stream()), 20);
    CommandLineHost host(terminal.Stream(), 1000);
    host.SetLabelCaption("修边 | 已救 1.2 GiB (42.0%) | 坏 76.0 KiB");
    host.SetLabelCaption("修边 | 已救 1.3 GiB (45.0%) | 坏 76.0 KiB");
    host.SetLabelCaption("已导出 2 个区域，共 1.3 GiB");
    host.PrintFinalCaption();
    EXPECT_EQ(terminal.Read(),
              "\r修边 | 已救 1.2 GiB\033[K"
              "\r修边 | 已救 1.3 GiB\033[K"
              "\r已导出 2 个区域，共\033[K"  // 19 columns
              "\r\033[K"
              "已导出 2 个区域，共 1.3 GiB\n");
}

}  // namespace
}  // namespace k2f
