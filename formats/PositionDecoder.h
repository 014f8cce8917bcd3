#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "formats/ByteSource.h"

namespace k2f {

// The WinHex position file versions read by their own layouts. Any other magic text that
// begins with "WinHex Pos" is read as version 2.1; a file that does not begin so is no
// position file at all.
enum class PositionVersion { V10, V11, V20, V21, Unknown };

// The text every position file begins with.
inline constexpr std::string_view kPositionMagicPrefix = "WinHex Pos";

// How version 2.1 records (and those of unknown versions) are placed.
enum class RecordLayout {
    Chained,       // each record's own length leads to the next, and the last ends at the
                   // file's end, every record long enough for its keyword
    Fixed,         // not chained so, and the file is exactly header + count x the first
                   // record's length: records at fixed steps, later lengths unread
    DamagedChain,  // neither: the chain is followed as far as its records hold
};

// What the header of a position file says, and how its records are placed.
struct PositionHeader {
    std::string magic;  // the text of bytes 0..16 up to the first zero byte, in the code page
    PositionVersion version = PositionVersion::Unknown;
    std::uint64_t headerBytes = 24;   // where the records start
    std::uint64_t declaredCount = 0;  // the header's record count
    // At most this many records are decoded: the count, but no more than the data holds
    // at the version's smallest record, and none when the count does not fit int32.
    std::uint64_t readableCount = 0;
    bool unicodeDescriptions = false;  // header flag 0x01: descriptions in UTF-16LE
    bool positionFile = false;         // the file begins with kPositionMagicPrefix
    // Version 2.1 and unknown versions; the other versions end a record with its description.
    RecordLayout layout = RecordLayout::Chained;
    std::uint64_t firstRecordLength = 0;
    // A chained layout's records whose offset field has bits set past the 48 of a hit's
    // offset: the records decoding leaves out, known before it (so is the count of hits).
    std::uint64_t chainedOffsetsPast48Bits = 0;

    bool KnownVersion() const { return version != PositionVersion::Unknown; }
    // Whether reading the header walked every record to the file's end, so that decoding
    // reads nothing new and gives declaredCount - chainedOffsetsPast48Bits hits.
    bool ChainWalkedToEnd() const {
        return positionFile && (version == PositionVersion::V21 || version == PositionVersion::Unknown) &&
               layout == RecordLayout::Chained && readableCount == declaredCount;
    }
};

// One hit as the file stores it.
struct PositionRecord {
    std::uint64_t index = 0;   // 0 for the first record
    std::uint64_t at = 0;      // the record's first byte in the file
    std::uint64_t length = 0;  // bytes from `at` to the end of its description
    std::int64_t offset = 0;   // byte offset of the hit on the searched medium
    bool hasTime = false;      // version 1.0 stores no time
    std::uint64_t fileTime = 0;
    std::string_view description;  // the stored bytes; valid only during the callback
    bool utf16 = false;            // description holds UTF-16LE code units
};

enum class PositionStop {
    Complete,       // every record of the header's count decoded
    OutsideData,    // the next record, or its description, does not lie within the data,
                    // or the count is more than the data can hold
    BadOffset,      // a 64-bit offset past the signed range: no position on any medium
    ShortRecord,    // a damaged chain's record shorter than its own keyword
    ExtendedChunk,  // a version 2.0 record flagged 0x40, whose layout is not published
    ReadFailed,     // the source failed; `error` says why
};

struct PositionDecodeResult {
    std::uint64_t records = 0;  // records passed to the callback
    // Version 2.1 records whose 8-byte offset field has bits set past the 48 that hold a
    // hit's offset: left out, as no such hit lies on any medium WinHex searched.
    std::uint64_t offsetsPast48Bits = 0;
    // A damaged chain that held every record of the count but ended short of the file's end.
    std::uint64_t bytesAfterRecords = 0;
    PositionStop stop = PositionStop::Complete;
    int error = 0;
};

// Reads the header from the first bytes of the source, and for version 2.1 walks the
// records' lengths to choose their layout. A file shorter than its header, or one that
// is no position file, has no records. A read that fails shows in reader.Error().
PositionHeader ReadPositionHeader(ForwardReader& reader);

// Decodes the records in file order, one call of onRecord each (none for an offset past
// 48 bits, which is counted), and stops at the first record that cannot be decoded from
// the data. Exceptions of onRecord pass through.
PositionDecodeResult DecodePositionRecords(ForwardReader& reader, const PositionHeader& header,
                                           const std::function<void(const PositionRecord&)>& onRecord);

}  // namespace k2f
