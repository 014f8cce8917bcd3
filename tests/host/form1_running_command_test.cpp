// What the window lets the user do while a long command runs: the commands that would
// change what it works on are greyed until it ends; the list itself stays live.
#include <QWheelEvent>
#include <algorithm>
#include <map>

#include "tests/host/form1_fixture.h"

namespace k2f::testing {
namespace {

// The menu items by object name: greyed while a load, an import or an export runs, and
// the ones that keep working meanwhile.
const std::vector<std::string> kGreyedWhileRunning = {"打开POS",  "清空列表", "打开PXT",     "打开磁盘", "打开镜像",
                                                      "连续保存", "分别保存", "simulSearch", "快速导出"};
const std::vector<std::string> kLiveWhileRunning = {"停止", "另存PXT", "另存POS", "addSector", "subSector", "帮助"};

// Hits whose offsets follow neither order, so that a header sort moves rows whichever way
// it sorts: sector (k * 37) mod 200 plus `firstSector`, for k = 0 to 199.
std::vector<std::uint64_t> ScatteredHits(std::uint64_t firstSector) {
    std::vector<std::uint64_t> offsets;
    for (std::uint64_t k = 0; k < 200; ++k) offsets.push_back(512 * (firstSector + k * 37 % 200));
    return offsets;
}

// What the user could do with the list in one pause of a running command.
struct ListDuringPause {
    bool sorted = false;
    bool ticked = false;
    bool hovered = false;
    bool scrolled = false;
};

class Form1RunningCommandTest : public Form1Test {
protected:
    void SetUp() override {
        Form1Test::SetUp();
        // Every reading of the clock is 40 ms after the one before: a load pauses at each
        // of its looks at the clock, and no mouse move falls within the list's 30 ms throttle.
        form->Host().tickHook = [this] { return tick += 40; };
    }

    std::map<std::string, bool> Enabled() {
        std::map<std::string, bool> enabled;
        for (const auto* names : {&kGreyedWhileRunning, &kLiveWhileRunning})
            for (const std::string& name : *names) enabled[name] = Child<QAction>(name.c_str())->isEnabled();
        return enabled;
    }

    static std::map<std::string, bool> EnabledWhileRunning() {
        std::map<std::string, bool> enabled;
        for (const std::string& name : kGreyedWhileRunning) enabled[name] = false;
        for (const std::string& name : kLiveWhileRunning) enabled[name] = true;
        return enabled;
    }

    static std::map<std::string, bool> AllEnabled() {
        std::map<std::string, bool> enabled = EnabledWhileRunning();
        for (auto& [name, on] : enabled) on = true;
        return enabled;
    }

    std::vector<std::string> Numbers() {
        std::vector<std::string> numbers;
        for (int row = 0; row < List().ListCount(); ++row) numbers.push_back(List().ListItem(row));
        return numbers;
    }

    bool SortedByDecimalOffset() {
        std::vector<long long> offsets;
        for (int row = 0; row < List().ListCount(); ++row) offsets.push_back(std::stoll(Cell(row, 1)));
        return std::is_sorted(offsets.begin(), offsets.end()) || std::is_sorted(offsets.rbegin(), offsets.rend());
    }

    void MoveTo(QPoint p) {
        QMouseEvent move(QEvent::MouseMove, p, ListWidget().mapToGlobal(p), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(&ListWidget(), &move);
    }

    // Sorts by 偏移(DEC), ticks a row (and puts its mark back), hovers over a row and
    // scrolls, each through the widget as the user would, and tells which had its effect.
    ListDuringPause TryTheList() {
        ListDuringPause seen;
        const std::vector<std::string> before = Numbers();
        QTest::mouseClick(&ListWidget(), Qt::LeftButton, Qt::NoModifier, HeaderPoint(170));
        seen.sorted = Numbers() != before && SortedByDecimalOffset();

        const bool marked = List().Selected(5);
        PressRow(5);
        seen.ticked = List().Selected(5) != marked;
        List().SetItemState(5, marked);

        MoveTo(RowPoint(3, 300));
        seen.hovered = List().HoverIndex() == List().TopRow() + 3;

        const std::int32_t top = List().TopRow();
        const QPointF p(300, 200);
        QWheelEvent wheel(p, ListWidget().mapToGlobal(p), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(&ListWidget(), &wheel);
        seen.scrolled = List().TopRow() > top;
        return seen;
    }

    // Runs the command; in its first pause records the menu and tries the list.
    void RunAndLookInItsFirstPause(const char* item) {
        pauses = 0;
        form->Host().pumpHook = [this] {
            if (pauses++ > 0) return;
            duringPause = Enabled();
            list = TryTheList();
        };
        Trigger(item);
        form->Host().pumpHook = nullptr;
    }

    std::uint32_t tick = 0;
    int pauses = 0;
    std::map<std::string, bool> duringPause;
    ListDuringPause list;
};

TEST_F(Form1RunningCommandTest, ALoadAndAnExportGreyOnlyTheCommandsThatWouldDisturbThem) {
    const std::string image = dir.File("disk.img");
    WriteFileBytes(image, std::vector<std::uint8_t>(64 * 512, 0x5A));
    struct Case {
        const char* command;
        std::function<void()> arrange;  // then the command's dialog answers
        const char* item;
    };
    const Case cases[] = {
        {"打开POS",
         [&] {
             const std::string second = dir.File("second.pos");
             WriteFileBytes(second, PositionFileBytes(ScatteredHits(1000)));
             answers.push_back(second);
         },
         "打开POS"},
        {"合并保存",
         [&] {
             answers.push_back(image);
             Trigger("打开镜像");
             List().SetItemState(0, true);  // sector 0, 37 sectors: within the image
             answers.push_back(dir.File("merged.bin"));
         },
         "连续保存"},
        {"分别保存",
         [&] {
             answers.push_back(image);
             Trigger("打开镜像");
             List().SetItemState(0, true);
             answers.push_back(dir.File("part.bin"));
         },
         "分别保存"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        Trigger("清空列表");
        LoadHits(ScatteredHits(0));  // laid out, so that it can scroll
        c.arrange();
        RunAndLookInItsFirstPause(c.item);
        ASSERT_GT(pauses, 0) << "the command ran without a pause";
        EXPECT_EQ(duringPause, EnabledWhileRunning());
        EXPECT_TRUE(list.sorted);
        EXPECT_TRUE(list.ticked);
        EXPECT_TRUE(list.hovered);
        EXPECT_TRUE(list.scrolled);
        EXPECT_EQ(Enabled(), AllEnabled());
        EXPECT_TRUE(messages.empty()) << messages.front();
    }
}

// The import shows its message about a file of another format while it runs: the
// commands are greyed then, and enabled again once the import has ended.
TEST_F(Form1RunningCommandTest, AnImportGreysTheSameCommandsUntilItEnds) {
    const std::string pxt = dir.File("other.pxt");
    WriteFileText(pxt, "not a list\r\n");
    std::vector<std::map<std::string, bool>> whileShown;
    form->Host().messageHook = [&](std::string_view, std::string_view, MessageIcon) {
        whileShown.push_back(Enabled());
    };
    answers.push_back(pxt);
    Trigger("打开PXT");
    ASSERT_EQ(whileShown.size(), 1u);
    EXPECT_EQ(whileShown.front(), EnabledWhileRunning());
    EXPECT_EQ(Enabled(), AllEnabled());
}

}  // namespace
}  // namespace k2f::testing
