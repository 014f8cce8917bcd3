#include "platform/win32/Win32Api.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "platform/win32/Dpi.h"
#include "platform/win32/ModalDialog.h"
#include "platform/win32/Win32Dialogs.h"
#include "support/HostServices.h"

namespace k2f {
namespace {

// In pixels at 96 DPI. A message box cannot name its buttons, so the question is a small
// dialog of the program's own: the text over a row of buttons, one per answer.
constexpr int kMargin = 12;
constexpr int kTextWidth = 420;
constexpr int kButtonWidth = 97;
constexpr int kButtonHeight = 25;
constexpr int kButtonGap = 8;
constexpr int kLabelId = 100;
constexpr int kFirstAnswerId = 200;

ChoiceWindowHook& Hook() {
    static ChoiceWindowHook hook;
    return hook;
}

// The height the text takes at this width in this font, as the label will break it:
// Chinese lines hold no spaces, so words longer than the width are broken too (without
// DT_EDITCONTROL the measure widens instead). A line to spare, should the label break
// a line sooner than the measure.
int TextHeight(const std::wstring& text, int width, const FormFont& font) {
    HDC dc = GetDC(nullptr);
    HGDIOBJ old = font.Handle() ? SelectObject(dc, font.Handle()) : nullptr;
    RECT rect{0, 0, width, 0};
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &rect,
              DT_CALCRECT | DT_WORDBREAK | DT_EDITCONTROL | DT_NOPREFIX);
    TEXTMETRICW metrics{};
    GetTextMetricsW(dc, &metrics);
    if (old) SelectObject(dc, old);
    ReleaseDC(nullptr, dc);
    return rect.bottom - rect.top + metrics.tmHeight;
}

// The last answer does nothing: it answers Esc and the close box as IDCANCEL.
int AnswerId(std::size_t index, std::size_t count) {
    return index + 1 == count ? IDCANCEL : kFirstAnswerId + static_cast<int>(index);
}

}  // namespace

void SetChoiceWindowHook(ChoiceWindowHook hook) { Hook() = std::move(hook); }

std::size_t ShowChoiceWindow(HWND owner, std::string_view text, std::string_view title,
                             const std::vector<std::string>& answers, std::size_t defaultAnswer) {
    if (answers.empty()) return 0;
    const std::size_t count = answers.size();
    defaultAnswer = std::min(defaultAnswer, count - 1);
    const int dpi = DpiOfWindow(owner);
    const FormFont font(Font{}, dpi);
    const int margin = ScaleForDpi(kMargin, dpi);
    const int buttonWidth = ScaleForDpi(kButtonWidth, dpi);
    const int buttonHeight = ScaleForDpi(kButtonHeight, dpi);
    const int gap = ScaleForDpi(kButtonGap, dpi);
    const int buttonsWidth = static_cast<int>(count) * buttonWidth + static_cast<int>(count - 1) * gap;
    const int textWidth = std::max(ScaleForDpi(kTextWidth, dpi), buttonsWidth);
    // The label breaks lines at CR LF.
    std::string labelText;
    for (char c : text) {
        if (c == '\n') labelText.push_back('\r');
        labelText.push_back(c);
    }
    const int textHeight = TextHeight(WideFromUtf8(labelText), textWidth, font);
    const Size client{textWidth + 2 * margin, margin + textHeight + margin + buttonHeight + margin};
    ModalDialog dialog(owner, title.empty() ? kApplicationTitle : title, client);

    dialog.AddLabel(kLabelId, labelText, Rect{margin, margin, margin + textWidth, margin + textHeight}, font);
    HWND focus = nullptr;
    const int top = margin + textHeight + margin;
    int left = client.width - margin - buttonsWidth;
    for (std::size_t i = 0; i < count; ++i) {
        const Rect place{left, top, left + buttonWidth, top + buttonHeight};
        HWND button = dialog.AddButton(AnswerId(i, count), answers[i], place, font, i == defaultAnswer);
        if (i == defaultAnswer) focus = button;
        left += buttonWidth + gap;
    }
    std::size_t chosen = count - 1;
    dialog.Command = [&](int id) {
        for (std::size_t i = 0; i < count; ++i) {
            if (AnswerId(i, count) != id) continue;
            chosen = i;
            dialog.End();
            return;
        }
    };
    dialog.CloseRequested = [&] {
        chosen = count - 1;
        dialog.End();
    };
    if (Hook()) Hook()(dialog.Window());
    dialog.Run(focus);
    return chosen;
}

}  // namespace k2f
