#pragma once
#include <cstdint>

#include "controls/common/WindowProcedure.h"

namespace k2f {

// What a form framework derives from a control window's raw messages: the generic
// MouseDown, MouseMove and MouseUp events and the key-down notification.
class FrameworkEventSink {
public:
    virtual ~FrameworkEventSink() = default;
    virtual void FrameworkMouseDown(std::int16_t button, std::int16_t shift, float x, float y) = 0;
    virtual void FrameworkMouseMove(std::int16_t button, std::int16_t shift, float x, float y) = 0;
    virtual void FrameworkMouseUp(std::int16_t button, std::int16_t shift, float x, float y) = 0;
    virtual void FrameworkKeyDown(std::int32_t keyCode, std::int16_t shift) = 0;
};

// The default procedure of a control window. A control installs it as its window's base
// procedure before it hooks the window, so the framework's events follow the control's
// hook, as on Windows; the host only registers the window and sends it messages. Button and Shift
// come from the message and its MK_ flags; WM_KEYDOWN's lParam carries the Shift mask.
WindowProcedureRef MakeFrameworkProcedure(FrameworkEventSink& sink);

}  // namespace k2f
