#include "platform/win32/Win32Api.h"

#include "platform/win32/Form1Window.h"

#include <shellapi.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>
#include <utility>
#include <vector>

#include "app/CommandLine.h"
#include "app/MainWindow.h"
#include "app/MainWindowLayout.h"
#include "app/MenuTable.h"
#include "app/RescueStrip.h"
#include "controls/listview/YListView.h"
#include "platform/win32/Dpi.h"
#include "platform/win32/Win32ControlWindow.h"
#include "platform/win32/Win32Host.h"
#include "platform/win32/Win32Layout.h"
#include "support/CodePage.h"

namespace k2f {
namespace {

constexpr wchar_t kForm1Class[] = L"Kestrand2FileForm1";
// The program's icon in program.rc.
constexpr int kProgramIcon = 1;

// Label1 is created with this text rather than with a caption from the layout. It is UTF-8 and
// goes through WideFromUtf8.
const char* const kRestingHint = "打开POS文件，勾选要导出的区域，再打开磁盘或镜像后保存";

// Identifiers of the child windows and of the menu items (kMenuBase + MenuCommand).
constexpr unsigned kCommand1Id = 101;
constexpr unsigned kCommand2Id = 102;
constexpr unsigned kFrameId = 103;
constexpr unsigned kLabelId = 104;
constexpr unsigned kListId = 105;
constexpr unsigned kPictureId = 106;
constexpr unsigned kMenuBase = 1000;
constexpr unsigned kNoCommandId = 1999;  // an item without a command (同步搜索)

// Posted to itself once the window is up.
constexpr UINT kOpenGivenFile = WM_APP + 1;
constexpr UINT kTellCodePage = WM_APP + 2;
// WM_DPICHANGED, which headers for Windows 7 lack.
constexpr UINT kDpiChanged = 0x02E0;

// A sizing border and both boxes: the stored client area is the smallest (WM_GETMINMAXINFO).
// Not WS_CLIPCHILDREN: a group box paints no background, so the form's own must show
// through the frame around the list.
constexpr DWORD kFormStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX | WS_THICKFRAME;

// The commands of the bar's items, in the table's order.
std::vector<MenuCommand> MenuCommands() {
    std::vector<MenuCommand> commands;
    for (const BarMenu& menu : MainMenuBar()) {
        if (menu.command) commands.push_back(*menu.command);
        for (const MenuItem& item : menu.items)
            if (item.command) commands.push_back(*item.command);
    }
    return commands;
}

// Loaded on the first call and kept for the process, so references and FormObject pointers taken
// from it stay valid.
const FormLayout& Form1Layout() {
    static const FormLayout form = LoadFormResource("FORM1", "Form1");
    return form;
}

// A name the layout lacks gives an empty rectangle, so its control is still made, with no size.
Rect PlaceOf(const char* objectName, int dpi) {
    const FormObject* object = Form1Layout().Find(objectName);
    return object ? object->Pixels(dpi) : Rect{};
}

// Null until WM_NCCREATE has stored the pointer, and again once the destructor has cleared it.
Form1Window* OwnerOf(HWND window) { return reinterpret_cast<Form1Window*>(GetWindowLongPtrW(window, GWLP_USERDATA)); }

// Messages that come before WM_NCCREATE, such as WM_GETMINMAXINFO, find no owner and get the
// default handling.
LRESULT CALLBACK Form1Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
        // The pointer is the `this` that the constructor passes to CreateWindowExW. Messages reach
        // OnMessage from here on, while the constructor is still running, so handlers there must
        // expect null members.
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    if (Form1Window* owner = OwnerOf(window)) {
        const std::intptr_t result = owner->OnMessage(message, wParam, lParam);
        // A negative result means "not handled". OnMessage therefore cannot give Windows a
        // negative answer of its own.
        if (result >= 0) return result;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

bool RegisterForm1Class() {
    // Registering the same name twice fails, so the outcome of the first try is kept for later
    // windows.
    static const bool registered = [] {
        WNDCLASSEXW form{};
        form.cbSize = sizeof(form);
        form.lpfnWndProc = Form1Procedure;
        form.hInstance = GetModuleHandleW(nullptr);
        form.hIcon = LoadIconW(form.hInstance, MAKEINTRESOURCEW(kProgramIcon));
        if (!form.hIcon) form.hIcon = LoadIconW(nullptr, IDI_APPLICATION);
        form.hIconSm = static_cast<HICON>(LoadImageW(form.hInstance, MAKEINTRESOURCEW(kProgramIcon), IMAGE_ICON,
                                                     GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON), 0));
        form.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        // A class background given as a system colour is the colour's index plus one; index 0
        // would otherwise read as no brush.
        form.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_BTNFACE + 1));
        form.lpszClassName = kForm1Class;
        return RegisterClassExW(&form) != 0;
    }();
    return registered;
}

// The caller owns the font and must delete it.
HFONT MakeFont(const Font& font, int dpi) {
    LOGFONTW log{};
    // A negative height asks for the character height without internal leading. A 9 point font
    // gives -12 at 96 DPI and -18 at 144.
    log.lfHeight = -static_cast<LONG>(std::lround(font.pointSize * dpi / 72.0));
    log.lfWeight = font.bold ? FW_BOLD : FW_NORMAL;
    log.lfItalic = font.italic;
    log.lfUnderline = font.underline;
    log.lfStrikeOut = font.strikeout;
    log.lfCharSet = static_cast<BYTE>(font.charset);
    const std::wstring face = WideFromUtf8(font.face);
    // Copies at most 31 characters. The structure was zeroed, so the last place still ends the
    // string.
    face.copy(log.lfFaceName, LF_FACESIZE - 1);
    return CreateFontIndirectW(&log);
}

// The system's message font at the window's DPI, for the frame's caption.
HFONT MakeMessageFont(int dpi) {
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof(metrics);
    // On failure PlaceControls gets null and sends the frame no font.
    if (!SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof(metrics), &metrics, 0)) return nullptr;
    const int systemDpi = DpiOfWindow(nullptr);
    // The metrics come at the system's DPI, not the window's: a height of -12 at 96 becomes -18
    // for a window at 144.
    metrics.lfMessageFont.lfHeight = MulDiv(metrics.lfMessageFont.lfHeight, dpi, systemDpi);
    return CreateFontIndirectW(&metrics.lfMessageFont);
}

HWND MakeChild(HWND parent, const wchar_t* windowClass, const std::wstring& text, DWORD style, const Rect& r,
               unsigned id) {
    return CreateWindowExW(0, windowClass, text.c_str(), WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | style, r.left, r.top,
                           r.Width(), r.Height(), parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                           GetModuleHandleW(nullptr), nullptr);
}

}  // namespace

void ScaleStoredMetrics(PropertyBag& stored, int dpi) {
    if (dpi == 96) return;
    static constexpr std::string_view kPixelKeys[] = {"headerheight",  "checksize",   "smallwidth",  "bigwidth",
                                                      "smalliconsize", "bigiconsize", "relitemleft", "relitemtop",
                                                      "relleft",       "reltop"};
    const std::vector<std::string> keys = stored.Keys();  // Set keeps the order, but copy to be plain
    for (const std::string& key : keys) {
        const PropertyValue* value = stored.Find(key);
        if (!value) continue;
        if (const Font* font = std::get_if<Font>(value)) {
            Font scaled = *font;
            scaled.pointSize = font->pointSize * dpi / 96.0;
            stored.Set(key, scaled);
            continue;
        }
        const auto* number = std::get_if<std::int32_t>(value);
        if (!number) continue;
        for (std::string_view pixelKey : kPixelKeys)
            if (key == pixelKey) stored.Set(key, static_cast<std::int32_t>(ScaleForDpi(*number, dpi)));
    }
}

// OnCommand finds the command by comparing against this same sum; a command of value 3 would be
// item 1003.
unsigned Form1Window::MenuItemId(MenuCommand command) { return kMenuBase + static_cast<unsigned>(command); }

Form1Window::Form1Window() {
    if (!RegisterForm1Class()) return;
    BuildMenus();
    const std::wstring title = WideFromUtf8(Form1Layout().caption);
    // Position and PXT files may be dropped on it (WM_DROPFILES).
    window_ = CreateWindowExW(WS_EX_ACCEPTFILES, kForm1Class, title.c_str(), kFormStyle, CW_USEDEFAULT, CW_USEDEFAULT,
                              0, 0, nullptr, menu_, GetModuleHandleW(nullptr), this);
    if (!window_) {
        DestroyMenu(menu_);
        menu_ = nullptr;
        return;
    }
    dpi_ = DpiOfWindow(window_);
    SizeAndPlace(nullptr);
    BuildControls();
}

Form1Window::~Form1Window() {
    picture_.reset();
    pictureWindow_.reset();
    main_.reset();
    list_.reset();
    listWindow_.reset();
    if (window_) {
        SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
        DestroyWindow(window_);  // its menu and children go with it
    }
    host_.reset();
    if (frameFont_) DeleteObject(frameFont_);
    if (labelFont_) DeleteObject(labelFont_);
}

// The client area of the layout at the window's DPI; the menu bar's height is measured
// afterwards, since AdjustWindowRectEx reckons with one line of it only.
void Form1Window::SizeAndPlace(const POINT* topLeft) {
    const Size client = Form1Layout().ClientPixels(dpi_);
    RECT outer{0, 0, client.width, client.height};
    AdjustWindowRectEx(&outer, kFormStyle, TRUE, 0);
    // A first try at the size, to let the menu bar wrap as it will at this width. The real client
    // area is then measured.
    SetWindowPos(window_, nullptr, 0, 0, outer.right - outer.left, outer.bottom - outer.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    RECT got{};
    GetClientRect(window_, &got);
    RECT frame{};
    GetWindowRect(window_, &frame);
    // Adds what the client area fell short by. If 600 rows were wanted and a second menu line left
    // 580, the height below grows by 20.
    const int width = frame.right - frame.left + client.width - (got.right - got.left);
    const int height = frame.bottom - frame.top + client.height - (got.bottom - got.top);

    int left = 0;
    int top = 0;
    if (topLeft) {
        left = topLeft->x;
        top = topLeft->y;
    } else {
        MONITORINFO monitor{};
        monitor.cbSize = sizeof(monitor);
        GetMonitorInfoW(MonitorFromWindow(window_, MONITOR_DEFAULTTOPRIMARY), &monitor);
        // The work area leaves out the taskbar and may start away from zero on a second screen,
        // hence the added left and top. On a 1920 wide area from 0, a window of 800 starts at 560.
        const RECT& work = monitor.rcWork;
        left = work.left + (work.right - work.left - width) / 2;
        top = work.top + (work.bottom - work.top - height) / 2;
    }
    SetWindowPos(window_, nullptr, left, top, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
}

void Form1Window::PlaceControls() {
    const auto place = [](HWND window, const Rect& r) {
        if (window) SetWindowPos(window, nullptr, r.left, r.top, r.Width(), r.Height(), SWP_NOZORDER | SWP_NOACTIVATE);
    };
    RECT client{};
    if (window_) GetClientRect(window_, &client);
    const bool picture = main_ && main_->Rescue().Shown();
    const MainWindowPlaces places =
        PlaceMainWindow(Form1Layout(), Size{client.right - client.left, client.bottom - client.top}, dpi_, picture);
    place(frame_, places.frame);
    place(label_, places.label);
    place(command1_, places.command1);
    place(command2_, places.command2);
    // The list sits in the frame; as a sibling above it, at the frame's place plus its own.
    place(listWindow_ ? listWindow_->Window() : nullptr,
          {places.frame.left + places.list.left, places.frame.top + places.list.top,
           places.frame.left + places.list.right, places.frame.top + places.list.bottom});
    if (HWND strip = pictureWindow_ ? pictureWindow_->Window() : nullptr) {
        if (picture)
            place(strip, {places.frame.left + places.picture.left, places.frame.top + places.picture.top,
                          places.frame.left + places.picture.right, places.frame.top + places.picture.bottom});
        ShowWindow(strip, picture ? SW_SHOWNA : SW_HIDE);
    }

    const HFONT oldFrameFont = frameFont_;
    const HFONT oldLabelFont = labelFont_;
    frameFont_ = MakeMessageFont(dpi_);
    if (frame_ && frameFont_) SendMessageW(frame_, WM_SETFONT, reinterpret_cast<WPARAM>(frameFont_), TRUE);
    const FormObject* labelObject = Form1Layout().Find("Label1");
    labelFont_ = labelObject && labelObject->font ? MakeFont(*labelObject->font, dpi_) : nullptr;
    if (label_ && labelFont_) SendMessageW(label_, WM_SETFONT, reinterpret_cast<WPARAM>(labelFont_), TRUE);
    if (oldFrameFont) DeleteObject(oldFrameFont);
    if (oldLabelFont) DeleteObject(oldLabelFont);
}

// Moved to a screen of another DPI: the window keeps its layout at the new one, where the
// system suggests, and so do the list's font, pixel metrics and column widths.
void Form1Window::OnDpiChanged(int dpi, const void* suggestedRect) {
    if (dpi <= 0 || dpi == dpi_) return;
    const int before = dpi_;
    dpi_ = dpi;
    const auto* suggested = static_cast<const RECT*>(suggestedRect);
    const POINT topLeft = suggested ? POINT{suggested->left, suggested->top} : POINT{0, 0};
    SizeAndPlace(suggested ? &topLeft : nullptr);
    PlaceControls();
    stored_ = LoadLayoutResource("FORM1", "YListView1");
    ScaleStoredMetrics(stored_, dpi_);
    list_->ReadPixelMetrics(stored_);
    list_->ScaleColumnWidths(dpi_, before);
    main_->ColumnDpi = dpi_;
    if (picture_) picture_->SetDpi(dpi_);
    RedrawWindow(window_, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
}

void Form1Window::BuildControls() {
    const FormLayout& form = Form1Layout();
    const auto captionOf = [&form](const char* name) {
        const FormObject* object = form.Find(name);
        return WideFromUtf8(object ? object->caption : std::string());
    };
    frame_ = MakeChild(window_, L"BUTTON", captionOf("Frame1"), BS_GROUPBOX, PlaceOf("Frame1", dpi_), kFrameId);
    label_ = MakeChild(window_, L"STATIC", WideFromUtf8(kRestingHint), SS_LEFT | SS_NOPREFIX, PlaceOf("Label1", dpi_),
                       kLabelId);
    // Below the client area, never seen: the size commands of the menu and the keys press
    // them. Not tab stops, so that no unseen button takes the keyboard.
    command1_ =
        MakeChild(window_, L"BUTTON", captionOf("Command1"), BS_PUSHBUTTON, PlaceOf("Command1", dpi_), kCommand1Id);
    command2_ =
        MakeChild(window_, L"BUTTON", captionOf("Command2"), BS_PUSHBUTTON, PlaceOf("Command2", dpi_), kCommand2Id);

    host_ = std::make_unique<Win32Host>(window_, frame_, label_);
    host_->beforeDispatch = [this](const MSG& message) { BeforeDispatch(message); };
    host_->commandStateHook = [this] { ShowCommandState(); };

    listWindow_ = std::make_unique<Win32ControlWindow>(window_, Rect{}, kListId);
    // Above the frame: a later child starts below its siblings, and the frame clips them out.
    if (HWND list = listWindow_->Window())
        SetWindowPos(list, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    PlaceControls();
    stored_ = LoadLayoutResource("FORM1", "YListView1");
    ScaleStoredMetrics(stored_, dpi_);
    list_ = std::make_unique<YListView>(*listWindow_, *host_, &stored_);
    listWindow_->Resized = [this] { list_->OnResize(); };
    main_ = std::make_unique<MainWindow>(*host_, *list_);
    main_->ColumnDpi = dpi_;  // the columns, and the clipboard bands that follow them, at this DPI
    main_->Load();

    pictureWindow_ = std::make_unique<Win32ControlWindow>(window_, Rect{}, kPictureId);
    if (HWND strip = pictureWindow_->Window()) {
        SetWindowPos(strip, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        ShowWindow(strip, SW_HIDE);
        EnableWindow(strip, FALSE);  // only shown: a click on it must not take the keyboard from the list
    }
    picture_ = std::make_unique<RescueStrip>(*pictureWindow_, main_->Rescue(), dpi_);
    host_->rescuePictureHook = [this] {
        // The figures change many times a second; the layout only when the strip comes or goes.
        const bool shown = (GetWindowLongPtrW(pictureWindow_->Window(), GWL_STYLE) & WS_VISIBLE) != 0;
        if (shown != main_->Rescue().Shown()) PlaceControls();
        pictureWindow_->Invalidate();
    };
}

// The bar as the core's table gives it.
void Form1Window::BuildMenus() {
    menu_ = CreateMenu();
    const auto idOf = [](std::optional<MenuCommand> command) { return command ? MenuItemId(*command) : kNoCommandId; };
    for (const BarMenu& menu : MainMenuBar()) {
        const std::wstring caption = WideFromUtf8(menu.caption);
        if (menu.items.empty()) {
            // An item of the bar itself, without a menu under it.
            AppendMenuW(menu_, MF_STRING, idOf(menu.command), caption.c_str());
            continue;
        }
        HMENU popup = CreatePopupMenu();
        AppendMenuW(menu_, MF_POPUP | MF_STRING, reinterpret_cast<UINT_PTR>(popup), caption.c_str());
        for (const MenuItem& item : menu.items)
            AppendMenuW(popup, MF_STRING, idOf(item.command), WideFromUtf8(item.caption).c_str());
    }
}

// The host holds no rule of its own: the core says which commands a running command allows.
void Form1Window::ShowCommandState() {
    if (!main_) return;
    if (!menu_) return;
    for (MenuCommand command : MenuCommands()) {
        EnableMenuItem(menu_, MenuItemId(command), MF_BYCOMMAND | (main_->IsEnabled(command) ? MF_ENABLED : MF_GRAYED));
        if (const std::optional<bool> checked = main_->IsChecked(command))
            CheckMenuItem(menu_, MenuItemId(command), MF_BYCOMMAND | (*checked ? MF_CHECKED : MF_UNCHECKED));
    }
    DrawMenuBar(window_);  // 帮助 stands on the bar itself
}

void Form1Window::Show(const std::vector<std::string>& givenFiles) {
    if (!window_) return;
    ShowWindow(window_, SW_SHOW);
    UpdateWindow(window_);
    SetFocus(listWindow_->Window());
    // Loaded once the window is up, so it shows the load under way.
    if (!givenFiles.empty()) {
        givenFiles_ = givenFiles;
        PostMessageW(window_, kOpenGivenFile, 0, 0);
    }
    // An unknown KESTRAND_CODEPAGE is told once, as soon as the window is up.
    if (!CodePageWarning().empty()) PostMessageW(window_, kTellCodePage, 0, 0);
}

// Needs main_, which OnMessage tests before calling.
void Form1Window::OpenGivenFile(const std::string& path) { main_->OpenGivenFile(path); }

void Form1Window::OpenGivenFiles(const std::vector<std::string>& paths) { main_->OpenGivenFiles(paths); }

namespace {

// The files of a drop that the window opens, in the order given; empty when any other
// thing is among them.
std::vector<std::string> DroppedWindowFiles(HDROP drop) {
    std::vector<std::string> files;
    const UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
    for (UINT k = 0; k < count; ++k) {
        std::wstring path(DragQueryFileW(drop, k, nullptr, 0), L'\0');
        DragQueryFileW(drop, k, path.data(), static_cast<UINT>(path.size() + 1));
        std::string utf8 = Utf8FromWide(path);
        if (WindowFileOf(utf8) == WindowFile::None) return {};
        files.push_back(std::move(utf8));
    }
    return files;
}

}  // namespace

void Form1Window::BeforeDispatch(const MSG& message) {
    // WM_CHAR comes through the queue as a message of its own, posted by TranslateMessage after
    // the key press.
    if (message.message != WM_CHAR || !main_) return;
    // The loop also takes messages of other windows on this thread; characters typed there are not
    // for the form.
    if (message.hwnd != window_ && !IsChild(window_, message.hwnd)) return;
    main_->OnKeyPress(static_cast<int>(message.wParam));
}

void Form1Window::OnCommand(unsigned id, unsigned notification) {
    if (id == kCommand1Id || id == kCommand2Id) {
        if (notification != BN_CLICKED) return;
        if (id == kCommand1Id)
            main_->IncreaseSize();
        else
            main_->DecreaseSize();
        return;
    }
    const std::vector<MenuCommand> commands = MenuCommands();
    const auto item =
        std::find_if(commands.begin(), commands.end(), [id](MenuCommand command) { return MenuItemId(command) == id; });
    if (item == commands.end()) return;  // an item without a command
    // The size items press an unseen button, as its click would.
    const auto press = [this](HWND button, unsigned buttonId) {
        SendMessageW(window_, WM_COMMAND, MAKEWPARAM(buttonId, BN_CLICKED), reinterpret_cast<LPARAM>(button));
    };
    if (*item == MenuCommand::IncreaseSize) {
        press(command1_, kCommand1Id);
    } else if (*item == MenuCommand::DecreaseSize) {
        press(command2_, kCommand2Id);
    } else {
        main_->RunMenuCommand(*item);
    }
}

std::intptr_t Form1Window::OnMessage(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) {
    switch (message) {
        case WM_COMMAND:
            if (main_) OnCommand(LOWORD(wParam), HIWORD(wParam));
            return 0;
        case kOpenGivenFile:
            if (main_) OpenGivenFiles(std::exchange(givenFiles_, {}));
            return 0;
        case WM_DROPFILES: {
            const auto drop = reinterpret_cast<HDROP>(wParam);
            const std::vector<std::string> files = DroppedWindowFiles(drop);
            DragFinish(drop);
            if (main_ && !files.empty()) OpenGivenFiles(files);
            return 0;
        }
        case kTellCodePage:
            if (host_) host_->ShowMessage(CodePageWarning(), kApplicationTitle, MessageIcon::Exclamation);
            return 0;
        case kDpiChanged: OnDpiChanged(HIWORD(wParam), reinterpret_cast<const RECT*>(lParam)); return 0;
        case WM_SIZE:
            if (wParam != SIZE_MINIMIZED) {
                PlaceControls();
                RedrawWindow(window_, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
            }
            return 0;
        case WM_GETMINMAXINFO: {
            // The stored client area at the window's DPI is the smallest.
            const Size smallest = Form1Layout().ClientPixels(dpi_);
            RECT outer{0, 0, smallest.width, smallest.height};
            AdjustWindowRectEx(&outer, kFormStyle, TRUE, 0);
            auto* limits = reinterpret_cast<MINMAXINFO*>(lParam);
            limits->ptMinTrackSize.x = outer.right - outer.left;
            limits->ptMinTrackSize.y = outer.bottom - outer.top;
            return 0;
        }
        case WM_SETFOCUS:
            // The keyboard belongs to the list, also when the window is activated again.
            if (listWindow_ && listWindow_->Window()) SetFocus(listWindow_->Window());
            return 0;
        case WM_CLOSE: {
            const MainWindow::CloseAnswer answer = main_ ? main_->OnCloseRequested() : MainWindow::CloseAnswer::Close;
            if (answer == MainWindow::CloseAnswer::Wait) return 0;
            // A load further up the stack would carry on with a closed window.
            if (host_ && (answer == MainWindow::CloseAnswer::EndAtOnce || host_->InsideCommand())) host_->EndProgram(0);
            DestroyWindow(window_);
            return 0;
        }
        case WM_DESTROY:
            if (quitWhenDestroyed) PostQuitMessage(0);
            return 0;
        case WM_NCDESTROY: window_ = nullptr; return -1;
        default: return -1;
    }
}

int RunMainWindow(const std::vector<std::string>& givenFiles) {
    EnablePerMonitorDpiAwareness();
    Form1Window form;
    if (!form.IsValid()) {
        MessageBoxW(nullptr, L"无法打开窗口", WideFromUtf8(kApplicationTitle).c_str(), MB_OK | MB_ICONERROR);
        return 1;
    }
    form.quitWhenDestroyed = true;
    form.Show(givenFiles);
    MSG message;
    int status = 0;
    for (;;) {
        const BOOL got = GetMessageW(&message, nullptr, 0, 0);
        if (got == 0) {
            status = static_cast<int>(message.wParam);
            break;
        }
        if (got < 0) {
            status = 1;
            break;
        }
        form.BeforeDispatch(message);
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return status;
}

}  // namespace k2f
