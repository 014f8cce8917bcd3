#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace k2f {

// A calendar date and time of day to the second, no time zone.
struct DateTime {
    int year = 1601;
    int month = 1;
    int day = 1;
    int hour = 0;
    int minute = 0;
    int second = 0;
    friend bool operator==(const DateTime&, const DateTime&) = default;
};

// Decimal digits of any length to upper-case hexadecimal, no leading zeros ("0" for zero).
std::string DecToHex(const std::string& decimal);
// Hexadecimal digits to binary digits without leading zeros ("0" when there is no 1).
std::string HexToBin(const std::string& hex);
// A Windows file time (100 ns since 1601-01-01), rounded to the nearest second (a half
// second rounds up), in the proleptic Gregorian calendar. Past 9999-12-31 the calendar
// simply goes on: the largest count gives a date in the year 60056.
DateTime BytesToDate(const std::uint8_t bytes[8]);
// Little-endian unsigned integers of 2, 4, 6 and 8 bytes, as the readers' headers and
// records hold them; the caller keeps the bytes inside its buffer. Inline: a reader calls
// them for every record.
inline std::uint16_t Bytes2ToU16(const std::uint8_t bytes[2]) {
    return static_cast<std::uint16_t>(bytes[0] | (bytes[1] << 8));
}
inline std::uint32_t Bytes4ToU32(const std::uint8_t bytes[4]) {
    return bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) | (static_cast<std::uint32_t>(bytes[3]) << 24);
}
inline std::uint64_t Bytes8ToU64(const std::uint8_t bytes[8]) {
    return Bytes4ToU32(bytes) | (std::uint64_t{Bytes4ToU32(bytes + 4)} << 32);
}
inline std::int64_t Bytes6ToNum(const std::uint8_t bytes[6]) {
    return static_cast<std::int64_t>(Bytes4ToU32(bytes) | std::uint64_t{Bytes2ToU16(bytes + 4)} << 32);
}
double Bytes4ToNum(const std::uint8_t bytes[4]);
// From element 0 up to the first zero byte, at most count + 1 bytes, one character each.
std::string BytesToStr(const std::vector<std::uint8_t>& buffer, std::int16_t count);
// Bytes first..last (inclusive) as text; empty when first > last.
std::string BytesToText(const std::vector<std::uint8_t>& buffer, std::int32_t first, std::int32_t last);

// UTF-8 text with every control character (U+0000..U+001F, U+007F..U+009F) shown as its
// code in hexadecimal between angle brackets ("a\nb" gives "a<0A>b"), so that a caption
// made of file bytes is neither cut short nor split over lines.
std::string VisibleControlCharacters(std::string_view utf8);
// A caption made of outside text (file bytes, device names): control characters and
// bytes that form no character both shown as their codes between angle brackets.
std::string VisibleCaption(std::string_view utf8);

// The time column's text: short date "yyyy/M/d", a space, time "H:mm:ss"; a time of
// exactly 00:00:00 shows the date alone.
std::string FormatHitTime(const DateTime& time);

// FormatHitTime(BytesToDate(file time)) for the file times of a load, one after another:
// hits a second or so apart share their day, so the date is worked out and formatted only
// when the day changes, and the time of day is put after it.
class HitTimeText {
public:
    // The view holds until the next call.
    std::string_view Format(std::uint64_t fileTime);

private:
    std::string_view FormatSeconds(std::uint64_t seconds);

    bool haveDay_ = false;
    std::uint64_t dayFirstSecond_ = 0;  // seconds since 1601 at the day's midnight
    std::size_t dateLength_ = 0;
    char text_[40] = {};
    // The time text_ holds, for hits found in the same second or the next.
    bool haveLast_ = false;
    std::uint64_t lastSeconds_ = 0;
    std::size_t lastLength_ = 0;
};

}  // namespace k2f
