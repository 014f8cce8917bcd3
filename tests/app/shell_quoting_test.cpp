#include <gtest/gtest.h>

#include <string>

#include "tests/testing/Shell.h"

namespace k2f::testing {
namespace {

// The tests build command lines from paths a test made; the shell must get each as one word.
TEST(ShellQuoted, EveryTextReachesTheCommandAsOneWordUnchanged) {
    const std::string texts[] = {"",           "plain",         "two words", "it's",     "'",
                                 "''",         "a\"b",          "$HOME",     "`date`",   "a\\b",
                                 "semi;colon", "案件/命中.pos", "trailing ", "new\nline"};
    for (const std::string& text : texts) {
        const CommandResult run = RunShell("printf '%s|' " + ShellQuoted(text), TrailingNewlines::Kept);
        EXPECT_EQ(run.status, 0) << text;
        EXPECT_EQ(run.output, text + "|") << text;
    }
}

TEST(ShellOutput, GivesTheOutputOfACommandThatSucceededAndNothingForOneThatFailed) {
    EXPECT_EQ(ShellOutput("echo one; echo two >&2"), "one");
    EXPECT_EQ(ShellOutput("echo half; exit 3"), std::nullopt);
    EXPECT_EQ(ShellOutput("no-such-program-k2f"), std::nullopt);
}

}  // namespace
}  // namespace k2f::testing
