#include "formats/PositionDecoder.h"

#include <algorithm>
#include <limits>
#include <vector>

#include "support/Conversions.h"

namespace k2f {
namespace {

const std::uint8_t* Bytes(std::string_view view, std::size_t at) {
    return reinterpret_cast<const std::uint8_t*>(view.data()) + at;
}

// Where each version keeps its header fields, and its smallest record: the fixed part of
// a record with an empty description.
struct VersionLayout {
    std::string_view magic;
    PositionVersion version;
    std::uint64_t headerBytes;
    std::uint64_t countAt;
    bool hasFlags;             // header flags at 16
    std::uint64_t fixedBytes;  // a record's bytes before its description
};

// Version 2.1 reads its record only up to the keyword length field (bytes 32 and 33).
constexpr VersionLayout kLayouts[] = {
    {"WinHex Pos v1.0", PositionVersion::V10, 20, 16, false, 9},
    {"WinHex Pos v1.1", PositionVersion::V11, 20, 16, false, 17},
    {"WinHex Pos v2.0", PositionVersion::V20, 24, 20, true, 30},
    {"WinHex Pos v2.1", PositionVersion::V21, 24, 20, true, 34},
};
constexpr const VersionLayout& kVersion21 = kLayouts[3];

const VersionLayout& LayoutOf(PositionVersion version) {
    for (const VersionLayout& layout : kLayouts)
        if (layout.version == version) return layout;
    return kVersion21;  // unknown versions are read as 2.1
}

constexpr std::uint8_t kExtendedChunkFlag = 0x40;

// The fixed part of one record, decoded; the description follows at record.at + fixedBytes.
struct FixedPart {
    std::uint64_t recordLength = 0;  // version 2.1: its own length field
    std::uint64_t descriptionBytes = 0;
    bool extendedChunk = false;
    bool badOffset = false;
    bool offsetPast48Bits = false;  // version 2.1: no hit of any medium, no row
};

constexpr std::uint64_t kV21OffsetLimit = std::uint64_t{1} << 48;

FixedPart DecodeFixedPart(const PositionHeader& header, std::string_view fixed, PositionRecord& record) {
    FixedPart part;
    auto offset64 = [&](std::size_t at) {
        std::uint64_t value = Bytes8ToU64(Bytes(fixed, at));
        part.badOffset = value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
        return static_cast<std::int64_t>(value);
    };
    switch (header.version) {
        case PositionVersion::V10:
            record.offset = offset64(0);
            part.descriptionBytes = static_cast<std::uint8_t>(fixed[8]);
            break;
        case PositionVersion::V11:
            record.offset = offset64(0);
            record.hasTime = true;
            record.fileTime = Bytes8ToU64(Bytes(fixed, 8));
            part.descriptionBytes = static_cast<std::uint8_t>(fixed[16]);
            break;
        case PositionVersion::V20: {
            record.offset = offset64(0);  // a 64-bit size at 8 is not used: sizes come from chaining
            record.hasTime = true;
            record.fileTime = Bytes8ToU64(Bytes(fixed, 16));
            part.extendedChunk = (static_cast<std::uint8_t>(fixed[27]) & kExtendedChunkFlag) != 0;
            std::uint64_t units = Bytes2ToU16(Bytes(fixed, 28));
            record.utf16 = header.unicodeDescriptions;
            part.descriptionBytes = record.utf16 ? 2 * units : units;
            break;
        }
        case PositionVersion::V21:
        case PositionVersion::Unknown: {
            part.recordLength =
                header.layout == RecordLayout::Fixed ? header.firstRecordLength : Bytes2ToU16(Bytes(fixed, 0));
            // The offset takes 6 bytes of an 8-byte field; the two above them are 0 for
            // every hit, so a record with them set holds no offset that can be trusted.
            part.offsetPast48Bits = Bytes8ToU64(Bytes(fixed, 4)) >= kV21OffsetLimit;
            record.offset = Bytes6ToNum(Bytes(fixed, 4));
            record.hasTime = true;
            record.fileTime = Bytes8ToU64(Bytes(fixed, 20));
            std::uint64_t length = Bytes2ToU16(Bytes(fixed, 32));
            // UTF-16 descriptions take 2 x the length in bytes when the record holds them,
            // else the length in bytes.
            record.utf16 = header.unicodeDescriptions;
            part.descriptionBytes =
                record.utf16 && kVersion21.fixedBytes + 2 * length <= part.recordLength ? 2 * length : length;
            break;
        }
    }
    return part;
}

// Whether a version 2.1 record of this length holds the keyword its fixed part names.
bool HoldsItsKeyword(std::string_view fixed) {
    return Bytes2ToU16(Bytes(fixed, 0)) >= kVersion21.fixedBytes + Bytes2ToU16(Bytes(fixed, 32));
}

// Follows the version 2.1 chain from the first record: true when each of the count's
// records holds its keyword and the last ends exactly at the file's end. Records of one
// length add up to the count times that length, but so may records of different lengths,
// which read at fixed steps would be taken from the middle of other records.
// Counts the records whose offsets lie past 48 bits on the way.
bool ChainEndsAtFileEnd(ForwardReader& reader, const PositionHeader& header, std::uint64_t& past48Bits) {
    if (header.readableCount < header.declaredCount) return false;
    const std::uint64_t size = reader.Size();
    std::uint64_t p = header.headerBytes;
    past48Bits = 0;
    for (std::uint64_t i = 0; i < header.declaredCount; ++i) {
        if (p > size || size - p < kVersion21.fixedBytes) return false;
        std::string_view fixed = reader.View(p, kVersion21.fixedBytes);
        if (fixed.size() < kVersion21.fixedBytes || !HoldsItsKeyword(fixed)) return false;
        past48Bits += Bytes8ToU64(Bytes(fixed, 4)) >= kV21OffsetLimit ? 1 : 0;
        p += Bytes2ToU16(Bytes(fixed, 0));
    }
    return p == size;
}

}  // namespace

PositionHeader ReadPositionHeader(ForwardReader& reader) {
    PositionHeader header;
    std::string_view head = reader.View(0, 26);
    header.positionFile = head.starts_with(kPositionMagicPrefix);
    header.magic =
        BytesToStr(std::vector<std::uint8_t>(head.begin(), head.begin() + std::min<std::size_t>(head.size(), 17)), 16);
    const VersionLayout* layout = &kVersion21;
    for (const VersionLayout& known : kLayouts)
        if (header.magic == known.magic) layout = &known;
    header.version = header.magic == layout->magic ? layout->version : PositionVersion::Unknown;
    header.headerBytes = layout->headerBytes;
    // Text or any other file renamed: no record of it means a hit.
    if (!header.positionFile || head.size() < layout->headerBytes) return header;

    header.declaredCount = Bytes4ToU32(Bytes(head, layout->countAt));
    header.unicodeDescriptions = layout->hasFlags && (Bytes4ToU32(Bytes(head, 16)) & 0x01) != 0;
    const std::uint64_t dataBytes = reader.Size() - layout->headerBytes;
    // A count beyond int32 is a damaged header: no rows, as the Windows reader gave.
    if (header.declaredCount > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())) return header;
    header.readableCount = std::min(header.declaredCount, dataBytes / layout->fixedBytes);
    if (layout == &kVersion21) {
        header.firstRecordLength = head.size() >= 26 ? Bytes2ToU16(Bytes(head, 24)) : 0;
        std::uint64_t past48Bits = 0;
        if (ChainEndsAtFileEnd(reader, header, past48Bits)) {
            header.layout = RecordLayout::Chained;
            header.chainedOffsetsPast48Bits = past48Bits;
        } else if (dataBytes == header.declaredCount * header.firstRecordLength)
            header.layout = RecordLayout::Fixed;
        else
            header.layout = RecordLayout::DamagedChain;
    }
    return header;
}

PositionDecodeResult DecodePositionRecords(ForwardReader& reader, const PositionHeader& header,
                                           const std::function<void(const PositionRecord&)>& onRecord) {
    PositionDecodeResult result;
    const std::uint64_t fixedBytes = LayoutOf(header.version).fixedBytes;
    const bool version21 = header.version == PositionVersion::V21 || header.version == PositionVersion::Unknown;
    const std::uint64_t size = reader.Size();
    std::uint64_t p = header.headerBytes;
    auto stop = [&](PositionStop why) {
        // A view cut short by a failing read is a read failure, not a damaged file.
        result.stop = reader.Error() != 0 ? PositionStop::ReadFailed : why;
        result.error = reader.Error();
        return result;
    };
    std::uint64_t index = 0;
    for (; index < header.readableCount; ++index) {
        if (header.layout == RecordLayout::Fixed) p = header.headerBytes + index * header.firstRecordLength;
        if (p > size || size - p < fixedBytes) return stop(PositionStop::OutsideData);
        std::string_view fixed = reader.View(p, fixedBytes);
        if (fixed.size() < fixedBytes) return stop(PositionStop::OutsideData);
        // The next record of a damaged chain would start inside this one's keyword.
        if (version21 && header.layout == RecordLayout::DamagedChain && !HoldsItsKeyword(fixed))
            return stop(PositionStop::ShortRecord);

        PositionRecord record;
        record.index = index;
        record.at = p;
        FixedPart part = DecodeFixedPart(header, fixed, record);
        if (part.extendedChunk) return stop(PositionStop::ExtendedChunk);
        if (part.badOffset) return stop(PositionStop::BadOffset);
        if (size - p - fixedBytes < part.descriptionBytes) return stop(PositionStop::OutsideData);
        record.length = fixedBytes + part.descriptionBytes;
        record.description = reader.View(p + fixedBytes, static_cast<std::size_t>(part.descriptionBytes));
        if (record.description.size() < part.descriptionBytes) return stop(PositionStop::OutsideData);
        if (part.offsetPast48Bits) {
            ++result.offsetsPast48Bits;
        } else {
            onRecord(record);
            ++result.records;
        }

        if (header.layout == RecordLayout::Fixed && version21) continue;
        // Version 2.1 gives each record's length; the older versions end a record with its
        // description.
        p += version21 ? part.recordLength : record.length;
    }
    // The count was more than the data could hold at the smallest record.
    if (index < header.declaredCount)
        result.stop = PositionStop::OutsideData;
    else if (version21 && header.layout == RecordLayout::DamagedChain && p < size)
        result.bytesAfterRecords = size - p;
    return result;
}

}  // namespace k2f
