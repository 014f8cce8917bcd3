#include "support/CodePage.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <iconv.h>
#include <vector>

namespace k2f {
namespace {

constexpr const char* kDefaultCodePage = "CP936";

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
    std::size_t length = lead >= 0xF0 && lead < 0xF8 ? 4 : lead >= 0xE0 && lead < 0xF0 ? 3 : lead >= 0xC0 && lead < 0xE0 ? 2 : 1;
    if (length > available) return 1;
    for (std::size_t i = 1; i < length; ++i)
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) return 1;
    return length;
}

// The iconv descriptors of one code page, opened on first use and kept while the code
// page stays the same. Opening a descriptor costs far more than a conversion.
struct Converters {
    std::string codePage;
    iconv_t decode = reinterpret_cast<iconv_t>(-1);  // code page -> UTF-8
    iconv_t encode = reinterpret_cast<iconv_t>(-1);  // UTF-8 -> code page
    std::vector<std::int32_t> codes;                 // CodePageCode of each BMP character, -2 = not yet known

    ~Converters() { Close(); }
    void Close() {
        if (decode != reinterpret_cast<iconv_t>(-1)) iconv_close(decode);
        if (encode != reinterpret_cast<iconv_t>(-1)) iconv_close(encode);
        decode = encode = reinterpret_cast<iconv_t>(-1);
        codes.clear();
    }
    void Use(const std::string& name) {
        if (name == codePage && decode != reinterpret_cast<iconv_t>(-1)) return;
        Close();
        codePage = name;
        decode = iconv_open("UTF-8", name.c_str());
        encode = iconv_open(name.c_str(), "UTF-8");
        if (decode == reinterpret_cast<iconv_t>(-1) || encode == reinterpret_cast<iconv_t>(-1)) {
            // An unknown name in KESTRAND_CODEPAGE: fall back to the tool's own code page
            // rather than losing every non-ASCII text.
            Close();
            codePage = name;
            decode = iconv_open("UTF-8", kDefaultCodePage);
            encode = iconv_open(kDefaultCodePage, "UTF-8");
        }
    }
};

Converters& CurrentConverters() {
    thread_local Converters converters;
    converters.Use(ActiveCodePage());
    return converters;
}

bool IsAscii(std::string_view bytes) {
    for (unsigned char c : bytes)
        if (c >= 0x80) return false;
    return true;
}

}  // namespace

std::string ActiveCodePage() {
    const char* name = std::getenv("KESTRAND_CODEPAGE");
    return (name != nullptr && *name != '\0') ? std::string(name) : std::string(kDefaultCodePage);
}

std::string DecodeCodePage(std::string_view bytes) {
    // Every code page the tool meets is an ASCII superset: plain ASCII needs no iconv.
    if (IsAscii(bytes)) return std::string(bytes);
    Converters& conv = CurrentConverters();
    iconv(conv.decode, nullptr, nullptr, nullptr, nullptr);

    std::string out;
    out.reserve(bytes.size() * 2);
    char buffer[256];
    char* in = const_cast<char*>(bytes.data());
    std::size_t inLeft = bytes.size();
    while (inLeft > 0) {
        char* outPtr = buffer;
        std::size_t outLeft = sizeof buffer;
        std::size_t rc = iconv(conv.decode, &in, &inLeft, &outPtr, &outLeft);
        out.append(buffer, static_cast<std::size_t>(outPtr - buffer));
        if (rc != static_cast<std::size_t>(-1)) break;
        if (errno == E2BIG) continue;
        // EILSEQ: a byte that starts no character; EINVAL: a lead byte cut off at the end.
        AppendUtf8(out, kReplacement);
        ++in;
        --inLeft;
        iconv(conv.decode, nullptr, nullptr, nullptr, nullptr);
    }
    return out;
}

std::string EncodeCodePage(std::string_view utf8) {
    if (IsAscii(utf8)) return std::string(utf8);
    Converters& conv = CurrentConverters();
    iconv(conv.encode, nullptr, nullptr, nullptr, nullptr);

    std::string out;
    out.reserve(utf8.size());
    char buffer[256];
    char* in = const_cast<char*>(utf8.data());
    std::size_t inLeft = utf8.size();
    while (inLeft > 0) {
        char* outPtr = buffer;
        std::size_t outLeft = sizeof buffer;
        std::size_t rc = iconv(conv.encode, &in, &inLeft, &outPtr, &outLeft);
        out.append(buffer, static_cast<std::size_t>(outPtr - buffer));
        if (rc != static_cast<std::size_t>(-1)) break;
        if (errno == E2BIG) continue;
        // A character the code page lacks, or a broken UTF-8 sequence: one '?' for it.
        out += '?';
        std::size_t skip = Utf8SequenceLength(in, inLeft);
        in += skip;
        inLeft -= skip;
        iconv(conv.encode, nullptr, nullptr, nullptr, nullptr);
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
                    AppendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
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

std::int32_t CodePageCode(char32_t codePoint) {
    if (codePoint < 0x80) return static_cast<std::int32_t>(codePoint);
    if (codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF)) return -1;
    Converters& conv = CurrentConverters();
    // Sorting asks for the same characters again and again: remember the BMP answers.
    if (codePoint < 0x10000) {
        if (conv.codes.empty()) conv.codes.assign(0x10000, -2);
        if (conv.codes[codePoint] != -2) return conv.codes[codePoint];
    }
    std::string utf8;
    AppendUtf8(utf8, codePoint);
    char in[4];
    std::copy(utf8.begin(), utf8.end(), in);
    char* inPtr = in;
    std::size_t inLeft = utf8.size();
    char out[8];
    char* outPtr = out;
    std::size_t outLeft = sizeof out;
    iconv(conv.encode, nullptr, nullptr, nullptr, nullptr);
    std::int32_t code = -1;
    if (iconv(conv.encode, &inPtr, &inLeft, &outPtr, &outLeft) != static_cast<std::size_t>(-1)) {
        std::size_t n = static_cast<std::size_t>(outPtr - out);
        if (n == 1) code = static_cast<unsigned char>(out[0]);
        else if (n == 2) code = static_cast<unsigned char>(out[0]) * 256 + static_cast<unsigned char>(out[1]);
    }
    if (codePoint < 0x10000) conv.codes[codePoint] = code;
    return code;
}

bool IsDoubleByte(char32_t codePoint) {
    std::int32_t code = CodePageCode(codePoint);
    return code > 0xFF && (code >> 8) >= 0x81;
}

}  // namespace k2f
