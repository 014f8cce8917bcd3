// The modal dialogs as real windows: the about box and the disk dialog open over a
// disabled owner with their layout's caption, size and buttons, and close by their keys
// and buttons; the disk dialog's tree holds what the machine gives and keeps the choice;
// the search dialog gives what its fields ask for.
// The keys are posted from a thread timer while the dialog's own loop runs.
#include "platform/win32/Win32Api.h"
// After windows.h: the drive type names of diskio/Devices.h are macros there.
#include "system/win32/WindowsApi.h"
#include "k2f/Version.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Pictures.h"
#include "about/About.h"
#include "controls/treeview/YTreeView.h"
#include "diskio/Devices.h"
#include "app/SelectDisk.h"
#include "system/StartProgram.h"
#include "platform/win32/Dpi.h"
#include "platform/win32/SelectDiskWindow.h"
#include "platform/win32/TaskbarProgress.h"
#include "platform/win32/Win32ControlWindow.h"
#include "platform/win32/Win32Dialogs.h"
#include "platform/win32/Win32TimerService.h"
#include "support/Selection.h"

namespace k2f {
namespace {

constexpr wchar_t kDialogClass[] = L"Kestrand2FileDialog";

std::wstring TextOf(HWND window) {
    std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
    return text;
}

// The shown dialog window of this thread, or null.
HWND OpenDialog() {
    HWND found = nullptr;
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND window, LPARAM out) -> BOOL {
            wchar_t name[64] = {};
            GetClassNameW(window, name, 64);
            if (std::wstring(name) != kDialogClass || !IsWindowVisible(window)) return TRUE;
            *reinterpret_cast<HWND*>(out) = window;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found;
}

HWND ChildWithText(HWND dialog, const std::wstring& text) {
    for (HWND child = GetWindow(dialog, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
        if (TextOf(child) == text) return child;
    return nullptr;
}

using Step = std::function<void(HWND)>;

// Steps run one a tick (every 30 ms) on the dialog that is open, from a thread timer
// that the dialog's own loop dispatches; a dialog still open two seconds after the last
// step is closed, and the script says so.
class Script {
public:
    explicit Script(std::vector<Step> steps) : steps_(std::move(steps)) {
        current_ = this;
        timer_ = SetTimer(nullptr, 0, 30, &Script::Tick);
    }
    ~Script() {
        KillTimer(nullptr, timer_);
        current_ = nullptr;
    }
    bool Finished() const { return next_ == steps_.size(); }
    bool ForcedClose() const { return forced_; }
    HWND Dialog() const { return dialog_; }

private:
    static void CALLBACK Tick(HWND, UINT, UINT_PTR, DWORD) {
        Script* script = current_;
        if (!script) return;
        HWND dialog = OpenDialog();
        if (!dialog) return;
        // The first step waits until the dialog is the active window, for a second at most.
        // A display without a window manager may take the activation away again late, as
        // the user may by going to another program: the dialog is then activated again,
        // and must give the keyboard back to the control that had it.
        if (script->next_ == 0 && GetActiveWindow() != dialog) {
            if (++script->settling_ == 10) SetForegroundWindow(dialog);
            if (script->settling_ < 33) return;
        }
        script->dialog_ = dialog;
        if (script->next_ < script->steps_.size()) {
            script->steps_[script->next_++](dialog);
        } else if (++script->waited_ * 30 > 2000) {
            script->forced_ = true;
            PostMessageW(dialog, WM_CLOSE, 0, 0);
        }
    }

    static inline Script* current_ = nullptr;
    std::vector<Step> steps_;
    std::size_t next_ = 0;
    int waited_ = 0;
    int settling_ = 0;
    bool forced_ = false;
    HWND dialog_ = nullptr;
    UINT_PTR timer_ = 0;
};

// The steps after that many ticks of nothing, for the window to paint itself.
std::vector<Step> After(int ticks, std::vector<Step> steps) {
    steps.insert(steps.begin(), static_cast<std::size_t>(ticks), [](HWND) {});
    return steps;
}

// A key as the keyboard would send it to the dialog's control that has the focus.
void PressKey(HWND dialog, UINT key) {
    HWND target = GetFocus();
    if (target != dialog && !IsChild(dialog, target)) target = dialog;
    PostMessageW(target, WM_KEYDOWN, key, 1);
    PostMessageW(target, WM_KEYUP, key, 0xC0000001);
}

// Alt with a letter: WM_SYSCHAR with the context bit, as TranslateMessage makes it.
void PressAltWith(HWND dialog, wchar_t letter) {
    HWND target = GetFocus();
    if (target != dialog && !IsChild(dialog, target)) target = dialog;
    PostMessageW(target, WM_SYSCHAR, letter, 0x20000001);
}

struct Message {
    std::string text;
    std::string title;
    MessageIcon icon;
};

class MessageRecorder : public MessageService {
public:
    void ShowMessage(std::string_view text, std::string_view title, MessageIcon icon) override {
        seen.push_back({std::string(text), std::string(title), icon});
    }
    std::vector<Message> seen;
};

Size ClientSizeOf(HWND window) {
    RECT client{};
    GetClientRect(window, &client);
    return {client.right, client.bottom};
}

// With K2F_LOOK_DIR set, the dialog's client area as its windows draw it: the children
// print themselves (WM_PRINT), an owner-drawn control gives its last picture. Wine's
// screen context does not show every child's paint, so the screen is not read.
void SaveWindowForLook(HWND dialog, const std::string& name, const Win32ControlWindow* control = nullptr) {
    if (!std::getenv("K2F_LOOK_DIR")) return;
    const Size size = ClientSizeOf(dialog);
    const COLORREF face = GetSysColor(COLOR_BTNFACE);
    GdiCanvas picture(size.width, size.height, Rgb(GetRValue(face), GetGValue(face), GetBValue(face)));
    for (HWND child = GetWindow(dialog, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        RECT place{};
        GetWindowRect(child, &place);
        MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&place), 2);
        if (control && child == control->Window()) {
            if (control->LastFrame()) control->LastFrame()->CopyTo(picture.Dc(), place.left, place.top);
            continue;
        }
        POINT before{};
        SetViewportOrgEx(picture.Dc(), place.left, place.top, &before);
        SendMessageW(child, WM_PRINT, reinterpret_cast<WPARAM>(picture.Dc()),
                     PRF_CLIENT | PRF_NONCLIENT | PRF_ERASEBKGND);
        SetViewportOrgEx(picture.Dc(), before.x, before.y, nullptr);
    }
    win32test::SaveForLook(picture, name);
}

// --- the about box -----------------------------------------------------------------------

class AboutWindow : public testing::Test {
protected:
    HWND owner = win32test::TestTopWindow();
    MessageRecorder messages;
};

// Each dialog closed costs two seconds under Wine without a window manager: the tests
// that look at a dialog close it by one of its keys.
TEST_F(AboutWindow, ShowsTheUsageTextAndItsButtonsOverADisabledOwnerAndClosesWithEsc) {
    struct Seen {
        std::wstring caption;
        Size client;
        HWND owner = nullptr;
        bool ownerEnabled = true;
        std::wstring label;
        std::wstring labelFace;
        std::wstring version;
        HWND ok = nullptr;
        HWND sysInfo = nullptr;
        RECT sysInfoPlace{};
        bool okHasFocus = false;
    } seen;
    std::vector<Step> steps = After(10, {[](HWND dialog) { SaveWindowForLook(dialog, "about_box"); },
                                         [](HWND dialog) { PressKey(dialog, VK_ESCAPE); }});
    steps.insert(steps.begin(), [&](HWND dialog) {
        seen.caption = TextOf(dialog);
        seen.client = ClientSizeOf(dialog);
        seen.owner = GetWindow(dialog, GW_OWNER);
        seen.ownerEnabled = IsWindowEnabled(owner) != FALSE;
        seen.ok = ChildWithText(dialog, L"确定");
        seen.okHasFocus = seen.ok && GetFocus() == seen.ok;
        seen.sysInfo = ChildWithText(dialog, L"系统信息(&S)...");
        if (seen.sysInfo) {
            GetWindowRect(seen.sysInfo, &seen.sysInfoPlace);
            MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&seen.sysInfoPlace), 2);
        }
        if (HWND version = ChildWithText(dialog, WideFromUtf8(VersionText()))) seen.version = TextOf(version);
        if (HWND label = ChildWithText(dialog, WideFromUtf8(UsageText("\r\n")))) {
            seen.label = TextOf(label);
            LOGFONTW font{};
            const auto shown = reinterpret_cast<HFONT>(SendMessageW(label, WM_GETFONT, 0, 0));
            GetObjectW(shown, sizeof font, &font);
            seen.labelFace = font.lfFaceName;
        }
    });
    Script script(std::move(steps));
    ShowAboutWindow(owner, messages);
    EXPECT_TRUE(script.Finished());
    EXPECT_FALSE(script.ForcedClose());
    EXPECT_EQ(seen.caption, L"使用提示");
    if (DpiOfWindow(owner) == 96) {
        EXPECT_EQ(seen.client, (Size{382, 431}));
    }
    EXPECT_EQ(seen.owner, owner);
    EXPECT_FALSE(seen.ownerEnabled);
    EXPECT_TRUE(IsWindowEnabled(owner));  // given back when the box has closed
    EXPECT_EQ(seen.label, WideFromUtf8(UsageText("\r\n")));
    EXPECT_EQ(seen.labelFace, L"微软雅黑");
    EXPECT_EQ(seen.version, L"Kestrand2File " K2F_VERSION_WIDE);
    EXPECT_NE(seen.ok, nullptr);
    EXPECT_TRUE(seen.okHasFocus);
    ASSERT_NE(seen.sysInfo, nullptr);
    EXPECT_GE(seen.sysInfoPlace.top, seen.client.height);  // below the client area, unseen
    EXPECT_FALSE(IsWindow(script.Dialog()));
    EXPECT_TRUE(messages.seen.empty());
}

// Alt+S presses the unseen 系统信息; with no tool registered the user is told, and the
// box stays open until Enter closes it.
TEST_F(AboutWindow, AltSWithoutASystemInformationToolSaysSoAndEnterCloses) {
    if (RegisteredSystemInformationTool()) GTEST_SKIP() << "this system registers a system information tool";
    bool openAfter = false;
    Script script({[](HWND dialog) { PressAltWith(dialog, L's'); },
                   [&](HWND dialog) {
                       openAfter = IsWindowVisible(dialog) != FALSE;
                       PressKey(dialog, VK_RETURN);
                   }});
    ShowAboutWindow(owner, messages);
    EXPECT_TRUE(script.Finished());
    EXPECT_FALSE(script.ForcedClose());
    EXPECT_TRUE(openAfter);
    ASSERT_EQ(messages.seen.size(), 1u);
    EXPECT_EQ(messages.seen[0].text, "此时系统信息不可用");
    EXPECT_EQ(messages.seen[0].title, kApplicationTitle);
}

// The program asked to end while the box is open (WM_QUIT): the box closes and the quit
// reaches the loop below it, so the program does not stay up with no window.
TEST_F(AboutWindow, AQuitEndsTheBoxAndIsPassedOn) {
    Script script({[](HWND) { PostQuitMessage(3); }});
    ShowAboutWindow(owner, messages);
    EXPECT_TRUE(script.Finished());
    EXPECT_FALSE(script.ForcedClose());
    EXPECT_TRUE(IsWindowEnabled(owner));
    MSG quit{};
    ASSERT_TRUE(PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
    EXPECT_EQ(quit.wParam, 3u);
}

// --- the disk dialog ---------------------------------------------------------------------

// C: "System", NTFS, 100 GiB; E: an optical drive; disk 10 of 931.5 GB. refused: a device
// was refused for want of rights.
class SmallMachine : public DeviceLayer {
public:
    std::uint32_t GetLogicalDrives() override { return 1u << 2 | 1u << 4; }
    VolumeInformation GetVolumeInformation(const std::string& root) override {
        if (root == "C:\\") return {true, "System", "NTFS"};
        if (root == "E:\\") return {true, "DISC", "CDFS"};
        return {};
    }
    std::int32_t GetDriveType(const std::string& drive) override {
        if (drive == "C:") return DRIVE_FIXED;
        return drive == "E:" ? DRIVE_CDROM : DRIVE_NO_ROOT_DIR;
    }
    std::int64_t GetDiskLength(const std::string& name) override {
        if (name == "C:") return 107374182400;
        return name == "PHYSICALDRIVE10" ? 1000204886016 : 0;
    }
    DiskInfo GetDiskInfo(const std::string& name) override {
        DiskInfo info;
        if (name != "PHYSICALDRIVE10") return info;
        info.Ok = true;
        info.VendorId = "WD";
        info.ProductId = "Blue";
        return info;
    }
    std::string AccessProblem() const override { return refused ? "refused: run as administrator" : ""; }
    bool refused = false;
};

const char* const kVolumeC = "C: System , NTFS (100.0 GB)";
const char* const kOpticalE = "E: DISC  , CD/DVD";
const char* const kDisk10 = "HD10 : WD Blue (931.5 GB)";

// What a test learns of the open dialog through the window hook.
struct TreeSeen {
    std::vector<std::string> texts;  // every node's text, by slot
    std::vector<bool> hasPicture;
    std::int32_t volumeC = -1;
    std::int32_t disk10 = -1;
    YTreeView* tree = nullptr;
    Win32ControlWindow* window = nullptr;
};

class SelectDiskWindow : public testing::Test {
protected:
    void SetUp() override {
        ProgramSelection() = Selection{};
        SetSelectDiskWindowHook([this](HWND, YTreeView& tree, Win32ControlWindow& window) {
            seen.tree = &tree;
            seen.window = &window;
            for (std::int32_t i = 0; i < tree.TreeCnt(); ++i) {
                seen.texts.push_back(tree.TreeText(i));
                seen.hasPicture.push_back(tree.Node(i).NormalIcon != nullptr);
            }
            seen.volumeC = tree.GetIndex(kVolumeC);
            seen.disk10 = tree.GetIndex(kDisk10);
        });
    }
    void TearDown() override { SetSelectDiskWindowHook({}); }

    void Show() {
        ShowSelectDiskWindow(owner, timers, messages, machine, [] { ADD_FAILURE() << "the program was ended"; });
    }

    // A point on the text of a node, found through the tree's own hit test once the tree
    // has laid itself out.
    static LPARAM PointOn(const TreeSeen& seen, std::int32_t node) {
        seen.tree->Relayout();
        const Size size = seen.window->ClientSize();
        for (int y = 0; y < size.height; ++y)
            for (int x = 0; x < size.width; x += 4)
                if (seen.tree->HitTest({x, y}).index == node && seen.tree->HitTest({x, y}).OnText)
                    return MAKELPARAM(x, y);
        ADD_FAILURE() << "no point on node " << node;
        return 0;
    }

    void Click(std::int32_t node) {
        const LPARAM at = PointOn(seen, node);
        SendMessageW(seen.window->Window(), WM_LBUTTONDOWN, MK_LBUTTON, at);
        SendMessageW(seen.window->Window(), WM_LBUTTONUP, 0, at);
    }

    HWND owner = win32test::TestTopWindow();
    Win32TimerService timers;
    MessageRecorder messages;
    SmallMachine machine;
    TreeSeen seen;
};

TEST_F(SelectDiskWindow, ListsTheMachinesDrivesUnderTheirGroupsAndClosesWithEsc) {
    std::wstring caption;
    Size client;
    bool ownerEnabled = true;
    HWND ok = nullptr;
    HWND cancle = nullptr;
    bool treeHasFocus = false;
    std::vector<Step> steps = After(10, {[&](HWND dialog) { SaveWindowForLook(dialog, "select_disk", seen.window); },
                                         [](HWND dialog) { PressKey(dialog, VK_ESCAPE); }});
    steps.insert(steps.begin(), [&](HWND dialog) {
        caption = TextOf(dialog);
        client = ClientSizeOf(dialog);
        ownerEnabled = IsWindowEnabled(owner) != FALSE;
        ok = ChildWithText(dialog, L"OK");
        cancle = ChildWithText(dialog, L"Cancle");
        treeHasFocus = seen.window && GetFocus() == seen.window->Window();
    });
    Script script(std::move(steps));
    Show();
    EXPECT_FALSE(script.ForcedClose());
    EXPECT_EQ(caption, L"Select Disk");
    if (DpiOfWindow(owner) == 96) {
        EXPECT_EQ(client, (Size{385, 411}));
    }
    EXPECT_FALSE(ownerEnabled);
    EXPECT_TRUE(IsWindowEnabled(owner));
    EXPECT_NE(ok, nullptr);
    EXPECT_NE(cancle, nullptr);
    EXPECT_TRUE(treeHasFocus);
    const std::vector<std::string> expected = {kLocalComputerItem, kLogicalDrivesItem, kPhysicalDrivesItem,
                                               kVolumeC,           kOpticalE,          kDisk10};
    EXPECT_EQ(seen.texts, expected);
    EXPECT_EQ(seen.hasPicture, (std::vector<bool>{false, false, false, true, true, true}));
    EXPECT_TRUE(messages.seen.empty());
}

// Every way out closes the dialog; only OK and a double click make the drive clicked the
// program's choice, Cancle, Esc and the close box leave the earlier one.
TEST_F(SelectDiskWindow, OnlyOkAndADoubleClickChooseTheDriveClicked) {
    struct Way {
        const char* name;
        std::function<void(const TreeSeen&)> close;
        bool chooses;
        const char* device;  // what the selection holds afterwards
    };
    const Way ways[] = {
        {"OK", [](const TreeSeen&) { SendMessageW(ChildWithText(OpenDialog(), L"OK"), BM_CLICK, 0, 0); }, true,
         "PhysicalDrive10"},
        {"Cancle", [](const TreeSeen&) { SendMessageW(ChildWithText(OpenDialog(), L"Cancle"), BM_CLICK, 0, 0); }, false,
         "earlier"},
        {"Esc", [](const TreeSeen&) { PressKey(OpenDialog(), VK_ESCAPE); }, false, "earlier"},
        {"close box", [](const TreeSeen&) { PostMessageW(OpenDialog(), WM_CLOSE, 0, 0); }, false, "earlier"},
        {"double click on C:",
         [](const TreeSeen& tree) {
             const LPARAM at = PointOn(tree, tree.volumeC);
             PostMessageW(tree.window->Window(), WM_LBUTTONDBLCLK, MK_LBUTTON, at);
             PostMessageW(tree.window->Window(), WM_LBUTTONUP, 0, at);
         },
         true, "C:"},
    };
    for (const Way& way : ways) {
        seen = {};
        ProgramSelection() = Selection{"earlier", "earlier"};
        Script script({[&](HWND) { Click(seen.disk10); }, [&](HWND) { way.close(seen); }});
        const bool chosen =
            ShowSelectDiskWindow(owner, timers, messages, machine, [] { ADD_FAILURE() << "the program was ended"; });
        EXPECT_TRUE(script.Finished()) << way.name;
        EXPECT_FALSE(script.ForcedClose()) << way.name << ": the dialog stayed open";
        EXPECT_EQ(chosen, way.chooses) << way.name;
        EXPECT_EQ(ProgramSelection().SelectedDevice, way.device) << way.name;
    }
    EXPECT_EQ(ProgramSelection().SelectedSource, "C:");
}

// Devices refused for want of rights: the user is told why the tree may be short.
TEST_F(SelectDiskWindow, SaysWhenDevicesWereRefusedForWantOfRights) {
    machine.refused = true;
    Script script({[](HWND dialog) { PressKey(dialog, VK_ESCAPE); }});
    Show();
    EXPECT_FALSE(script.ForcedClose());
    ASSERT_EQ(messages.seen.size(), 1u);
    EXPECT_EQ(messages.seen[0].text, "refused: run as administrator");
    EXPECT_EQ(messages.seen[0].icon, MessageIcon::Exclamation);
}

// The machine's own devices, as Wine shows them: the tree holds the drives the probe finds.
TEST(SelectDiskWindowOnThisMachine, ListsWhatTheSystemsDevicesGive) {
    ProgramSelection() = Selection{};
    std::vector<std::string> texts;
    SetSelectDiskWindowHook([&](HWND, YTreeView& tree, Win32ControlWindow&) {
        for (std::int32_t i = 3; i < tree.TreeCnt(); ++i) texts.push_back(tree.TreeText(i));
    });
    Win32TimerService timers;
    MessageRecorder messages;
    Script script({[](HWND dialog) { PressKey(dialog, VK_ESCAPE); }});
    ShowSelectDiskWindow(win32test::TestTopWindow(), timers, messages, SystemDeviceLayer(),
                         [] { ADD_FAILURE() << "the program was ended"; });
    SetSelectDiskWindowHook({});
    EXPECT_FALSE(script.ForcedClose());
    std::vector<std::string> probed;
    for (const DriveItem& item : ProbeDrives(SystemDeviceLayer())) probed.push_back(item.text);
    EXPECT_EQ(texts, probed);
    for (const std::string& text : texts) std::printf("  listed: %s\n", text.c_str());
    for (const Message& message : messages.seen) {
        std::printf("  told: %s\n", message.text.c_str());
        EXPECT_EQ(message.text, SystemDeviceLayer().AccessProblem());
    }
}

// simulSearch: 开始 with a term that cannot be searched names its line and keeps the
// dialog open; with the fields mended it closes with the request; 取消 gives nothing.
class SearchWindow : public testing::Test {
protected:
    HWND owner = win32test::TestTopWindow();
    MessageRecorder messages;
};

TEST_F(SearchWindow, TakesItsFieldsThroughTheCoreAndCancelGivesNothing) {
    const auto setTerms = [](HWND dialog, const wchar_t* text) { SetWindowTextW(GetDlgItem(dialog, 100), text); };
    const auto press = [](HWND dialog, const wchar_t* caption) {
        SendMessageW(ChildWithText(dialog, caption), BM_CLICK, 0, 0);
    };
    std::wstring caption;
    bool openAfterRefusal = false;
    Script script({[&](HWND dialog) {
                       caption = TextOf(dialog);
                       setTerms(dialog, L"Kestrand\r\n\r\nhex:FF");
                       press(dialog, L"开始");
                   },
                   [&](HWND dialog) {
                       openAfterRefusal = IsWindowVisible(dialog) != FALSE;
                       setTerms(dialog, L"Kestrand\r\n中文\r\n");
                       press(dialog, L"同时搜索 UTF-16LE");
                       press(dialog, L"仅在扇区边界");
                       SetWindowTextW(GetDlgItem(dialog, 106), L"8");  // 起始扇区
                       press(dialog, L"开始");
                   }});
    const std::optional<SearchRequest> request = ShowSearchWindow(owner, messages);
    EXPECT_TRUE(script.Finished());
    EXPECT_FALSE(script.ForcedClose());
    EXPECT_EQ(caption, L"同步搜索");
    EXPECT_TRUE(openAfterRefusal);
    ASSERT_EQ(messages.seen.size(), 1u);
    EXPECT_NE(messages.seen[0].text.find("第 2 行"), std::string::npos) << messages.seen[0].text;
    ASSERT_TRUE(request.has_value());
    EXPECT_EQ(request->lines, (std::vector<std::string>{"Kestrand", "中文"}));
    EXPECT_TRUE(request->terms.utf16);
    EXPECT_FALSE(request->terms.matchCase);
    EXPECT_EQ(request->alignment.modulus, 512u);
    EXPECT_EQ(request->fromSector, 8);
    EXPECT_FALSE(request->toSector.has_value());

    Script cancel({[&](HWND dialog) {
        setTerms(dialog, L"Kestrand");
        press(dialog, L"取消");
    }});
    EXPECT_FALSE(ShowSearchWindow(owner, messages).has_value());
    EXPECT_TRUE(cancel.Finished());
}

// exportOptions: the pair the form asks about, nothing of it chosen for outputs that hold
// data; 开始 without a choice is refused and the dialog stays; Esc and the close box give
// nothing; a resume starts at 继续, with 按文件长度截取 greyed.
class ExportOptionsWindow : public testing::Test {
protected:
    static bool Ticked(HWND button) { return button && SendMessageW(button, BM_GETCHECK, 0, 0) == BST_CHECKED; }
    static void Press(HWND dialog, const wchar_t* caption) {
        SendMessageW(ChildWithText(dialog, caption), BM_CLICK, 0, 0);
    }
    HWND owner = win32test::TestTopWindow();
    MessageRecorder messages;
};

TEST_F(ExportOptionsWindow, OutputsThatHoldDataAreAnsweredBeforeStart) {
    ExportOptionsForm form;
    form.outputPath = "C:\\恢复\\合并.bin";
    form.outputsHoldingData = 2;
    bool noneChosen = false;
    bool noResumePair = false;
    bool openAfterRefusal = false;
    std::wstring caption;
    Script script(After(5, {[&](HWND dialog) {
                                caption = TextOf(dialog);
                                noneChosen = !Ticked(ChildWithText(dialog, L"追加到末尾")) &&
                                             !Ticked(ChildWithText(dialog, L"覆盖"));
                                noResumePair = !ChildWithText(dialog, L"继续") && !ChildWithText(dialog, L"重新开始");
                                SaveWindowForLook(dialog, "export_options_existing");
                                Press(dialog, L"开始");
                            },
                            [&](HWND dialog) {
                                openAfterRefusal = IsWindowVisible(dialog) != FALSE;
                                Press(dialog, L"覆盖");
                                Press(dialog, L"快速导出（先跳过坏区）");
                                Press(dialog, L"开始");
                            }}));
    const std::optional<ExportChoices> choices = ShowExportOptionsWindow(owner, form, messages);
    EXPECT_TRUE(script.Finished());
    EXPECT_FALSE(script.ForcedClose());
    EXPECT_EQ(caption, L"导出选项");
    EXPECT_TRUE(noneChosen);
    EXPECT_TRUE(noResumePair);
    EXPECT_TRUE(openAfterRefusal);
    ASSERT_EQ(messages.seen.size(), 1u);
    EXPECT_NE(messages.seen[0].text.find("覆盖"), std::string::npos) << messages.seen[0].text;
    ASSERT_TRUE(choices.has_value());
    EXPECT_EQ(choices->existing, ExistingOutput::Overwrite);
    EXPECT_TRUE(choices->quick);
    EXPECT_FALSE(choices->exact);
}

TEST_F(ExportOptionsWindow, EscAndTheCloseBoxGiveNothing) {
    ExportOptionsForm form;
    form.outputPath = "C:\\恢复\\合并.bin";
    for (const Step& way : {Step([](HWND dialog) { PressKey(dialog, VK_ESCAPE); }),
                            Step([](HWND dialog) { PostMessageW(dialog, WM_CLOSE, 0, 0); })}) {
        Script script({way});
        EXPECT_FALSE(ShowExportOptionsWindow(owner, form, messages).has_value());
        EXPECT_TRUE(script.Finished());
        EXPECT_FALSE(script.ForcedClose());
    }
    EXPECT_TRUE(messages.seen.empty());
}

TEST_F(ExportOptionsWindow, AResumeStartsAtContinueWithoutTheCutByLength) {
    ExportOptionsForm form;
    form.outputPath = "C:\\恢复\\客户磁盘\\合并导出的全部区域.bin";
    form.resumeMap = form.outputPath + ".map";
    form.exact = true;
    bool resumeChosen = false;
    bool exactGreyed = false;
    Script script(After(5, {[&](HWND dialog) {
                            resumeChosen = Ticked(ChildWithText(dialog, L"继续"));
                            HWND exact = ChildWithText(dialog, L"按文件长度截取");
                            exactGreyed = exact && !IsWindowEnabled(exact);
                            SaveWindowForLook(dialog, "export_options_resume");
                            PressKey(dialog, VK_RETURN);
                        }}));
    const std::optional<ExportChoices> choices = ShowExportOptionsWindow(owner, form, messages);
    EXPECT_TRUE(script.Finished());
    EXPECT_TRUE(resumeChosen);
    EXPECT_TRUE(exactGreyed);
    ASSERT_TRUE(choices.has_value());
    EXPECT_EQ(choices->resume, ResumeAnswer::Resume);
    EXPECT_FALSE(choices->exact);
}

// The taskbar button's list where the system has none, and as this system (Wine) has it:
// every state is shown without a fault.
TEST(TaskbarProgressOnAWindow, IsHarmlessWithOrWithoutTheSystemsList) {
    HWND window = win32test::TestTopWindow();
    int made = 0;
    TaskbarProgress none(window, [&made]() -> ITaskbarList3* {
        ++made;
        return nullptr;
    });
    TaskbarProgress system(window);
    for (TaskbarProgress* taskbar : {&none, &system}) {
        taskbar->Show(TaskProgressState::Indeterminate, 0, 0);
        taskbar->Show(TaskProgressState::Normal, 512, 4096);
        taskbar->Show(TaskProgressState::Error, 4096, 4096);
        taskbar->Show(TaskProgressState::Normal, -1, -5);
        taskbar->Show(TaskProgressState::None, 0, 0);
    }
    EXPECT_EQ(made, 1);  // asked once, not at every figure
    EXPECT_FALSE(none.Available());
    std::printf("  the system's taskbar list: %s\n", system.Available() ? "made" : "none");
}

}  // namespace
}  // namespace k2f
