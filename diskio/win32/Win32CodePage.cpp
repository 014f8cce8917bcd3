// The code page conversions of support/CodePage.h on Windows, through
// MultiByteToWideChar and WideCharToMultiByte. The texts come out as on Linux: a byte that
// starts no character gives U+FFFD, a character the code page lacks (or broken UTF-8)
// gives one '?', never a look-alike (WC_NO_BEST_FIT_CHARS).
#include "diskio/win32/WindowsApi.h"

#include <cctype>
#include <cstdlib>
#include <optional>

#include "support/CodePage.h"

namespace k2f {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

void AppendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// The code point of the whole UTF-8 sequence at text[at], and its length; nothing (and a
// length of 1) for a stray, overlong, surrogate or cut-off sequence, so that skipping bad
// input always makes progress and loses no good byte after it.
bool NextCodePoint(std::string_view text, std::size_t at, char32_t& cp, std::size_t& length) {
    const auto lead = static_cast<unsigned char>(text[at]);
    length = 1;
    std::size_t need = lead < 0x80 ? 1 : lead >= 0xC2 && lead < 0xE0 ? 2 : lead >= 0xE0 && lead < 0xF0 ? 3
                                                                          : lead >= 0xF0 && lead < 0xF5 ? 4 : 0;
    if (need == 0 || at + need > text.size()) return false;
    cp = need == 1 ? lead : need == 2 ? lead & 0x1F : need == 3 ? lead & 0x0F : lead & 0x07;
    for (std::size_t k = 1; k < need; ++k) {
        const auto c = static_cast<unsigned char>(text[at + k]);
        if ((c & 0xC0) != 0x80) return false;
        cp = (cp << 6) | (c & 0x3F);
    }
    const char32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < smallest[need] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    length = need;
    return true;
}

bool IsAscii(std::string_view bytes) {
    for (unsigned char c : bytes)
        if (c >= 0x80) return false;
    return true;
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t k = 0; k < a.size(); ++k) {
        if (std::toupper(static_cast<unsigned char>(a[k])) != std::toupper(static_cast<unsigned char>(b[k]))) return false;
    }
    return true;
}

std::optional<UINT> Number(std::string_view digits) {
    if (digits.empty() || digits.size() > 5) return std::nullopt;
    UINT value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<UINT>(c - '0');
    }
    return value;
}

// KESTRAND_CODEPAGE as a Windows code page: a number (936), "CP" and a number (CP936),
// or one of the names iconv gives the code pages in use (GBK, UTF-8, ISO-8859-n,
// WINDOWS-125n). An unknown name, or a code page this system lacks, falls back to the
// system's ANSI code page rather than losing every non-ASCII text.
UINT CodePageNumber(std::string_view name) {
    std::optional<UINT> number = Number(name);
    if (!number && name.size() > 2 && EqualsIgnoringCase(name.substr(0, 2), "CP")) number = Number(name.substr(2));
    if (!number && EqualsIgnoringCase(name, "GBK")) number = 936;
    if (!number && (EqualsIgnoringCase(name, "UTF-8") || EqualsIgnoringCase(name, "UTF8"))) number = CP_UTF8;
    if (!number && name.size() > 9 && EqualsIgnoringCase(name.substr(0, 9), "ISO-8859-")) {
        if (std::optional<UINT> part = Number(name.substr(9)); part && *part >= 1 && *part <= 15) number = 28590 + *part;
    }
    if (!number && name.size() > 8 && EqualsIgnoringCase(name.substr(0, 8), "WINDOWS-")) number = Number(name.substr(8));
    if (number && IsValidCodePage(*number)) return *number;
    return GetACP();
}

UINT ActiveCodePageNumber() { return CodePageNumber(ActiveCodePage()); }

// One character of the code page at bytes[0..length), or nothing when those bytes are not
// exactly one character.
std::optional<std::wstring> DecodeOne(UINT codePage, const char* bytes, int length) {
    wchar_t wide[4];
    const int got = MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, bytes, length, wide, 4);
    if (got <= 0) return std::nullopt;
    return std::wstring(wide, static_cast<std::size_t>(got));
}

void AppendWide(std::string& out, std::wstring_view wide) {
    for (std::size_t k = 0; k < wide.size(); ++k) {
        const char32_t unit = wide[k];
        if (unit >= 0xD800 && unit <= 0xDBFF && k + 1 < wide.size() && wide[k + 1] >= 0xDC00 && wide[k + 1] <= 0xDFFF) {
            AppendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (static_cast<char32_t>(wide[k + 1]) - 0xDC00));
            ++k;
        } else if (unit >= 0xD800 && unit <= 0xDFFF) {
            AppendUtf8(out, kReplacement);
        } else {
            AppendUtf8(out, unit);
        }
    }
}

// The code page's bytes of one code point; nothing when the code page has no such
// character (WC_NO_BEST_FIT_CHARS: no look-alike stands in).
std::optional<std::string> EncodeOne(UINT codePage, char32_t cp) {
    wchar_t wide[2];
    int units = 1;
    if (cp >= 0x10000) {
        wide[0] = static_cast<wchar_t>(0xD800 + ((cp - 0x10000) >> 10));
        wide[1] = static_cast<wchar_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
        units = 2;
    } else {
        wide[0] = static_cast<wchar_t>(cp);
    }
    char bytes[8];
    BOOL usedDefault = FALSE;
    // UTF-8 and GB18030 hold every character and take no flags and no default character.
    const bool complete = codePage == CP_UTF8 || codePage == 54936;
    const int got = WideCharToMultiByte(codePage, complete ? 0 : WC_NO_BEST_FIT_CHARS, wide, units, bytes,
                                        sizeof bytes, nullptr, complete ? nullptr : &usedDefault);
    if (got <= 0 || usedDefault) return std::nullopt;
    return std::string(bytes, static_cast<std::size_t>(got));
}

}  // namespace

std::string ActiveCodePage() {
    const char* name = std::getenv("KESTRAND_CODEPAGE");
    if (name != nullptr && *name != '\0') return name;
    return "CP" + std::to_string(GetACP());
}

std::string DecodeCodePage(std::string_view bytes) {
    if (IsAscii(bytes)) return std::string(bytes);
    const UINT codePage = ActiveCodePageNumber();
    std::string out;
    out.reserve(bytes.size() * 2);
    const int size = static_cast<int>(bytes.size());
    if (const int units = MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, bytes.data(), size, nullptr, 0); units > 0) {
        std::wstring wide(static_cast<std::size_t>(units), L'\0');
        MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, bytes.data(), size, wide.data(), units);
        AppendWide(out, wide);
        return out;
    }
    // Character by character, so that a byte that starts none costs only itself: the
    // shortest run of bytes from here that forms one character is taken.
    std::size_t at = 0;
    while (at < bytes.size()) {
        if (static_cast<unsigned char>(bytes[at]) < 0x80) {
            out += bytes[at++];
            continue;
        }
        std::optional<std::wstring> character;
        int length = 1;
        for (; length <= 4 && at + static_cast<std::size_t>(length) <= bytes.size(); ++length) {
            character = DecodeOne(codePage, bytes.data() + at, length);
            if (character) break;
        }
        if (character) {
            AppendWide(out, *character);
            at += static_cast<std::size_t>(length);
        } else {
            AppendUtf8(out, kReplacement);
            ++at;
        }
    }
    return out;
}

std::string EncodeCodePage(std::string_view utf8) {
    if (IsAscii(utf8)) return std::string(utf8);
    const UINT codePage = ActiveCodePageNumber();
    std::string out;
    out.reserve(utf8.size());
    std::size_t at = 0;
    while (at < utf8.size()) {
        char32_t cp = 0;
        std::size_t length = 1;
        if (!NextCodePoint(utf8, at, cp, length)) {
            out += '?';
        } else if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (std::optional<std::string> encoded = EncodeOne(codePage, cp)) {
            out += *encoded;
        } else {
            out += '?';
        }
        at += length;
    }
    return out;
}

std::string DecodeUtf16Le(std::string_view bytes) {
    std::wstring wide;
    wide.reserve(bytes.size() / 2);
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        wide += static_cast<wchar_t>(static_cast<unsigned char>(bytes[i]) |
                                     (static_cast<unsigned char>(bytes[i + 1]) << 8));
    }
    std::string out;
    out.reserve(bytes.size());
    AppendWide(out, wide);
    if (bytes.size() % 2 != 0) AppendUtf8(out, kReplacement);  // an odd byte at the end
    return out;
}

std::int32_t CodePageCode(char32_t codePoint) {
    if (codePoint < 0x80) return static_cast<std::int32_t>(codePoint);
    if (codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF)) return -1;
    std::optional<std::string> bytes = EncodeOne(ActiveCodePageNumber(), codePoint);
    if (!bytes) return -1;
    if (bytes->size() == 1) return static_cast<unsigned char>((*bytes)[0]);
    if (bytes->size() == 2) return static_cast<unsigned char>((*bytes)[0]) * 256 + static_cast<unsigned char>((*bytes)[1]);
    return -1;
}

bool IsDoubleByte(char32_t codePoint) {
    std::int32_t code = CodePageCode(codePoint);
    return code > 0xFF && (code >> 8) >= 0x81;
}

}  // namespace k2f
