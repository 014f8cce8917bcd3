#include "support/NumericText.h"

#include <charconv>
#include <cstdint>
#include <limits>
#include <string>

namespace k2f {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::optional<double> NumericValue(std::string_view text) {
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && text[begin] == ' ') ++begin;
    while (end > begin && text[end - 1] == ' ') --end;
    std::string_view body = text.substr(begin, end - begin);

    std::size_t i = 0;
    bool negative = false;
    if (i < body.size() && (body[i] == '+' || body[i] == '-')) negative = body[i++] == '-';
    std::size_t mantissaStart = i;
    std::size_t digits = 0;
    while (i < body.size() && IsDigit(body[i])) ++i, ++digits;
    if (i < body.size() && body[i] == '.') {
        ++i;
        while (i < body.size() && IsDigit(body[i])) ++i, ++digits;
    }
    // Counts digits on both sides of the point, so "5." and ".5" pass while "." and "-" do not.
    if (digits == 0) return std::nullopt;
    if (i < body.size() && (body[i] == 'e' || body[i] == 'E')) {
        ++i;
        if (i < body.size() && (body[i] == '+' || body[i] == '-')) ++i;
        std::size_t exponentDigits = 0;
        while (i < body.size() && IsDigit(body[i])) ++i, ++exponentDigits;
        if (exponentDigits == 0) return std::nullopt;
    }
    if (i != body.size()) return std::nullopt;

    // from_chars takes no leading plus, so it gets the text after the sign.
    std::string_view number = body.substr(mantissaStart);
    double value = 0;
    auto [ptr, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
    if (ec == std::errc::result_out_of_range) {
        // Still a number, at the limit it runs into: a negative exponent underflows to 0.
        std::size_t e = number.find_first_of("eE");
        // "1e-400" gives 0 and "1e400" infinity; number[e + 1] exists, since the scan above
        // demanded an exponent digit.
        value = (e != std::string_view::npos && number[e + 1] == '-') ? 0.0 : std::numeric_limits<double>::infinity();
    } else if (ec != std::errc() || ptr != number.data() + number.size()) {
        return std::nullopt;
    }
    return negative ? -value : value;
}

std::int64_t CellValue(std::string_view text) {
    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';

    // The integer part, saturating rather than wrapping on absurdly long digit runs.
    constexpr std::uint64_t kLimit = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    std::uint64_t magnitude = 0;
    bool anyDigit = false;
    while (i < text.size() && IsDigit(text[i])) {
        anyDigit = true;
        std::uint64_t digit = static_cast<std::uint64_t>(text[i++] - '0');
        magnitude = magnitude > (kLimit - digit) / 10 ? kLimit : magnitude * 10 + digit;
    }
    // A fraction rounds the value half to even, as every float-to-integer step does.
    if (i < text.size() && text[i] == '.') {
        ++i;
        int firstFraction = -1;
        bool restNonZero = false;
        while (i < text.size() && IsDigit(text[i])) {
            anyDigit = true;
            if (firstFraction < 0)
                firstFraction = text[i] - '0';
            else if (text[i] != '0')
                restNonZero = true;
            ++i;
        }
        bool roundUp = firstFraction > 5 || (firstFraction == 5 && (restNonZero || (magnitude & 1) != 0));
        if (roundUp && magnitude < kLimit) ++magnitude;
    }
    if (!anyDigit) return 0;
    auto value = static_cast<std::int64_t>(magnitude);
    return negative ? -value : value;
}

}  // namespace k2f
