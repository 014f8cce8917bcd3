#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QTest>
#include <QWheelEvent>
#include <cstdlib>

#include "hits/HitList.h"
#include "controls/listview/YListView.h"
#include "platform/qt/ControlWidget.h"
#include "platform/qt/LayoutFile.h"
#include "platform/qt/QtHost.h"
#include "platform/qt/QtTimerService.h"

namespace k2f {
namespace {

// The hit list as the user sees it: the stored look of YListView1 at its size on the main
// window, painted through the real widget and canvas. With K2F_LOOK_DIR set the picture
// is also saved there as hit_list.png for a look by eye.
class HitListLook : public testing::Test {
protected:
    HitListLook() : widget(nullptr) {
        InstallFontSubstitutes();
        widget.resize(737, 457);
        stored = LoadLayout(":/forms/Form1.layout", "YListView1");
        list = std::make_unique<YListView>(widget, timers, &stored);
        // Wider than the view, so that both scroll bars show.
        const std::pair<const char*, int> columns[] = {{"序号", 50},          {"偏移(Hex)", 100},    {"偏移(DEC)", 110},
                                                       {"偏移(Sector)", 100}, {"大小(Sector)", 100}, {"关键词", 260},
                                                       {"时间", 150}};
        list->SetSort(true);
        for (const auto& [caption, width] : columns) list->AddHeaderItem(caption, width);
        for (int i = 0; i < 10000; ++i)
            AppendHitRow(*list, 0x7E00 + static_cast<std::int64_t>(i) * 0x30400, i % 3 ? "FFD8FFE0" : "关键词 JPEG",
                         "2026-12-22 00:40:00");
        list->Relayout();
    }

    int RowY(int row) const { return 2 + list->HeaderHeight() + row * list->RowHeight() + list->RowHeight() / 2; }
    void Move(QPoint p) {
        QMouseEvent move(QEvent::MouseMove, p, widget.mapToGlobal(p), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(&widget, &move);
    }
    QImage Grab(const char* name) {
        const QImage picture = widget.grab().toImage();
        if (const char* dir = std::getenv("K2F_LOOK_DIR"))
            picture.save(QString::fromLocal8Bit(dir) + QLatin1Char('/') + QLatin1String(name));
        return picture;
    }

    ControlWidget widget;
    QtTimerService timers;
    PropertyBag stored;
    std::unique_ptr<YListView> list;
};

TEST_F(HitListLook, ShowsHeaderRowsTicksHighlightsAndBothScrollBars) {
    list->SetItemState(2, true);
    list->SetItemState(3, true);
    list->SetItemState(6, true);
    QTest::mouseClick(&widget, Qt::LeftButton, Qt::NoModifier, QPoint(300, RowY(1)));
    Move(QPoint(320, RowY(4)));
    ASSERT_EQ(list->ListIndex(), 1);
    ASSERT_EQ(list->HoverIndex(), 4);
    ASSERT_TRUE(list->Bars().Vertical().Visible);
    ASSERT_TRUE(list->Bars().Horizontal().Visible);

    const QImage picture = Grab("hit_list.png");
    ASSERT_EQ(picture.size(), QSize(737, 457));
    const auto at = [&](int x, int y) { return picture.pixelColor(x, y); };
    EXPECT_EQ(at(0, 0), QColor(70, 190, 247));  // clrFrame around the control
    EXPECT_EQ(at(736, 456), QColor(70, 190, 247));
    // The header: a border in clrHeaderFrame on top, then a gradient that lightens from
    // about clrHeaderFromNormal towards clrHeaderTo.
    EXPECT_EQ(at(40, 2), QColor(63, 171, 222));
    EXPECT_NEAR(at(40, 3).red(), 144, 8);
    EXPECT_NEAR(at(40, 3).green(), 216, 8);
    for (int y = 4; y < 22; ++y) EXPECT_GE(at(40, y).red(), at(40, y - 1).red()) << y;
    EXPECT_GT(at(40, 21).red(), 200);
    EXPECT_EQ(at(200, RowY(1)), QColor(144, 216, 250));  // focused row: clrListFillFocus
    EXPECT_EQ(at(200, RowY(4)), QColor(199, 235, 253));  // hovered row: clrListFillUp
    EXPECT_EQ(at(200, RowY(5)), QColor(255, 255, 255));  // a plain row: clrListNormal

    // A ticked row's check box holds dark glyph pixels; an unticked one only white.
    const auto darkInBox = [&](int row) {
        int dark = 0;
        const int left = 2 + list->relItemLeft();
        const int top = RowY(row) - list->CheckSize() / 2;
        for (int y = top + 1; y < top + list->CheckSize() - 1; ++y)
            for (int x = left + 1; x < left + list->CheckSize() - 1; ++x) dark += at(x, y).lightness() < 80;
        return dark;
    };
    EXPECT_GT(darkInBox(2), 5);
    EXPECT_EQ(darkInBox(5), 0);
}

// Wheel and arrow clicks travel from Qt through the widget into the control's scroll
// bars; the rows and cells then move under a fixed highlight column.
TEST_F(HitListLook, WheelAndArrowClicksScrollThePicture) {
    const QImage before = Grab("hit_list_top.png");
    for (int i = 0; i < 3; ++i) {
        const QPointF p(300, 200);
        QWheelEvent wheel(p, widget.mapToGlobal(p), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(&widget, &wheel);
    }
    const QPoint rightArrow(737 - 20 - 9, 457 - 11);
    for (int i = 0; i < 4; ++i) QTest::mouseClick(&widget, Qt::LeftButton, Qt::NoModifier, rightArrow);
    EXPECT_EQ(list->TopRow(), 9);
    EXPECT_EQ(list->ScrollX(), 20);
    const QImage after = Grab("hit_list_scrolled.png");
    EXPECT_NE(before, after);
    EXPECT_EQ(after.pixelColor(0, 0), QColor(70, 190, 247));
}

}  // namespace
}  // namespace k2f
