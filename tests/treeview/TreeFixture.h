#pragma once
// A tree on a fake 200 x 200 window with the disk dialog's stored layout: rows 18 pixels
// high from y = 2, 12 pixels of indentation per level from x = 2, ten rows fit.
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "tests/doubles/ManualTimerService.h"
#include "tests/doubles/PixelCanvas.h"
#include "controls/common/Timer.h"
#include "controls/common/WindowMessages.h"
#include "controls/treeview/YTreeView.h"

namespace k2f::testing {

class RecordingMessages : public MessageService {
public:
    struct Shown {
        std::string text;
        std::string title;
    };
    void ShowMessage(std::string_view text, std::string_view title, MessageIcon) override {
        shown.push_back({std::string(text), std::string(title)});
    }
    std::vector<Shown> shown;
};

class TreeFixture : public ::testing::Test {
protected:
    static constexpr int kRowTop = 2;
    static constexpr int kPitch = 18;
    static constexpr int kIndent = 12;

    void MakeTree(Size client = {200, 200}) {
        tree.reset();
        window = std::make_unique<FakeControlWindow>(client);
        const PropertyBag stored = SelectDiskTreeProperties();
        tree = std::make_unique<YTreeView>(
            *window, clock, messages, [this] { endedAfterMessages.push_back(messages.shown.size()); }, &stored);
        tree->Click = [this](const std::string& item) { events.push_back("Click:" + item); };
        tree->DBClick = [this](const std::string& item) { events.push_back("DBClick:" + item); };
    }

    void SetUp() override { MakeTree(); }
    void TearDown() override { tree.reset(); }

    // Root "root" opened, with the given children of the root (all leaves).
    void AddRootWithChildren(const std::vector<std::string>& children) {
        tree->AddItem(-1, "root");
        tree->Spread(0, true);
        for (const auto& text : children) tree->AddItem(0, text);
    }
    void Settle() { clock.Advance(100); }

    std::int32_t Send(std::int32_t message, int x, int y, std::int32_t wParam = 0) {
        return SendWindowMessage(window->Handle(), message, wParam, MakeLParam(x, y));
    }
    // A processed mouse move: the control takes one move per 30 ms.
    void MoveTo(int x, int y) {
        clock.Advance(30);
        Send(WM_MOUSEMOVE, x, y);
    }
    void ClickAt(int x, int y) {
        Send(WM_LBUTTONDOWN, x, y, MK_LBUTTON);
        Send(WM_LBUTTONUP, x, y);
    }
    void WheelDown(int notches) {
        for (int i = 0; i < notches; ++i) Send(WM_MOUSEWHEEL, 100, 100, MakeWheelWParam(-120, 0));
    }

    // Middle of display row `row` on the screen.
    static int ScreenRowY(int screenRow) { return kRowTop + kPitch * screenRow + kPitch / 2; }
    // Left of a row at the given depth, unscrolled.
    static int RowX(int depth) { return 2 + kIndent * depth; }
    // Width of an ASCII text in the test canvas' metrics.
    static int AsciiWidth(const std::string& text) { return 6 * static_cast<int>(text.size()); }

    std::vector<std::string> PaintedTexts() {
        std::vector<std::string> texts;
        for (const auto& draw : window->Paint().Texts()) texts.push_back(draw.text);
        return texts;
    }

    ManualTimerService clock;
    RecordingMessages messages;
    std::unique_ptr<FakeControlWindow> window;
    std::unique_ptr<YTreeView> tree;
    std::vector<std::string> events;
    // One entry each time the tree ended the program: how many messages it had shown by then.
    std::vector<std::size_t> endedAfterMessages;
};

}  // namespace k2f::testing
