#pragma once
#include <cstdint>

namespace k2f {

// 0x00BBGGRR, as a Win32 COLORREF. Back and fore colours of a control may also hold a
// system-colour reference 0x800000nn, which TranslateColor turns into RGB before painting.
using Color = std::uint32_t;

constexpr Color Rgb(int red, int green, int blue) {
    return static_cast<Color>((red & 255) | ((green & 255) << 8) | ((blue & 255) << 16));
}
constexpr int RedOf(Color c) { return static_cast<int>(c & 255); }
constexpr int GreenOf(Color c) { return static_cast<int>((c >> 8) & 255); }
constexpr int BlueOf(Color c) { return static_cast<int>((c >> 16) & 255); }

constexpr Color kInvalidColor = 0xFFFFFFFFu;  // CLR_INVALID: a pixel outside the canvas
constexpr bool IsSystemColor(Color c) { return (c & 0xFF000000u) == 0x80000000u; }
constexpr Color SystemColor(int index) { return 0x80000000u | static_cast<Color>(index & 0xFF); }
constexpr int kColorButtonText = 18;  // COLOR_BTNTEXT

// OleTranslateColor: a system-colour reference becomes the classic Windows default RGB
// of that index; a plain RGB value passes unchanged.
Color TranslateColor(Color c);

}  // namespace k2f
