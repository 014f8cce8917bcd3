#pragma once
// windows.h for the Win32 host, included before any header of the controls: the wide
// API only, no min/max macros, and without the DrawText macro that would rename the
// controls' Canvas::DrawText in this translation unit alone.
#ifndef UNICODE
#define UNICODE
#endif
#ifndef _UNICODE
#define _UNICODE
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#undef DrawText

#include <string>
#include <string_view>

namespace k2f {

// The controls' texts are UTF-8; every Win32 call takes them as UTF-16. A byte sequence
// that forms no character becomes U+FFFD, as MultiByteToWideChar replaces it.
std::wstring WideFromUtf8(std::string_view utf8);
std::string Utf8FromWide(std::wstring_view wide);

}  // namespace k2f
