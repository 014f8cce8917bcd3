// The program itself started the way a user starts it.
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

namespace {

struct ProgramRun {
    int status = -1;
    std::string output;
};

// Runs the built program with the given environment changes and arguments, stderr
// merged into the output.
ProgramRun RunProgram(const std::string& environment, const std::string& arguments) {
    const char* program = std::getenv("K2F_PROGRAM");
    ProgramRun run;
    if (program == nullptr) return run;
    const std::string command = "env " + environment + " '" + program + "' " + arguments + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return run;
    char buffer[4096];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) run.output.append(buffer, n);
    const int status = pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return run;
}

TEST(Program, WithoutAUsableDisplayItSaysSoAndEndsWithAnErrorStatus) {
    if (std::getenv("K2F_PROGRAM") == nullptr) GTEST_SKIP() << "K2F_PROGRAM is not set";
    struct Case {
        const char* environment;
        const char* says;
    };
    const Case cases[] = {
        {"-u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM", "DISPLAY"},
        // No X server listens on this display: Qt cannot start its window system.
        {"-u WAYLAND_DISPLAY -u QT_QPA_PLATFORM DISPLAY=:31999", ":31999"},
    };
    for (const Case& c : cases) {
        const ProgramRun run = RunProgram(c.environment, "");
        EXPECT_EQ(run.status, 2) << c.environment << "\n" << run.output;
        EXPECT_NE(run.output.find(c.says), std::string::npos) << run.output;
        EXPECT_NE(run.output.find("无法打开窗口"), std::string::npos) << run.output;
    }
}

TEST(Program, WithArgumentsItNeedsNoDisplay) {
    if (std::getenv("K2F_PROGRAM") == nullptr) GTEST_SKIP() << "K2F_PROGRAM is not set";
    const ProgramRun run = RunProgram("-u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM", "--version");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output, "Kestrand2File 0.4\n");
}

}  // namespace
