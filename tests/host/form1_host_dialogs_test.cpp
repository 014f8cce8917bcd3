// The dialogs and boxes the main window's host shows: Qt's file dialog built from a
// request and what it returns, and the message box.
#include <QAbstractItemModel>
#include <QApplication>
#include <QDateTime>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <chrono>
#include <filesystem>
#include <algorithm>
#include <functional>

#include <gtest/gtest.h>

#include "platform/qt/QtHost.h"
#include "tests/testing/TempDir.h"

namespace k2f::testing {
namespace {

// A Windows filter list alternates names and patterns between bars, while Qt wants each pair as a
// name with its patterns in brackets, joined by two semicolons. The cases also pin the details:
// the blank before a bar is not doubled, semicolons between patterns become spaces, a lone pattern
// serves as its own name, and *.* becomes *, since a Qt wildcard *.* would miss names without a
// dot.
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

// Drives real modal dialogs from inside their own event loops. Each test queues a zero-delay timer
// and then makes the blocking host call; the timer fires once the dialog runs its loop, inspects
// it and closes it, which lets the call return. The timer must therefore be set before the call.
class QtHostDialogsTest : public ::testing::Test {
protected:
    // Runs `act` on the file dialog once it is up, then closes it if `act` did not.
    std::string Show(const FileDialogRequest& request, std::function<void(QFileDialog&)> act) {
        QTimer::singleShot(0, [act = std::move(act)] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            act(*dialog);
            // Accepting hides the dialog, so one still visible was left open by the callback.
            // Rejecting it ends the blocking call as a cancel, which callers see as an empty
            // string.
            if (dialog->isVisible()) dialog->reject();
        });
        return host.ShowFileDialog(request);
    }

    // Declaration order matters here: the host is built after the widgets it is given, and
    // destruction runs in reverse. The frame and label thus leave their parent before the window
    // goes, so the window does not try to delete members it does not own on the heap.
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
        EXPECT_EQ(dialog.nameFilters(),
                  QStringList({"Winhex Position Files (*.pos)", QString::fromUtf8("所有文件 (*.*) (*)")}));
        EXPECT_TRUE(dialog.isModal());
        dialog.selectFile(QString::fromStdString(existing));
        // QFileDialog's accept is a protected slot, so it is invoked by name. On the same thread
        // the call runs at once, and the dialog is already hidden when Show checks its visibility.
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
    ASSERT_EQ(Show(request,
                   [&](QFileDialog& dialog) {
                       // This is the object name Qt's own widget dialog gives its name box; a
                       // native platform dialog would have no such child.
                       auto* nameBox = dialog.findChild<QLineEdit*>("fileNameEdit");
                       ASSERT_NE(nameBox, nullptr);
                       nameBox->setText(QString::fromStdString(chosen));
                       QMetaObject::invokeMethod(&dialog, "accept");
                   }),
              chosen);

    // Made absolute the same way as the dialog's directory below, so the two strings compare
    // equal.
    const std::string folder = QFileInfo(QString::fromStdString(chosen)).absolutePath().toStdString();
    // The first pass checks the folder after the accepted choice, the second after a cancel. The
    // callback just reads the directory and leaves the closing to Show.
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
            // The Qt option is a negative, so it is inverted: option set means no question is
            // asked.
            confirms = !dialog.testOption(QFileDialog::DontConfirmOverwrite);
            // Taking the value at 0 yields an empty string for an empty list instead of an
            // out-of-range access, so a missing preset name fails the check below cleanly.
            selected = dialog.selectedFiles().value(0);
        });
        EXPECT_EQ(confirms, existing == ExistingFile::AskToReplace);
        // Just the ending is compared, because the request names no folder. This check also shows
        // that the callback ran, which the false expected of confirms for Append could not.
        EXPECT_TRUE(selected.endsWith("/Kestrand.pxt")) << selected.toStdString();
        EXPECT_EQ(chosen, "");  // cancelled
    }
}

TEST_F(QtHostDialogsTest, MessageBoxShowsItsTextAsWrittenWithTitleIconAndOk) {
    // The second row leaves the title empty and expects the program's default title in its place.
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
        // Capturing locals by reference is fine because ShowMessage blocks until the click below
        // closes the box.
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            // Without this flag a box that did not appear would skip every check in the callback
            // and the test would still pass.
            seen = true;
            EXPECT_EQ(box->text().toStdString(), "<b>/tmp/a&b.pos</b> 无法读取");
            // Plain text format keeps the tags visible as typed; with automatic detection Qt would
            // take this text for rich text and show the path in bold.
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
        // Copied before the click, since the box may be gone once ShowMessage returns.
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
        // The button is found by its role, as its text is what is being tested. Buttons outside
        // the button box report an invalid role and are passed over.
        for (QPushButton* button : dialog.findChildren<QPushButton*>())
            if (dialog.findChild<QDialogButtonBox*>()->buttonRole(button) == QDialogButtonBox::RejectRole)
                cancelText = button->text();
    });
    EXPECT_EQ(cancelText.toStdString(), "取消");
}

// The file list in detail view: sizes, types and dates in Chinese, each column wide enough
// for its texts and all of them within the view.
TEST_F(QtHostDialogsTest, FileListSpeaksChineseAndShowsWholeSizesTypesAndDates) {
    struct Entry {
        const char* name;
        std::uintmax_t bytes;  // -1: a folder
        const char* size;
        const char* type;
    };
    const Entry entries[] = {
        {"hits.pos", 330, "330 字节", "POS 文件"},
        {"中文名字.pxt", 5000000, "4.77 MiB", "PXT 文件"},    // 5000000 / 2^20 = 4.768
        {"disk.IMG", 2500000000000, "2.27 TiB", "IMG 文件"},  // 2.5e12 / 2^40 = 2.274
        {"notes", 2, "2 字节", "文件"},
        {"case", static_cast<std::uintmax_t>(-1), "", "文件夹"},
    };
    // Built as local time and converted to epoch seconds, so the list shows 14:25 again in
    // whatever time zone the test runs. The expected text has no leading zero on the day.
    const QDateTime modified(QDate(2026, 11, 3), QTime(14, 25));
    for (const Entry& e : entries) {
        const std::string path = dir.File(e.name);
        if (e.bytes == static_cast<std::uintmax_t>(-1)) {
            std::filesystem::create_directory(path);
        } else {
            WriteFileText(path, "");
            std::filesystem::resize_file(path, e.bytes);  // sparse: no space taken
        }
        const std::chrono::sys_seconds time{std::chrono::seconds(modified.toSecsSinceEpoch())};
        // Set last, because resizing a file would overwrite its modification time. The file clock
        // may count from another epoch than the system clock, hence the conversion.
        std::filesystem::last_write_time(path, std::filesystem::file_time_type::clock::from_sys(time));
    }

    FileDialogRequest request;
    request.title = "请选择文件";
    request.filter = "所有文件 (*.*)|*.*";
    request.initialFolder = dir.Path().string();
    Show(request, [&](QFileDialog& dialog) {
        EXPECT_EQ(dialog.locale(), QLocale(QLocale::Chinese, QLocale::China));
        // The plain list mode shows names without the size, type and date columns.
        dialog.setViewMode(QFileDialog::Detail);
        auto* view = dialog.findChild<QTreeView*>("treeView");
        ASSERT_NE(view, nullptr);
        const QAbstractItemModel* model = view->model();
        // Rows are counted below the view's root index, which is the folder shown, not the top of
        // the model.
        auto cell = [&](int row, int column) { return model->index(row, column, view->rootIndex()).data().toString(); };
        // Looks rows up by name, so the test does not depend on the sort order.
        auto rowOf = [&](const char* name) {
            for (int row = 0; row < model->rowCount(view->rootIndex()); ++row)
                if (cell(row, 0) == QString::fromUtf8(name)) return row;
            return -1;
        };
        const QHeaderView* header = view->header();
        const QFontMetrics metrics(view->font());
        // The item view leaves this margin on either side of a cell's text.
        const int margin = view->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1;
        // What the list does not yet show as it should.
        auto faults = [&] {
            std::vector<std::string> found;
            for (const Entry& e : entries) {
                const int row = rowOf(e.name);
                if (row < 0) {
                    found.push_back(std::string(e.name) + ": no row");
                    // With no row there are no cells to compare, so the other checks for this
                    // entry are skipped.
                    continue;
                }
                const QString texts[] = {QString::fromUtf8(e.size), QString::fromUtf8(e.type),
                                         QString::fromUtf8("2026/11/3 14:25")};
                // Column 0 is the name, so column 1 takes the first expected text.
                for (int column = 1; column <= 3; ++column) {
                    const QString& text = texts[column - 1];
                    const std::string where = std::string(e.name) + ", column " + std::to_string(column);
                    if (cell(row, column) != text)
                        found.push_back(where + ": \"" + cell(row, column).toStdString() + "\", not \"" +
                                        text.toStdString() + "\"");
                    // A text 90 pixels wide with a margin of 3 needs a column of at least 96.
                    if (header->sectionSize(column) < metrics.horizontalAdvance(text) + 2 * margin)
                        found.push_back(where + ": " + std::to_string(header->sectionSize(column)) +
                                        " pixels, too narrow");
                }
            }
            // The right edge of the date column must lie within the viewport: at position 250 and
            // 110 wide it ends at 360, too far for a view of 350.
            if (header->sectionViewportPosition(3) + header->sectionSize(3) > view->viewport()->width())
                found.push_back("the date column ends past the view");
            return found;
        };
        // The model reads the folder in the background, and the columns follow their
        // contents after the rows came.
        const bool shown = QTest::qWaitFor([&] { return faults().empty(); }, 10000);
        // The faults are gathered afresh after the wait, so a timeout reports what was still wrong
        // at the end.
        std::string last;
        for (const std::string& fault : faults()) last += fault + "\n";
        EXPECT_TRUE(shown) << last;
    });
}

}  // namespace
}  // namespace k2f::testing
