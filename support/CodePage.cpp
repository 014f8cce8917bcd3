#include "support/CodePage.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "system/SystemCodePage.h"

namespace k2f {
namespace {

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

constexpr char32_t kReplacement = 0xFFFD;

// Length of the whole UTF-8 sequence at the start of text; 1 for a stray or cut-off byte,
// so that skipping over bad input always makes progress and loses no good byte after it.
std::size_t Utf8SequenceLength(const char* text, std::size_t available) {
    auto lead = static_cast<unsigned char>(text[0]);
    std::size_t length = lead >= 0xF0 && lead < 0xF8   ? 4
                         : lead >= 0xE0 && lead < 0xF0 ? 3
                         : lead >= 0xC0 && lead < 0xE0 ? 2
                                                       : 1;
    if (length > available) return 1;
    for (std::size_t i = 1; i < length; ++i)
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) return 1;
    return length;
}

bool IsAscii(std::string_view bytes) {
    for (unsigned char c : bytes)
        if (c >= 0x80) return false;
    return true;
}

std::size_t AsciiPrefix(std::string_view bytes) {
    std::size_t n = 0;
    while (n < bytes.size() && static_cast<unsigned char>(bytes[n]) < 0x80) ++n;
    return n;
}

// An escaped byte in UTF-8: F4 8F, then BC to BF with the byte's top two bits, then 80 to
// BF with its low six.
void AppendEscapedByte(std::string& out, unsigned char byte) {
    out += '\xF4';
    out += '\x8F';
    out += static_cast<char>(0xBC | (byte >> 6));
    out += static_cast<char>(0x80 | (byte & 0x3F));
}

// The byte escaped at text[at]; -1 when no escaped byte starts there.
int EscapedByteAt(std::string_view text, std::size_t at) {
    if (at + 4 > text.size()) return -1;
    auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[at + k]); };
    if (byte(0) != 0xF4 || byte(1) != 0x8F || (byte(2) & 0xFC) != 0xBC || (byte(3) & 0xC0) != 0x80) return -1;
    return ((byte(2) & 0x03) << 6) | (byte(3) & 0x3F);
}

// Where the first escaped byte at or after `from` starts; text.size() when there is none.
std::size_t FindEscapedByte(std::string_view text, std::size_t from) {
    while (from < text.size()) {
        const void* hit = std::memchr(text.data() + from, 0xF4, text.size() - from);
        if (hit == nullptr) break;
        const auto at = static_cast<std::size_t>(static_cast<const char*>(hit) - text.data());
        if (EscapedByteAt(text, at) >= 0) return at;
        from = at + 1;
    }
    return text.size();
}

bool HoldsEscapedByte(std::string_view text) { return FindEscapedByte(text, 0) < text.size(); }

// Whether bytes form whole characters that encode back to the same bytes: 1 when they do,
// 0 when they decode but encode to other bytes, -1 when they form no whole character.
int RoundTrips(SystemCodePage& system, std::string_view bytes, std::string& text) {
    text.clear();
    if (system.Decode(bytes, text) != bytes.size()) return -1;
    if (HoldsEscapedByte(text)) return 0;
    std::string back;
    return system.Encode(text, back) == text.size() && back == bytes ? 1 : 0;
}

// Whether every character of a code page decodes from one byte sequence only, so that
// decoded text encodes back to its bytes without a check. Tried on every character of up
// to two bytes; a code page with longer ones is always checked.
bool DecodesOneToOne(SystemCodePage& system) {
    if (system.LongestCharacter() > 2) return false;
    std::string text;
    for (int lead = 0x80; lead <= 0xFF; ++lead) {
        const char one[1] = {static_cast<char>(lead)};
        const int single = RoundTrips(system, std::string_view(one, 1), text);
        if (single == 0) return false;
        if (single == 1) continue;
        for (int trail = 0; trail <= 0xFF; ++trail) {
            const char two[2] = {static_cast<char>(lead), static_cast<char>(trail)};
            if (RoundTrips(system, std::string_view(two, 2), text) == 0) return false;
        }
    }
    return true;
}

// The converter of the code page in use, opened when KESTRAND_CODEPAGE changes. Opening
// costs far more than a conversion, and the check of the code page more still, so both
// are kept while the setting stays the same.
struct Converter {
    bool opened = false;
    std::string requested;  // KESTRAND_CODEPAGE as last read; empty when unset
    std::string name;       // the code page in use
    bool known = true;      // false when `requested` names no code page the system knows
    std::unique_ptr<SystemCodePage> system;
    int oneToOne = -1;                // DecodesOneToOne, -1 until first needed
    std::size_t runsChecked = 0;      // runs checked one by one while oneToOne is unknown
    std::vector<std::int32_t> codes;  // CodePageCode of each BMP character, -2 = not yet known

    void Open(std::string_view setting) {
        opened = true;
        requested = std::string(setting);
        system.reset();
        oneToOne = -1;
        runsChecked = 0;
        codes.clear();
        if (!requested.empty()) system = OpenSystemCodePage(requested);
        known = system != nullptr || requested.empty();
        if (system != nullptr) {
            name = requested;
            return;
        }
        // An unknown name: the default rather than losing every non-ASCII text; the
        // commands tell the user (CodePageWarning).
        name = DefaultCodePageName();
        system = OpenSystemCodePage(name);
    }
    // Whether a decoded run needs no check that it encodes back. The check of the whole
    // code page costs as much as tens of thousands of runs checked one by one, and a
    // position file of a million hits of one keyword decodes a single run: the code page is
    // checked only once this many runs have been checked by themselves.
    static constexpr std::size_t kRunsBeforeCheckingAll = 4096;
    bool OneToOne() {
        if (oneToOne < 0 && ++runsChecked <= kRunsBeforeCheckingAll) return false;
        if (oneToOne < 0) oneToOne = DecodesOneToOne(*system) ? 1 : 0;
        return oneToOne == 1;
    }
};

Converter& Current() {
    thread_local Converter converter;
    const char* value = std::getenv("KESTRAND_CODEPAGE");
    const std::string_view setting = value != nullptr ? value : "";
    if (!converter.opened || setting != converter.requested) converter.Open(setting);
    return converter;
}

// Decodes a run the system found to be whole characters one character at a time: each
// that does not encode back to its own bytes is escaped byte by byte.
void DecodeByCharacter(SystemCodePage& system, std::string_view run, std::string& out) {
    const std::size_t longest = static_cast<std::size_t>(system.LongestCharacter());
    std::string text;
    std::size_t at = 0;
    while (at < run.size()) {
        std::size_t length = 1;
        int result = -1;
        for (; length <= longest && at + length <= run.size(); ++length) {
            result = RoundTrips(system, run.substr(at, length), text);
            if (result >= 0) break;
        }
        if (result == 1) {
            out += text;
            at += length;
        } else {
            AppendEscapedByte(out, static_cast<unsigned char>(run[at]));
            ++at;
        }
    }
}

// Decodes the longest start of bytes that forms whole characters and returns its length;
// a character that would not encode back to its bytes is escaped instead.
std::size_t DecodeRun(Converter& converter, std::string_view bytes, std::string& out) {
    if (converter.system == nullptr) {
        const std::size_t ascii = AsciiPrefix(bytes);
        out.append(bytes.substr(0, ascii));
        return ascii;
    }
    const std::size_t mark = out.size();
    const std::size_t used = converter.system->Decode(bytes, out);
    if (converter.OneToOne()) return used;
    const std::string_view decoded(out.data() + mark, out.size() - mark);
    std::string back;
    if (!HoldsEscapedByte(decoded) && converter.system->Encode(decoded, back) == decoded.size() &&
        back == bytes.substr(0, used))
        return used;
    out.resize(mark);
    DecodeByCharacter(*converter.system, bytes.substr(0, used), out);
    return used;
}

}  // namespace

std::string ActiveCodePage() { return Current().name; }

std::string CodePageWarning() {
    const Converter& converter = Current();
    if (converter.known) return {};
    return "环境变量 KESTRAND_CODEPAGE 的值“" + converter.requested + "”不是已知的代码页，文本改按 " + converter.name +
           " 读写";
}

std::string DecodeCodePage(std::string_view bytes) {
    // Every code page the tool meets is an ASCII superset: plain ASCII needs no conversion.
    if (IsAscii(bytes)) return std::string(bytes);
    Converter& converter = Current();
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 2);  // a GBK pair gives three bytes of UTF-8
    std::size_t at = 0;
    while (at < bytes.size()) {
        at += DecodeRun(converter, bytes.substr(at), out);
        // A byte that starts no character, or a lead byte cut off at the end.
        if (at < bytes.size()) AppendEscapedByte(out, static_cast<unsigned char>(bytes[at++]));
    }
    return out;
}

std::string EncodeCodePage(std::string_view utf8) {
    if (IsAscii(utf8)) return std::string(utf8);
    Converter& converter = Current();
    std::string out;
    out.reserve(utf8.size());
    std::size_t at = 0;
    while (at < utf8.size()) {
        const std::size_t runEnd = FindEscapedByte(utf8, at);
        while (at < runEnd) {
            const std::string_view run = utf8.substr(at, runEnd - at);
            at += converter.system != nullptr ? converter.system->Encode(run, out) : AsciiPrefix(run);
            if (at < runEnd) {
                // A character the code page lacks, or a broken UTF-8 sequence: one '?' for it.
                out += '?';
                at += Utf8SequenceLength(utf8.data() + at, runEnd - at);
            }
        }
        if (at < utf8.size()) {
            out += static_cast<char>(EscapedByteAt(utf8, at));
            at += 4;
        }
    }
    return out;
}

std::string DecodeUtf16Le(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    auto unit = [&](std::size_t at) {
        return static_cast<char32_t>(static_cast<unsigned char>(bytes[at]) |
                                     (static_cast<unsigned char>(bytes[at + 1]) << 8));
    };
    while (i + 1 < bytes.size()) {
        char32_t u = unit(i);
        i += 2;
        if (u >= 0xD800 && u <= 0xDBFF) {
            if (i + 1 < bytes.size()) {
                char32_t low = unit(i);
                if (low >= 0xDC00 && low <= 0xDFFF) {
                    i += 2;
                    const char32_t codePoint = 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00);
                    // The code points of escaped bytes are no character of any code page;
                    // taken as stored they would turn into bytes the keyword never held.
                    AppendUtf8(out, codePoint >= kEscapedByteBase ? U'?' : codePoint);
                    continue;
                }
            }
            AppendUtf8(out, kReplacement);
        } else if (u >= 0xDC00 && u <= 0xDFFF) {
            AppendUtf8(out, kReplacement);
        } else {
            AppendUtf8(out, u);
        }
    }
    if (i < bytes.size()) AppendUtf8(out, kReplacement);  // an odd byte at the end
    return out;
}

std::string VisibleText(std::string_view utf8) {
    std::size_t at = FindEscapedByte(utf8, 0);
    if (at == utf8.size()) return std::string(utf8);
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(utf8.size());
    std::size_t from = 0;
    while (at < utf8.size()) {
        const int byte = EscapedByteAt(utf8, at);
        out.append(utf8.substr(from, at - from));
        out += '<';
        out += kDigits[byte >> 4];
        out += kDigits[byte & 0x0F];
        out += '>';
        from = at + 4;
        at = FindEscapedByte(utf8, from);
    }
    out.append(utf8.substr(from));
    return out;
}

std::int32_t CodePageCode(char32_t codePoint) {
    if (codePoint < 0x80) return static_cast<std::int32_t>(codePoint);
    if (codePoint >= kEscapedByteBase && codePoint <= kEscapedByteBase + 0xFF)
        return static_cast<std::int32_t>(codePoint - kEscapedByteBase);
    if (codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF)) return -1;
    Converter& converter = Current();
    // Sorting asks for the same characters again and again: remember the BMP answers.
    if (codePoint < 0x10000) {
        if (converter.codes.empty()) converter.codes.assign(0x10000, -2);
        if (converter.codes[codePoint] != -2) return converter.codes[codePoint];
    }
    std::string utf8;
    AppendUtf8(utf8, codePoint);
    std::string bytes;
    std::int32_t code = -1;
    if (converter.system != nullptr && converter.system->Encode(utf8, bytes) == utf8.size()) {
        if (bytes.size() == 1)
            code = static_cast<unsigned char>(bytes[0]);
        else if (bytes.size() == 2)
            code = static_cast<unsigned char>(bytes[0]) * 256 + static_cast<unsigned char>(bytes[1]);
    }
    if (codePoint < 0x10000) converter.codes[codePoint] = code;
    return code;
}

}  // namespace k2f
