#include "platform/win32/Win32Api.h"

#include "platform/win32/ModalDialog.h"

#include <algorithm>
#include <cmath>
#include <cwchar>

namespace k2f {
namespace {

constexpr wchar_t kDialogWindowClass[] = L"Kestrand2FileDialog";
constexpr DWORD kDialogStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;
constexpr DWORD kDialogExStyle = WS_EX_DLGMODALFRAME | WS_EX_CONTROLPARENT;

ModalDialog* DialogOf(HWND window) { return reinterpret_cast<ModalDialog*>(GetWindowLongPtrW(window, GWLP_USERDATA)); }

LRESULT CALLBACK DialogWindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    if (ModalDialog* dialog = DialogOf(window)) {
        bool handled = false;
        const std::intptr_t result = dialog->OnMessage(message, wParam, lParam, handled);
        if (handled) return result;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

void RegisterDialogWindowClass() {
    static const bool registered = [] {
        WNDCLASSEXW windowClass{};
        windowClass.cbSize = sizeof(windowClass);
        windowClass.lpfnWndProc = DialogWindowProcedure;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
        windowClass.lpszClassName = kDialogWindowClass;
        return RegisterClassExW(&windowClass) != 0;
    }();
    (void)registered;
}

// A child window's id travels in CreateWindowExW's menu argument.
HMENU ControlId(int id) { return reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)); }

// The window's top left corner for a window of this size: centred over the owner (over
// the work area without one), then moved inside the work area of the owner's monitor.
POINT CentredOver(HWND owner, int width, int height) {
    MONITORINFO monitor{};
    monitor.cbSize = sizeof(monitor);
    GetMonitorInfoW(MonitorFromWindow(owner, MONITOR_DEFAULTTOPRIMARY), &monitor);
    const RECT work = monitor.rcWork;
    RECT over = work;
    if (owner && IsWindowVisible(owner) && !IsIconic(owner)) GetWindowRect(owner, &over);
    LONG left = over.left + (over.right - over.left - width) / 2;
    LONG top = over.top + (over.bottom - over.top - height) / 2;
    left = std::max(std::min(left, static_cast<LONG>(work.right - width)), work.left);
    top = std::max(std::min(top, static_cast<LONG>(work.bottom - height)), work.top);
    return {left, top};
}

}  // namespace

Rect FormObjectPlace(const FormLayout& form, const char* name, int dpi) {
    const FormObject* object = form.Find(name);
    return object ? object->Pixels(dpi) : Rect{};
}

std::string FormObjectCaption(const FormLayout& form, const char* name) {
    const FormObject* object = form.Find(name);
    return object ? object->caption : std::string();
}

Font FormObjectFont(const FormLayout& form, const char* name) {
    const FormObject* object = form.Find(name);
    return object && object->font ? *object->font : Font{};
}

FormFont::FormFont(const Font& font, int dpi) {
    LOGFONTW logFont{};
    // A character height of the point size at this DPI, as the form shows 10.5 points.
    logFont.lfHeight = -static_cast<LONG>(std::lround(font.pointSize * dpi / 72.0));
    logFont.lfWeight = font.bold ? FW_BOLD : FW_NORMAL;
    logFont.lfItalic = font.italic ? TRUE : FALSE;
    logFont.lfUnderline = font.underline ? TRUE : FALSE;
    logFont.lfStrikeOut = font.strikeout ? TRUE : FALSE;
    logFont.lfCharSet = static_cast<BYTE>(font.charset);
    logFont.lfQuality = DEFAULT_QUALITY;
    const std::wstring face = WideFromUtf8(font.face);
    wcsncpy(logFont.lfFaceName, face.c_str(), LF_FACESIZE - 1);
    font_ = CreateFontIndirectW(&logFont);
}

FormFont::~FormFont() {
    if (font_) DeleteObject(font_);
}

ModalDialog::ModalDialog(HWND owner, std::string_view caption, Size clientSize) : owner_(owner) {
    RegisterDialogWindowClass();
    RECT outer{0, 0, clientSize.width, clientSize.height};
    AdjustWindowRectEx(&outer, kDialogStyle, FALSE, kDialogExStyle);
    window_ = CreateWindowExW(kDialogExStyle, kDialogWindowClass, WideFromUtf8(caption).c_str(), kDialogStyle, 0, 0,
                              outer.right - outer.left, outer.bottom - outer.top, owner, nullptr,
                              GetModuleHandleW(nullptr), this);
    if (!window_) return;
    // The frame's metrics at the monitor's DPI may differ from those AdjustWindowRectEx
    // knows: the client area is measured and the window sized again until it fits.
    RECT client{};
    GetClientRect(window_, &client);
    RECT frame{};
    GetWindowRect(window_, &frame);
    const int width = frame.right - frame.left + clientSize.width - client.right;
    const int height = frame.bottom - frame.top + clientSize.height - client.bottom;
    const POINT at = CentredOver(owner, width, height);
    SetWindowPos(window_, nullptr, at.x, at.y, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
}

ModalDialog::~ModalDialog() {
    if (!window_) return;
    SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
    DestroyWindow(window_);
}

HWND ModalDialog::AddButton(int id, std::string_view caption, const Rect& place, const FormFont& font, bool isDefault) {
    if (!window_) return nullptr;
    const DWORD style = WS_CHILD | WS_VISIBLE | WS_TABSTOP | (isDefault ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON);
    HWND button =
        CreateWindowExW(0, L"BUTTON", WideFromUtf8(caption).c_str(), style, place.left, place.top, place.Width(),
                        place.Height(), window_, ControlId(id), GetModuleHandleW(nullptr), nullptr);
    if (button && font.Handle()) SendMessageW(button, WM_SETFONT, reinterpret_cast<WPARAM>(font.Handle()), FALSE);
    if (button && isDefault) defaultId_ = id;
    return button;
}

HWND ModalDialog::AddLabel(int id, std::string_view text, const Rect& place, const FormFont& font) {
    if (!window_) return nullptr;
    const DWORD style = WS_CHILD | WS_VISIBLE | SS_LEFT | SS_NOPREFIX;
    HWND label = CreateWindowExW(0, L"STATIC", WideFromUtf8(text).c_str(), style, place.left, place.top, place.Width(),
                                 place.Height(), window_, ControlId(id), GetModuleHandleW(nullptr), nullptr);
    if (label && font.Handle()) SendMessageW(label, WM_SETFONT, reinterpret_cast<WPARAM>(font.Handle()), FALSE);
    return label;
}

HWND ModalDialog::AddEdit(int id, std::string_view text, const Rect& place, const FormFont& font, bool multiline) {
    if (!window_) return nullptr;
    const DWORD style =
        WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_BORDER |
        (multiline ? ES_MULTILINE | ES_AUTOVSCROLL | ES_AUTOHSCROLL | ES_WANTRETURN | WS_VSCROLL | WS_HSCROLL
                   : ES_AUTOHSCROLL);
    HWND edit =
        CreateWindowExW(WS_EX_CLIENTEDGE, L"EDIT", WideFromUtf8(text).c_str(), style, place.left, place.top,
                        place.Width(), place.Height(), window_, ControlId(id), GetModuleHandleW(nullptr), nullptr);
    if (edit && font.Handle()) SendMessageW(edit, WM_SETFONT, reinterpret_cast<WPARAM>(font.Handle()), FALSE);
    return edit;
}

HWND ModalDialog::AddCheckBox(int id, std::string_view caption, const Rect& place, const FormFont& font) {
    if (!window_) return nullptr;
    const DWORD style = WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX;
    HWND box = CreateWindowExW(0, L"BUTTON", WideFromUtf8(caption).c_str(), style, place.left, place.top, place.Width(),
                               place.Height(), window_, ControlId(id), GetModuleHandleW(nullptr), nullptr);
    if (box && font.Handle()) SendMessageW(box, WM_SETFONT, reinterpret_cast<WPARAM>(font.Handle()), FALSE);
    return box;
}

HWND ModalDialog::AddRadioButton(int id, std::string_view caption, const Rect& place, const FormFont& font,
                                 bool firstOfGroup) {
    if (!window_) return nullptr;
    const DWORD style = WS_CHILD | WS_VISIBLE | BS_AUTORADIOBUTTON | (firstOfGroup ? WS_GROUP | WS_TABSTOP : 0);
    HWND button =
        CreateWindowExW(0, L"BUTTON", WideFromUtf8(caption).c_str(), style, place.left, place.top, place.Width(),
                        place.Height(), window_, ControlId(id), GetModuleHandleW(nullptr), nullptr);
    if (button && font.Handle()) SendMessageW(button, WM_SETFONT, reinterpret_cast<WPARAM>(font.Handle()), FALSE);
    return button;
}

void ModalDialog::Run(HWND focus) {
    if (!window_) return;
    // Disabled before the window shows, so the owner never takes a click meant for the
    // dialog; enabled again before the dialog goes, so the activation returns to it.
    const bool ownerWasEnabled = owner_ && IsWindowEnabled(owner_);
    if (ownerWasEnabled) EnableWindow(owner_, FALSE);
    focus_ = focus;  // for the activation that the showing brings
    ShowWindow(window_, SW_SHOW);
    SetForegroundWindow(window_);
    SetFocus(focus ? focus : window_);
    MSG message;
    while (!ended_ && window_) {  // a window destroyed from outside ends the dialog too
        const BOOL got = GetMessageW(&message, nullptr, 0, 0);
        if (got == 0) {
            PostQuitMessage(static_cast<int>(message.wParam));
            break;
        }
        if (got < 0) break;
        if (!IsDialogMessageW(window_, &message)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }
    if (ownerWasEnabled) EnableWindow(owner_, TRUE);
    if (!window_) return;
    if (owner_ && GetActiveWindow() == window_) SetActiveWindow(owner_);
    ShowWindow(window_, SW_HIDE);
}

void ModalDialog::End() {
    ended_ = true;
    if (window_) PostMessageW(window_, WM_NULL, 0, 0);  // wakes the loop should it wait
}

std::intptr_t ModalDialog::OnMessage(unsigned message, std::uintptr_t wParam, std::intptr_t lParam, bool& handled) {
    handled = true;
    switch (message) {
        case WM_COMMAND:
            // Buttons notify with BN_CLICKED (0); Enter and Esc come from the dialog keys as
            // the same code with the default button's id or IDCANCEL.
            if (HIWORD(wParam) == BN_CLICKED && Command) Command(LOWORD(wParam));
            return 0;
        case WM_CLOSE:
            if (CloseRequested) {
                CloseRequested();
            } else {
                End();
            }
            return 0;
        case DM_GETDEFID: return defaultId_ != 0 ? MAKELRESULT(defaultId_, DC_HASDEFID) : 0;
        case WM_ACTIVATE:
            // The keyboard goes back to the control that had it when the user left the window.
            if (LOWORD(wParam) == WA_INACTIVE) {
                HWND had = GetFocus();
                if (had && IsChild(window_, had)) focus_ = had;
            } else if (focus_ && IsWindow(focus_)) {
                SetFocus(focus_);
            }
            return 0;
        case WM_NCDESTROY:
            window_ = nullptr;
            handled = false;
            return 0;
        default: handled = false; return 0;
    }
}

}  // namespace k2f
