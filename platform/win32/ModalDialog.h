#pragma once
#include <cstdint>
#include <functional>
#include <string_view>

#include <string>

#include "controls/common/Font.h"
#include "controls/common/Geometry.h"
#include "controls/common/LayoutFile.h"

struct HWND__;
struct HFONT__;

namespace k2f {

// An object of a form: its place in client pixels at a DPI (empty when the form does
// not place it), its caption (empty when none), its font (the form's own when none).
Rect FormObjectPlace(const FormLayout& form, const char* name, int dpi);
std::string FormObjectCaption(const FormLayout& form, const char* name);
Font FormObjectFont(const FormLayout& form, const char* name);

// A font of a form at a DPI (CreateFontIndirectW), deleted with the object.
class FormFont {
public:
    FormFont(const Font& font, int dpi);
    ~FormFont();
    FormFont(const FormFont&) = delete;
    FormFont& operator=(const FormFont&) = delete;
    // Null when the system made no font; the controls then keep the system's font.
    HFONT__* Handle() const { return font_; }

private:
    HFONT__* font_ = nullptr;
};

// The window of a modal dialog: a fixed client area, centred over its owner and kept on
// the owner's monitor, the owner disabled while it is open, and a message loop of its own
// that gives the dialog keys (Enter, Esc, Tab, the access keys) their meaning through
// IsDialogMessageW. Enter presses the default button, Esc the button IDCANCEL.
class ModalDialog {
public:
    // The window, made hidden, or none when CreateWindowExW fails (Window() is null).
    ModalDialog(HWND__* owner, std::string_view caption, Size clientSize);
    ~ModalDialog();
    ModalDialog(const ModalDialog&) = delete;
    ModalDialog& operator=(const ModalDialog&) = delete;

    HWND__* Window() const { return window_; }

    // A push button at place (client pixels) with the caption's access key; the default
    // button answers Enter wherever the focus is.
    HWND__* AddButton(int id, std::string_view caption, const Rect& place, const FormFont& font,
                      bool isDefault = false);
    // A label whose text breaks at its width and shows '&' as it stands.
    HWND__* AddLabel(int id, std::string_view text, const Rect& place, const FormFont& font);
    // A box of text to edit, of one line or of many (Enter breaks the line there).
    HWND__* AddEdit(int id, std::string_view text, const Rect& place, const FormFont& font, bool multiline);
    // A check box with its caption, unticked.
    HWND__* AddCheckBox(int id, std::string_view caption, const Rect& place, const FormFont& font);
    // A radio button with its caption, unchosen; the first of a group starts it (the
    // buttons up to the next first one choose among themselves).
    HWND__* AddRadioButton(int id, std::string_view caption, const Rect& place, const FormFont& font,
                           bool firstOfGroup);

    // Shows the window over its disabled owner with the keyboard at focus and returns
    // when End has been called, or at once when there is no window. A WM_QUIT that
    // arrives meanwhile ends the loop and is posted again for the loop below.
    void Run(HWND__* focus);
    // Ends the loop after the message in hand: safe from inside any of the window's
    // handlers, since nothing is destroyed before Run returns.
    void End();

    // A button pressed (by the mouse, the space bar, its access key, or Enter and Esc).
    std::function<void(int id)> Command;
    // The title bar's close box or Alt+F4; ends the dialog when not set.
    std::function<void()> CloseRequested;

    // For the window procedure.
    std::intptr_t OnMessage(unsigned message, std::uintptr_t wParam, std::intptr_t lParam, bool& handled);

private:
    HWND__* owner_ = nullptr;
    HWND__* window_ = nullptr;
    HWND__* focus_ = nullptr;  // the control that had the keyboard when the window was left
    int defaultId_ = 0;
    bool ended_ = false;
};

}  // namespace k2f
