// The two owner-drawn controls in real Win32 child windows: real messages reach them
// through their windows, and the memory bitmap of their paint equals the test canvas'
// picture of the same control in the same state, outside the rectangles of their texts.
#include "tests/doubles/ManualTimerService.h"
#include "platform/win32/Win32Api.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Pictures.h"
#include "tests/doubles/PixelCanvas.h"
#include "controls/common/Timer.h"
#include "controls/listview/YListView.h"
#include "controls/treeview/YTreeView.h"
#include "platform/win32/Win32ControlWindow.h"
#include "platform/win32/Win32Layout.h"
#include "platform/win32/Win32TimerService.h"

namespace k2f {
namespace {

using win32test::Differences;
using win32test::ReferenceWindow;
using win32test::TextRectangles;

struct NoMessages : MessageService {
    void ShowMessage(std::string_view text, std::string_view, MessageIcon) override {
        ADD_FAILURE() << "message: " << text;
    }
};

// Sends a mouse message as the system would: the pointer is really put there first, so
// the leave tracking of the control sees it over the window.
void Mouse(const Win32ControlWindow& control, UINT message, int x, int y, WPARAM keys = 0) {
    const Point screen = control.ClientToScreen({x, y});
    SetCursorPos(screen.x, screen.y);
    SendMessageW(control.Window(), message, keys, MAKELPARAM(x, y));
}

void FakeMouse(ReferenceWindow& window, std::int32_t message, int x, int y, std::int32_t keys = 0) {
    window.cursor = {x, y};
    SendWindowMessage(window.Handle(), message, keys, static_cast<std::int32_t>(MAKELPARAM(x, y)));
}

const GdiCanvas& PaintNow(const Win32ControlWindow& control) {
    RedrawWindow(control.Window(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    static const GdiCanvas none(1, 1);
    return control.LastFrame() ? *control.LastFrame() : none;
}

// A control's size on its form, from the layout the program carries.
Size PlacedSize(const char* resource, const char* formName, const char* control) {
    const FormLayout form = LoadFormResource(resource, formName);
    const FormObject* placed = form.Find(control);
    if (!placed) return {};
    return {placed->Pixels().Width(), placed->Pixels().Height()};
}

// Pixels of a text box that are not its background: the text was really drawn.
int InkIn(const GdiCanvas& picture, const Rect& r, Color background) {
    int ink = 0;
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x) ink += picture.GetPixel(x, y) != background;
    return ink;
}

// The hit list at its size on the main window, with its stored look, its seven columns
// wider than the view (so both bars show), some rows ticked, one focused, one hovered.
class ListPicture : public testing::Test {
protected:
    inline static const Size kClient = PlacedSize("FORM1", "Form1", "YListView1");  // 737 x 457

    ListPicture() : window(win32test::TestTopWindow(), {0, 0, kClient.width, kClient.height}), reference(kClient) {
        std::vector<std::string> errors;
        stored = LoadLayoutResource("FORM1", "YListView1", &errors);
        EXPECT_TRUE(errors.empty()) << errors.front();
        list = std::make_unique<YListView>(window, timers, &stored);
        window.Resized = [this] { list->OnResize(); };
        referenceList = std::make_unique<YListView>(reference, clock, &stored);
        Fill(*list);
        Fill(*referenceList);
    }

    static void Fill(YListView& l) {
        const std::pair<const char*, int> columns[] = {{"序号", 50},          {"偏移(Hex)", 100},    {"偏移(DEC)", 110},
                                                       {"偏移(Sector)", 100}, {"大小(Sector)", 100}, {"关键词", 260},
                                                       {"时间", 150}};
        l.SetSort(true);
        for (const auto& [caption, width] : columns) l.AddHeaderItem(caption, width);
        for (int i = 0; i < 200; ++i) {
            const long long offset = 0x7E00 + static_cast<long long>(i) * 0x30400;
            char hex[32];
            std::snprintf(hex, sizeof hex, "%llX", offset);
            l.AddListItem(std::to_string(i + 1));
            l.AddListSubItem(hex);
            l.AddListSubItem(std::to_string(offset));
            l.AddListSubItem(std::to_string(offset / 512));
            l.AddListSubItem(std::to_string(i % 5));
            l.AddListSubItem(i % 3 ? "FFD8FFE0" : "关键词 JPEG");
            l.AddListSubItem("2026/12/22 0:40:00");
        }
        l.Relayout();
        for (int row : {2, 3, 6}) l.SetItemState(row, true);
    }

    int RowY(int row) const { return 2 + list->HeaderHeight() + row * list->RowHeight() + list->RowHeight() / 2; }

    Win32ControlWindow window;
    Win32TimerService timers;
    ReferenceWindow reference;
    ManualTimerService clock;
    PropertyBag stored;
    std::unique_ptr<YListView> list;
    std::unique_ptr<YListView> referenceList;
};

TEST_F(ListPicture, RowsTicksFocusHoverAndBothBarsComeOutAsOnTheTestCanvas) {
    ASSERT_EQ(kClient, (Size{737, 457}));
    ASSERT_NE(window.Window(), nullptr);
    ASSERT_EQ(list->RowHeight(), referenceList->RowHeight());
    Mouse(window, WM_LBUTTONDOWN, 300, RowY(1), MK_LBUTTON);
    Mouse(window, WM_LBUTTONUP, 300, RowY(1));
    FakeMouse(reference, WM_LBUTTONDOWN, 300, RowY(1), MK_LBUTTON);
    FakeMouse(reference, WM_LBUTTONUP, 300, RowY(1));
    Sleep(60);  // the control takes one move per 30 ms
    clock.Advance(60);
    Mouse(window, WM_MOUSEMOVE, 320, RowY(4));
    FakeMouse(reference, WM_MOUSEMOVE, 320, RowY(4));
    for (const YListView* l : {list.get(), referenceList.get()}) {
        ASSERT_EQ(l->ListIndex(), 1);
        ASSERT_EQ(l->HoverIndex(), 4);
        ASSERT_TRUE(l->Bars().Vertical().Visible);
        ASSERT_TRUE(l->Bars().Horizontal().Visible);
    }

    const GdiCanvas& picture = PaintNow(window);
    const PixelCanvas& expected = reference.Paint();
    win32test::SaveForLook(picture, "hit_list");
    const auto differences = Differences(picture, expected, TextRectangles(expected));
    EXPECT_TRUE(differences.empty()) << "first of the differing pixels: " << differences.front();

    // The texts are there too, in the font the layout names: the header's first caption
    // and the first cell of a plain row hold ink.
    const auto& texts = expected.Texts();
    ASSERT_FALSE(texts.empty());
    const auto cell = std::find_if(texts.begin(), texts.end(), [](const auto& t) { return t.text == "6"; });
    ASSERT_NE(cell, texts.end());
    EXPECT_EQ(cell->font.faceName, "宋体");
    EXPECT_GT(InkIn(picture, cell->rect, Rgb(255, 255, 255)), 3);
}

// The drive tree of the disk dialog, with check boxes, pictures, open and closed
// branches, a focused and a hovered node and a row wider than the view.
class TreePicture : public testing::Test {
protected:
    inline static const Size kClient = PlacedSize("SELECTDISK", "selectDisk", "YTreeView1");  // 369 x 353

    TreePicture() : window(win32test::TestTopWindow(), {0, 0, kClient.width, kClient.height}), reference(kClient) {
        std::vector<std::string> errors;
        stored = LoadLayoutResource("SELECTDISK", "YTreeView1", &errors);
        EXPECT_TRUE(errors.empty()) << errors.front();
        icon = MakeIcon();
        tree = std::make_unique<YTreeView>(
            window, timers, messages, [] {}, &stored);
        window.Resized = [this] { tree->OnResize(); };
        referenceTree = std::make_unique<YTreeView>(
            reference, clock, messages, [] {}, &stored);
        Fill(*tree);
        Fill(*referenceTree);
    }

    // A 16 x 16 picture with an opaque body, a half-transparent band and clear corners.
    static IconRef MakeIcon() {
        auto made = std::make_shared<Icon>();
        made->width = 16;
        made->height = 16;
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) {
                const bool corner = (x < 2 || x > 13) && (y < 2 || y > 13);
                made->pixels.push_back(corner ? 0u : y < 5 ? 0x80C06020u : 0xFF3070B0u);
            }
        return made;
    }

    void Fill(YTreeView& t) {
        t.SetStyle(1);
        t.AddItem(-1, "计算机");
        for (int disk = 0; disk < 4; ++disk) {
            const std::int32_t parent = t.TreeCnt();
            t.AddItem(0, "PhysicalDrive" + std::to_string(disk) + " 500.1 GB", icon, icon);
            for (int volume = 0; volume < 5; ++volume)
                t.AddItem(parent, std::string(1, static_cast<char>('C' + disk * 5 + volume)) +
                                      ": 本地磁盘 一个很长很长很长很长的卷标，比这棵树还要宽得多 " +
                                      std::to_string(volume));
            if (disk != 2) t.Spread(parent, true);
        }
        t.Spread(0, true);
        for (int node : {1, 3, 8}) t.SetItemCheck(node, true);
        t.Relayout();
    }

    Win32ControlWindow window;
    Win32TimerService timers;
    ReferenceWindow reference;
    ManualTimerService clock;
    NoMessages messages;
    PropertyBag stored;
    IconRef icon;
    std::unique_ptr<YTreeView> tree;
    std::unique_ptr<YTreeView> referenceTree;
};

TEST_F(TreePicture, NodesBoxesGlyphsPicturesHighlightsAndBarsComeOutAsOnTheTestCanvas) {
    ASSERT_EQ(kClient, (Size{369, 353}));
    ASSERT_NE(window.Window(), nullptr);
    // Rows 18 pixels apart from y = 2; a disk's text starts after its box, glyph and picture.
    const int diskText = 2 + 12 + 15 + 15 + 20 + 10;
    const int volumeText = 2 + 24 + 15 + 10;
    Mouse(window, WM_LBUTTONDOWN, diskText, 2 + 1 * 18 + 9, MK_LBUTTON);
    Mouse(window, WM_LBUTTONUP, diskText, 2 + 1 * 18 + 9);
    FakeMouse(reference, WM_LBUTTONDOWN, diskText, 2 + 1 * 18 + 9, MK_LBUTTON);
    FakeMouse(reference, WM_LBUTTONUP, diskText, 2 + 1 * 18 + 9);
    Sleep(60);
    clock.Advance(60);
    Mouse(window, WM_MOUSEMOVE, volumeText, 2 + 4 * 18 + 9);
    FakeMouse(reference, WM_MOUSEMOVE, volumeText, 2 + 4 * 18 + 9);
    for (const YTreeView* t : {tree.get(), referenceTree.get()}) {
        ASSERT_EQ(t->FocusIndex(), 1);
        ASSERT_EQ(t->HoverIndex(), 4);
        ASSERT_TRUE(t->Bars().Vertical().Visible);
        ASSERT_TRUE(t->Bars().Horizontal().Visible);
    }

    const GdiCanvas& picture = PaintNow(window);
    const PixelCanvas& expected = reference.Paint();
    win32test::SaveForLook(picture, "drive_tree");
    const auto differences = Differences(picture, expected, TextRectangles(expected));
    EXPECT_TRUE(differences.empty()) << "first of the differing pixels: " << differences.front();
}

}  // namespace
}  // namespace k2f
