// The manual pages and the bash completion, written from the help table: the pages format
// without a warning and say what --help says; the completion completes what the commands take.
#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <string>

#include "about/CommandHelp.h"
#include "tests/testing/FailingDisk.h"
#include "tests/testing/TempDir.h"

namespace k2f {
namespace {

using ::testing::HasSubstr;
using testing::HaveProgram;
using testing::RunShell;
using testing::ShellQuoted;
using testing::TempDir;
using testing::WriteFileText;

TEST(ManPage, BothLanguagesFormatWithoutAWarningAndNameEveryCommandAndOption) {
    if (!HaveProgram("groff")) GTEST_SKIP() << "groff is not installed (Debian: groff-base)";
    TempDir dir;
    for (ManLanguage language : {ManLanguage::English, ManLanguage::Chinese}) {
        const std::string page = ManPage(language, "9.8");
        const std::string file = dir.File("kestrand2file.1");
        WriteFileText(file, page);
        // Every warning but those of filling a line; the text as a terminal shows it.
        const auto shown = RunShell("LC_ALL=C.UTF-8 groff -ww -Wbreak -K utf8 -man -Tutf8 " + ShellQuoted(file) +
                                    " 2>&1 >" + ShellQuoted(dir.File("shown.txt")));
        EXPECT_EQ(shown.status, 0);
        EXPECT_EQ(shown.output, "") << "groff warned";
        const auto text = RunShell("sed 's/.\\x08//g' " + ShellQuoted(dir.File("shown.txt")));
        EXPECT_THAT(text.output, HasSubstr("Kestrand2File 9.8"));
        EXPECT_THAT(text.output, HasSubstr("KESTRAND_CODEPAGE"));
        for (const CommandHelp& command : Commands()) {
            EXPECT_THAT(text.output, HasSubstr(std::string(command.name)));
            EXPECT_THAT(text.output, HasSubstr(std::string(command.example)));
            for (const OptionHelp& option : command.options)
                EXPECT_THAT(text.output, HasSubstr(std::string(option.name))) << option.name;
        }
        EXPECT_THAT(text.output, HasSubstr(language == ManLanguage::Chinese ? "退出状态" : "EXIT STATUS"));
    }
}

// What the completion offers for the words typed so far ($1...), one a line, sorted.
std::string Complete(const TempDir& dir, const std::string& words) {
    const std::string script = dir.File("completion.bash");
    WriteFileText(script, BashCompletion());
    const std::string run =
        "cd " + ShellQuoted(dir.Path().string()) + " && bash -c 'shopt -s extglob; source " + ShellQuoted(script) +
        "; COMP_WORDS=(" + words +
        "); COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); _kestrand2file; printf \"%s\\n\" \"${COMPREPLY[@]}\" | sort'";
    return RunShell(run).output;
}

TEST(BashCompletion, CompletesCommandsTheirOptionsAndFileNames) {
    TempDir dir;
    WriteFileText(dir.File("hits.pos"), "");
    WriteFileText(dir.File("notes.txt"), "");
    struct Case {
        const char* words;
        const char* offered;
    };
    const Case cases[] = {
        {"kestrand2file ex", "export"},
        {"kestrand2file d", "disks\ndomain"},
        {"kestrand2file h", "hits.pos"},  // a position file opens the window
        {"kestrand2file n", ""},          // but not any file
        {"kestrand2file export --so", "--source"},
        {"kestrand2file export --re", "--report\n--rescued-map\n--retries"},
        {"kestrand2file list --", "--help\n--output"},     // not export's options
        {"kestrand2file export --source n", "notes.txt"},  // a value is a file name
        {"kestrand2file list --output -", ""},             // even one that starts with a dash
        {"kestrand2file pos --rows 1 h", "hits.pos"},
    };
    for (const Case& c : cases) EXPECT_EQ(Complete(dir, c.words), c.offered) << c.words;
}

}  // namespace
}  // namespace k2f
