// selectDisk: the window around the drive tree, and how it closes.
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <functional>
#include <vector>

#include <gtest/gtest.h>

#include "controls/treeview/YTreeView.h"
#include "diskio/Devices.h"
#include "platform/qt/ControlWidget.h"
#include "platform/qt/QtHost.h"
#include "platform/qt/QtTimerService.h"
#include "platform/qt/SelectDiskDialog.h"
#include "support/Selection.h"

namespace k2f::testing {
namespace {

// C: "System", NTFS, 100 GiB; disk 10 of 931.5 GB.
class SmallMachine : public DeviceLayer {
public:
    std::uint32_t GetLogicalDrives() override { return 1u << 2; }
    VolumeInformation GetVolumeInformation(const std::string& root) override {
        if (root != "C:\\") return {};
        return {true, "System", "NTFS"};
    }
    std::int32_t GetDriveType(const std::string& drive) override {
        return drive == "C:" ? DRIVE_FIXED : DRIVE_NO_ROOT_DIR;
    }
    std::int64_t GetDiskLength(const std::string& name) override {
        if (name == "C:") return 107374182400;
        return IsDisk10(name) ? 1000204886016 : 0;
    }
    DiskInfo GetDiskInfo(const std::string& name) override {
        DiskInfo info;
        if (!IsDisk10(name)) return info;
        info.Ok = true;
        info.VendorId = "WD";
        info.ProductId = "Blue";
        return info;
    }

private:
    // Accepts both spellings of the device name; the mixed-case one is also what a click on the
    // disk stores.
    static bool IsDisk10(const std::string& name) { return name == "PHYSICALDRIVE10" || name == "PhysicalDrive10"; }
};

class NoMessages : public MessageService {
public:
    // No message is expected in the fixture's tests, so one fails the test and prints its text.
    void ShowMessage(std::string_view text, std::string_view, MessageIcon) override { ADD_FAILURE() << text; }
};

// The labels the tree must build from SmallMachine's values. The tests also look nodes up by them,
// so a change in the label format breaks the clicks too.
const char* const kVolumeC = "C: System , NTFS (100.0 GB)";
const char* const kDisk10 = "HD10 : WD Blue (931.5 GB)";

class SelectDiskDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        InstallFontSubstitutes();
        // The selection is shared by the whole program, so a choice left by an earlier test is
        // cleared first.
        ProgramSelection() = Selection{};
        dialog.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        // Lays the tree out now, so that TextPoint searches current item positions.
        dialog.Tree().Relayout();
    }

    QPushButton* Button(const char* name) { return dialog.findChild<QPushButton*>(name); }

    // A point on the text of an item, found through the tree's own hit test.
    QPoint TextPoint(const char* item) {
        // Looked up once, then every row of pixels is scanned, with x in steps of 4 to keep the
        // search short. The first point on the item's text wins.
        const std::int32_t node = dialog.Tree().GetIndex(item);
        for (int y = 0; y < dialog.TreeWidget().height(); ++y)
            for (int x = 0; x < dialog.TreeWidget().width(); x += 4) {
                const YTreeView::TreeHit hit = dialog.Tree().HitTest(Point{x, y});
                // The check on node keeps an item that was not found from matching a hit that has
                // no index either.
                if (node >= 0 && hit.index == node && hit.OnText) return QPoint(x, y);
            }
        // ADD_FAILURE lets the function go on to return a value; the ASSERT macros work only in
        // functions returning void.
        ADD_FAILURE() << "no text point for " << item;
        return {};
    }

    void Click(const char* item) {
        QTest::mouseClick(&dialog.TreeWidget(), Qt::LeftButton, Qt::NoModifier, TextPoint(item));
    }

    // The dialog is built from the three services above it, so it is declared last: members are
    // constructed in order and destroyed in reverse, which keeps the services alive as long as the
    // dialog.
    SmallMachine machine;
    QtTimerService timers;
    NoMessages messages;
    SelectDiskDialog dialog{nullptr, timers, messages, machine, [] { ADD_FAILURE() << "the program was ended"; }};
};

TEST_F(SelectDiskDialogTest, HoldsTheDriveTreeAndTwoButtons) {
    EXPECT_EQ(dialog.objectName(), "selectDisk");
    EXPECT_EQ(dialog.windowTitle(), "Select Disk");
    EXPECT_EQ(dialog.size(), QSize(385, 411));
    EXPECT_EQ(dialog.TreeWidget().objectName(), "YTreeView1");
    EXPECT_EQ(dialog.TreeWidget().geometry(), QRect(8, 8, 369, 353));
    ASSERT_NE(Button("Command1"), nullptr);
    ASSERT_NE(Button("Command2"), nullptr);
    EXPECT_EQ(Button("Command1")->text(), "OK");
    EXPECT_EQ(Button("Command1")->geometry(), QRect(48, 376, 97, 25));
    EXPECT_EQ(Button("Command2")->text(), "Cancle");
    EXPECT_EQ(Button("Command2")->geometry(), QRect(240, 376, 97, 25));
    EXPECT_EQ(dialog.findChildren<QPushButton*>().size(), 2);  // "Open Image" would do nothing
    // Requires an index above 2, so a negative result for a missing node fails as well.
    EXPECT_GT(dialog.Tree().GetIndex(kVolumeC), 2);
    EXPECT_GT(dialog.Tree().GetIndex(kDisk10), 2);
}

TEST_F(SelectDiskDialogTest, AClickChoosesNothingYetAndLeavesTheDialogOpen) {
    ProgramSelection() = Selection{"PhysicalDrive1", "earlier"};
    Click(kDisk10);
    Click(kVolumeC);
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_FALSE(dialog.Chosen());
    EXPECT_EQ(ProgramSelection().SelectedDevice, "PhysicalDrive1");
    EXPECT_EQ(ProgramSelection().SelectedSource, "earlier");
}

// Every way out closes the dialog; only OK and a double click choose the drive clicked.
TEST(SelectDiskDialogWaysOut, OnlyOkAndADoubleClickChooseTheDriveClicked) {
    InstallFontSubstitutes();
    SmallMachine machine;
    QtTimerService timers;
    NoMessages messages;
    struct Way {
        const char* name;
        std::function<void(SelectDiskDialog&)> close;
        bool chooses;
    };
    auto button = [](SelectDiskDialog& dialog, const char* name) { return dialog.findChild<QPushButton*>(name); };
    const Way ways[] = {
        {"OK", [&](SelectDiskDialog& d) { QTest::mouseClick(button(d, "Command1"), Qt::LeftButton); }, true},
        {"Cancle", [&](SelectDiskDialog& d) { QTest::mouseClick(button(d, "Command2"), Qt::LeftButton); }, false},
        {"Esc", [](SelectDiskDialog& d) { QTest::keyClick(&d, Qt::Key_Escape); }, false},
        {"close box", [](SelectDiskDialog& d) { d.close(); }, false},
        {"double click", nullptr, true},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        ProgramSelection() = Selection{"PhysicalDrive1", "earlier"};
        SelectDiskDialog dialog(nullptr, timers, messages, machine, [] { ADD_FAILURE() << "the program was ended"; });
        dialog.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        dialog.Tree().Relayout();
        QPoint at;
        const std::int32_t node = dialog.Tree().GetIndex(kDisk10);
        for (int y = 0; y < dialog.TreeWidget().height() && at.isNull(); ++y)
            for (int x = 0; x < dialog.TreeWidget().width() && at.isNull(); x += 4) {
                const YTreeView::TreeHit hit = dialog.Tree().HitTest(Point{x, y});
                if (hit.index == node && hit.OnText) at = QPoint(x, y);
            }
        ASSERT_FALSE(at.isNull());
        if (way.close) {
            QTest::mouseClick(&dialog.TreeWidget(), Qt::LeftButton, Qt::NoModifier, at);
            way.close(dialog);
        } else {
            QTest::mouseDClick(&dialog.TreeWidget(), Qt::LeftButton, Qt::NoModifier, at);
        }
        EXPECT_FALSE(dialog.isVisible());
        EXPECT_EQ(dialog.Chosen(), way.chooses);
        EXPECT_EQ(dialog.result(), way.chooses ? QDialog::Accepted : QDialog::Rejected);
        EXPECT_EQ(ProgramSelection().SelectedDevice, way.chooses ? "PhysicalDrive10" : "PhysicalDrive1");
        EXPECT_EQ(ProgramSelection().SelectedSource, way.chooses ? "WD Blue" : "earlier");
    }
}

// The tree cannot take a node (here: its owner adds one under a parent that does not exist,
// from the handler of a click): it says so, then the host ends the program. Nothing is
// thrown through the dialog's event loop or the window's.
TEST(SelectDiskThroughTheHost, ATreeThatCannotAddANodeEndsTheProgramThroughTheHost) {
    InstallFontSubstitutes();
    QWidget window;
    QGroupBox frame(&window);
    QLabel label(&window);
    QtHost host(window, frame, label);
    SmallMachine machine;
    host.devices = &machine;
    // Both hooks write to this one list, so the final comparison checks the order of message and
    // program end as well as their content.
    std::vector<std::string> seen;
    host.messageHook = [&](std::string_view text, std::string_view title, MessageIcon) {
        seen.push_back(std::string(title) + ": " + std::string(text));
    };
    // Records the status in place of ending the program, which lets the test carry on.
    host.endProgram = [&](int status) { seen.push_back("end " + std::to_string(status)); };

    bool clicked = false;
    // ShowSelectDisk does not return until the dialog closes, so the clicking is queued beforehand
    // and runs inside the dialog's event loop, where the dialog is found as the active modal
    // widget.
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<SelectDiskDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        YTreeView& tree = dialog->Tree();
        tree.Relayout();
        // Replaces the tree's click handler. A parent index of TreeCnt() + 5 lies past the last
        // node, so the addition has to fail.
        tree.Click = [&tree](const std::string& item) { tree.AddItem(tree.TreeCnt() + 5, item); };
        const std::int32_t node = tree.GetIndex(kVolumeC);
        // Both loops stop after one click; a second would add another message and another end to
        // the list.
        for (int y = 0; y < dialog->TreeWidget().height() && !clicked; ++y)
            for (int x = 0; x < dialog->TreeWidget().width() && !clicked; x += 4) {
                const YTreeView::TreeHit hit = tree.HitTest(Point{x, y});
                if (hit.index != node || !hit.OnText) continue;
                QTest::mouseClick(&dialog->TreeWidget(), Qt::LeftButton, Qt::NoModifier, QPoint(x, y));
                clicked = true;
            }
        // Closes the dialog, which lets ShowSelectDisk below return.
        dialog->reject();
    });
    host.ShowSelectDisk();
    // Shows that the search found the item, so an empty list cannot be blamed on a click that was
    // never made.
    EXPECT_TRUE(clicked);
    EXPECT_EQ(seen, (std::vector<std::string>{"提示: 添加元素时请确保父结点存在!", "end 1"}));
}

}  // namespace
}  // namespace k2f::testing
