/*
 * Turns search terms, one a line, into byte patterns: a value and a mask of equal length, tagged
 * with the index of the line they came from. A line with the hex prefix is parsed byte by byte;
 * another line is decoded to code points, which are then encoded one character at a time. The
 * helpers report trouble through a shared `why` string, and a line counts as compiled only while
 * that string stays empty. SplitTermLines cuts a text into lines of the form CompileSearchTerms
 * takes.
 */
#include "search/SearchTerms.h"

#include <optional>

#include "support/CodePage.h"

namespace k2f {
namespace {

constexpr std::uint8_t kExact = 0xFF;
constexpr std::uint8_t kEitherCase = 0xDF;  // clears the bit that tells 'a' from 'A'

bool IsAsciiLetter(char32_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// The code points of a UTF-8 text; nullopt when it is not UTF-8.
std::optional<std::vector<char32_t>> CodePoints(std::string_view text) {
    std::vector<char32_t> points;
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const std::size_t length = lead < 0x80         ? 1
                                   : (lead >> 5) == 6  ? 2
                                   : (lead >> 4) == 14 ? 3
                                   : (lead >> 3) == 30 ? 4
                                                       : 0;
        // Zero length means a stray continuation byte or an invalid lead; the second test keeps
        // the loop below from reading past a sequence cut off at the end.
        if (length == 0 || i + length > text.size()) return std::nullopt;
        // The shift leaves the payload bits of the lead: 0x1F for two bytes, 0x0F for three, 0x07
        // for four.
        char32_t point = length == 1 ? lead : lead & (0x7F >> length);
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) return std::nullopt;
            point = point << 6 | (next & 0x3F);
        }
        // Indexed by sequence length, the smallest code point that needs it. C0 80 decodes to 0,
        // below 0x80, so this overlong form is refused, as are surrogates and values past 10FFFF.
        static constexpr char32_t kShortest[] = {0, 0, 0x80, 0x800, 0x10000};
        if (point < kShortest[length] || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) return std::nullopt;
        points.push_back(point);
        i += length;
    }
    return points;
}

// The inverse of CodePoints for one valid point: U+4E2D gives E4 B8 AD.
std::string Utf8Of(char32_t point) {
    std::string out;
    if (point < 0x80) {
        out += static_cast<char>(point);
    } else if (point < 0x800) {
        out += static_cast<char>(0xC0 | point >> 6);
        out += static_cast<char>(0x80 | (point & 0x3F));
    } else if (point < 0x10000) {
        out += static_cast<char>(0xE0 | point >> 12);
        out += static_cast<char>(0x80 | (point >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (point & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | point >> 18);
        out += static_cast<char>(0x80 | (point >> 12 & 0x3F));
        out += static_cast<char>(0x80 | (point >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (point & 0x3F));
    }
    return out;
}

// Value and mask grow together, and a folded value is stored with the case bit already cleared:
// 'k' (6B) becomes value 4B, mask DF.
void Add(SearchPattern& pattern, std::uint8_t byte, bool fold) {
    pattern.value.push_back(fold ? static_cast<std::uint8_t>(byte & kEitherCase) : byte);
    pattern.mask.push_back(fold ? kEitherCase : kExact);
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// "FF D8 ?? 4A": pairs of hexadecimal digits or "??", spaces between pairs optional.
bool ParseHex(std::string_view body, SearchPattern& pattern, std::string& why) {
    for (std::size_t i = 0; i < body.size();) {
        if (body[i] == ' ' || body[i] == '\t') {
            ++i;
            continue;
        }
        // Refuses a digit left alone, by a blank or by the end: "F F" fails at once, "ABC" after
        // AB was taken. It also makes body[i + 1] valid below.
        if (i + 1 >= body.size() || body[i + 1] == ' ' || body[i + 1] == '\t') {
            why = "十六进制字节须为两位（如 0A），或 ?? 表示任意字节";
            return false;
        }
        // Mask 0 compares no bit. A half wildcard such as "?A" falls to the digit branch and is
        // refused there.
        if (body[i] == '?' && body[i + 1] == '?') {
            pattern.value.push_back(0);
            pattern.mask.push_back(0);
        } else {
            const int high = HexDigit(body[i]);
            const int low = HexDigit(body[i + 1]);
            if (high < 0 || low < 0) {
                why = "不是十六进制字节：" + std::string(body.substr(i, 2));
                return false;
            }
            pattern.value.push_back(static_cast<std::uint8_t>(high << 4 | low));
            pattern.mask.push_back(kExact);
        }
        i += 2;
    }
    // The result rests on `why`, so the caller must pass it in empty.
    if (pattern.value.empty()) why = "hex: 之后没有字节";
    return why.empty();
}

// Setting bit 0x20 lowers ASCII capitals, so "HEX:" is accepted too.
bool StartsWithHex(std::string_view line) {
    if (line.size() < 4) return false;
    for (std::size_t i = 0; i < 3; ++i)
        if ((line[i] | 0x20) != "hex"[i]) return false;
    return line[3] == ':';
}

// A text line in the code page and, when asked, in UTF-16LE.
bool CompileText(std::string_view line, const SearchTermOptions& options, std::uint32_t term,
                 std::vector<SearchPattern>& patterns, std::string& why) {
    const auto points = CodePoints(line);
    if (!points) {
        why = "不是有效的 UTF-8 文字";
        return false;
    }
    SearchPattern codePage{{}, {}, term};
    for (char32_t point : *points) {
        // Encoding each character by itself lets the message name the one that failed.
        const std::string utf8 = Utf8Of(point);
        const std::string bytes = EncodeCodePage(utf8);
        // A character the code page lacks comes back as '?', which decodes to something else.
        if (bytes.empty() || DecodeCodePage(bytes) != utf8) {
            why = "代码页 " + ActiveCodePage() + " 无法表示字符“" + utf8 + "”";
            return false;
        }
        // Only a character of one byte is an ASCII letter: bytes inside a double-byte
        // character match exactly.
        const bool fold = !options.matchCase && bytes.size() == 1 && IsAsciiLetter(point);
        for (char byte : bytes) Add(codePage, static_cast<std::uint8_t>(byte), fold);
    }
    patterns.push_back(std::move(codePage));
    if (!options.utf16) return true;
    // Carries the same term as the code page pattern, so a hit of either belongs to the same line.
    SearchPattern wide{{}, {}, term};
    for (char32_t point : *points) {
        const bool fold = !options.matchCase && IsAsciiLetter(point);
        // Low byte first. Only the low byte may fold; the high byte must match exactly: 'a' gives
        // value 41 00, mask DF FF.
        const auto unit = [&](char32_t u, bool f) {
            Add(wide, static_cast<std::uint8_t>(u & 0xFF), f);
            Add(wide, static_cast<std::uint8_t>(u >> 8), false);
        };
        if (point < 0x10000) {
            unit(point, fold);
        } else {
            // A surrogate pair: U+1F600 less 0x10000 is F600, giving D83D and DE00, stored as 3D
            // D8 00 DE.
            unit(0xD800 + ((point - 0x10000) >> 10), false);
            unit(0xDC00 + ((point - 0x10000) & 0x3FF), false);
        }
    }
    patterns.push_back(std::move(wide));
    return true;
}

}  // namespace

bool CompileSearchTerms(const std::vector<std::string>& lines, const SearchTermOptions& options,
                        std::vector<SearchPattern>& patterns, TermProblem& problem) {
    patterns.clear();
    problem = {};
    if (lines.empty()) {
        problem.text = "没有搜索词";
        return false;
    }
    if (lines.size() > kMaxSearchTerms) {
        // Names the first line over the limit.
        problem = {kMaxSearchTerms + 1, "搜索词最多 " + std::to_string(kMaxSearchTerms) + " 个"};
        return false;
    }
    // Collected apart, so that a bad line leaves the caller's list empty instead of holding the
    // patterns of the lines before it.
    std::vector<SearchPattern> compiled;
    for (std::size_t index = 0; index < lines.size(); ++index) {
        const std::string& line = lines[index];
        std::string why;
        const auto term = static_cast<std::uint32_t>(index);
        if (line.empty()) {
            why = "空的搜索词";
        } else if (StartsWithHex(line)) {
            SearchPattern pattern{{}, {}, term};
            if (ParseHex(std::string_view(line).substr(4), pattern, why)) compiled.push_back(std::move(pattern));
        } else {
            // The returned bool can be ignored, because each failure also sets `why`, which is
            // tested below for both kinds of term.
            CompileText(line, options, term, compiled, why);
        }
        if (!why.empty()) {
            problem = {index + 1, why};
            return false;
        }
    }
    patterns = std::move(compiled);
    return true;
}

// Empty lines in the middle are kept, so positions still agree with the text: "a\r\n\nb\n" gives
// "a", "" and "b".
std::vector<std::string> SplitTermLines(std::string_view text) {
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    std::vector<std::string> lines;
    while (!text.empty()) {
        std::size_t end = text.find('\n');
        // Without a further LF, `end` is npos and substr takes all that is left.
        std::string_view line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.emplace_back(line);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

}  // namespace k2f
