// frmAbout: its text, its keys and the unseen system information button.
#include <QApplication>
#include <QFontInfo>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "k2f/Version.h"
#include "platform/qt/AboutDialog.h"
#include "platform/qt/QtHost.h"
#include "support/HostServices.h"
#include "tests/testing/TempDir.h"

namespace k2f::testing {
namespace {

// Stands in for real message boxes: ShowMessage returns at once, so a test is not held up by a
// modal box. The entries of texts and titles at one index belong to the same call.
class RecordedMessages : public MessageService {
public:
    void ShowMessage(std::string_view text, std::string_view title, MessageIcon) override {
        texts.emplace_back(text);
        titles.emplace_back(title);
    }
    std::vector<std::string> texts;
    std::vector<std::string> titles;
};

// PATH replaced for one test and put back afterwards.
class ScopedPath {
public:
    // getenv gives null when PATH is unset, and old_ then stays empty. The old value is copied
    // before setenv, which may invalidate the pointer getenv returned.
    explicit ScopedPath(const std::string& value) {
        if (const char* old = std::getenv("PATH")) old_ = old;
        setenv("PATH", value.c_str(), 1);
    }
    ~ScopedPath() {
        if (old_)
            setenv("PATH", old_->c_str(), 1);
        else
            unsetenv("PATH");
    }

private:
    // Empty means PATH was unset, which is not the same as an empty string: the destructor then
    // removes the variable instead of setting it to "".
    std::optional<std::string> old_;
};

class AboutDialogTest : public ::testing::Test {
protected:
    // Substitutes come before the first show so that the dialog is laid out with them. The wait is
    // needed because Qt matches shortcuts such as Alt+S against the active window.
    void SetUp() override {
        InstallFontSubstitutes();
        about.show();
        about.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&about));
    }
    // Declared before about, which is given a reference to it: members are destroyed in reverse
    // order, so the recorder outlives the dialog.
    RecordedMessages messages;
    AboutDialog about{nullptr, messages};
};

TEST_F(AboutDialogTest, ShowsTheUsageTextInItsFixedWindow) {
    EXPECT_EQ(about.objectName(), "frmAbout");
    EXPECT_EQ(about.windowTitle().toStdString(), "使用提示");
    EXPECT_EQ(about.size(), QSize(382, 431));
    EXPECT_EQ(about.minimumSize(), about.maximumSize());

    auto* label = about.findChild<QLabel*>("Label1");
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->geometry(), QRect(24, 24, 329, 361));
    // QFontInfo tells the font Qt really resolved, where label->font() would give just the
    // requested one.
    EXPECT_EQ(QFontInfo(label->font()).family(), "WenQuanYi Micro Hei");
    const QStringList lines = label->text().split('\n');
    ASSERT_EQ(lines.size(), 13);
    EXPECT_EQ(lines[0].toStdString(), "本工具作为winhex软件的辅助工具使用：");
    EXPECT_TRUE(lines[1].isEmpty());
    EXPECT_EQ(lines[2].toStdString(), "\u00B7 读取winhex搜索结果的保存文件");
    EXPECT_EQ(lines[10].toStdString(), "\u00B7 512字节对齐，可鼠标选中大小值微调");
    EXPECT_TRUE(lines[11].isEmpty());
    EXPECT_TRUE(lines[12].startsWith(QString::fromUtf8("仅供专业技术人员使用")));

    // The version the program was built as, left of 确定.
    auto* version = about.findChild<QLabel*>("lblVersion");
    ASSERT_NE(version, nullptr);
    EXPECT_EQ(version->text().toStdString(), "Kestrand2File " K2F_VERSION);
    // Ends at x = 24 + 228 = 252, 12 pixels left of 确定 at 264. Both share a vertical centre: 395 +
    // 17 / 2 and 392 + 23 / 2 are 403.5.
    EXPECT_EQ(version->geometry(), QRect(24, 395, 228, 17));

    auto* ok = about.findChild<QPushButton*>("cmdOK");
    auto* sysInfo = about.findChild<QPushButton*>("cmdSysInfo");
    ASSERT_NE(ok, nullptr);
    ASSERT_NE(sysInfo, nullptr);
    EXPECT_EQ(ok->text().toStdString(), "确定");
    EXPECT_EQ(ok->geometry(), QRect(264, 392, 100, 23));
    EXPECT_EQ(sysInfo->text().toStdString(), "系统信息(&S)...");
    // The button exists but lies wholly outside the dialog's area, so it can be reached by its
    // access key and not by the mouse.
    EXPECT_FALSE(about.rect().intersects(sysInfo->geometry()));
}

TEST_F(AboutDialogTest, EnterAndEscapeBothClose) {
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Escape}) {
        // The key of the previous round closed the dialog, so it is shown and activated anew.
        about.show();
        about.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&about));
        QTest::keyClick(&about, key);
        EXPECT_FALSE(about.isVisible()) << key;
    }
    EXPECT_TRUE(messages.texts.empty());
}

TEST_F(AboutDialogTest, AltSWithoutAnyToolOnThePathSaysSystemInformationIsUnavailable) {
    // An empty directory as the whole PATH makes the lookup fail whatever the machine has
    // installed.
    TempDir empty;
    ScopedPath path(empty.Path().string());
    QTest::keyClick(&about, Qt::Key_S, Qt::AltModifier);
    // An access key presses its button as a short animated click.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !messages.texts.empty(); }, 20000));
    ASSERT_EQ(messages.texts.size(), 1u);
    EXPECT_EQ(messages.texts[0], "此时系统信息不可用");
    EXPECT_EQ(messages.titles[0], kApplicationTitle);
    EXPECT_TRUE(about.isVisible());
}

TEST_F(AboutDialogTest, AltSStartsTheFirstToolFoundOnThePath) {
    TempDir tools;
    const std::string marker = tools.File("started");
    const std::string tool = tools.File("hardinfo");
    // The script calls touch by its full path, since PATH will hold nothing but this temporary
    // directory.
    WriteFileText(tool, "#!/bin/sh\n/usr/bin/touch '" + marker + "'\n");
    // Sets the execute bit for the owner; a freshly written text file has none and could not be
    // started.
    std::filesystem::permissions(tool, std::filesystem::perms::owner_all);
    ScopedPath path(tools.Path().string());

    QTest::keyClick(&about, Qt::Key_S, Qt::AltModifier);
    EXPECT_TRUE(messages.texts.empty());
    // The tool runs detached; give it a moment to leave its mark.
    EXPECT_TRUE(QTest::qWaitFor([&] { return std::filesystem::exists(marker); }, 20000));
}

}  // namespace
}  // namespace k2f::testing
