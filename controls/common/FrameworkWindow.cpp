/*
 * Translates raw window messages into the button, move and key calls of a FrameworkEventSink.
 * MakeFrameworkProcedure wraps a sink in a procedure whose Call switches on the message. Down and
 * up messages name their button themselves, while a move reads the held buttons from the flags in
 * wParam. Client coordinates are unpacked from lParam and passed on as floats.
 */
#include "controls/common/FrameworkWindow.h"

#include "controls/common/WindowMessages.h"

namespace k2f {
namespace {

std::int16_t ShiftFromKeyFlags(std::int32_t flags) {
    std::int16_t shift = 0;
    if (flags & MK_SHIFT) shift |= kShiftMask;
    if (flags & MK_CONTROL) shift |= kCtrlMask;
    return shift;
}

// Held buttons combine: left and right together give kLeftButton | kRightButton, and a move with
// none held gives 0.
std::int16_t ButtonsFromKeyFlags(std::int32_t flags) {
    std::int16_t buttons = 0;
    if (flags & MK_LBUTTON) buttons |= kLeftButton;
    if (flags & MK_RBUTTON) buttons |= kRightButton;
    if (flags & MK_MBUTTON) buttons |= kMiddleButton;
    return buttons;
}

// The end of every control window's procedure chain: turns raw messages into the
// framework's events. A double click raises no MouseDown (the framework reports it as a
// DblClick, which the controls do not use).
class FrameworkProcedure : public WindowProcedure {
public:
    explicit FrameworkProcedure(FrameworkEventSink& sink) : sink_(sink) {}

    std::int32_t Call(WindowHandle, std::int32_t message, std::int32_t wParam, std::int32_t lParam) override {
        // Decoded before the switch for every message; for WM_KEYDOWN wParam is the key code, so
        // that case uses none of these three values.
        const std::int16_t shift = ShiftFromKeyFlags(wParam);
        const auto x = static_cast<float>(XFromLParam(lParam));
        const auto y = static_cast<float>(YFromLParam(lParam));
        switch (message) {
            case WM_LBUTTONDOWN: sink_.FrameworkMouseDown(kLeftButton, shift, x, y); break;
            case WM_RBUTTONDOWN: sink_.FrameworkMouseDown(kRightButton, shift, x, y); break;
            case WM_MBUTTONDOWN: sink_.FrameworkMouseDown(kMiddleButton, shift, x, y); break;
            case WM_LBUTTONUP: sink_.FrameworkMouseUp(kLeftButton, shift, x, y); break;
            case WM_RBUTTONUP: sink_.FrameworkMouseUp(kRightButton, shift, x, y); break;
            case WM_MBUTTONUP: sink_.FrameworkMouseUp(kMiddleButton, shift, x, y); break;
            case WM_MOUSEMOVE: sink_.FrameworkMouseMove(ButtonsFromKeyFlags(wParam), shift, x, y); break;
            case WM_KEYDOWN: sink_.FrameworkKeyDown(wParam, static_cast<std::int16_t>(lParam)); break;
            default: break;
        }
        // The chain ends here, so handled and ignored messages alike return 0.
        return 0;
    }

private:
    // Not owned: the sink must outlive every shared reference to this procedure.
    FrameworkEventSink& sink_;
};

}  // namespace

WindowProcedureRef MakeFrameworkProcedure(FrameworkEventSink& sink) {
    return std::make_shared<FrameworkProcedure>(sink);
}

}  // namespace k2f
