// The dialogs and boxes the main window's host shows: Qt's file dialog built from a
// request and what it returns, and the message box.
#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <functional>

#include <gtest/gtest.h>

#include "platform/qt/QtHost.h"
#include "tests/testing/TempDir.h"

namespace k2f::testing {
namespace {

TEST(QtNameFilters, TurnWindowsFilterListsIntoQtFilters) {
    struct Case {
        const char* filter;
        const char* qt;
    };
    const Case cases[] = {
        {"Winhex Position Files |*.pos|所有文件 (*.*)|*.*", "Winhex Position Files (*.pos);;所有文件 (*.*) (*)"},
        {"磁盘文件 |*.img;*.dsk|所有文件 (*.*)|*.*", "磁盘文件 (*.img *.dsk);;所有文件 (*.*) (*)"},
        {"Winhex Position Txt |*.pxt", "Winhex Position Txt (*.pxt)"},
        {"*.pxt", "*.pxt (*.pxt)"},
        {"*.*", "*.* (*)"},
    };
    for (const Case& c : cases) EXPECT_EQ(ToQtNameFilters(c.filter).toStdString(), c.qt) << c.filter;
}

class QtHostDialogsTest : public ::testing::Test {
protected:
    // Runs `act` on the file dialog once it is up, then closes it if `act` did not.
    std::string Show(const FileDialogRequest& request, std::function<void(QFileDialog&)> act) {
        QTimer::singleShot(0, [act = std::move(act)] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            act(*dialog);
            if (dialog->isVisible()) dialog->reject();
        });
        return host.ShowFileDialog(request);
    }

    QWidget window;
    QGroupBox frame{&window};
    QLabel label{&window};
    QtHost host{window, frame, label};
    TempDir dir;
};

TEST_F(QtHostDialogsTest, OpenDialogCarriesTitleAndFiltersAndReturnsTheChosenFile) {
    const std::string existing = dir.File("hits.pos");
    WriteFileText(existing, "x");
    FileDialogRequest request;
    request.title = "请选择文件";
    request.filter = "Winhex Position Files |*.pos|所有文件 (*.*)|*.*";
    const std::string chosen = Show(request, [&](QFileDialog& dialog) {
        EXPECT_EQ(dialog.windowTitle().toStdString(), "请选择文件");
        EXPECT_EQ(dialog.acceptMode(), QFileDialog::AcceptOpen);
        EXPECT_EQ(dialog.fileMode(), QFileDialog::ExistingFile);
        EXPECT_EQ(dialog.nameFilters(), QStringList({"Winhex Position Files (*.pos)", QString::fromUtf8("所有文件 (*.*) (*)")}));
        EXPECT_TRUE(dialog.isModal());
        dialog.selectFile(QString::fromStdString(existing));
        QMetaObject::invokeMethod(&dialog, "accept");
    });
    EXPECT_EQ(chosen, existing);
}

// After a file was chosen the next dialog opens in its folder, also when its full path was
// typed into the name box without browsing there; a cancelled dialog moves nothing.
TEST_F(QtHostDialogsTest, TheNextDialogOpensWhereTheLastChoiceWasMade) {
    const std::string chosen = dir.File("case/hits.pos");
    std::filesystem::create_directories(dir.File("case"));
    WriteFileText(chosen, "x");
    FileDialogRequest request;
    request.title = "请选择文件";
    request.filter = "Winhex Position Files |*.pos|所有文件 (*.*)|*.*";
    ASSERT_EQ(Show(request, [&](QFileDialog& dialog) {
                  auto* nameBox = dialog.findChild<QLineEdit*>("fileNameEdit");
                  ASSERT_NE(nameBox, nullptr);
                  nameBox->setText(QString::fromStdString(chosen));
                  QMetaObject::invokeMethod(&dialog, "accept");
              }),
              chosen);

    const std::string folder = QFileInfo(QString::fromStdString(chosen)).absolutePath().toStdString();
    for (int show = 0; show < 2; ++show) {  // the first of these is cancelled
        std::string opened;
        Show(request, [&](QFileDialog& dialog) { opened = dialog.directory().absolutePath().toStdString(); });
        EXPECT_EQ(opened, folder) << show;
    }
}

// Saving a list asks before replacing a file; an export appends, so it must not ask.
TEST_F(QtHostDialogsTest, SaveDialogAsksToReplaceOnlyWhenTheFileWillBeReplaced) {
    for (ExistingFile existing : {ExistingFile::AskToReplace, ExistingFile::Append}) {
        FileDialogRequest request;
        request.isSave = true;
        request.title = "保存文件到";
        request.filter = "*.*";
        request.fileName = "Kestrand.pxt";
        request.existing = existing;
        bool confirms = false;
        QString selected;
        const std::string chosen = Show(request, [&](QFileDialog& dialog) {
            EXPECT_EQ(dialog.acceptMode(), QFileDialog::AcceptSave);
            confirms = !dialog.testOption(QFileDialog::DontConfirmOverwrite);
            selected = dialog.selectedFiles().value(0);
        });
        EXPECT_EQ(confirms, existing == ExistingFile::AskToReplace);
        EXPECT_TRUE(selected.endsWith("/Kestrand.pxt")) << selected.toStdString();
        EXPECT_EQ(chosen, "");  // cancelled
    }
}

TEST_F(QtHostDialogsTest, MessageBoxShowsItsTextAsWrittenWithTitleIconAndOk) {
    struct Case {
        MessageIcon icon;
        QMessageBox::Icon shown;
        const char* title;
        const char* expectedTitle;
    };
    const Case cases[] = {
        {MessageIcon::Exclamation, QMessageBox::Warning, "Kestrand", "Kestrand"},
        {MessageIcon::Information, QMessageBox::Information, "", "Kestrand2File"},
        {MessageIcon::Critical, QMessageBox::Critical, "Kestrand", "Kestrand"},
        {MessageIcon::None, QMessageBox::NoIcon, "Kestrand", "Kestrand"},
    };
    for (const Case& c : cases) {
        bool seen = false;
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            seen = true;
            EXPECT_EQ(box->text().toStdString(), "<b>/tmp/a&b.pos</b> 无法读取");
            EXPECT_EQ(box->textFormat(), Qt::PlainText);
            EXPECT_EQ(box->windowTitle().toStdString(), c.expectedTitle);
            EXPECT_EQ(box->icon(), c.shown);
            EXPECT_EQ(box->standardButtons(), QMessageBox::Ok);
            box->button(QMessageBox::Ok)->click();
        });
        host.ShowMessage("<b>/tmp/a&b.pos</b> 无法读取", c.title, c.icon);
        EXPECT_TRUE(seen);
    }
}

// The window speaks Chinese; so do the buttons and labels that Qt itself puts in its boxes.
TEST_F(QtHostDialogsTest, QtsOwnTextsInTheBoxesAreChinese) {
    if (!InstallChineseTranslations()) GTEST_SKIP() << "Qt's translations are not installed";
    QString okText;
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        okText = box->button(QMessageBox::Ok)->text();
        box->button(QMessageBox::Ok)->click();
    });
    host.ShowMessage("此时系统信息不可用", "", MessageIcon::None);
    EXPECT_EQ(okText.toStdString(), "确定");

    QString cancelText;
    FileDialogRequest request;
    request.title = "请选择文件";
    request.filter = "*.pxt";
    Show(request, [&](QFileDialog& dialog) {
        for (QPushButton* button : dialog.findChildren<QPushButton*>())
            if (dialog.findChild<QDialogButtonBox*>()->buttonRole(button) == QDialogButtonBox::RejectRole)
                cancelText = button->text();
    });
    EXPECT_EQ(cancelText.toStdString(), "取消");
}

}  // namespace
}  // namespace k2f::testing
