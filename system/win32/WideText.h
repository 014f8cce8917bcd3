#pragma once
// Text at the edge of the wide (W) Win32 calls: the program keeps UTF-8 inside.
#include <string>
#include <string_view>

namespace k2f::win32 {

// UTF-8 to UTF-16; a broken sequence becomes U+FFFD.
std::wstring WideFromUtf8(std::string_view utf8);
// UTF-16 to UTF-8; a lone surrogate becomes U+FFFD.
std::string Utf8FromWide(std::wstring_view wide);

// The path as CreateFileW takes it. A path longer than MAX_PATH (260) characters is made
// absolute and given the "\\?\" prefix ("\\?\UNC\" for a share), which lifts the limit
// on the systems that have it; "\\.\" and "\\?\" paths pass as they are.
std::wstring FilePathForCreateFile(const std::string& utf8Path);

// The system's text for a Win32 error code, without its closing line break; the number
// when the system has none.
std::string WindowsErrorText(unsigned long error);

}  // namespace k2f::win32
