#include "platform/win32/Win32Api.h"

#include "platform/win32/Win32ControlWindow.h"

#include <algorithm>
#include <utility>

#include "platform/win32/Dpi.h"

namespace k2f {
namespace {

constexpr wchar_t kControlWindowClass[] = L"Kestrand2FileControl";
constexpr wchar_t kPromptWindowClass[] = L"Kestrand2FilePrompt";

// Button and Shift masks of the generic key events, as the framework procedure reads them
// from WM_KEYDOWN's lParam.
constexpr std::int32_t kShift = 1;
constexpr std::int32_t kCtrl = 2;
constexpr std::int32_t kAlt = 4;

std::int32_t ShiftMaskNow() {
    std::int32_t mask = 0;
    if (GetKeyState(VK_SHIFT) < 0) mask |= kShift;
    if (GetKeyState(VK_CONTROL) < 0) mask |= kCtrl;
    if (GetKeyState(VK_MENU) < 0) mask |= kAlt;
    return mask;
}

// The controls read 32-bit message parameters, as Win32 packs them for a 32-bit program:
// the low 32 bits carry everything these messages hold.
std::int32_t Low32(std::uintptr_t value) { return static_cast<std::int32_t>(static_cast<std::uint32_t>(value)); }
std::int32_t Low32(std::intptr_t value) { return Low32(static_cast<std::uintptr_t>(value)); }

Win32ControlWindow* OwnerOf(HWND window) {
    return reinterpret_cast<Win32ControlWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
}

LRESULT CALLBACK ControlWindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    if (Win32ControlWindow* owner = OwnerOf(window)) {
        const std::intptr_t result = owner->OnMessage(message, wParam, lParam);
        if (result >= 0) return result;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

LRESULT CALLBACK PromptWindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    switch (message) {
        case WM_PAINT:
            if (Win32ControlWindow* owner = OwnerOf(window)) {
                owner->PaintPopup();
                return 0;
            }
            break;
        case WM_ERASEBKGND: return 1;
        case WM_MOUSEACTIVATE: return MA_NOACTIVATE;
        default: break;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

void RegisterWindowClasses() {
    static const bool registered = [] {
        WNDCLASSEXW control{};
        control.cbSize = sizeof(control);
        control.style = CS_DBLCLKS;  // double clicks arrive as WM_LBUTTONDBLCLK
        control.lpfnWndProc = ControlWindowProcedure;
        control.hInstance = GetModuleHandleW(nullptr);
        control.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        control.lpszClassName = kControlWindowClass;
        WNDCLASSEXW prompt = control;
        prompt.style = CS_SAVEBITS;
        prompt.lpfnWndProc = PromptWindowProcedure;
        prompt.lpszClassName = kPromptWindowClass;
        return RegisterClassExW(&control) != 0 && RegisterClassExW(&prompt) != 0;
    }();
    (void)registered;
}

MONITORINFO MonitorOf(HWND window) {
    MONITORINFO info{};
    info.cbSize = sizeof(info);
    GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTOPRIMARY), &info);
    return info;
}

}  // namespace

Win32ControlWindow::Win32ControlWindow(HWND parent, const Rect& rect, int controlId)
    : handle_(RegisterWindow(nullptr)) {
    RegisterWindowClasses();
    window_ =
        CreateWindowExW(0, kControlWindowClass, L"", WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_CLIPSIBLINGS, rect.left,
                        rect.top, rect.Width(), rect.Height(), parent,
                        reinterpret_cast<HMENU>(static_cast<INT_PTR>(controlId)), GetModuleHandleW(nullptr), this);
}

Win32ControlWindow::~Win32ControlWindow() {
    if (popup_) {
        SetWindowLongPtrW(popup_, GWLP_USERDATA, 0);
        DestroyWindow(popup_);
    }
    if (window_) {
        SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
        DestroyWindow(window_);
    }
    UnregisterWindow(handle_);
}

int Win32ControlWindow::Dpi() const { return DpiOfWindow(window_); }

Size Win32ControlWindow::ClientSize() const {
    RECT client{};
    if (window_) GetClientRect(window_, &client);
    return {client.right - client.left, client.bottom - client.top};
}

// The window has no border, so its client size is its window size.
void Win32ControlWindow::SetClientSize(Size size) {
    if (window_)
        SetWindowPos(window_, nullptr, 0, 0, std::max(size.width, 0), std::max(size.height, 0),
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void Win32ControlWindow::Invalidate() {
    if (window_) InvalidateRect(window_, nullptr, TRUE);
}

std::unique_ptr<Canvas> Win32ControlWindow::BeginPaint() {
    const Size size = ClientSize();
    return std::make_unique<GdiCanvas>(size.width, size.height);
}

// Inside WM_PAINT the picture goes to the paint's context; a paint the control makes at
// another time goes straight to the window's.
void Win32ControlWindow::EndPaint(Canvas& canvas) {
    auto* gdi = dynamic_cast<GdiCanvas*>(&canvas);
    if (!gdi || !window_) return;
    ++paints_;
    if (inPaint_ && paintDc_) {
        gdi->CopyTo(static_cast<HDC>(paintDc_), 0, 0);
    } else if (HDC dc = GetDC(window_)) {
        gdi->CopyTo(dc, 0, 0);
        ReleaseDC(window_, dc);
    }
    // The canvas goes with the paint: the last picture is kept as a copy, in a bitmap that
    // stays while the size does.
    if (!lastFrame_ || lastFrame_->Width() != gdi->Width() || lastFrame_->Height() != gdi->Height())
        lastFrame_ = std::make_unique<GdiCanvas>(gdi->Width(), gdi->Height());
    if (lastFrame_->IsValid()) gdi->CopyTo(lastFrame_->Dc(), 0, 0);
}

std::unique_ptr<Canvas> Win32ControlWindow::MeasuringCanvas() { return std::make_unique<GdiCanvas>(1, 1); }

Point Win32ControlWindow::CursorPosition() const {
    POINT p{};
    GetCursorPos(&p);
    if (window_) ScreenToClient(window_, &p);
    return {p.x, p.y};
}

Point Win32ControlWindow::ClientToScreen(Point p) const {
    POINT screen{p.x, p.y};
    if (window_) ::ClientToScreen(window_, &screen);
    return {screen.x, screen.y};
}

void Win32ControlWindow::TrackMouseLeave() {
    if (!window_ || leaveRequested_) return;
    TRACKMOUSEEVENT track{};
    track.cbSize = sizeof(track);
    track.dwFlags = TME_LEAVE;
    track.hwndTrack = window_;
    leaveRequested_ = TrackMouseEvent(&track) != FALSE;
}

void Win32ControlWindow::SetCursor(CursorShape shape) {
    cursor_ = shape;
    ::SetCursor(LoadCursorW(nullptr, shape == CursorShape::SizeWestEast ? IDC_SIZEWE : IDC_ARROW));
}

Size Win32ControlWindow::ScreenSize() const {
    const RECT screen = MonitorOf(window_).rcMonitor;
    return {screen.right - screen.left, screen.bottom - screen.top};
}

int Win32ControlWindow::TaskbarHeight() const {
    const MONITORINFO info = MonitorOf(window_);
    return std::max(static_cast<int>(info.rcMonitor.bottom - info.rcWork.bottom), 0);
}

// The prompt: a topmost tool window that never takes the activation from the form.
void Win32ControlWindow::ShowPopup(const Rect& screenRect, std::function<void(Canvas&)> paint) {
    popupPaint_ = std::move(paint);
    if (!popup_) {
        popup_ = CreateWindowExW(WS_EX_TOOLWINDOW | WS_EX_TOPMOST | WS_EX_NOACTIVATE, kPromptWindowClass, L"", WS_POPUP,
                                 0, 0, 1, 1, window_, nullptr, GetModuleHandleW(nullptr), this);
        if (!popup_) return;
    }
    SetWindowPos(popup_, HWND_TOPMOST, screenRect.left, screenRect.top, std::max(screenRect.Width(), 1),
                 std::max(screenRect.Height(), 1), SWP_NOACTIVATE | SWP_SHOWWINDOW);
    InvalidateRect(popup_, nullptr, FALSE);
}

void Win32ControlWindow::HidePopup() {
    if (popup_) ShowWindow(popup_, SW_HIDE);
}

void Win32ControlWindow::PaintPopup() {
    PAINTSTRUCT paint{};
    HDC dc = ::BeginPaint(popup_, &paint);
    RECT client{};
    GetClientRect(popup_, &client);
    GdiCanvas canvas(client.right, client.bottom);
    if (popupPaint_) popupPaint_(canvas);
    canvas.CopyTo(dc, 0, 0);
    ::EndPaint(popup_, &paint);
}

// Returns the message's result, or -1 to leave it to DefWindowProcW. The messages the
// controls read go through their window handle, numbered as Win32 numbers them.
std::intptr_t Win32ControlWindow::OnMessage(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) {
    switch (message) {
        case WM_PAINT: {
            PAINTSTRUCT paint{};
            HDC dc = ::BeginPaint(window_, &paint);
            inPaint_ = true;
            paintDc_ = dc;
            const int paintsBefore = paints_;
            SendWindowMessage(handle_, WM_PAINT, 0, 0);
            // A window whose control drew nothing shows white, never what lay below it.
            if (paints_ == paintsBefore)
                ::FillRect(dc, &paint.rcPaint, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
            inPaint_ = false;
            paintDc_ = nullptr;
            ::EndPaint(window_, &paint);
            return 0;
        }
        case WM_ERASEBKGND: return 1;  // every pixel comes from the control's picture
        case WM_LBUTTONDOWN:
        case WM_RBUTTONDOWN:
        case WM_MBUTTONDOWN:
        case WM_LBUTTONDBLCLK:
        case WM_RBUTTONDBLCLK:
            // A click gives the control the keyboard, as a focusable widget takes it, and the
            // mouse until the buttons are up: a thumb or a column border dragged past the
            // window's edge keeps moving, and the release is never lost.
            if (GetFocus() != window_) SetFocus(window_);
            SetCapture(window_);
            SendWindowMessage(handle_, static_cast<std::int32_t>(message), Low32(wParam), Low32(lParam));
            return 0;
        case WM_LBUTTONUP:
        case WM_RBUTTONUP:
        case WM_MBUTTONUP:
            if (!(wParam & (MK_LBUTTON | MK_RBUTTON | MK_MBUTTON)) && GetCapture() == window_) ReleaseCapture();
            SendWindowMessage(handle_, static_cast<std::int32_t>(message), Low32(wParam), Low32(lParam));
            return 0;
        case WM_MOUSEMOVE:
            SendWindowMessage(handle_, static_cast<std::int32_t>(message), Low32(wParam), Low32(lParam));
            return 0;
        case WM_MOUSEWHEEL:  // lParam holds the pointer in screen coordinates, as the controls expect
            SendWindowMessage(handle_, WM_MOUSEWHEEL, Low32(wParam), Low32(lParam));
            return 0;
        case WM_MOUSELEAVE:  // one per TrackMouseEvent request
            leaveRequested_ = false;
            SendWindowMessage(handle_, WM_MOUSELEAVE, 0, 0);
            return 0;
        case WM_KEYDOWN: SendWindowMessage(handle_, WM_KEYDOWN, Low32(wParam), ShiftMaskNow()); return 0;
        case WM_KILLFOCUS: SendWindowMessage(handle_, WM_KILLFOCUS, 0, 0); return 0;
        case WM_GETDLGCODE: return DLGC_WANTARROWS | DLGC_WANTCHARS;  // arrows move in the control, not the dialog
        case WM_SETCURSOR:
            if (LOWORD(lParam) != HTCLIENT) return -1;
            ::SetCursor(LoadCursorW(nullptr, cursor_ == CursorShape::SizeWestEast ? IDC_SIZEWE : IDC_ARROW));
            return TRUE;
        case WM_SIZE:
            if (Resized) Resized();
            return 0;
        case WM_NCDESTROY:
            // Gone with its parent: the handle may soon name another window. The prompt goes
            // too; it belongs to the form's top-level window, which outlives this one.
            window_ = nullptr;
            if (popup_) {
                SetWindowLongPtrW(popup_, GWLP_USERDATA, 0);
                DestroyWindow(popup_);
                popup_ = nullptr;
            }
            return -1;
        default: return -1;
    }
}

}  // namespace k2f
