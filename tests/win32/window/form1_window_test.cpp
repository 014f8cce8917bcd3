// Form1 as a real Win32 window over the whole core: its title, client area, menus, the
// commands' greying, a file given at start, the size keys, the clipboard, and the list's
// picture with rows against the test canvas.
#include "platform/win32/Win32Api.h"
#include "system/win32/WindowsApi.h"

#include <commdlg.h>
#include <shellapi.h>
#include <shlobj.h>  // DROPFILES
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Pictures.h"
#include "app/MainWindow.h"
#include "formats/PositionWriter.h"
#include "controls/common/Draw.h"
#include "formats/RescueMap.h"
#include "controls/listview/YListView.h"
#include "platform/win32/Form1Window.h"
#include "platform/win32/Win32ControlWindow.h"
#include "platform/win32/Win32Host.h"
#include "platform/win32/Win32Layout.h"
#include "support/Selection.h"
#include "tests/doubles/PixelCanvas.h"
#include "tests/testing/ScriptedHost.h"
#include "tests/windows/WindowsTempDir.h"

namespace k2f {
namespace {

using win32test::ReferenceWindow;

using testing::WindowsTempDir;

// Room for 511 characters and the NUL; a longer text comes back cut, and a failed call leaves the
// zeroed buffer, so an empty string.
std::wstring TextOf(HWND window) {
    wchar_t text[512] = {};
    GetWindowTextW(window, text, 512);
    return text;
}

// The by argument says how item is read: MF_BYPOSITION counts from 0 in this menu alone, while
// MF_BYCOMMAND looks for the id in the submenus too. An item that does not exist gives an empty
// string.
std::wstring MenuText(HMENU menu, UINT item, UINT by) {
    wchar_t text[128] = {};
    GetMenuStringW(menu, item, text, 128, by);
    return text;
}

// GetMenuState answers 0xFFFFFFFF for an id the menu lacks, which has the MF_GRAYED bit set. So a
// false here also proves the item exists, while a true alone does not.
bool Greyed(HMENU menu, MenuCommand command) {
    return (GetMenuState(menu, Form1Window::MenuItemId(command), MF_BYCOMMAND) & MF_GRAYED) != 0;
}

// A position file of count hits stride bytes apart (0x30400 unless asked), as WinHex saves them.
std::string WritePositionFile(const std::string& path, int count, std::int64_t stride = 0x30400) {
    std::ofstream out(WindowsTempDir::PathFromUtf8(path), std::ios::binary);
    PositionFileWriter writer(out, static_cast<std::uint32_t>(count));
    for (int i = 0; i < count; ++i)
        writer.Add({0x7E00 + static_cast<std::int64_t>(i) * stride, 0, "2026/12/22 0:40:00",
                    i % 3 ? "FFD8FFE0" : "关键词 JPEG"});
    EXPECT_TRUE(writer.Finish());
    return path;
}

// Lets the window's messages run until the condition holds or the time has passed.
template <typename Condition>
bool PumpUntil(Form1Window& form, Condition condition, DWORD timeoutMs = 1000) {
    // The unsigned subtraction below stays right when the tick count wraps around to 0.
    const DWORD start = GetTickCount();
    // The condition is tested before the time, so one that already holds returns true without
    // running a message. A condition that never holds makes this a plain wait during which timers
    // and posted messages still run.
    while (!condition()) {
        if (GetTickCount() - start > timeoutMs) return false;
        form.Host().ProcessPendingMessages();
        Sleep(5);
    }
    return true;
}

class Form1WindowTest : public ::testing::Test {
protected:
    Form1WindowTest() {
        ProgramSelection() = {};
        form.Host().messageHook = [this](std::string_view text, std::string_view, MessageIcon) {
            messages.emplace_back(text);
        };
        // The export's options dialog: 开始 as it opened; the options tests drive the real one.
        form.Host().exportOptionsHook = [](const ExportOptionsForm& shown) -> std::optional<ExportChoices> {
            ExportChoices choices;
            std::string why;
            if (!TakeExportOptions(shown, ViewExportOptions(shown).start, choices, why)) return std::nullopt;
            return choices;
        };
        form.Show();
    }

    // Chooses a menu item as a click on it does.
    void Choose(MenuCommand command) {
        // SendMessageW returns only when the command's handler has finished, so a test can check
        // the result on the next line. What happens during a load or an export is seen through the
        // host's pumpHook. The zero high word and zero lParam mark the command as coming from a
        // menu.
        SendMessageW(form.Window(), WM_COMMAND, MAKEWPARAM(Form1Window::MenuItemId(command), 0), 0);
    }

    WindowsTempDir dir;
    Form1Window form;
    std::vector<std::string> messages;
};

// The header texts that do not fit their columns' text boxes in the list's own font, each
// as "text: width of box".
std::vector<std::string> CutHeaders(Form1Window& form) {
    YListView& list = form.List();
    std::unique_ptr<Canvas> measure = form.ListWindow().MeasuringCanvas();
    measure->SelectFont(MakeFontHandle(list.GetFont()));
    std::vector<std::string> cut;
    for (int c = 0; c < list.ColumnCount(); ++c) {
        const std::string text = list.HeaderItem(c);
        const int room = list.Header(c).Width - list.relItemLeft();
        const int width = measure->MeasureText(text).width;
        if (width > room) cut.push_back(text + ": " + std::to_string(width) + " > " + std::to_string(room));
    }
    return cut;
}

TEST_F(Form1WindowTest, OpensTitledWithTheLayoutsClientAreaResizableCentredWithItsIcon) {
    ASSERT_TRUE(form.IsValid());
    EXPECT_EQ(TextOf(form.Window()), L"Kestrand2File  0.4 （金秋版）");
    RECT client{};
    GetClientRect(form.Window(), &client);
    EXPECT_EQ(client.right - client.left, 769);
    EXPECT_EQ(client.bottom - client.top, 517);

    const LONG_PTR style = GetWindowLongPtrW(form.Window(), GWL_STYLE);
    EXPECT_TRUE(style & WS_MINIMIZEBOX);
    EXPECT_TRUE(style & WS_MAXIMIZEBOX);
    EXPECT_TRUE(style & WS_THICKFRAME);

    RECT outer{};
    GetWindowRect(form.Window(), &outer);
    MONITORINFO monitor{};
    monitor.cbSize = sizeof(monitor);
    GetMonitorInfoW(MonitorFromWindow(form.Window(), MONITOR_DEFAULTTOPRIMARY), &monitor);
    EXPECT_NEAR(outer.left + outer.right, monitor.rcWork.left + monitor.rcWork.right, 1);
    EXPECT_NEAR(outer.top + outer.bottom, monitor.rcWork.top + monitor.rcWork.bottom, 1);

    // The program's own icon and manifest travel as resources.
    EXPECT_NE(FindResourceW(nullptr, MAKEINTRESOURCEW(1), RT_GROUP_ICON), nullptr);
    EXPECT_NE(FindResourceW(nullptr, MAKEINTRESOURCEW(1), RT_MANIFEST), nullptr);
    EXPECT_NE(reinterpret_cast<HICON>(GetClassLongPtrW(form.Window(), GCLP_HICON)),
              LoadIconW(nullptr, IDI_APPLICATION));
    // The manifest took: the common controls come from the side-by-side store (version 6),
    // not the system folder's (version 5).
    HMODULE controls = LoadLibraryW(L"comctl32.dll");
    ASSERT_NE(controls, nullptr);
    wchar_t controlsPath[MAX_PATH] = {};
    GetModuleFileNameW(controls, controlsPath, MAX_PATH);
    EXPECT_NE(std::wstring(controlsPath).find(L"common-controls"), std::wstring::npos) << Utf8FromWide(controlsPath);

    // The frame, the label and the list where the layout puts them.
    EXPECT_EQ(TextOf(form.Frame()), L"Information");
    EXPECT_EQ(TextOf(form.Label()), L"打开POS文件，勾选要导出的区域，再打开磁盘或镜像后保存");
    RECT list{};
    GetWindowRect(form.ListWindow().Window(), &list);
    MapWindowPoints(nullptr, form.Window(), reinterpret_cast<POINT*>(&list), 2);
    EXPECT_EQ(list.left, 16);
    EXPECT_EQ(list.top, 24);
    EXPECT_EQ(list.right - list.left, 737);
    EXPECT_EQ(list.bottom - list.top, 457);
    EXPECT_EQ(GetFocus(), form.ListWindow().Window());
    EXPECT_EQ(CutHeaders(form), std::vector<std::string>{});
}

TEST_F(Form1WindowTest, MovedToAScreenAt150PercentItKeepsItsLayoutAtThatDpi) {
    form.OpenGivenFile(WritePositionFile(dir.File("缩放.pos"), 30));
    RECT suggested{100, 50, 1300, 900};
    SendMessageW(form.Window(), 0x02E0 /* WM_DPICHANGED */, MAKEWPARAM(144, 144), reinterpret_cast<LPARAM>(&suggested));
    EXPECT_EQ(form.Dpi(), 144);
    RECT client{};
    GetClientRect(form.Window(), &client);
    EXPECT_EQ(client.right, 1153);  // 11535 x 7755 twips at 144 DPI
    EXPECT_EQ(client.bottom, 775);
    RECT outer{};
    GetWindowRect(form.Window(), &outer);
    EXPECT_EQ(outer.left, 100);
    EXPECT_EQ(outer.top, 50);

    RECT list{};
    GetWindowRect(form.ListWindow().Window(), &list);
    MapWindowPoints(nullptr, form.Window(), reinterpret_cast<POINT*>(&list), 2);
    EXPECT_EQ(list.left, 24);  // the frame's 12 and the list's own 12 in it
    EXPECT_EQ(list.top, 36);
    EXPECT_EQ(list.right - list.left, 1105);
    EXPECT_EQ(list.bottom - list.top, 685);
    EXPECT_EQ(form.List().HeaderHeight(), 30);
    EXPECT_DOUBLE_EQ(form.List().GetFont().pointSize, 13.5);
    // The columns, the check box and the row offsets grow by half too.
    const int widths[] = {75, 120, 120, 120, 120, 330, 186};
    for (int c = 0; c < 7; ++c) EXPECT_GE(form.List().Header(c).Width, widths[c]) << c;  // 序号 may have widened
    EXPECT_EQ(form.List().Header(1).Width, 120);
    EXPECT_EQ(form.List().CheckSize(), 18);
    EXPECT_EQ(form.List().relItemTop(), 5);
    LOGFONTW labelFont{};
    GetObjectW(reinterpret_cast<HFONT>(SendMessageW(form.Label(), WM_GETFONT, 0, 0)), sizeof(labelFont), &labelFont);
    EXPECT_EQ(labelFont.lfHeight, -21);  // 楷体 10.5 points at 144 DPI
    EXPECT_EQ(form.List().ListCount(), 30);
}

// Resized, the list takes the new room and Label1 stays under the frame; the stored client
// area is the smallest the window takes.
TEST_F(Form1WindowTest, AResizedWindowGrowsTheListAndKeepsTheLabelBelowTheFrame) {
    const auto clientOf = [](HWND window) {
        RECT r{};
        GetClientRect(window, &r);
        return std::pair<long, long>{r.right - r.left, r.bottom - r.top};
    };
    RECT outer{};
    GetWindowRect(form.Window(), &outer);
    const long width = outer.right - outer.left;
    const long height = outer.bottom - outer.top;
    SetWindowPos(form.Window(), nullptr, 0, 0, width + 400, height + 300, SWP_NOMOVE | SWP_NOZORDER);
    EXPECT_EQ(clientOf(form.Window()), (std::pair<long, long>{769 + 400, 517 + 300}));
    EXPECT_EQ(clientOf(form.ListWindow().Window()), (std::pair<long, long>{737 + 400, 457 + 300}));
    RECT label{};
    GetWindowRect(form.Label(), &label);
    POINT labelTop{label.left, label.top};
    ScreenToClient(form.Window(), &labelTop);
    EXPECT_EQ(labelTop.y, 496 + 300);

    SetWindowPos(form.Window(), nullptr, 0, 0, 200, 150, SWP_NOMOVE | SWP_NOZORDER);
    EXPECT_EQ(clientOf(form.Window()), (std::pair<long, long>{769, 517}));
    EXPECT_EQ(clientOf(form.ListWindow().Window()), (std::pair<long, long>{737, 457}));
    SetWindowPos(form.Window(), nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER);
}

TEST_F(Form1WindowTest, MenusCarryTheCaptionsOfTheMenuTable) {
    HMENU bar = form.Menu();
    ASSERT_NE(bar, nullptr);
    const std::vector<std::wstring> barCaptions = {L"POS文件", L"大小微调", L"勾选", L"导出数据", L"同步搜索", L"帮助"};
    ASSERT_EQ(GetMenuItemCount(bar), static_cast<int>(barCaptions.size()));
    for (UINT i = 0; i < barCaptions.size(); ++i) EXPECT_EQ(MenuText(bar, i, MF_BYPOSITION), barCaptions[i]);
    EXPECT_EQ(GetSubMenu(bar, 4), nullptr);
    EXPECT_EQ(GetSubMenu(bar, 5), nullptr);

    const struct {
        MenuCommand command;
        const wchar_t* caption;
    } items[] = {
        {MenuCommand::OpenPositionFile, L"打开POS"},
        {MenuCommand::ClearHitList, L"清空列表"},
        {MenuCommand::SavePxt, L"另存PXT"},
        {MenuCommand::ImportPxt, L"导入PXT"},
        {MenuCommand::SavePos, L"另存POS"},
        {MenuCommand::IncreaseSize, L"加 1 扇区（+）"},
        {MenuCommand::DecreaseSize, L"减 1 扇区（-）"},
        {MenuCommand::TickAll, L"全部勾选"},
        {MenuCommand::TickNone, L"全部取消"},
        {MenuCommand::InvertTicks, L"反向勾选"},
        {MenuCommand::TickSameKeyword, L"勾选相同关键词"},
        {MenuCommand::OpenDisk, L"打开磁盘"},
        {MenuCommand::OpenImage, L"打开镜像"},
        {MenuCommand::SaveMerged, L"合并保存"},
        {MenuCommand::SaveSeparately, L"分别保存"},
        {MenuCommand::StopExport, L"停止"},
        {MenuCommand::ShowHelp, L"帮助"},
        {MenuCommand::SizeByStructure, L"按文件结构定大小"},
        {MenuCommand::ExactExport, L"按文件长度截取"},
        {MenuCommand::QuickExport, L"快速导出（先跳过坏区）"},
    };
    for (const auto& item : items) {
        EXPECT_EQ(MenuText(bar, Form1Window::MenuItemId(item.command), MF_BYCOMMAND), item.caption);
        EXPECT_FALSE(Greyed(bar, item.command)) << static_cast<int>(item.command);
    }
}

// 快速导出（先跳过坏区） stays ticked: the menu shows the choice the core holds.
TEST_F(Form1WindowTest, QuickExportIsATickThatTheCoreHolds) {
    auto checked = [this] {
        return (GetMenuState(form.Menu(), Form1Window::MenuItemId(MenuCommand::QuickExport), MF_BYCOMMAND) &
                MF_CHECKED) != 0;
    };
    EXPECT_FALSE(checked());
    Choose(MenuCommand::QuickExport);
    EXPECT_TRUE(checked());
    EXPECT_TRUE(form.Main().QuickExport);
    Choose(MenuCommand::QuickExport);
    EXPECT_FALSE(checked());
    EXPECT_FALSE(form.Main().QuickExport);
}

TEST_F(Form1WindowTest, ALoadGreysTheCommandsThatWouldChangeItsListAndShowsItsProgress) {
    const std::string path = WritePositionFile(dir.File("命中.pos"), 3000);
    // Answers the file dialog with the written file, so choosing the menu item goes on into the
    // load.
    form.Host().fileDialogHook = [&path](const FileDialogRequest&) { return path; };
    std::vector<std::vector<bool>> seen;  // greyed, per pause: 打开POS, 清空列表, 停止, 另存PXT, 帮助
    std::wstring progress;
    // Runs while the load lets messages through, which is inside the Choose call below. Only the
    // first pause is recorded.
    form.Host().pumpHook = [&] {
        if (!seen.empty()) return;
        HMENU bar = form.Menu();
        seen.push_back({Greyed(bar, MenuCommand::OpenPositionFile), Greyed(bar, MenuCommand::ClearHitList),
                        Greyed(bar, MenuCommand::StopExport), Greyed(bar, MenuCommand::SavePxt),
                        Greyed(bar, MenuCommand::ShowHelp)});
        progress = TextOf(form.Label());
    };
    Choose(MenuCommand::OpenPositionFile);

    ASSERT_EQ(form.List().ListCount(), 3000);
    // The front of an empty vector may not be read, so this has to end the test.
    ASSERT_FALSE(seen.empty()) << "the load let no messages run";
    EXPECT_EQ(seen.front(), (std::vector<bool>{true, true, false, false, false}));
    EXPECT_NE(progress.find(L"正在读取位置文件"), std::wstring::npos) << Utf8FromWide(progress);
    for (MenuCommand command : {MenuCommand::OpenPositionFile, MenuCommand::ClearHitList, MenuCommand::OpenImage})
        EXPECT_FALSE(Greyed(form.Menu(), command));
    EXPECT_NE(TextOf(form.Frame()).find(L"Found 3000 times"), std::wstring::npos) << Utf8FromWide(TextOf(form.Frame()));
    EXPECT_TRUE(messages.empty());
}

// Closes the about box from inside its own message loop, noting that it was open.
bool aboutWasOpen = false;
HWND mainWindowForTimer = nullptr;
void CALLBACK CloseTheAboutBox(HWND, UINT, UINT_PTR id, DWORD) {
    HWND active = GetActiveWindow();
    if (active == nullptr || active == mainWindowForTimer) return;
    KillTimer(nullptr, id);
    aboutWasOpen = true;
    SendMessageW(active, WM_CLOSE, 0, 0);
}

bool FileExists(const std::string& path) {
    return GetFileAttributesW(WindowsTempDir::PathFromUtf8(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::vector<char> FileBytes(const std::string& path) {
    std::ifstream in(WindowsTempDir::PathFromUtf8(path), std::ios::binary);
    return std::vector<char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// tests/win32/run.sh serves a position file through the failing disk (FUSE) whose reads of
// sector 100 hang while the release file is missing: a load of it, a sizing over it as the
// source, and a merged export of three regions from it. While each read hangs the window
// opens the about box and takes 停止, the label says the command is stopping, and only
// then does the read return; the command ends once it has. (Not sector 0: Wine reads the
// first bytes of a file to tell its volume, on the window's thread, when the export looks at
// its source before it starts.)
TEST_F(Form1WindowTest, ACommandWhoseReadHangsLeavesTheAboutBoxAndStopWithinReach) {
    const char* served = std::getenv("K2F_HANGING_DISK");
    const char* release = std::getenv("K2F_HANGING_RELEASE");
    if (served == nullptr || release == nullptr)
        GTEST_SKIP() << "needs the failing disk that tests/win32/run.sh mounts (fuse3, /dev/fuse)";
    const std::string path = served;
    const std::string released = release;
    form.Host().fileDialogHook = [&path](const FileDialogRequest&) { return path; };
    mainWindowForTimer = form.Window();
    // The export: hits at sectors 63, 79, 95, 111, 127 and 143, of 16 sectors each; rows 0,
    // 2 and 4 ticked do not touch, so each region is read on its own, and the read of the
    // second (sectors 95-110) hangs. It is the last one read: the third is not reached.
    const std::string merged = dir.File("挂起.bin");
    const std::string mapfile = dir.File("挂起.map");
    struct Case {
        const char* name;
        std::function<void()> run;
        const wchar_t* caption;  // the label while the read hangs begins so
        std::function<void()> check;
    } cases[] = {
        {"打开POS", [&] { Choose(MenuCommand::OpenPositionFile); }, L"正在读取位置文件",
         [&] {
             ASSERT_EQ(messages.size(), 1u);
             EXPECT_EQ(messages[0].rfind("已停止读取位置文件", 0), 0u) << messages[0];
             EXPECT_LT(form.List().ListCount(), 3000);
         }},
        {"按文件结构定大小",
         [&] {
             // Hits at sectors 96, 104 and 112: the first read hangs.
             for (int row = 12; row < 15; ++row) form.List().SetItemState(row, true);
             form.Main().SourcePath = path;
             Choose(MenuCommand::SizeByStructure);
         },
         L"按文件结构定大小：",
         [&] {
             EXPECT_NE(TextOf(form.Label()).find(L"已停止"), std::wstring::npos) << Utf8FromWide(TextOf(form.Label()));
         }},
        {"合并保存",
         [&] {
             form.Main().ClearHitList();
             form.OpenGivenFile(WritePositionFile(dir.File("挂起.pos"), 6, 16 * 512));
             for (int row : {0, 2, 4}) form.List().SetItemState(row, true);
             form.Main().SourcePath = path;
             form.Main().ExportExtra.mapfilePath = mapfile;
             form.Host().fileDialogHook = [&merged](const FileDialogRequest&) { return merged; };
             Choose(MenuCommand::SaveMerged);
         },
         L"正在导出",
         [&] {
             EXPECT_EQ(TextOf(form.Label()).rfind(L"已停止", 0), 0u) << Utf8FromWide(TextOf(form.Label()));
             std::vector<bool> ticks;
             for (int row = 0; row < form.List().ListCount(); ++row) ticks.push_back(form.List().Selected(row));
             EXPECT_EQ(ticks, (std::vector<bool>{false, false, false, false, true, false}));
             // The first two regions, as the source holds them, and nothing more; the map
             // marks exactly their sectors copied.
             const std::vector<char> source = FileBytes(path);
             ASSERT_GE(source.size(), 143u * 512);
             std::vector<char> expected(source.begin() + 63 * 512, source.begin() + 79 * 512);
             expected.insert(expected.end(), source.begin() + 95 * 512, source.begin() + 111 * 512);
             EXPECT_TRUE(FileBytes(merged) == expected);
             const std::vector<char> map = FileBytes(mapfile);
             ParsedMapfile parsed;
             MapfileError error;
             ASSERT_TRUE(ParseMapfile(std::string_view(map.data(), map.size()), parsed, error)) << error.reason;
             std::vector<std::pair<std::int64_t, std::int64_t>> copied;
             for (const SectorRun& run : parsed.map.Runs())
                 if (run.status == SectorStatus::Finished) copied.emplace_back(run.start, run.sectors);
             EXPECT_EQ(copied, (std::vector<std::pair<std::int64_t, std::int64_t>>{{63, 16}, {95, 16}}));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The reads of the hanging sectors hang again.
        DeleteFileW(WindowsTempDir::PathFromUtf8(released).c_str());
        DeleteFileW(WindowsTempDir::PathFromUtf8(released + ".held").c_str());
        aboutWasOpen = false;
        bool handled = false;
        bool stopTaken = false;
        bool readReleased = false;
        std::wstring labelWhileHanging;
        std::wstring labelWhileStopping;
        // Each look at the clock is 300 ms later, so the label soon says the disk has not answered.
        std::uint32_t tick = 0;
        form.Host().tickHook = [&tick] { return tick += 300; };
        form.Host().pumpHook = [&] {
            if (readReleased || !FileExists(released + ".held")) return;
            if (!handled) {
                if (TextOf(form.Label()).find(L"没有响应") == std::wstring::npos) return;
                handled = true;
                SetTimer(nullptr, 0, 100, CloseTheAboutBox);
                Choose(MenuCommand::ShowHelp);
                labelWhileHanging = TextOf(form.Label());
                Choose(MenuCommand::StopExport);
                stopTaken = form.Main().StopRequested;
                return;
            }
            // The stop shows while the read still hangs.
            if (TextOf(form.Label()).find(L"（正在停止）") == std::wstring::npos) return;
            labelWhileStopping = TextOf(form.Label());
            readReleased = true;
            std::ofstream(WindowsTempDir::PathFromUtf8(released)).put('\n');
        };
        // Should the window's thread wait on the read, or the stop never show, a watchdog
        // releases the read after a while and the case fails instead of hanging.
        std::mutex mutex;
        std::condition_variable done;
        bool finished = false;
        bool watchdogReleased = false;
        std::thread watchdog([&] {
            std::unique_lock lock(mutex);
            if (done.wait_for(lock, std::chrono::seconds(20), [&] { return finished; })) return;
            watchdogReleased = true;
            std::ofstream(WindowsTempDir::PathFromUtf8(released)).put('\n');
        });
        c.run();
        {
            std::lock_guard lock(mutex);
            finished = true;
        }
        done.notify_one();
        watchdog.join();
        form.Host().pumpHook = nullptr;
        form.Host().tickHook = nullptr;
        ASSERT_TRUE(handled) << "the window took no message while the read hung";
        EXPECT_FALSE(watchdogReleased) << "the stop did not show while the read hung";
        EXPECT_TRUE(aboutWasOpen);
        EXPECT_TRUE(stopTaken);
        EXPECT_EQ(labelWhileHanging.rfind(c.caption, 0), 0u) << Utf8FromWide(labelWhileHanging);
        EXPECT_NE(labelWhileHanging.find(L"（磁盘已 "), std::wstring::npos) << Utf8FromWide(labelWhileHanging);
        EXPECT_EQ(labelWhileStopping.rfind(c.caption, 0), 0u) << Utf8FromWide(labelWhileStopping);
        c.check();
        EXPECT_FALSE(Greyed(form.Menu(), MenuCommand::OpenPositionFile));
    }
}

TEST_F(Form1WindowTest, AnExportGreysTheCommandsThatWouldChangeItsWorkAndKeepsTheMachineAwake) {
    form.OpenGivenFile(WritePositionFile(dir.File("导出.pos"), 6));
    const std::string image = dir.File("镜像.img");
    {
        std::ofstream out(WindowsTempDir::PathFromUtf8(image), std::ios::binary);
        const std::string sectors(512 * 2048, 'k');
        out << sectors;
    }
    const std::string merged = dir.File("合并.bin");
    form.Host().fileDialogHook = [&](const FileDialogRequest& request) { return request.isSave ? merged : image; };
    Choose(MenuCommand::OpenImage);
    for (int row : {0, 2, 4}) form.List().SetItemState(row, true);

    std::vector<bool> greyed;  // 合并保存, 打开镜像, 打开POS, 停止, 另存PXT
    EXECUTION_STATE during = 0;
    form.Host().pumpHook = [&] {
        if (!greyed.empty()) return;
        HMENU bar = form.Menu();
        greyed = {Greyed(bar, MenuCommand::SaveMerged), Greyed(bar, MenuCommand::OpenImage),
                  Greyed(bar, MenuCommand::OpenPositionFile), Greyed(bar, MenuCommand::StopExport),
                  Greyed(bar, MenuCommand::SavePxt)};
        // The state it was in, set again as it was.
        during = SetThreadExecutionState(ES_CONTINUOUS | ES_SYSTEM_REQUIRED);
    };
    Choose(MenuCommand::SaveMerged);

    ASSERT_FALSE(greyed.empty()) << "the export let no messages run";
    EXPECT_EQ(greyed, (std::vector<bool>{true, true, true, false, false}));
    EXPECT_EQ(during, static_cast<EXECUTION_STATE>(ES_CONTINUOUS | ES_SYSTEM_REQUIRED));
    // Ended: the machine may sleep again, and every command is back.
    EXPECT_EQ(SetThreadExecutionState(ES_CONTINUOUS), static_cast<EXECUTION_STATE>(ES_CONTINUOUS));
    EXPECT_FALSE(Greyed(form.Menu(), MenuCommand::SaveMerged));
    EXPECT_EQ(std::filesystem::file_size(WindowsTempDir::PathFromUtf8(merged)), 3u * 0x30400);  // three hits apart
}

// Where the system has no taskbar list (CoCreateInstance fails) the export runs as
// anywhere else: every byte written, the same closing line.
TEST_F(Form1WindowTest, AnExportWithoutTheSystemsTaskbarListIsUnaffected) {
    form.OpenGivenFile(WritePositionFile(dir.File("任务栏.pos"), 3));
    const std::string image = dir.File("任务栏.img");
    {
        std::ofstream out(WindowsTempDir::PathFromUtf8(image), std::ios::binary);
        const std::string sectors(512 * 2048, 't');
        out << sectors;
    }
    int made = 0;
    form.Host().taskbarMaker = [&made]() -> ITaskbarList3* {
        ++made;
        return nullptr;
    };
    const std::string merged = dir.File("任务栏.bin");
    form.Host().fileDialogHook = [&](const FileDialogRequest& request) { return request.isSave ? merged : image; };
    Choose(MenuCommand::OpenImage);
    form.List().SetItemState(1, true);
    Choose(MenuCommand::SaveMerged);
    EXPECT_EQ(made, 1);
    EXPECT_EQ(std::filesystem::file_size(WindowsTempDir::PathFromUtf8(merged)), 0x30400u);
    EXPECT_NE(TextOf(form.Label()).find(L"已导出 1 个区域"), std::wstring::npos) << Utf8FromWide(TextOf(form.Label()));
    EXPECT_TRUE(form.IsValid());
}

// The close box during an export asks; 否 lets it run on, 是 stops it as 停止 does and the
// window closes once the export has shown its closing message.
TEST_F(Form1WindowTest, ClosingDuringAnExportAsksAndOnYesClosesOnceTheExportHasStopped) {
    // Rows of 64 MiB: the export runs on its worker for far longer than the window takes to
    // reach its first message, where the close comes.
    constexpr std::int64_t kStride = 64 << 20;
    form.OpenGivenFile(WritePositionFile(dir.File("关闭.pos"), 6, kStride));
    const std::string image = dir.File("镜像.img");
    {
        std::ofstream out(WindowsTempDir::PathFromUtf8(image), std::ios::binary);
        const std::string sectors(512 * 2048, 'k');
        out << sectors;
    }
    std::filesystem::resize_file(WindowsTempDir::PathFromUtf8(image), 0x7E00 + 6 * kStride);  // sparse
    std::vector<int> ended;
    form.Host().endProgram = [&](int status) { ended.push_back(status); };
    for (const bool yes : {false, true}) {
        SCOPED_TRACE(yes ? "是" : "否");
        const std::string merged = dir.File(yes ? "停止.bin" : "完成.bin");
        form.Host().fileDialogHook = [&](const FileDialogRequest& request) { return request.isSave ? merged : image; };
        Choose(MenuCommand::OpenImage);
        for (int row : {0, 2, 4}) form.List().SetItemState(row, true);
        std::vector<std::string> asked;
        form.Host().questionHook = [&](std::string_view text) {
            asked.emplace_back(text);
            return yes;
        };
        bool closed = false;
        form.Host().pumpHook = [&] {
            if (closed) return;
            closed = true;
            SendMessageW(form.Window(), WM_CLOSE, 0, 0);
        };
        messages.clear();
        Choose(MenuCommand::SaveMerged);
        form.Host().pumpHook = nullptr;

        ASSERT_EQ(asked.size(), 1u);
        EXPECT_NE(asked[0].find("停止导出并退出程序吗"), std::string::npos);
        const auto size = std::filesystem::file_size(WindowsTempDir::PathFromUtf8(merged));
        if (!yes) {
            EXPECT_EQ(size, 3u * kStride);
            EXPECT_TRUE(form.IsValid());
            continue;
        }
        EXPECT_LT(size, 3u * kStride);
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_NE(messages[0].find("未导出（导出已停止）"), std::string::npos);
        EXPECT_TRUE(form.IsValid());  // the close is posted, and comes after the command
        // The program's own message loop, where the posted close arrives.
        const DWORD start = GetTickCount();
        MSG message;
        while (form.IsValid() && GetTickCount() - start < 2000) {
            while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
                TranslateMessage(&message);
                DispatchMessageW(&message);
            }
            Sleep(5);
        }
        EXPECT_FALSE(form.IsValid());
    }
    EXPECT_TRUE(ended.empty());
}

TEST_F(Form1WindowTest, AFileGivenAtStartLoadsOnceTheWindowIsUpAndAnyOtherIsIgnored) {
    struct Case {
        const char* name;
        int rows;
    };
    // In this order, so the list is empty until a file of the window loads.
    for (const Case& c : {Case{"给定.txt", 0}, Case{"给定.pos", 12}}) {
        const std::string path = WritePositionFile(dir.File(c.name), 12);
        form.Show({path});
        EXPECT_EQ(form.List().ListCount(), 0) << "loaded before the window was up";
        PumpUntil(
            form, [&] { return form.List().ListCount() > 0; }, 300);
        EXPECT_EQ(form.List().ListCount(), c.rows) << c.name;
        if (c.rows > 0) {
            EXPECT_EQ(form.Main().PositionFilePath, path);
        }
    }
}

// A drop of files from the Explorer, as the shell hands it over: a DROPFILES block of wide
// paths, each ended by a zero, a second zero after the last.
HGLOBAL DropOf(const std::vector<std::string>& paths) {
    std::wstring names;
    for (const std::string& path : paths) names += WindowsTempDir::PathFromUtf8(path).wstring() + L'\0';
    names += L'\0';
    HGLOBAL memory = GlobalAlloc(GHND, sizeof(DROPFILES) + names.size() * sizeof(wchar_t));
    auto* block = static_cast<DROPFILES*>(GlobalLock(memory));
    block->pFiles = sizeof(DROPFILES);
    block->fWide = TRUE;
    std::memcpy(reinterpret_cast<char*>(block) + sizeof(DROPFILES), names.data(), names.size() * sizeof(wchar_t));
    GlobalUnlock(memory);
    return memory;
}

TEST_F(Form1WindowTest, FilesDroppedOnTheWindowLoadInOrderAndOthersAreLeft) {
    Choose(MenuCommand::ClearHitList);
    const std::string first = WritePositionFile(dir.File("拖入一.pos"), 3);
    const std::string second = WritePositionFile(dir.File("拖入二.pos"), 4);
    const std::string notes = WritePositionFile(dir.File("拖入.txt"), 5);
    EXPECT_TRUE(GetWindowLongPtrW(form.Window(), GWL_EXSTYLE) & WS_EX_ACCEPTFILES);
    SendMessageW(form.Window(), WM_DROPFILES, reinterpret_cast<WPARAM>(DropOf({first, notes})), 0);
    EXPECT_EQ(form.List().ListCount(), 0);
    SendMessageW(form.Window(), WM_DROPFILES, reinterpret_cast<WPARAM>(DropOf({first, second})), 0);
    EXPECT_EQ(form.List().ListCount(), 7);
}

// Sends a mouse message as the system would: the pointer is really put there first.
void Mouse(const Win32ControlWindow& control, UINT message, int x, int y, WPARAM keys = 0) {
    const Point screen = control.ClientToScreen({x, y});
    SetCursorPos(screen.x, screen.y);
    SendMessageW(control.Window(), message, keys, MAKELPARAM(x, y));
}

// The three ways to have no text stay apart: a clipboard that could not be opened, one without
// Unicode text, and one holding an empty text. The handle belongs to the clipboard and may not be
// used after CloseClipboard, so the text is copied first and the handle is not freed.
std::wstring ClipboardText(HWND owner) {
    std::wstring text;
    if (!OpenClipboard(owner)) return L"<clipboard not opened>";
    if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
        if (const auto* chars = static_cast<const wchar_t*>(GlobalLock(data))) {
            text = chars;
            GlobalUnlock(data);
        }
    } else {
        text = L"<no text>";
    }
    CloseClipboard();
    return text;
}

int RowY(const YListView& list, int row) {
    return 2 + list.HeaderHeight() + row * list.RowHeight() + list.RowHeight() / 2;
}

TEST_F(Form1WindowTest, APressOnACellCopiesItAndTheSizeKeysReachTheWindowBeforeTheList) {
    form.OpenGivenFile(WritePositionFile(dir.File("键.pos"), 8));
    ASSERT_EQ(form.List().ListCount(), 8);
    const YListView& list = form.List();
    // The decimal offset of row 3 (numbered 3), then a right press, which copies nothing.
    Mouse(form.ListWindow(), WM_LBUTTONDOWN, 150, RowY(list, 2), MK_LBUTTON);
    Mouse(form.ListWindow(), WM_LBUTTONUP, 150, RowY(list, 2));
    // Row numbers start at 1 and list indexes at 0, so index 2 is row number 3.
    EXPECT_EQ(form.Main().CurrentRowNumber, 3);
    EXPECT_EQ(Utf8FromWide(ClipboardText(form.Window())), list.SubItem(2, 1));
    Mouse(form.ListWindow(), WM_RBUTTONDOWN, 150, RowY(list, 2), MK_RBUTTON);
    Mouse(form.ListWindow(), WM_RBUTTONUP, 150, RowY(list, 2));
    // An empty text, not the "<no text>" mark: the right press leaves the clipboard holding an
    // empty string.
    EXPECT_EQ(ClipboardText(form.Window()), L"");

    // Typed on the focused list, as the system queues them: A, A, s leave one sector more.
    const std::string before = list.SubItem(2, 3);
    // Posted, not sent: a sent message would go straight to the list's window procedure, while a
    // posted one passes through the message loop, where the window can take it first. Upper and
    // lower case both count, so A, A, s make +1 +1 -1.
    for (wchar_t key : {L'A', L'A', L's'}) PostMessageW(form.ListWindow().Window(), WM_CHAR, key, 1);
    PostMessageW(form.ListWindow().Window(), WM_CHAR, L'x', 1);  // any other key does nothing
    form.Host().ProcessPendingMessages();
    EXPECT_EQ(std::stoll(list.SubItem(2, 3)), std::stoll(before) + 1);
    // The menu items press the unseen buttons.
    Choose(MenuCommand::IncreaseSize);
    Choose(MenuCommand::IncreaseSize);
    Choose(MenuCommand::DecreaseSize);
    // One sector from the keys and one more from the menu, +1 +1 -1 again.
    EXPECT_EQ(std::stoll(list.SubItem(2, 3)), std::stoll(before) + 2);
}

TEST(FileDialogCall, AsksWithTheWholeStructureTheFilterAndNoReplaceQuestionForAnAppend) {
    struct Case {
        bool isSave;
        ExistingFile existing;
        bool asksToReplace;
    };
    for (const Case& c : {Case{false, ExistingFile::AskToReplace, true}, Case{true, ExistingFile::AskToReplace, true},
                          Case{true, ExistingFile::Append, false}}) {
        FileDialogRequest request{c.isSave, "保存文件到", "磁盘文件 |*.img;*.dsk|所有文件 (*.*)|*.*", "合并.bin", "",
                                  "",       c.existing};
        FileDialogCall call(nullptr, request);
        const OPENFILENAMEW& p = call.Parameters();
        EXPECT_EQ(p.lStructSize, sizeof(OPENFILENAMEW));
        EXPECT_EQ((p.Flags & OFN_OVERWRITEPROMPT) != 0, c.asksToReplace);
        EXPECT_TRUE(p.Flags & OFN_HIDEREADONLY);
        EXPECT_EQ(std::wstring(p.lpstrFile), L"合并.bin");
        EXPECT_EQ(p.nMaxFile, 261u);
        EXPECT_EQ(std::wstring(p.lpstrTitle), L"保存文件到");
        EXPECT_EQ(p.lpstrDefExt, nullptr);
        EXPECT_EQ(call.Filter(), std::wstring(L"磁盘文件 \0*.img;*.dsk\0所有文件 (*.*)\0*.*\0\0", 34));
    }
    // A filter without a bar is one text and the two NULs.
    FileDialogCall lone(nullptr,
                        FileDialogRequest{true, "保存文件到", "*.pxt", "", "", "", ExistingFile::AskToReplace});
    EXPECT_EQ(lone.Filter(), std::wstring(L"*.pxt\0\0", 7));
}

// The counterpart of Mouse for the test canvas: it sets the window's own cursor field and leaves
// the real pointer alone.
void FakeMouse(ReferenceWindow& window, std::int32_t message, int x, int y, std::int32_t keys = 0) {
    window.cursor = {x, y};
    SendWindowMessage(window.Handle(), message, keys, static_cast<std::int32_t>(MAKELPARAM(x, y)));
}

TEST_F(Form1WindowTest, TheHitListWithRowsTicksAHoverAndBothBarsComesOutAsOnTheTestCanvas) {
    const std::string path = WritePositionFile(dir.File("图.pos"), 200);
    form.OpenGivenFile(path);
    // The same list on the test canvas, loaded by the same core.
    ReferenceWindow reference(Size{737, 457});
    ::k2f::testing::ScriptedHost host;
    const PropertyBag stored = LoadLayoutResource("FORM1", "YListView1");
    YListView referenceList(reference, host, &stored);
    MainWindow referenceMain(host, referenceList);
    referenceMain.Load();
    ASSERT_TRUE(referenceMain.LoadPositionFile(path));
    host.clock.Advance(200);  // the delayed relayout after the additions
    PumpUntil(
        form, [] { return false; }, 300);  // ... and here, on the system's timers
    YListView& list = form.List();
    for (YListView* l : {&list, &referenceList})
        for (int row : {2, 3, 6}) l->SetItemState(row, true);

    // 关键词 widened by dragging its divider, past the view: the horizontal bar shows.
    const int divider = 2 + 50 + 80 + 80 + 80 + 80 + 220;
    const int header = 2 + list.HeaderHeight() / 2;
    Mouse(form.ListWindow(), WM_LBUTTONDOWN, divider, header, MK_LBUTTON);
    FakeMouse(reference, WM_LBUTTONDOWN, divider, header, MK_LBUTTON);
    Sleep(60);
    host.clock.Advance(60);
    Mouse(form.ListWindow(), WM_MOUSEMOVE, divider + 100, header, MK_LBUTTON);
    FakeMouse(reference, WM_MOUSEMOVE, divider + 100, header, MK_LBUTTON);
    Mouse(form.ListWindow(), WM_LBUTTONUP, divider + 100, header);
    FakeMouse(reference, WM_LBUTTONUP, divider + 100, header);
    Sleep(60);
    host.clock.Advance(60);

    Mouse(form.ListWindow(), WM_LBUTTONDOWN, 420, RowY(list, 1), MK_LBUTTON);
    Mouse(form.ListWindow(), WM_LBUTTONUP, 420, RowY(list, 1));
    FakeMouse(reference, WM_LBUTTONDOWN, 420, RowY(list, 1), MK_LBUTTON);
    FakeMouse(reference, WM_LBUTTONUP, 420, RowY(list, 1));
    Sleep(60);  // the control takes one move per 30 ms
    host.clock.Advance(60);
    Mouse(form.ListWindow(), WM_MOUSEMOVE, 440, RowY(list, 4));
    FakeMouse(reference, WM_MOUSEMOVE, 440, RowY(list, 4));
    for (const YListView* l : {&list, &referenceList}) {
        ASSERT_EQ(l->ListCount(), 200);
        ASSERT_EQ(l->ListIndex(), 1);
        ASSERT_EQ(l->HoverIndex(), 4);
        ASSERT_TRUE(l->Bars().Vertical().Visible);
        ASSERT_TRUE(l->Bars().Horizontal().Visible);
    }

    RedrawWindow(form.ListWindow().Window(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    ASSERT_NE(form.ListWindow().LastFrame(), nullptr);
    const GdiCanvas& picture = *form.ListWindow().LastFrame();
    const PixelCanvas& expected = reference.Paint();
    win32test::SaveForLook(picture, "main_window_list");
    const auto differences = win32test::Differences(picture, expected, win32test::TextRectangles(expected));
    EXPECT_TRUE(differences.empty()) << "first of the differing pixels: " << differences.front();

    // And that picture is what the screen shows: nothing of the window covers the list.
    UpdateWindow(form.Window());
    GdiCanvas screen(picture.Width(), picture.Height());
    const Point origin = form.ListWindow().ClientToScreen({0, 0});
    HDC screenDc = GetDC(nullptr);
    BitBlt(screen.Dc(), 0, 0, screen.Width(), screen.Height(), screenDc, origin.x, origin.y, SRCCOPY);
    ReleaseDC(nullptr, screenDc);
    int differing = 0;
    for (int y = 0; y < screen.Height(); ++y)
        for (int x = 0; x < screen.Width(); ++x) differing += screen.GetPixel(x, y) != picture.GetPixel(x, y);
    EXPECT_EQ(differing, 0) << "pixels of the list on the screen that are not the list's picture";
}

TEST(ScaleStoredMetrics, ScalesPixelMetricsAndFontsByTheDpiAndLeavesColoursAndSwitches) {
    PropertyBag stored = LoadLayoutResource("FORM1", "YListView1");
    // Scaling changes the bag in place, so the 96 DPI check works on a copy. At 96 the factor is 1
    // and the height stays 20; at 144 it is 1.5, giving 30.
    PropertyBag at96 = stored;
    ScaleStoredMetrics(at96, 96);
    EXPECT_EQ(at96.ReadInt("HeaderHeight", 0), 20);
    ScaleStoredMetrics(stored, 144);
    EXPECT_EQ(stored.ReadInt("HeaderHeight", 0), 30);
    EXPECT_EQ(stored.ReadInt("CheckSize", 0), 18);
    EXPECT_EQ(stored.ReadInt("relLeft", 0), 3);
    EXPECT_DOUBLE_EQ(stored.ReadFont("Font", Font{}).pointSize, 13.5);
    // A colour is a number as well, and scaling it would give another colour, so it must equal the
    // value in the 96 DPI copy.
    EXPECT_EQ(stored.ReadColor("clrFrame", 0), at96.ReadColor("clrFrame", 0));
    EXPECT_EQ(stored.ReadInt("Style", 0), 1);
    // The fallback of -1 differs from the expected 0, so a missing entry cannot pass for a stored
    // one.
    EXPECT_EQ(stored.ReadInt("DisMode", -1), 0);
}

}  // namespace
}  // namespace k2f
