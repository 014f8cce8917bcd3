#include <gtest/gtest.h>

#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "diskio/RawIo.h"
#include "tests/testing/FailingDisk.h"
#include "tests/testing/TempDir.h"

namespace k2f::testing {
namespace {

// The C library's Chinese texts need the zh_CN.UTF-8 locale and its translations
// (packages locales and libc-l10n).
bool HaveChineseErrorTexts() {
    if (!std::filesystem::exists("/usr/share/locale/zh_CN/LC_MESSAGES/libc.mo")) return false;
    locale_t chinese = newlocale(LC_MESSAGES_MASK, "zh_CN.UTF-8", nullptr);
    if (chinese == nullptr) return false;
    freelocale(chinese);
    return true;
}

TEST(ErrorLanguage, SystemTextsComeInTheUsersLanguageAsUtf8) {
    if (!HaveChineseErrorTexts()) GTEST_SKIP() << "zh_CN.UTF-8 or libc's translations (libc-l10n) are missing";
    const std::string before = ErrorText(ENOENT);
    EXPECT_NE(before.find("No such file or directory"), std::string::npos) << before;
    setenv("LC_ALL", "zh_CN.UTF-8", 1);
    UseSystemLanguageForErrorTexts();
    const std::string after = ErrorText(ENOENT);
    std::setlocale(LC_MESSAGES, "C");
    unsetenv("LC_ALL");
    EXPECT_NE(after.find("没有那个文件或目录"), std::string::npos) << after;
    EXPECT_EQ(after.find('?'), std::string::npos) << after;
}

// The program itself, as a user in a Chinese locale runs it: one prefix, and the
// system's own text in Chinese after the cause.
TEST(ErrorLanguage, TheCommandLineSaysTheSystemsTextInChinese) {
    const char* program = std::getenv("K2F_PROGRAM");
    if (program == nullptr || access(program, X_OK) != 0) GTEST_SKIP() << "K2F_PROGRAM is not a built program";
    if (!HaveChineseErrorTexts()) GTEST_SKIP() << "zh_CN.UTF-8 or libc's translations (libc-l10n) are missing";
    TempDir dir;
    const CommandResult result =
        RunShell("LC_ALL=zh_CN.UTF-8 " + ShellQuoted(program) + " list " + ShellQuoted(dir.File("没有.pos")) + " 2>&1");
    EXPECT_NE(result.status, 0);
    EXPECT_NE(result.output.find("没有那个文件或目录"), std::string::npos) << result.output;
}

}  // namespace
}  // namespace k2f::testing
