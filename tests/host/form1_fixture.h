#pragma once
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QGroupBox>
#include <QLabel>
#include <QTest>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/MainWindow.h"
#include "controls/listview/YListView.h"
#include "platform/qt/ControlWidget.h"
#include "platform/qt/Form1.h"
#include "platform/qt/QtHost.h"
#include "support/Selection.h"
#include "tests/testing/TempDir.h"

namespace k2f::testing {

// A WinHex position file: the 24-byte header, then one 34-byte record plus keyword per hit.
inline std::vector<std::uint8_t> PositionFileBytes(const std::vector<std::uint64_t>& offsets,
                                                   const std::string& keyword = "PK") {
    std::vector<std::uint8_t> bytes(24, 0);
    const char magic[] = "WinHex Pos v2.1";
    // sizeof counts the closing zero, so this fills bytes 0 to 15.
    std::copy(magic, magic + sizeof magic, bytes.begin());
    const auto count = static_cast<std::uint32_t>(offsets.size());
    // Numbers are stored low byte first: 3 hits give 03 00 00 00.
    for (int i = 0; i < 4; ++i) bytes[20 + i] = static_cast<std::uint8_t>(count >> (8 * i));
    const std::uint64_t time = 132223104000000000ULL;  // 2020-01-01 00:00:00 as a FILETIME
    for (std::uint64_t offset : offsets) {
        std::vector<std::uint8_t> record(34 + keyword.size(), 0);
        // The length is a single byte, so a keyword may have at most 221 bytes (34 + 221 = 255).
        // "PK" gives 36.
        record[0] = static_cast<std::uint8_t>(record.size());
        // Six bytes hold offsets below 2^48; 1048576 becomes 00 00 10 00 00 00.
        for (int i = 0; i < 6; ++i) record[4 + i] = static_cast<std::uint8_t>(offset >> (8 * i));
        for (int i = 0; i < 8; ++i) record[20 + i] = static_cast<std::uint8_t>(time >> (8 * i));
        record[32] = static_cast<std::uint8_t>(keyword.size());
        std::copy(keyword.begin(), keyword.end(), record.begin() + 34);
        bytes.insert(bytes.end(), record.begin(), record.end());
    }
    return bytes;
}

// The main window shown offscreen, with its file dialogs answered from a queue and its
// message boxes recorded instead of shown.
class Form1Test : public ::testing::Test {
protected:
    void SetUp() override {
        InstallFontSubstitutes();
        ProgramSelection() = Selection{};
        form = std::make_unique<Form1>();
        form->Host().fileDialogHook = [this](const FileDialogRequest& request) {
            requests.push_back(request);
            QTest::qSleep(25);  // a person takes longer than the dialog's 20 ms retry rule
            if (answers.empty()) return std::string();
            std::string answer = answers.front();
            answers.pop_front();
            return answer;
        };
        form->Host().messageHook = [this](std::string_view text, std::string_view, MessageIcon) {
            messages.emplace_back(text);
        };
        // The export's options dialog: 开始 as it opened; the options tests drive the real one.
        form->Host().exportOptionsHook = [](const ExportOptionsForm& shown) -> std::optional<ExportChoices> {
            ExportChoices choices;
            std::string why;
            if (!TakeExportOptions(shown, ViewExportOptions(shown).start, choices, why)) return std::nullopt;
            return choices;
        };
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    }

    template <typename T>
    T* Child(const char* name) {
        return form->findChild<T*>(QString::fromUtf8(name));
    }

    void Trigger(const char* actionName) {
        QAction* action = Child<QAction>(actionName);
        // A failed ASSERT leaves only Trigger; the calling test goes on.
        ASSERT_NE(action, nullptr) << actionName;
        action->trigger();
    }

    // 打开POS on a position file of these hits, then the list's deferred layout at once.
    void LoadHits(const std::vector<std::uint64_t>& offsets) {
        // The counter gives each load its own file, so a second load never overwrites the first.
        const std::string path = dir.File("hits" + std::to_string(++files) + ".pos");
        WriteFileBytes(path, PositionFileBytes(offsets));
        answers.push_back(path);
        Trigger("打开POS");
        List().Relayout();
    }

    YListView& List() { return form->List(); }
    ControlWidget& ListWidget() { return form->ListWidget(); }

    // A point on row `row` (0-based position) at list x.
    QPoint RowPoint(int row, int x) {
        // The middle of the row, below the header. There is no term for scrolling, so the point is
        // right only while the list stands at its top.
        return QPoint(x, List().relTop() + List().HeaderHeight() + row * List().RowHeight() + List().RowHeight() / 2);
    }
    QPoint HeaderPoint(int x) { return QPoint(x, List().relTop() + List().HeaderHeight() / 2); }

    // The default x lies left of the number columns, so such a press selects the row without
    // copying a cell.
    void PressRow(int row, int x = 30, Qt::MouseButton button = Qt::LeftButton) {
        QTest::mouseClick(&ListWidget(), button, Qt::NoModifier, RowPoint(row, x));
    }

    std::string Cell(int row, int subItem) { return List().SubItem(row, subItem); }
    std::string FrameCaption() { return Child<QGroupBox>("Frame1")->title().toStdString(); }
    std::string LabelText() { return Child<QLabel>("Label1")->text().toStdString(); }
    static std::string ClipboardText() { return QGuiApplication::clipboard()->text().toStdString(); }

    // Declared before the form and therefore destroyed after it, so the folder outlives the window
    // that uses its files.
    TempDir dir;
    std::unique_ptr<Form1> form;
    std::deque<std::string> answers;
    std::vector<FileDialogRequest> requests;
    std::vector<std::string> messages;
    int files = 0;
};

}  // namespace k2f::testing
