// The export's options dialog in the Qt window, offscreen: shown by the core's view, its
// answers reaching the export, its texts fitting their places.
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <filesystem>
#include <functional>

#include "platform/qt/ExportOptionsDialog.h"
#include "tests/host/form1_fixture.h"

namespace k2f::testing {
namespace {

// Opens a patterned image as the source, lists two hits and ticks the first, so that a test needs
// just an output path and a save command to bring up the dialog.
class ExportOptionsDialogTest : public Form1Test {
protected:
    void SetUp() override {
        Form1Test::SetUp();
        form->Host().exportOptionsHook = nullptr;  // the real dialog
        image.resize(64 * 512);
        // The pattern repeats after 251 bytes, which does not divide 512, so sectors of this image
        // start differently: sector 10 with 45, sector 20 with 90. A copy from the wrong sector
        // therefore shows.
        for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(i * 13 % 251);
        const std::string source = dir.File("disk.img");
        WriteFileBytes(source, image);
        answers.push_back(source);
        Trigger("打开镜像");
        // The first row reaches from sector 10 up to the next hit at sector 20: 10 sectors, or
        // 5120 bytes.
        LoadHits({512 * 10, 512 * 20});
        List().SetItemState(0, true);
    }
    // Runs `act` on the dialog the next command opens, then closes it if still open.
    void OnDialog(std::function<void(QWidget&)> act) {
        // Trigger does not return while the modal dialog is open, so the action is queued
        // beforehand and runs from the dialog's event loop. `act` is captured by copy because
        // OnDialog has returned by then.
        QTimer::singleShot(0, [=, this] {
            QWidget* dialog = QApplication::activeModalWidget();
            ASSERT_NE(dialog, nullptr);
            ASSERT_EQ(dialog->objectName(), "exportOptions");
            act(*dialog);
            // With K2F_LOOK_DIR set, a picture of the dialog is saved for viewing; shots numbers
            // the files so that later ones do not replace earlier ones.
            if (const char* look = std::getenv("K2F_LOOK_DIR"))
                dialog->grab().save(QString::fromLocal8Bit(look) + "/export-options-" + QString::number(++shots) +
                                    ".png");
            // A dialog left open would keep Trigger from returning and hang the test.
            if (dialog->isVisible()) dialog->close();
        });
    }
    // Finds a child by both its type and its object name, and reports the name when there is none.
    template <typename T>
    static T* In(QWidget& dialog, const char* name) {
        T* child = dialog.findChild<T*>(name);
        EXPECT_NE(child, nullptr) << name;
        return child;
    }
    std::vector<std::uint8_t> image;
    int shots = 0;
};

// Outputs that hold data: the pair shows with neither chosen, 开始 alone is refused and
// the dialog stays; 覆盖 then replaces what the output held.
TEST_F(ExportOptionsDialogTest, OverwriteMustBeChosenAndThenReplacesTheOutput) {
    const std::string output = dir.File("out.bin");
    // 300 bytes are fewer than the 5120 to be exported, and 0xEE is easy to tell apart: had the
    // export appended, the file would be 5420 bytes long and begin with them.
    WriteFileBytes(output, std::vector<std::uint8_t>(300, 0xEE));
    answers.push_back(output);
    bool stayed = false;
    OnDialog([&](QWidget& dialog) {
        EXPECT_TRUE(In<QRadioButton>(dialog, "Option1")->isVisible());
        EXPECT_TRUE(In<QRadioButton>(dialog, "Option2")->isVisible());
        EXPECT_FALSE(In<QRadioButton>(dialog, "Option3")->isVisible());
        EXPECT_FALSE(In<QRadioButton>(dialog, "Option1")->isChecked());
        EXPECT_FALSE(In<QRadioButton>(dialog, "Option2")->isChecked());
        EXPECT_NE(In<QLabel>(dialog, "Label1")->text().toStdString().find("输出文件已存在（1 个）"), std::string::npos);
        In<QPushButton>(dialog, "Command1")->click();
        // Noted here because the second click on Command1 closes the dialog before the test can
        // look again.
        stayed = dialog.isVisible();
        In<QRadioButton>(dialog, "Option2")->click();
        In<QPushButton>(dialog, "Command1")->click();
    });
    Trigger("连续保存");
    EXPECT_TRUE(stayed);
    // Guards front() on the next line.
    ASSERT_FALSE(messages.empty());
    EXPECT_NE(messages.front().find("追加到末尾"), std::string::npos) << messages.front();
    EXPECT_EQ(ReadFileBytes(output), std::vector<std::uint8_t>(image.begin() + 10 * 512, image.begin() + 20 * 512));
}

// Esc is 取消: nothing is created.
TEST_F(ExportOptionsDialogTest, EscapeWritesNothing) {
    answers.push_back(dir.File("new.bin"));
    OnDialog([](QWidget& dialog) {
        EXPECT_FALSE(dialog.findChild<QRadioButton*>("Option1")->isVisible());
        QTest::keyClick(&dialog, Qt::Key_Escape);
        EXPECT_FALSE(dialog.isVisible());
    });
    Trigger("连续保存");
    EXPECT_FALSE(std::filesystem::exists(dir.File("new.bin")));
    // An exported row loses its tick, so a tick still in place shows that the row was not treated
    // as done.
    EXPECT_TRUE(List().Selected(0));
}

// Every text the dialog may show fits its place at the window's font: nothing cut.
TEST_F(ExportOptionsDialogTest, TheLongestTextsFitTheirPlaces) {
    // Two forms for different texts: one with a long path and a resume map, the other with
    // separate outputs and a four-digit count of files holding data.
    ExportOptionsForm resume;
    resume.outputPath = "/home/技术员/恢复/2027-01-01/客户磁盘/合并导出的全部区域.bin";
    resume.resumeMap = resume.outputPath + ".map";
    ExportOptionsForm separate;
    separate.rule = OutputRule::Separate;
    separate.outputsHoldingData = 1234;
    separate.outputPath = resume.outputPath;
    for (const ExportOptionsForm& shown : {resume, separate}) {
        ExportOptionsDialog dialog(form.get(), shown, {});
        dialog.show();
        for (const char* name : {"Label1", "Label2", "Label3"}) {
            QLabel* label = dialog.findChild<QLabel*>(name);
            ASSERT_NE(label, nullptr);
            // For a wrapping label, heightForWidth is the height its text needs at the present
            // width; more than the label's own height would cut off lines.
            EXPECT_LE(label->heightForWidth(label->width()), label->height())
                << name << ": " << label->text().toStdString();
        }
        for (const char* name : {"Option1", "Option2", "Option3", "Option4", "Check1", "Check2"}) {
            QAbstractButton* button = dialog.findChild<QAbstractButton*>(name);
            ASSERT_NE(button, nullptr);
            // The size hint covers the indicator and the text together, so a wider hint means the
            // caption would be cut.
            EXPECT_LE(button->sizeHint().width(), button->width()) << name;
        }
        if (const char* look = std::getenv("K2F_LOOK_DIR"))
            dialog.grab().save(QString::fromLocal8Bit(look) + "/export-options-" +
                               (shown.resumeMap.empty() ? "separate" : "resume") + ".png");
    }
}

}  // namespace
}  // namespace k2f::testing
