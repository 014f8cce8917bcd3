#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "about/About.h"
#include "tests/testing/TempDir.h"

namespace k2f {
namespace {

namespace fs = std::filesystem;
using testing::ReadFileText;
using testing::TempDir;
using testing::WriteFileText;

class RecordingMessages : public MessageService {
public:
    struct Shown {
        std::string text;
        std::string title;
        MessageIcon icon;
    };
    void ShowMessage(std::string_view text, std::string_view title, MessageIcon icon) override {
        // Copies both texts, as the views need not outlive the call.
        shown.push_back({std::string(text), std::string(title), icon});
    }
    std::vector<Shown> shown;
};

TEST(UsageText, HoldsThirteenLinesJoinedByTheLineBreak) {
    std::string text = UsageText();
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t at; (at = text.find("\r\n", start)) != std::string::npos; start = at + 2) {
        lines.push_back(text.substr(start, at - start));
    }
    // The loop ends when no break is left, so the text after the last one is added here; 12 breaks
    // make 13 lines.
    lines.push_back(text.substr(start));
    ASSERT_EQ(lines.size(), 13u);
    EXPECT_EQ(lines[0], "本工具作为winhex软件的辅助工具使用：");
    EXPECT_EQ(lines[1], "");
    EXPECT_EQ(lines[11], "");
    for (std::size_t i = 2; i <= 10; ++i) EXPECT_EQ(lines[i].substr(0, 3), "\xC2\xB7 ") << i;  // U+00B7, space
    EXPECT_EQ(lines[12].rfind("仅供专业技术人员使用", 0), 0u);
    EXPECT_EQ(UsageText("\n").find('\r'), std::string::npos);
}

// A folder of fake tools on a search path made for the test.
class SysInfoTools : public ::testing::Test {
protected:
    std::string AddTool(const std::string& folder, const std::string& name, const std::string& script,
                        mode_t mode = 0755) {
        fs::create_directories(dir.Path() / folder);
        std::string path = (dir.Path() / folder / name).string();
        WriteFileText(path, script);
        ::chmod(path.c_str(), mode);
        return path;
    }
    std::string Folder(const std::string& name) const { return (dir.Path() / name).string(); }

    TempDir dir;
    RecordingMessages messages;
};

TEST_F(SysInfoTools, TheFirstToolInOrderOfPreferenceWins) {
    AddTool("a", "gnome-system-monitor", "#!/bin/sh\n");
    AddTool("b", "lshw-gtk", "#!/bin/sh\n");
    AddTool("b", "hardinfo", "#!/bin/sh\n", 0644);          // not executable
    fs::create_directories(dir.Path() / "c" / "hardinfo");  // a folder, not a program
    std::string path = Folder("a") + ":" + Folder("b") + ":" + Folder("c");
    EXPECT_EQ(FindSysInfoTool(path), Folder("b") + "/lshw-gtk");

    AddTool("c2", "lshw-gtk", "#!/bin/sh\n");
    EXPECT_EQ(FindSysInfoTool(Folder("c2") + ":" + path), Folder("c2") + "/lshw-gtk");  // earlier folder
    EXPECT_EQ(FindSysInfoTool(Folder("a")), Folder("a") + "/gnome-system-monitor");
    EXPECT_EQ(FindSysInfoTool(Folder("c") + ":/nonexistent:"), std::nullopt);
    EXPECT_EQ(FindSysInfoTool(""), std::nullopt);
}

TEST_F(SysInfoTools, NoToolOnThePathShowsTheMessage) {
    // An executable under a name that is not searched for must not be started.
    AddTool("a", "msinfo32", "#!/bin/sh\n");
    EXPECT_FALSE(StartSysInfo(messages, Folder("a") + ":/nonexistent"));
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].text, "此时系统信息不可用");
    EXPECT_EQ(messages.shown[0].title, kApplicationTitle);
}

TEST_F(SysInfoTools, AToolThatCannotBeExecutedShowsTheMessage) {
    AddTool("a", "hardinfo",
            std::string("\x7f"
                        "ELF garbage",
                        12));  // exec fails: no format
    EXPECT_FALSE(StartSysInfo(messages, Folder("a")));
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].text, "此时系统信息不可用");
}

TEST_F(SysInfoTools, TheToolStartsDetachedWithoutAShell) {
    std::string marker = dir.File("started");
    // The tool tells where its stdin and stdout lead and which session it runs in.
    AddTool("bin", "hardinfo",
            "#!/bin/sh\n"
            "in=$(readlink /proc/$$/fd/0); out=$(readlink /proc/$$/fd/1); sid=$(cut -d' ' -f6 /proc/$$/stat)\n"
            "printf '%s\\n%s\\n%s\\n' \"$in\" \"$out\" \"$sid\" > '" +
                marker +
                ".tmp'\n"
                "mv '" +
                marker + ".tmp' '" + marker + "'\n");
    // Our stdin a pipe for the while, so that the tool's /dev/null shows it was not inherited.
    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);
    int savedStdin = ::dup(STDIN_FILENO);
    ::dup2(pipeEnds[0], STDIN_FILENO);
    bool started = StartSysInfo(messages, Folder("bin"));
    ::dup2(savedStdin, STDIN_FILENO);
    for (int fd : {savedStdin, pipeEnds[0], pipeEnds[1]}) ::close(fd);
    ASSERT_TRUE(started);
    EXPECT_TRUE(messages.shown.empty());
    // Nothing is left for us to reap: the tool is not our child.
    errno = 0;
    EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);

    for (int i = 0; i < 2000 && !fs::exists(marker); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(fs::exists(marker)) << "the tool did not run";
    std::string report = ReadFileText(marker);
    std::vector<std::string> lines;
    for (std::size_t start = 0, end; (end = report.find('\n', start)) != std::string::npos; start = end + 1) {
        lines.push_back(report.substr(start, end - start));
    }
    ASSERT_EQ(lines.size(), 3u) << report;
    EXPECT_EQ(lines[0], "/dev/null");
    EXPECT_EQ(lines[1], "/dev/null");
    EXPECT_NE(std::stol(lines[2]), static_cast<long>(::getsid(0)));  // a session of its own
}

}  // namespace
}  // namespace k2f
