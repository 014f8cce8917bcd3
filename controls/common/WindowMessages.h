#pragma once
#include <cstdint>

namespace k2f {

// Window message numbers as Win32 numbers them; the host translates its events into these.
constexpr std::int32_t WM_KILLFOCUS = 0x0008;
constexpr std::int32_t WM_PAINT = 0x000F;
constexpr std::int32_t WM_KEYDOWN = 0x0100;
constexpr std::int32_t WM_KEYUP = 0x0101;
constexpr std::int32_t WM_CHAR = 0x0102;
constexpr std::int32_t WM_MOUSEMOVE = 0x0200;
constexpr std::int32_t WM_LBUTTONDOWN = 0x0201;
constexpr std::int32_t WM_LBUTTONUP = 0x0202;
constexpr std::int32_t WM_LBUTTONDBLCLK = 0x0203;
constexpr std::int32_t WM_RBUTTONDOWN = 0x0204;
constexpr std::int32_t WM_RBUTTONUP = 0x0205;
constexpr std::int32_t WM_RBUTTONDBLCLK = 0x0206;
constexpr std::int32_t WM_MBUTTONDOWN = 0x0207;
constexpr std::int32_t WM_MBUTTONUP = 0x0208;
constexpr std::int32_t WM_MOUSEWHEEL = 0x020A;
constexpr std::int32_t WM_MOUSELEAVE = 0x02A3;

// wParam flags of mouse messages.
constexpr std::int32_t MK_LBUTTON = 0x0001;
constexpr std::int32_t MK_RBUTTON = 0x0002;
constexpr std::int32_t MK_SHIFT = 0x0004;
constexpr std::int32_t MK_CONTROL = 0x0008;
constexpr std::int32_t MK_MBUTTON = 0x0010;

// Virtual key codes the controls read.
constexpr std::int32_t VK_RETURN = 13;
constexpr std::int32_t VK_ESCAPE = 27;
constexpr std::int32_t VK_SPACE = 0x20;
constexpr std::int32_t VK_PRIOR = 0x21;  // PageUp
constexpr std::int32_t VK_NEXT = 0x22;   // PageDown
constexpr std::int32_t VK_END = 0x23;
constexpr std::int32_t VK_HOME = 0x24;
constexpr std::int32_t VK_LEFT = 37;
constexpr std::int32_t VK_UP = 38;
constexpr std::int32_t VK_RIGHT = 39;
constexpr std::int32_t VK_DOWN = 40;

// Button and Shift masks of the generic mouse and key events.
constexpr std::int16_t kLeftButton = 1;
constexpr std::int16_t kRightButton = 2;
constexpr std::int16_t kMiddleButton = 4;
constexpr std::int16_t kShiftMask = 1;
constexpr std::int16_t kCtrlMask = 2;
constexpr std::int16_t kAltMask = 4;

// x in the low word, y in the high word, both signed.
constexpr std::int32_t MakeLParam(int x, int y) {
    return static_cast<std::int32_t>((static_cast<std::uint32_t>(y & 0xFFFF) << 16) |
                                     static_cast<std::uint32_t>(x & 0xFFFF));
}
constexpr int XFromLParam(std::int32_t lParam) { return static_cast<std::int16_t>(lParam & 0xFFFF); }
constexpr int YFromLParam(std::int32_t lParam) {
    return static_cast<std::int16_t>((static_cast<std::uint32_t>(lParam) >> 16) & 0xFFFF);
}
// WM_MOUSEWHEEL: the delta in the high word of wParam, the key flags in the low word.
constexpr std::int32_t MakeWheelWParam(int delta, int keyFlags) {
    return static_cast<std::int32_t>((static_cast<std::uint32_t>(delta & 0xFFFF) << 16) |
                                     static_cast<std::uint32_t>(keyFlags & 0xFFFF));
}
constexpr int WheelDeltaFromWParam(std::int32_t wParam) {
    return static_cast<std::int16_t>((static_cast<std::uint32_t>(wParam) >> 16) & 0xFFFF);
}

}  // namespace k2f
