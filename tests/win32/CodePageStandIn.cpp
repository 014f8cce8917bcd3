// What the controls need of the code page layer, on WideCharToMultiByte, until the core's
// code page seam builds for Windows: the list's sort asks for the code of a character.
#include "platform/win32/Win32Api.h"

#include "support/CodePage.h"

namespace k2f {

std::string ActiveCodePage() { return "936"; }

std::int32_t CodePageCode(char32_t codePoint) {
    if (codePoint < 0x80) return static_cast<std::int32_t>(codePoint);
    if (codePoint > 0xFFFF) return -1;
    const wchar_t wide = static_cast<wchar_t>(codePoint);
    char bytes[4] = {};
    BOOL replaced = FALSE;
    const int length = WideCharToMultiByte(936, WC_NO_BEST_FIT_CHARS, &wide, 1, bytes, sizeof bytes, nullptr, &replaced);
    if (length <= 0 || replaced) return -1;
    if (length == 1) return static_cast<unsigned char>(bytes[0]);
    return static_cast<unsigned char>(bytes[0]) * 256 + static_cast<unsigned char>(bytes[1]);
}

bool IsDoubleByte(char32_t codePoint) {
    const std::int32_t code = CodePageCode(codePoint);
    return code > 0xFF && (code >> 8) >= 0x81;
}

}  // namespace k2f
