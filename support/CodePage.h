#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace k2f {

// The ANSI code page of the systems the tool is made for: 936 (GBK), unless the
// environment variable KESTRAND_CODEPAGE names another iconv code page. Conversions go
// through iconv; a byte sequence that forms no character becomes U+FFFD.
std::string ActiveCodePage();

// Code-page bytes to UTF-8, decoded as a whole (a GBK pair gives its Chinese character).
std::string DecodeCodePage(std::string_view bytes);
// UTF-8 to code-page bytes; a character the code page lacks becomes '?'.
std::string EncodeCodePage(std::string_view utf8);
// UTF-16LE bytes to UTF-8 (position files whose header says the keywords are Unicode).
std::string DecodeUtf16Le(std::string_view bytes);

// The code of one character (UTF-8 code point cp) in the code page: a single byte below
// 0x100, or lead byte x 256 + trail byte for a double-byte character; -1 when the code
// page has no such character.
std::int32_t CodePageCode(char32_t codePoint);
// True when the character's code has a lead byte of 0x81 or more (a Chinese character in GBK).
bool IsDoubleByte(char32_t codePoint);

}  // namespace k2f
