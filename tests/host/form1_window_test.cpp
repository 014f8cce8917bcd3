// The main window as built: its controls, menus, fonts and the way keys reach it.
#include <QFontInfo>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>

#include "tests/host/form1_fixture.h"

namespace k2f::testing {
namespace {

TEST_F(Form1Test, OpensAtTheStoredClientAreaWhichIsItsSmallestAndMaximizes) {
    EXPECT_EQ(form->objectName(), "Form1");
    EXPECT_EQ(form->windowTitle().toStdString(), "Kestrand2File  0.4 （金秋版）");
    EXPECT_EQ(form->centralWidget()->size(), QSize(769, 517));
    EXPECT_EQ(form->centralWidget()->minimumSize(), QSize(769, 517));
    EXPECT_TRUE(form->windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(form->windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(form->windowIcon().isNull());
}

// Resized, the frame and the list take the new room, Label1 stays under the frame and the
// list shows more rows; back at the smallest size everything is where the form puts it.
TEST_F(Form1Test, AResizedWindowGrowsTheFrameAndTheListAndKeepsTheLabelBelow) {
    LoadHits({512 * 10, 512 * 20, 512 * 30});
    const int rowsBefore = List().RowsPerPage();
    const QSize extra = form->size() - form->centralWidget()->size();
    form->resize(QSize(769 + 400, 517 + 300) + extra);
    QCoreApplication::processEvents();
    ASSERT_EQ(form->centralWidget()->size(), QSize(1169, 817));
    EXPECT_EQ(Child<QWidget>("Frame1")->geometry(), QRect(8, 8, 753 + 400, 481 + 300));
    EXPECT_EQ(Child<QWidget>("YListView1")->geometry(), QRect(8, 16, 737 + 400, 457 + 300));
    EXPECT_EQ(Child<QWidget>("Label1")->geometry(), QRect(164, 496 + 300, 441 + 400, 17));
    List().Relayout();  // what its deferred re-layout does 100 ms later
    EXPECT_GT(List().RowsPerPage(), rowsBefore);

    form->resize(QSize(300, 200));  // below the smallest
    QCoreApplication::processEvents();
    EXPECT_EQ(form->centralWidget()->size(), QSize(769, 517));
    EXPECT_EQ(Child<QWidget>("YListView1")->geometry(), QRect(8, 16, 737, 457));
}

TEST_F(Form1Test, PlacesEachControlWhereTheFormPutsIt) {
    // Twips of the form divided by 15.
    struct Placed {
        const char* name;
        QRect geometry;
    };
    const Placed placed[] = {
        {"Frame1", QRect(8, 8, 753, 481)},    {"YListView1", QRect(8, 16, 737, 457)},
        {"Label1", QRect(164, 496, 441, 17)}, {"Command1", QRect(72, 552, 57, 25)},
        {"Command2", QRect(16, 552, 49, 25)},
    };
    for (const Placed& p : placed) {
        QWidget* widget = Child<QWidget>(p.name);
        ASSERT_NE(widget, nullptr) << p.name;
        EXPECT_EQ(widget->geometry(), p.geometry) << p.name;
    }
    EXPECT_EQ(Child<QWidget>("YListView1")->parentWidget(), Child<QWidget>("Frame1"));
    EXPECT_EQ(FrameCaption(), "Information");
    // The size buttons exist for the commands only: they lie below the client area.
    for (const char* name : {"Command1", "Command2"})
        EXPECT_FALSE(form->centralWidget()->rect().intersects(Child<QWidget>(name)->geometry())) << name;
    EXPECT_EQ(Child<QPushButton>("Command1")->text(), "+");
    EXPECT_EQ(Child<QPushButton>("Command2")->text(), "-");
}

TEST_F(Form1Test, MenusCarryTheirNamesAndCaptions) {
    struct Item {
        const char* menu;  // null for an item of the bar itself
        const char* name;
        const char* caption;
    };
    const Item items[] = {
        {"POS文件", "打开POS", "打开POS"},
        {"POS文件", "清空列表", "清空列表"},
        {"POS文件", "另存PXT", "另存PXT"},
        {"POS文件", "打开PXT", "导入PXT"},
        {"POS文件", "另存POS", "另存POS"},
        {"change", "addSector", "加 1 扇区（+）"},
        {"change", "subSector", "减 1 扇区（-）"},
        {"change", "按文件结构定大小", "按文件结构定大小"},
        {"导出数据", "按文件长度截取", "按文件长度截取"},
        {"tick", "tickAll", "全部勾选"},
        {"tick", "tickNone", "全部取消"},
        {"tick", "tickInvert", "反向勾选"},
        {"tick", "tickSameKeyword", "勾选相同关键词"},
        {"导出数据", "打开磁盘", "打开磁盘"},
        {"导出数据", "打开镜像", "打开镜像"},
        {"导出数据", "连续保存", "合并保存"},
        {"导出数据", "分别保存", "分别保存"},
        {"导出数据", "停止", "停止"},
        {"导出数据", "快速导出", "快速导出（先跳过坏区）"},
        {nullptr, "simulSearch", "同步搜索"},
        {nullptr, "帮助", "帮助"},
    };
    for (const Item& item : items) {
        QAction* action = Child<QAction>(item.name);
        ASSERT_NE(action, nullptr) << item.name;
        EXPECT_EQ(action->text().toStdString(), item.caption) << item.name;
        EXPECT_TRUE(action->isEnabled()) << item.name;
        EXPECT_TRUE(action->shortcut().isEmpty()) << item.name;
        // 按文件长度截取 and 快速导出 are choices, shown ticked or not; the rest are commands.
        EXPECT_EQ(action->isCheckable(),
                  std::string(item.name) == "按文件长度截取" || std::string(item.name) == "快速导出")
            << item.name;
        if (item.menu) {
            QMenu* menu = Child<QMenu>(item.menu);
            ASSERT_NE(menu, nullptr) << item.menu;
            EXPECT_TRUE(menu->actions().contains(action)) << item.name;
        } else {
            EXPECT_TRUE(form->menuBar()->actions().contains(action)) << item.name;
            EXPECT_EQ(action->menu(), nullptr) << item.name;
        }
    }
    const std::pair<const char*, const char*> menus[] = {
        {"POS文件", "POS文件"}, {"change", "大小微调"}, {"tick", "勾选"}, {"导出数据", "导出数据"}};
    for (const auto& [name, title] : menus) EXPECT_EQ(Child<QMenu>(name)->title().toStdString(), title);
    EXPECT_EQ(Child<QMenu>("POS文件")->actions().back(), Child<QAction>("另存POS"));
}

// 快速导出（先跳过坏区） stays ticked: the window shows the choice the core holds.
TEST_F(Form1Test, QuickExportIsATickThatTheCoreHolds) {
    QAction* quick = Child<QAction>("快速导出");
    ASSERT_NE(quick, nullptr);
    EXPECT_TRUE(quick->isCheckable());
    EXPECT_FALSE(quick->isChecked());
    quick->trigger();
    EXPECT_TRUE(quick->isChecked());
    EXPECT_TRUE(form->Main().QuickExport);
    quick->trigger();
    EXPECT_FALSE(quick->isChecked());
    EXPECT_FALSE(form->Main().QuickExport);
}

// QFontInfo tells which installed font was matched, while QFont keeps what was asked for. The
// family checks therefore depend on these fonts being installed on the test machine.
TEST_F(Form1Test, FacesNamedByTheFormsResolveToInstalledChineseFonts) {
    QLabel* label = Child<QLabel>("Label1");
    EXPECT_EQ(QFontInfo(label->font()).family(), "AR PL UKai CN");
    EXPECT_DOUBLE_EQ(label->font().pointSizeF(), 10.5);
    EXPECT_EQ(QFontInfo(QFont(QString::fromUtf8("宋体"))).family(), "AR PL UMing CN");
    EXPECT_EQ(QFontInfo(QFont(QString::fromUtf8("微软雅黑"))).family(), "WenQuanYi Micro Hei");
}

TEST_F(Form1Test, LabelShowsAHintAtRest) { EXPECT_FALSE(LabelText().empty()); }

// The unseen size buttons must not hold the keyboard: Space or Enter would press them.
TEST_F(Form1Test, TheListHasTheKeyboardWhenTheWindowOpens) {
    // Qt reports a focus widget only while one of its windows is active, so the test waits for
    // activation before asking.
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    EXPECT_EQ(QApplication::focusWidget(), &ListWidget());
    for (const char* name : {"Command1", "Command2"})
        EXPECT_EQ(Child<QWidget>(name)->focusPolicy(), Qt::NoFocus) << name;
}

// The size keys reach the window first, wherever the press lands, exactly once, and the
// control that has the key still sees it.
TEST_F(Form1Test, SizeKeysActOnceOnTheCurrentRowAndGoOnToTheList) {
    LoadHits({512 * 10, 512 * 30, 512 * 35});
    PressRow(1);
    ASSERT_EQ(form->Main().CurrentRowNumber, 2);
    std::vector<std::int32_t> keyDowns;
    List().KeyDown = [&](std::int32_t code, std::int16_t) { keyDowns.push_back(code); };

    struct Press {
        const char* receiver;  // null: the window itself
        char key;
        int sizeAfter;
        Qt::KeyboardModifiers modifiers = Qt::NoModifier;
    };
    const Press presses[] = {
        {"YListView1", 'a', 6}, {"YListView1", 'A', 7}, {"YListView1", '+', 8},
        {"YListView1", 's', 7}, {"Label1", 'S', 6},     {nullptr, '-', 5},
        {"Frame1", 'x', 5},     {"YListView1", '1', 5}, {"YListView1", 'a', 5, Qt::AltModifier},
    };
    for (const Press& press : presses) {
        QWidget* receiver = press.receiver ? Child<QWidget>(press.receiver) : form.get();
        QTest::keyClick(receiver, press.key, press.modifiers);
        EXPECT_EQ(Cell(1, 3), std::to_string(press.sizeAfter))
            << press.key << " on " << (press.receiver ? press.receiver : "Form1");
    }
    // Both a and A reach the list as its key-down of the virtual key 'A'.
    EXPECT_GE(std::count(keyDowns.begin(), keyDowns.end(), 'A'), 2);
    EXPECT_EQ(Cell(0, 3), "20");
}

TEST_F(Form1Test, SizeButtonsAndMenuItemsChangeTheCurrentRow) {
    LoadHits({512 * 10, 512 * 30});
    Trigger("addSector");  // no row clicked yet: nothing to change
    EXPECT_EQ(Cell(0, 3), "20");
    EXPECT_EQ(Cell(1, 3), "0");
    PressRow(1);
    // The size is not held at zero: 0 goes to -1, and two additions then bring it to 1.
    Trigger("subSector");
    EXPECT_EQ(Cell(1, 3), "-1");
    Trigger("addSector");
    Trigger("addSector");
    EXPECT_EQ(Cell(1, 3), "1");
    // QTest sends the click straight to the widget, so the button works although it lies below the
    // visible area.
    QTest::mouseClick(Child<QPushButton>("Command2"), Qt::LeftButton);
    EXPECT_EQ(Cell(1, 3), "0");
}

}  // namespace
}  // namespace k2f::testing
