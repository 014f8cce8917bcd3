#include "support/Conversions.h"

#include <algorithm>

#include "support/CodePage.h"

namespace k2f {
namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

std::string HexOf(std::uint64_t value) {
    if (value == 0) return "0";
    char digits[16];
    int n = 0;
    while (value != 0) {
        digits[n++] = kHexDigits[value & 0xF];
        value >>= 4;
    }
    std::string out(static_cast<std::size_t>(n), '0');
    for (int i = 0; i < n; ++i) out[static_cast<std::size_t>(i)] = digits[n - 1 - i];
    return out;
}

int DigitValue(char c) { return (c >= '0' && c <= '9') ? c - '0' : 0; }

// Days since 1970-01-01 to a proleptic Gregorian date (H. Hinnant's civil_from_days).
void CivilFromDays(std::int64_t days, int& year, int& month, int& day) {
    days += 719468;
    std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    std::int64_t dayOfEra = days - era * 146097;
    std::int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    std::int64_t mp = (5 * dayOfYear + 2) / 153;
    day = static_cast<int>(dayOfYear - (153 * mp + 2) / 5 + 1);
    month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    year = static_cast<int>(yearOfEra + era * 400 + (month <= 2 ? 1 : 0));
}

constexpr std::int64_t kDaysFrom1601To1970 = 134774;

}  // namespace

std::string DecToHex(const std::string& decimal) {
    std::size_t first = 0;
    while (first < decimal.size() && DigitValue(decimal[first]) == 0) ++first;
    std::string digits = decimal.substr(first);
    // Up to 19 digits fit 64 bits; that covers every offset a position file can hold.
    if (digits.size() <= 19) {
        std::uint64_t value = 0;
        for (char c : digits) value = value * 10 + static_cast<std::uint64_t>(DigitValue(c));
        return HexOf(value);
    }
    // Longer numbers: long division of the digit string by 16, one hex digit per pass.
    std::string result;
    while (!digits.empty()) {
        std::string quotient;
        int remainder = 0;
        for (char c : digits) {
            int current = remainder * 10 + DigitValue(c);
            int q = current / 16;
            remainder = current % 16;
            if (!quotient.empty() || q != 0) quotient += static_cast<char>('0' + q);
        }
        result += kHexDigits[remainder];
        digits = std::move(quotient);
    }
    std::reverse(result.begin(), result.end());
    return result;
}

std::string HexToBin(const std::string& hex) {
    static constexpr char kTable[] = "0000000100100011010001010110011110001001101010111100110111101111";
    std::string bits;
    bits.reserve(hex.size() * 4);
    for (char c : hex) {
        int v = 0;
        if (c >= '0' && c <= '9')
            v = c - '0';
        else if (c >= 'A' && c <= 'F')
            v = c - 'A' + 10;
        else if (c >= 'a' && c <= 'f')
            v = c - 'a' + 10;
        bits.append(kTable + 4 * v, 4);
    }
    std::size_t one = bits.find('1');
    return one == std::string::npos ? std::string("0") : bits.substr(one);
}

DateTime BytesToDate(const std::uint8_t bytes[8]) {
    std::uint64_t ticks = 0;
    for (int i = 7; i >= 0; --i) ticks = (ticks << 8) | bytes[i];
    constexpr std::uint64_t kTicksPerSecond = 10'000'000;
    // Nearest second, a half rounding up; done on the quotient so the largest count cannot overflow.
    std::uint64_t seconds = ticks / kTicksPerSecond + ((ticks % kTicksPerSecond) >= kTicksPerSecond / 2 ? 1 : 0);
    auto days = static_cast<std::int64_t>(seconds / 86400);
    auto secondOfDay = static_cast<int>(seconds % 86400);
    DateTime t;
    // Past 9999-12-31 the calendar simply goes on (year 10000 and later, up to about 60056).
    CivilFromDays(days - kDaysFrom1601To1970, t.year, t.month, t.day);
    t.hour = secondOfDay / 3600;
    t.minute = secondOfDay / 60 % 60;
    t.second = secondOfDay % 60;
    return t;
}

double Bytes4ToNum(const std::uint8_t bytes[4]) { return static_cast<double>(Bytes4ToU32(bytes)); }

std::string BytesToStr(const std::vector<std::uint8_t>& buffer, std::int16_t count) {
    std::size_t limit = std::min(buffer.size(), count < 0 ? std::size_t{0} : static_cast<std::size_t>(count) + 1);
    std::size_t end = 0;
    while (end < limit && buffer[end] != 0) ++end;
    return DecodeCodePage(std::string_view(reinterpret_cast<const char*>(buffer.data()), end));
}

std::string BytesToText(const std::vector<std::uint8_t>& buffer, std::int32_t first, std::int32_t last) {
    // Callers keep the indices inside the buffer; clamp anyway so a bad record reads short.
    if (first < 0) first = 0;
    auto size = static_cast<std::int64_t>(buffer.size());
    std::int64_t end = std::min<std::int64_t>(static_cast<std::int64_t>(last) + 1, size);
    if (first >= end) return {};
    return DecodeCodePage(
        std::string_view(reinterpret_cast<const char*>(buffer.data()) + first, static_cast<std::size_t>(end - first)));
}

std::string VisibleControlCharacters(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        auto byte = static_cast<unsigned char>(utf8[i]);
        unsigned code = 0x100;  // not a control character
        if (byte < 0x20 || byte == 0x7F) code = byte;
        // U+0080..U+009F are C2 80..C2 9F in UTF-8.
        else if (byte == 0xC2 && i + 1 < utf8.size() && static_cast<unsigned char>(utf8[i + 1]) >= 0x80 &&
                 static_cast<unsigned char>(utf8[i + 1]) <= 0x9F)
            code = static_cast<unsigned char>(utf8[++i]);
        if (code == 0x100) {
            out += utf8[i];
            continue;
        }
        out += '<';
        out += kHexDigits[code >> 4];
        out += kHexDigits[code & 0xF];
        out += '>';
    }
    return out;
}

std::string VisibleCaption(std::string_view utf8) { return VisibleText(VisibleControlCharacters(utf8)); }

std::string FormatHitTime(const DateTime& time) {
    // Built by hand in a local buffer: a load formats one time per hit.
    char text[40];
    char* end = text;
    auto number = [&end](int value, int minDigits) {
        char digits[12];
        int n = 0;
        unsigned v = value < 0 ? 0u : static_cast<unsigned>(value);
        do {
            digits[n++] = static_cast<char>('0' + v % 10);
            v /= 10;
        } while (v != 0 || n < minDigits);
        while (n > 0) *end++ = digits[--n];
    };
    number(time.year, 4);
    *end++ = '/';
    number(time.month, 1);
    *end++ = '/';
    number(time.day, 1);
    if (time.hour != 0 || time.minute != 0 || time.second != 0) {
        *end++ = ' ';
        number(time.hour, 1);
        *end++ = ':';
        number(time.minute, 2);
        *end++ = ':';
        number(time.second, 2);
    }
    return std::string(text, end);
}

std::string_view HitTimeText::Format(std::uint64_t fileTime) {
    constexpr std::uint64_t kTicksPerSecond = 10'000'000;
    // Rounded as BytesToDate rounds.
    const std::uint64_t seconds =
        fileTime / kTicksPerSecond + ((fileTime % kTicksPerSecond) >= kTicksPerSecond / 2 ? 1 : 0);
    // Hits of one search come seconds apart or in the same second: the text of the one
    // before, or its last digit counted on, where that digit is not a 9 and the text shows
    // a time (one second past midnight shows one).
    if (haveLast_ && seconds - lastSeconds_ <= 1) {
        if (seconds == lastSeconds_) return {text_, lastLength_};
        if (lastLength_ > dateLength_ && text_[lastLength_ - 1] != '9') {
            ++text_[lastLength_ - 1];
            lastSeconds_ = seconds;
            return {text_, lastLength_};
        }
    }
    const std::string_view text = FormatSeconds(seconds);
    haveLast_ = true;
    lastSeconds_ = seconds;
    lastLength_ = text.size();
    return text;
}

std::string_view HitTimeText::FormatSeconds(std::uint64_t seconds) {
    constexpr std::uint64_t kSecondsPerDay = 86400;
    if (!haveDay_ || seconds < dayFirstSecond_ || seconds - dayFirstSecond_ >= kSecondsPerDay) {
        dayFirstSecond_ = seconds - seconds % kSecondsPerDay;
        DateTime midnight;
        CivilFromDays(static_cast<std::int64_t>(seconds / kSecondsPerDay) - kDaysFrom1601To1970, midnight.year,
                      midnight.month, midnight.day);
        const std::string date = FormatHitTime(midnight);
        dateLength_ = std::min(date.size(), sizeof text_ - 9);
        std::copy_n(date.data(), dateLength_, text_);
        haveDay_ = true;
    }
    const auto secondOfDay = static_cast<unsigned>(seconds - dayFirstSecond_);
    if (secondOfDay == 0) return {text_, dateLength_};  // midnight shows the date alone
    const unsigned hour = secondOfDay / 3600;
    const unsigned minute = secondOfDay / 60 % 60;
    const unsigned second = secondOfDay % 60;
    char* end = text_ + dateLength_;
    *end++ = ' ';
    if (hour >= 10) *end++ = static_cast<char>('0' + hour / 10);
    *end++ = static_cast<char>('0' + hour % 10);
    *end++ = ':';
    *end++ = static_cast<char>('0' + minute / 10);
    *end++ = static_cast<char>('0' + minute % 10);
    *end++ = ':';
    *end++ = static_cast<char>('0' + second / 10);
    *end++ = static_cast<char>('0' + second % 10);
    return {text_, static_cast<std::size_t>(end - text_)};
}

}  // namespace k2f
