/*
 * Builds position files as byte images, decodes them and compares the hits, the header and the
 * reason for stopping with what is expected. Some images are damaged on purpose by small helpers
 * that patch or shorten the bytes. Decode is the common path: it wraps a byte source in one
 * reader, takes the header first and then the records, and collects them in order. A table covers
 * the layouts and stop reasons, and further tests cover generated keyword lengths, skipped
 * offsets, trailing bytes, the cap on the record count and a read error. The tests share no
 * mutable state, so their order does not matter.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <optional>

#include "formats/PositionDecoder.h"
#include "tests/app/byte_sources.h"
#include "tests/app/core_fixture.h"
#include "tests/app/position_bytes.h"

namespace k2f::testing {
namespace {

// Equality covers all four members, so a hit without a time (nullopt) differs from one whose time
// is zero. The default for utf16 lets the cases for code-page text leave it out.
struct Hit {
    std::int64_t offset;
    std::optional<std::uint64_t> fileTime;
    std::string description;
    bool utf16 = false;
    friend bool operator==(const Hit&, const Hit&) = default;
};

// The hits are those delivered before the reading ended, so a test can check both the stop reason
// and that the earlier records survived it.
struct Decoded {
    PositionHeader header;
    std::vector<Hit> hits;
    PositionDecodeResult result;
};

// Reads the whole source with a window of `piece` bytes. The header must be read before the
// records, from the same reader: it leaves the reader at the first record and tells the record
// decoder which layout to follow.
Decoded Decode(ByteSource& source, std::size_t piece) {
    Decoded out;
    ForwardReader reader(source, piece);
    out.header = ReadPositionHeader(reader);
    out.result = DecodePositionRecords(reader, out.header, [&](const PositionRecord& record) {
        // Checked for every delivered record, so a decoder that trusts a length beyond the data
        // fails here even if the hit itself looks right.
        EXPECT_LE(record.at + record.length, source.Size()) << "record " << record.index << " reaches past the data";
        EXPECT_GE(record.index, out.hits.size());  // records left out leave gaps
        // The description is copied into the hit because the hits are compared after the reader,
        // local to this function, is gone. A missing time becomes nullopt instead of whatever
        // fileTime holds.
        out.hits.push_back({record.offset, record.hasTime ? std::optional(record.fileTime) : std::nullopt,
                            std::string(record.description), record.utf16});
    });
    return out;
}

// Equals the default fileTime of OldPosHit, so cases that give no time expect this value. FILETIME
// counts 100-nanosecond units, so k2000 + 10'000'000 is one second later.
constexpr std::uint64_t k2000 = 125911584000000000;  // 2000-01-01 00:00:00

// `declared` is the count the header is expected to report, not the number of hits: with a count
// of 1000 over two whole records, declared is 1000 while hits holds two.
struct DecoderCase {
    const char* name;
    std::vector<std::uint8_t> bytes;
    PositionVersion version;
    std::vector<Hit> hits;
    PositionStop stop;
    std::uint64_t declared;
};

std::vector<std::uint8_t> Cut(std::vector<std::uint8_t> bytes, std::size_t n) {
    bytes.resize(bytes.size() - n);
    return bytes;
}

// Sets bytes 10 and 11 of the 8-byte offset field of the version 2.1 record that starts at `at`.
std::vector<std::uint8_t> OffsetPast48Bits(std::vector<std::uint8_t> bytes, std::size_t at) {
    // One byte is enough: the cases expect a record patched here to be left out and counted in
    // offsetsPast48Bits. `at` is a position in the file, so the first record is at 24, after the
    // header, and a third one behind two 35-byte records at 24 + 2 * 35 = 94.
    bytes[at + 10] = 0x01;
    return bytes;
}

// Writes `length` into the length field of the version 2.1 record that starts at `at`.
std::vector<std::uint8_t> WithRecordLength(std::vector<std::uint8_t> bytes, std::size_t at, std::uint16_t length) {
    // Low byte first, so 7 is stored as 07 00. Only the field changes, not the size of the file:
    // three 36-byte records still fill 3 * 36 bytes when the last one claims 7, which is what lets
    // the fixed layout take over from the broken chain.
    bytes[at] = static_cast<std::uint8_t>(length);
    bytes[at + 1] = static_cast<std::uint8_t>(length >> 8);
    return bytes;
}

// Where a stop is expected, the hits end before the offending record; only offsets past 48 bits
// are skipped with the reading going on. An Unknown version does not imply an empty result: 200
// bytes of 'x' give no hits, but an unfamiliar WinHex magic is still read as 2.1. In the 2.0 case
// with flags 0x41, bit 0x40 is what differs from an ordinary 0x01 record, and the intact record
// after it is not read either.
std::vector<DecoderCase> DecoderCases() {
    // Four bytes but two code units: the length field written for it is 2, while the decoded hit
    // must hold all four bytes.
    const std::string chinese("\x2D\x4E\x87\x65", 4);  // 中文 in UTF-16LE
    return {
        {"1.0: offset and description, no time",
         OldPositionFileBytes(OldPosVersion::V10, {{512, "ab"}, {1048576, ""}, {0x123456789AB, "\xCA\xFD"}}),
         PositionVersion::V10,
         {{512, std::nullopt, "ab"}, {1048576, std::nullopt, ""}, {0x123456789AB, std::nullopt, "\xCA\xFD"}},
         PositionStop::Complete,
         3},
        {"1.1: internal strings after the records are ignored",
         OldPositionFileBytes(OldPosVersion::V11, {{4096, "key", k2000 + 10'000'000}, {8192, "k2"}},
                              {.trailer = "internal\0strings"}),
         PositionVersion::V11,
         {{4096, k2000 + 10'000'000, "key"}, {8192, k2000, "k2"}},
         PositionStop::Complete,
         2},
        {"2.0: code-page descriptions",
         OldPositionFileBytes(OldPosVersion::V20, {{1 << 20, "abc"}, {(1 << 20) + 512, std::string(300, 'x')}}),
         PositionVersion::V20,
         {{1 << 20, k2000, "abc"}, {(1 << 20) + 512, k2000, std::string(300, 'x')}},
         PositionStop::Complete,
         2},
        {"2.0: UTF-16 descriptions count code units",
         OldPositionFileBytes(OldPosVersion::V20, {{512, chinese}, {1024, std::string("A\0", 2)}}, {.headerFlags = 1}),
         PositionVersion::V20,
         {{512, k2000, chinese, true}, {1024, k2000, std::string("A\0", 2), true}},
         PositionStop::Complete,
         2},
        {"2.0: an extended chunk stops the reading",
         OldPositionFileBytes(OldPosVersion::V20, {{512, "a"}, {1024, "b", k2000, 0x41}, {2048, "c"}}),
         PositionVersion::V20,
         {{512, k2000, "a"}},
         PositionStop::ExtendedChunk,
         3},
        {"1.0: truncated inside a record",
         Cut(OldPositionFileBytes(OldPosVersion::V10, {{512, "a"}, {1024, ""}}), 3),
         PositionVersion::V10,
         {{512, std::nullopt, "a"}},
         PositionStop::OutsideData,
         2},
        {"1.1: a description length past the end",
         OldPositionFileBytes(OldPosVersion::V11, {{512, "a"}, {1024, "bc", k2000, 0, 200}}),
         PositionVersion::V11,
         {{512, k2000, "a"}},
         PositionStop::OutsideData,
         2},
        {"2.0: a count larger than the data",
         OldPositionFileBytes(OldPosVersion::V20, {{512, std::string(20, 'a')}, {1024, std::string(20, 'b')}},
                              {.recordCount = 1000}),
         PositionVersion::V20,
         {{512, k2000, std::string(20, 'a')}, {1024, k2000, std::string(20, 'b')}},
         PositionStop::OutsideData,
         1000},
        {"1.0: a count above the data is capped at 9 bytes a record",
         OldPositionFileBytes(OldPosVersion::V10, {{512, ""}, {1024, ""}, {1536, ""}}, {.recordCount = 1000000}),
         PositionVersion::V10,
         {{512, std::nullopt, ""}, {1024, std::nullopt, ""}, {1536, std::nullopt, ""}},
         PositionStop::OutsideData,
         1000000},
        {"1.1: an offset past the signed 64-bit range",
         OldPositionFileBytes(OldPosVersion::V11, {{512, "a"}, {0x8000000000000000, "b"}}),
         PositionVersion::V11,
         {{512, k2000, "a"}},
         PositionStop::BadOffset,
         2},
        {"1.0: shorter than its header",
         std::vector<std::uint8_t>{'W', 'i', 'n', 'H', 'e', 'x', ' ', 'P', 'o', 's', ' ', 'v', '1', '.', '0', 0, 5, 0},
         PositionVersion::V10,
         {},
         PositionStop::Complete,
         0},
        {"2.1: the chained layout",
         PositionFileBytes({{1048576, "alpha", 50}, {2097152, "b", 40}}),
         PositionVersion::V21,
         {{1048576, k2000, "alpha"}, {2097152, k2000, "b"}},
         PositionStop::Complete,
         2},
        {"2.1: lengths that differ but add up to the count times the first's",
         PositionFileBytes({{1048576, "IHDR"}, {2097152, "GIF89a"}, {3145728, "MZ"}}),
         PositionVersion::V21,
         {{1048576, k2000, "IHDR"}, {2097152, k2000, "GIF89a"}, {3145728, k2000, "MZ"}},
         PositionStop::Complete,
         3},
        {"2.1: a record shorter than its keyword ends a broken chain",
         PositionFileBytes({{512, "ab"}, {1024, "abc", 35}, {1536, "a"}}),
         PositionVersion::V21,
         {{512, k2000, "ab"}},
         PositionStop::ShortRecord,
         3},
        {"2.1: the fixed layout when the chain breaks and the size fits",
         WithRecordLength(PositionFileBytes({{512, "ab"}, {1024, "a", 36}, {1536, "ab"}}), 24 + 2 * 36, 7),
         PositionVersion::V21,
         {{512, k2000, "ab"}, {1024, k2000, "a"}, {1536, k2000, "ab"}},
         PositionStop::Complete,
         3},
        {"2.1: offsets past 48 bits are left out, and the records after them read",
         OffsetPast48Bits(OffsetPast48Bits(PositionFileBytes({{51200, "a"}, {1024, "b"}, {2048, "c"}}), 24),
                          24 + 2 * 35),
         PositionVersion::V21,
         {{1024, k2000, "b"}},
         PositionStop::Complete,
         3},
        {"not a position file",
         std::vector<std::uint8_t>(200, 'x'),
         PositionVersion::Unknown,
         {},
         PositionStop::Complete,
         0},
        {"another magic: read as 2.1",
         PositionFileBytes({{512, "k"}}, {.magic = "WinHex Pos v3.0"}),
         PositionVersion::Unknown,
         {{512, k2000, "k"}},
         PositionStop::Complete,
         1},
    };
}

// Each layout decoded from memory, and from a file read through windows of a few bytes,
// so that records and descriptions straddle the window's refills.
TEST(PositionDecoder, ReadsEachVersionByItsOwnLayout) {
    for (const DecoderCase& c : DecoderCases()) {
        // The 1 MiB piece selects the memory source and the small ones the file-like source. At 7
        // bytes or 1, even the 8-byte offset field does not fit in one window, so fields are split
        // as well as descriptions.
        for (std::size_t piece : {std::size_t{1} << 20, std::size_t{7}, std::size_t{1}}) {
            MemorySource memory(c.bytes.data(), c.bytes.size());
            FileLikeSource file(c.bytes);
            // The cast gives both branches the common base type; without it the conditional would
            // mix two unrelated derived classes and not compile.
            ByteSource& source = piece == (std::size_t{1} << 20) ? static_cast<ByteSource&>(memory) : file;
            Decoded d = Decode(source, piece);
            EXPECT_EQ(d.header.version, c.version) << c.name;
            EXPECT_EQ(d.header.declaredCount, c.declared) << c.name;
            EXPECT_EQ(d.hits, c.hits) << c.name << ", piece " << piece;
            EXPECT_EQ(d.result.records, c.hits.size()) << c.name;
            EXPECT_EQ(d.result.stop, c.stop) << c.name << ", piece " << piece;
        }
    }
}

// Random keyword sets in valid chained files, some of whose lengths add up to the count
// times the first one's (IHDR, GIF89a, MZ): every hit reads back as written, with nothing
// left unread, whatever the lengths.
TEST(PositionDecoder, ValidChainsReadBackWhateverTheirKeywordLengths) {
    // A fixed seed makes the sets the same on every run, so a reported set number can be
    // reproduced. The shift drops the low bits, which repeat quickly in a generator of this kind.
    // next(below) returns 0 to below - 1, and below must not be zero.
    std::uint32_t state = 12345;
    auto next = [&state](std::uint32_t below) {
        state = state * 1103515245u + 12345u;
        return (state >> 8) % below;
    };
    int sumsOfTheFixedSize = 0;
    for (int set = 0; set < 3000; ++set) {
        std::vector<PosHit> hits(2 + next(5));
        std::vector<Hit> expected;
        std::size_t total = 0;
        for (std::size_t i = 0; i < hits.size(); ++i) {
            // The random part is at most 512 * 999 = 511488, less than the 1 MiB step, so the
            // offsets in a set strictly increase and no two hits can be confused.
            hits[i].offset = (std::uint64_t{1} << 20) * (i + 1) + 512 * next(1000);
            // Zero to six copies of a letter that depends on the hit's position, so empty keywords
            // occur and a description read from a neighbouring record shows up.
            hits[i].keyword = std::string(next(7), static_cast<char>('A' + i));
            // A 2.1 record takes 34 bytes besides its keyword.
            total += 34 + hits[i].keyword.size();
            expected.push_back({static_cast<std::int64_t>(hits[i].offset), k2000, hits[i].keyword});
        }
        const bool sameLengths = std::all_of(
            hits.begin(), hits.end(), [&](const PosHit& h) { return h.keyword.size() == hits[0].keyword.size(); });
        // Counts the ambiguous sets, where the total size alone also fits records of equal length.
        // IHDR, GIF89a and MZ give 38 + 40 + 36 = 114 = 3 * 38, yet steps of 38 would start the
        // third record at byte 100 instead of 102.
        if (!sameLengths && total == hits.size() * (34 + hits[0].keyword.size())) ++sumsOfTheFixedSize;
        const std::vector<std::uint8_t> bytes = PositionFileBytes(hits);
        MemorySource memory(bytes.data(), bytes.size());
        Decoded d = Decode(memory, std::size_t{1} << 20);
        ASSERT_EQ(d.hits, expected) << "set " << set;
        EXPECT_EQ(d.result.stop, PositionStop::Complete) << "set " << set;
        EXPECT_EQ(d.header.layout, RecordLayout::Chained) << "set " << set;
    }
    EXPECT_GT(sumsOfTheFixedSize, 10);  // the sets hold the case that misled the fixed reading
}

TEST(PositionDecoder, OffsetsPast48BitsAreCountedAndBytesAfterABrokenChainToo) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        std::uint64_t records, past48, after;
        RecordLayout layout;
    };
    std::vector<std::uint8_t> trailing = PositionFileBytes({{512, "ab"}, {1024, "c"}});
    // Five bytes beyond the last record make the chain count as damaged, though both records are
    // still delivered and the stop is Complete; the surplus appears only in bytesAfterRecords.
    trailing.insert(trailing.end(), 5, 0);
    const Case cases[] = {
        {"every offset past 48 bits",
         OffsetPast48Bits(OffsetPast48Bits(PositionFileBytes({{512, "a"}, {1024, "b"}}), 24), 24 + 35), 0, 2, 0,
         RecordLayout::Chained},
        {"bytes after the last record", trailing, 2, 0, 5, RecordLayout::DamagedChain},
        {"records of one length: chained, which reads them as the fixed steps would",
         PositionFileBytes({{512, "ab"}, {1024, "cd"}}), 2, 0, 0, RecordLayout::Chained},
    };
    for (const Case& c : cases) {
        MemorySource memory(c.bytes.data(), c.bytes.size());
        Decoded d = Decode(memory, 7);
        EXPECT_EQ(d.result.records, c.records) << c.name;
        EXPECT_EQ(d.result.offsetsPast48Bits, c.past48) << c.name;
        EXPECT_EQ(d.result.bytesAfterRecords, c.after) << c.name;
        EXPECT_EQ(d.header.layout, c.layout) << c.name;
        EXPECT_EQ(d.result.stop, PositionStop::Complete) << c.name;
    }
}

// The smallest record is one with an empty description: 8 + 1 bytes in 1.0, 8 + 8 + 1 in 1.1 and 8
// + 8 + 8 + 3 + 1 + 2 in 2.0.
TEST(PositionDecoder, MagicTextAndRecordCapPerVersion) {
    struct Case {
        OldPosVersion version;
        std::string magic;
        std::uint64_t smallestRecord;
    } cases[] = {{OldPosVersion::V10, "WinHex Pos v1.0", 9},
                 {OldPosVersion::V11, "WinHex Pos v1.1", 17},
                 {OldPosVersion::V20, "WinHex Pos v2.0", 30}};
    for (const Case& c : cases) {
        // 1000 bytes of data after the header: at most 1000 / smallest record records.
        std::vector<std::uint8_t> bytes = OldPositionFileBytes(c.version, {}, {.recordCount = 5000});
        // With no hits and no trailer the image is the header alone, so its size is where the
        // records would begin.
        const std::size_t header = bytes.size();
        bytes.resize(header + 1000);
        MemorySource source(bytes.data(), bytes.size());
        ForwardReader reader(source);
        PositionHeader h = ReadPositionHeader(reader);
        EXPECT_EQ(h.magic, c.magic);
        EXPECT_TRUE(h.KnownVersion()) << c.magic;
        EXPECT_EQ(h.headerBytes, c.version == OldPosVersion::V20 ? 24u : 20u) << c.magic;
        // The declared 5000 exceeds what fits in each version, so the data decides: 1000 / 9 =
        // 111, 1000 / 17 = 58 and 1000 / 30 = 33, rounded down.
        EXPECT_EQ(h.readableCount, 1000 / c.smallestRecord) << c.magic;
    }
}

TEST(PositionDecoder, AFailingReadStopsWithItsErrorAfterTheRecordsBefore) {
    std::vector<std::uint8_t> bytes =
        OldPositionFileBytes(OldPosVersion::V11, {{512, "aaaa"}, {1024, "bbbb"}, {1536, "c"}});
    // The second record's description: bytes 20 + 21 .. 20 + 42.
    FileLikeSource source(bytes, 20 + 21 + 17 + 2);
    // The first record takes bytes 20 to 40. The second has its fixed fields at 41 to 57 and its
    // description at 58 to 61, so position 60 lies inside that description: the offset and time
    // can be read, but the record must not be delivered half finished.
    Decoded d = Decode(source, 4);
    EXPECT_EQ(d.result.stop, PositionStop::ReadFailed);
    EXPECT_EQ(d.result.error, EIO);
    EXPECT_EQ(d.hits, (std::vector<Hit>{{512, k2000, "aaaa"}}));
}

}  // namespace
}  // namespace k2f::testing
