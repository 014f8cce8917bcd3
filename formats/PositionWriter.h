#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>
#include <string_view>

namespace k2f {

// The position file WinHex opens as positions: the "WinHex Pos v2.1" header (magic, flags
// 0, record count), then one record per hit, each with its own length:
//   0-1 record length, 2-3 zero, 4-11 byte offset, 12-19 size in bytes, 20-27 FILETIME,
//   28-30 colour (zero), 31 flags (0x01: search hit), 32-33 description length,
//   34- description in the code page.
inline constexpr std::string_view kPositionFileMagic = "WinHex Pos v2.1";
inline constexpr std::size_t kPositionHeaderBytes = 24;
inline constexpr std::size_t kPositionRecordFixedBytes = 34;
// The record length is 16 bits, so the description is cut well before its own 16-bit
// limit: a whole record stays within 65,535 bytes with room for the one byte of padding
// that PositionFileWriter may add to the last record.
inline constexpr std::size_t kMaxPositionDescriptionBytes = 65535 - kPositionRecordFixedBytes - 1;

// A record holds a hit's offset in 48 bits: readers take the two bytes above them as a
// sign of damage.
inline constexpr std::int64_t kPositionOffsetLimit = std::int64_t{1} << 48;

// One hit as its row gives it.
struct PositionRecord {
    std::int64_t offset = 0;       // 偏移(DEC), bytes; a negative value is written as 0, and
                                   // one of kPositionOffsetLimit or more is not to be given
    std::int64_t sizeSectors = 0;  // 大小(Sector); zero or negative gives size 0
    std::string_view time;         // the 时间 cell
    std::string_view keyword;      // 关键词, UTF-8
};

// The FILETIME (100 ns since 1601-01-01, no time zone) of a time cell as the list shows
// it: "yyyy/M/d H:mm:ss", or the date alone for midnight. 0 for an empty or unreadable
// text, a date that does not exist, or one before 1601 or beyond what 64 bits hold.
std::uint64_t HitTimeToFileTime(std::string_view text);
// What HitTimeToFileTime reads back from the time cell of a hit stored with this FILETIME:
// the time in whole seconds, rounded as the cell rounds it; 0 past what 64 bits hold.
std::uint64_t WholeSecondFileTime(std::uint64_t fileTime);

// A keyword as a description: its code-page bytes, cut before the first character that
// would take them past kMaxPositionDescriptionBytes, so no double-byte character is split.
std::string PositionDescription(std::string_view keyword);

// Writes a position file of recordCount records to out, in pieces of about 1 MiB, as Add
// is given the records; the file is never held whole.
class PositionFileWriter {
public:
    PositionFileWriter(std::ostream& out, std::uint32_t recordCount);
    // The pieces go to a sink instead: false from it is a failed write.
    PositionFileWriter(std::function<bool(std::string_view)> sink, std::uint32_t recordCount);
    PositionFileWriter(const PositionFileWriter&) = delete;
    PositionFileWriter& operator=(const PositionFileWriter&) = delete;

    void Add(const PositionRecord& record);
    // A record from the values themselves: the file time as stored, the keyword as UTF-8.
    void Add(std::int64_t offset, std::int64_t sizeSectors, std::uint64_t fileTime, std::string_view keyword);
    // Writes what is left. False when the stream failed, or when other than recordCount
    // records were added (the header would count records the file does not hold).
    bool Finish();

private:
    void Flush();

    std::function<bool(std::string_view)> sink_;
    bool failed_ = false;
    std::uint32_t recordCount_;
    std::uint32_t added_ = 0;
    std::string buffer_;
    // A reader takes the file as fixed-length records when its size is exactly the header
    // plus the count times the first record's length; records of other lengths that add
    // up to that would be misread, so the last record then gets one byte of padding.
    std::uint64_t firstLength_ = 0;
    std::uint64_t recordBytes_ = 0;
    bool allFirstLength_ = true;
    // The hits of one search share their keyword: it is converted once per run of rows.
    std::string lastKeyword_;
    std::string lastDescription_;
};

}  // namespace k2f
