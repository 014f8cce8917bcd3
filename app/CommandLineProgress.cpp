/*
 * Measures and shortens UTF-8 progress text by terminal columns, and paces how often such text is
 * written. Measuring and cutting share one decoder, so they agree on where characters end. The
 * throttle keeps the newest line apart from the last one written: an offered line is stored,
 * tested against the pace, and moved to the written state only when it is due.
 */
#include "app/CommandLineProgress.h"

#include <cstdint>

namespace k2f {
namespace {

// The length of the UTF-8 sequence that starts with lead, and its code point.
int Decode(std::string_view text, std::size_t at, char32_t& code) {
    const auto lead = static_cast<unsigned char>(text[at]);
    // A stray continuation byte or an invalid lead counts as a sequence of one, so callers always
    // move forward.
    const int length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 1;
    // A sequence cut off by the end of the text is taken as a single byte, so nothing past the end
    // is read.
    if (at + length > text.size()) {
        code = lead;
        return 1;
    }
    // The mask keeps the payload bits of the lead: for length 3, 0x7F >> 3 is 0x0F, the low four
    // bits of 1110xxxx.
    code = length == 1 ? lead : lead & (0x7F >> length);
    for (int k = 1; k < length; ++k) code = (code << 6) | (static_cast<unsigned char>(text[at + k]) & 0x3F);
    return length;
}

// The wide ranges of Unicode's East Asian Width that the program's texts use: Hangul Jamo,
// the CJK symbols, kana and ideographs, Hangul syllables, the compatibility ideographs, the
// full-width forms and the ideographs of the supplementary planes.
bool Wide(char32_t c) {
    return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0x303E) || (c >= 0x3041 && c <= 0x33FF) ||
           (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xA000 && c <= 0xA4CF) ||
           (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) ||
           (c >= 0xFF00 && c <= 0xFF60) || (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x20000 && c <= 0x3FFFD);
}

}  // namespace

int TerminalWidth(std::string_view text) {
    int width = 0;
    for (std::size_t at = 0; at < text.size();) {
        char32_t code = 0;
        at += Decode(text, at, code);
        width += Wide(code) ? 2 : 1;
    }
    return width;
}

std::string FitTerminalLine(std::string_view text, int columns) {
    if (columns <= 0) return std::string(text);
    int width = 0;
    for (std::size_t at = 0; at < text.size();) {
        char32_t code = 0;
        const int length = Decode(text, at, code);
        const int next = width + (Wide(code) ? 2 : 1);
        // The last column stays free: a terminal that wraps at its edge would move the cursor down.
        if (next >= columns) return std::string(text.substr(0, at));
        width = next;
        at += length;
    }
    return std::string(text);
}

std::string FitProgressLine(std::string_view text, int columns) {
    constexpr std::string_view kBar = " | ";
    const std::size_t lastBar = text.rfind(kBar);
    if (columns <= 0 || TerminalWidth(text) < columns || lastBar == std::string_view::npos)
        return FitTerminalLine(text, columns);
    const std::string_view last = text.substr(lastBar);  // with its bar
    // The last field's width is reserved before any other field is added. With columns 20 and a
    // last part 8 wide, leading fields and their bars may take at most 11.
    int width = TerminalWidth(last);
    std::string fitted;
    for (std::size_t at = 0; at < lastBar;) {
        const std::size_t bar = text.find(kBar, at);
        const std::string_view field = text.substr(at, bar - at);
        const int more = TerminalWidth(field) + (fitted.empty() ? 0 : TerminalWidth(kBar));
        if (width + more >= columns) break;
        if (!fitted.empty()) fitted += kBar;
        fitted += field;
        width += more;
        at = bar + kBar.size();
    }
    // Not even the first field fits beside the last, so the line is cut from its end.
    if (fitted.empty()) return FitTerminalLine(text, columns);
    return fitted + std::string(last);
}

std::string ProgressLineStage(std::string_view line) {
    constexpr std::string_view kBar = " | ";
    const std::size_t first = line.find(kBar);
    if (first == std::string_view::npos) return {};
    int fields = 1;
    // Each bar found adds a field to the initial one: "a | b | c" gives "a#3".
    for (std::size_t at = first; at != std::string_view::npos; at = line.find(kBar, at + kBar.size())) ++fields;
    return std::string(line.substr(0, first)) + "#" + std::to_string(fields);
}

bool ProgressThrottle::DueNow(std::uint32_t now) const {
    // Unsigned subtraction keeps the elapsed time right when the millisecond counter wraps past
    // its 32-bit maximum.
    if (!anyWritten_) return now - start_ >= pace_.firstAfterMs;
    const bool newStage = !newestStage_.empty() && newestStage_ != writtenStage_;
    return now - last_ >= (newStage ? pace_.stageGapMs : pace_.intervalMs);
}

void ProgressThrottle::Take(std::uint32_t now) {
    written_ = newest_;
    writtenStage_ = newestStage_;
    last_ = now;
    anyWritten_ = true;
    held_ = false;
}

bool ProgressThrottle::Offer(std::string_view line, std::uint32_t now) {
    newest_ = std::string(line);
    newestStage_ = ProgressLineStage(line);
    held_ = !anyWritten_ || newest_ != written_;
    return Due(now);
}

bool ProgressThrottle::Due(std::uint32_t now) {
    if (!held_ || !DueNow(now)) return false;
    Take(now);
    return true;
}

void ProgressThrottle::Cleared() {
    // Only the text is forgotten; last_ and anyWritten_ stay, so the rewrite still waits for the
    // usual interval.
    written_.clear();
    held_ = !newest_.empty();
}

}  // namespace k2f
