#include "formats/PositionWriter.h"

#include <limits>
#include <optional>
#include <ostream>

#include "support/CodePage.h"

namespace k2f {
namespace {

constexpr std::size_t kPieceBytes = std::size_t{1} << 20;
constexpr std::uint8_t kSearchHitFlag = 0x01;
constexpr std::int64_t kSectorBytes = 512;
constexpr std::uint64_t kTicksPerSecond = 10'000'000;

void PutLe(std::string& out, std::uint64_t value, int width) {
    for (int i = 0; i < width; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

// Reads 1 to maxDigits decimal digits at text[at]; nothing when there are none or more.
std::optional<int> Digits(std::string_view text, std::size_t& at, std::size_t maxDigits) {
    std::size_t start = at;
    int value = 0;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9' && at - start < maxDigits)
        value = value * 10 + (text[at++] - '0');
    if (at == start || (at < text.size() && text[at] >= '0' && text[at] <= '9')) return std::nullopt;
    return value;
}

bool Take(std::string_view text, std::size_t& at, char c) {
    if (at >= text.size() || text[at] != c) return false;
    ++at;
    return true;
}

bool IsLeapYear(std::int64_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int DaysInMonth(std::int64_t year, int month) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

// Days from 1601-01-01 to a proleptic Gregorian date (H. Hinnant's days_from_civil,
// moved from 1970 to the FILETIME epoch).
std::int64_t DaysSince1601(std::int64_t year, int month, int day) {
    year -= month <= 2 ? 1 : 0;
    const std::int64_t era = year / 400;  // years here are never negative
    const std::int64_t yearOfEra = year - era * 400;
    const std::int64_t dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const std::int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    constexpr std::int64_t kDaysFrom0000To1601 = 584694;  // 0000-03-01 to 1601-01-01
    return era * 146097 + dayOfEra - kDaysFrom0000To1601;
}

// The length of the UTF-8 sequence at text[0]; 1 for a stray or cut-off byte, so a
// broken text still moves on one byte at a time.
std::size_t Utf8Length(std::string_view text) {
    const auto lead = static_cast<unsigned char>(text[0]);
    const std::size_t length = lead >= 0xF0 && lead < 0xF8 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    if (length > text.size()) return 1;
    for (std::size_t i = 1; i < length; ++i)
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) return 1;
    return length;
}

}  // namespace

std::uint64_t HitTimeToFileTime(std::string_view text) {
    // FormatHitTime writes the year with at least four digits; the calendar runs on to
    // about the year 60056 before a FILETIME overflows.
    std::size_t at = 0;
    const auto year = Digits(text, at, 5);
    if (!year || !Take(text, at, '/')) return 0;
    const auto month = Digits(text, at, 2);
    if (!month || !Take(text, at, '/')) return 0;
    const auto day = Digits(text, at, 2);
    if (!day) return 0;
    int hour = 0;
    int minute = 0;
    int second = 0;
    if (at < text.size()) {
        if (!Take(text, at, ' ')) return 0;
        const auto h = Digits(text, at, 2);
        if (!h || !Take(text, at, ':')) return 0;
        const auto m = Digits(text, at, 2);
        if (!m || !Take(text, at, ':')) return 0;
        const auto s = Digits(text, at, 2);
        if (!s || at != text.size()) return 0;
        hour = *h;
        minute = *m;
        second = *s;
    }
    if (*year < 1601 || *month < 1 || *month > 12 || *day < 1 || *day > DaysInMonth(*year, *month)) return 0;
    if (hour > 23 || minute > 59 || second > 59) return 0;
    const auto seconds = static_cast<std::uint64_t>(DaysSince1601(*year, *month, *day)) * 86400 +
                         static_cast<std::uint64_t>(hour * 3600 + minute * 60 + second);
    std::uint64_t ticks = 0;
    if (__builtin_mul_overflow(seconds, kTicksPerSecond, &ticks)) return 0;
    return ticks;
}

std::string PositionDescription(std::string_view keyword) {
    std::string whole = EncodeCodePage(keyword);
    if (whole.size() <= kMaxPositionDescriptionBytes) return whole;
    // Character by character only for the rare keyword that is too long: the bytes of one
    // character are known only from the conversion.
    std::string cut;
    cut.reserve(kMaxPositionDescriptionBytes);
    while (!keyword.empty()) {
        const std::size_t length = Utf8Length(keyword);
        const std::string bytes = EncodeCodePage(keyword.substr(0, length));
        if (cut.size() + bytes.size() > kMaxPositionDescriptionBytes) break;
        cut += bytes;
        keyword.remove_prefix(length);
    }
    return cut;
}

std::uint64_t WholeSecondFileTime(std::uint64_t fileTime) {
    const std::uint64_t seconds =
        fileTime / kTicksPerSecond + (fileTime % kTicksPerSecond >= kTicksPerSecond / 2 ? 1 : 0);
    std::uint64_t ticks = 0;
    if (__builtin_mul_overflow(seconds, kTicksPerSecond, &ticks)) return 0;
    return ticks;
}

PositionFileWriter::PositionFileWriter(std::ostream& out, std::uint32_t recordCount)
    : PositionFileWriter(
          [&out](std::string_view bytes) {
              out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
              out.flush();
              return static_cast<bool>(out);
          },
          recordCount) {}

PositionFileWriter::PositionFileWriter(std::function<bool(std::string_view)> sink, std::uint32_t recordCount)
    : sink_(std::move(sink)), recordCount_(recordCount) {
    buffer_.reserve(kPieceBytes + 2 * 65536);
    buffer_.append(kPositionFileMagic);
    buffer_.append(16 - kPositionFileMagic.size(), '\0');
    PutLe(buffer_, 0, 4);  // header flags: descriptions in the code page, not UTF-16
    PutLe(buffer_, recordCount, 4);
}

void PositionFileWriter::Add(const PositionRecord& record) {
    Add(record.offset, record.sizeSectors, HitTimeToFileTime(record.time), record.keyword);
}

void PositionFileWriter::Add(std::int64_t offset, std::int64_t sizeSectors, std::uint64_t fileTime,
                             std::string_view keyword) {
    if (added_ == 0 || keyword != lastKeyword_) {
        lastKeyword_.assign(keyword);
        lastDescription_ = PositionDescription(keyword);
    }
    std::uint64_t length = kPositionRecordFixedBytes + lastDescription_.size();
    if (added_ == 0) firstLength_ = length;
    allFirstLength_ = allFirstLength_ && length == firstLength_;
    const bool last = added_ + 1 == recordCount_;
    const bool padding =
        last && !allFirstLength_ && recordBytes_ + length == std::uint64_t{recordCount_} * firstLength_;
    if (padding) ++length;

    std::int64_t sizeBytes = 0;
    if (sizeSectors > 0 && __builtin_mul_overflow(sizeSectors, kSectorBytes, &sizeBytes))
        sizeBytes = std::numeric_limits<std::int64_t>::max() / kSectorBytes * kSectorBytes;
    // The fixed fields are laid out apart and appended at once: a string's append per byte
    // checks its room each time, and that was most of the writer's time.
    char fixed[kPositionRecordFixedBytes];
    const auto put = [&fixed](std::size_t at, std::uint64_t value, int width) {
        for (int i = 0; i < width; ++i) fixed[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
    };
    put(0, length, 2);
    put(2, 0, 2);
    put(4, static_cast<std::uint64_t>(offset > 0 ? offset : 0), 8);
    put(12, static_cast<std::uint64_t>(sizeBytes), 8);
    put(20, fileTime, 8);
    put(28, 0, 3);  // colour
    fixed[31] = static_cast<char>(kSearchHitFlag);
    put(32, lastDescription_.size(), 2);
    static_assert(kPositionRecordFixedBytes == 34);
    buffer_.append(fixed, sizeof fixed);
    buffer_ += lastDescription_;
    if (padding) buffer_ += '\0';

    recordBytes_ += length;
    ++added_;
    if (buffer_.size() >= kPieceBytes) Flush();
}

void PositionFileWriter::Flush() {
    // After a failed write nothing more is handed on.
    if (!failed_ && !buffer_.empty()) failed_ = !sink_(buffer_);
    buffer_.clear();
}

bool PositionFileWriter::Finish() {
    Flush();
    return !failed_ && added_ == recordCount_;
}

}  // namespace k2f
