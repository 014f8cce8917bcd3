#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace k2f {

// Texts of PXT files and keywords of position files are bytes of a code page; inside the
// program they are UTF-8. The code page is 936 (GBK) on Linux and the system's ANSI code
// page on Windows, unless the environment variable KESTRAND_CODEPAGE names another: a
// number (936), CP and a number (CP936), or a name the system knows (GBK).
//
// Every byte survives a round trip: a byte that forms no character of the code page
// decodes to the code point kEscapedByteBase + the byte, which no code page maps to
// (the end of plane 16's private use area), and that code point encodes back to the byte.
// A character the code page lacks encodes as '?'.
inline constexpr char32_t kEscapedByteBase = 0x10FF00;

// The code page in use: the one KESTRAND_CODEPAGE names, or the default when it is unset
// or names none the system knows.
std::string ActiveCodePage();
// When KESTRAND_CODEPAGE names a code page the system does not know: the message that
// says so and names the code page used instead. Empty otherwise.
std::string CodePageWarning();

// Code-page bytes to UTF-8, decoded as a whole (a GBK pair gives its Chinese character).
std::string DecodeCodePage(std::string_view bytes);
// UTF-8 to code-page bytes: escaped bytes become their byte again; a character the code
// page lacks, or a broken UTF-8 sequence, becomes '?'.
std::string EncodeCodePage(std::string_view utf8);
// UTF-16LE bytes to UTF-8 (position files whose header says the keywords are Unicode).
std::string DecodeUtf16Le(std::string_view bytes);

// A text as the controls show it: each escaped byte as its two hexadecimal digits between
// angle brackets («<AA>»); everything else unchanged.
std::string VisibleText(std::string_view utf8);

// The code of one character (UTF-8 code point cp) in the code page: a single byte below
// 0x100, or lead byte x 256 + trail byte for a double-byte character; -1 when the code
// page has no such character. An escaped byte's code is the byte.
std::int32_t CodePageCode(char32_t codePoint);

}  // namespace k2f
