#include "formats/PxtCodec.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "support/CodePage.h"

namespace k2f {
namespace {

// The first byte in [from, end) that is one of the `count` values, or end: sixteen bytes
// at a time where the processor compares them at once (every x86-64 does), else eight by
// the exact zero-byte test (a word's lowest set bit is its first match; bits above it may be
// false). Lines and cells are a few dozen bytes: too short for calls of memchr to pay.
template <char... Values>
const char* FindAny(const char* from, const char* end) {
#if defined(__SSE2__)
    for (; end - from >= 16; from += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
        const __m128i found = (_mm_cmpeq_epi8(bytes, _mm_set1_epi8(Values)) | ...);
        if (const int mask = _mm_movemask_epi8(found); mask != 0)
            return from + std::countr_zero(static_cast<unsigned>(mask));
    }
#else
    if constexpr (std::endian::native == std::endian::little) {
        constexpr std::uint64_t kOnes = 0x0101010101010101u;
        constexpr std::uint64_t kHighs = 0x8080808080808080u;
        for (; end - from >= 8; from += 8) {
            std::uint64_t word;
            std::memcpy(&word, from, 8);
            const auto zeroOf = [word](char value) {
                const std::uint64_t x = word ^ (kOnes * static_cast<unsigned char>(value));
                return (x - kOnes) & ~x & kHighs;
            };
            const std::uint64_t found = (zeroOf(Values) | ...);
            if (found != 0) return from + std::countr_zero(found) / 8;
        }
    }
#endif
    while (from < end && ((*from != Values) && ...)) ++from;
    return from;
}

const char* FindLineEnd(const char* from, const char* end) { return FindAny<'\r', '\n'>(from, end); }

// The pieces of a source front to back, each handed to scan; 0 or the read's errno.
template <typename Scan>
int ForEachPiece(ByteSource& source, std::size_t pieceBytes, Scan scan) {
    const std::uint64_t size = source.Size();
    if (const std::uint8_t* whole = source.Contiguous()) {
        const auto* bytes = reinterpret_cast<const char*>(whole);
        scan(bytes, bytes + size);
        return 0;
    }
    std::vector<std::uint8_t> piece(
        static_cast<std::size_t>(std::min<std::uint64_t>(size, std::max<std::size_t>(pieceBytes, 1))));
    for (std::uint64_t at = 0; at < size;) {
        const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(piece.size(), size - at));
        ByteSource::Read r = source.ReadAt(at, piece.data(), want);
        const auto* bytes = reinterpret_cast<const char*>(piece.data());
        scan(bytes, bytes + r.bytes);
        at += r.bytes;
        if (r.error != 0) return r.error;
        if (r.bytes < want) break;  // the file ends sooner than it did when opened
    }
    return 0;
}

// Splits a line at every tab into `fields`.
void SplitFields(std::string_view line, std::vector<std::string_view>& fields) {
    fields.clear();
    const char* start = line.data();
    const char* const end = line.data() + line.size();
    for (const char* tab; (tab = FindAny<'\t'>(start, end)) != end; start = tab + 1)
        fields.emplace_back(start, static_cast<std::size_t>(tab - start));
    fields.emplace_back(start, static_cast<std::size_t>(end - start));
}

// Hands onRow the fields of every line that ends in [from, end), found in one pass over
// its bytes for tabs and line ends together (a scan for the line's end and another for its
// tabs read every byte twice). A hit before `start` is the LF of a CR LF. Returns where the
// line that does not end there starts, end when none; afterCr is set when the last byte is
// the CR of a line end, whose LF may open the next piece.
template <typename OnRow>
const char* SplitLines(const char* from, const char* end, std::vector<std::string_view>& fields, bool& afterCr,
                       OnRow& onRow) {
    const char* start = from;  // the field's first byte
    const char* line = from;   // the line's
    fields.clear();
    const auto hit = [&](const char* at) {
        if (at < start) return;
        fields.emplace_back(start, static_cast<std::size_t>(at - start));
        start = at + 1;
        if (*at == '\t') return;
        onRow(std::span<const std::string_view>(fields));
        fields.clear();
        if (*at == '\r') {
            if (start == end)
                afterCr = true;
            else if (*start == '\n')
                ++start;
        }
        line = start;
    };
    const char* at = from;
#if defined(__SSE2__)
    for (; end - at >= 16; at += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
        const __m128i found = _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\t')) | _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\r')) |
                              _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\n'));
        for (auto bits = static_cast<unsigned>(_mm_movemask_epi8(found)); bits != 0; bits &= bits - 1)
            hit(at + std::countr_zero(bits));
    }
#endif
    for (; at < end; ++at)
        if (*at == '\t' || *at == '\r' || *at == '\n') hit(at);
    return line;
}

// Calls onRow with the fields of every line of the source, in pieces so that a file is
// never held whole; a line that spans pieces is gathered in `carry`. Returns 0 or the
// read's errno.
template <typename OnRow>
int ForEachRow(ByteSource& source, std::size_t pieceBytes, OnRow onRow) {
    std::vector<std::string_view> fields;
    fields.reserve(16);
    std::string carry;
    bool inLine = false;   // carry holds the start of a line not yet ended
    bool afterCr = false;  // the last piece ended in a CR: a LF first in the next is its pair
    const auto gathered = [&] {
        SplitFields(carry, fields);
        onRow(std::span<const std::string_view>(fields));
        carry.clear();
        inLine = false;
    };
    // `last`: no piece follows, so a line without its end is passed on from the piece.
    auto scan = [&](const char* p, const char* end, bool last) {
        if (afterCr && p != end && *p == '\n') ++p;
        afterCr = false;
        if (inLine) {
            const char* lineEnd = FindLineEnd(p, end);
            carry.append(p, lineEnd);
            if (lineEnd == end) return;
            gathered();
            p = lineEnd + 1;
            if (*lineEnd == '\r') {
                if (p == end)
                    afterCr = true;
                else if (*p == '\n')
                    ++p;
            }
        }
        const char* rest = SplitLines(p, end, fields, afterCr, onRow);
        if (rest == end) return;
        if (last) {
            SplitFields(std::string_view(rest, static_cast<std::size_t>(end - rest)), fields);
            onRow(std::span<const std::string_view>(fields));
            return;
        }
        carry.assign(rest, end);
        inLine = true;
    };

    const std::uint64_t size = source.Size();
    if (const std::uint8_t* whole = source.Contiguous()) {
        const auto* bytes = reinterpret_cast<const char*>(whole);
        scan(bytes, bytes + size, true);
    } else {
        std::vector<std::uint8_t> piece(
            static_cast<std::size_t>(std::min<std::uint64_t>(size, std::max<std::size_t>(pieceBytes, 1))));
        for (std::uint64_t at = 0; at < size;) {
            const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(piece.size(), size - at));
            ByteSource::Read r = source.ReadAt(at, piece.data(), want);
            const auto* bytes = reinterpret_cast<const char*>(piece.data());
            scan(bytes, bytes + r.bytes, false);
            at += r.bytes;
            if (r.error != 0) return r.error;
            if (r.bytes < want) break;  // the file ends sooner than it did when opened
        }
    }
    if (inLine) gathered();
    return 0;
}

}  // namespace

PxtDecodeResult DecodePxt(ByteSource& source, const std::function<void(std::span<const std::string_view>)>& onRow,
                          std::size_t pieceBytes) {
    PxtDecodeResult result;
    bool header = true;
    bool headerOk = false;
    result.error = ForEachRow(source, pieceBytes, [&](std::span<const std::string_view> fields) {
        if (header) {
            header = false;
            headerOk = fields.size() == 1 && fields[0] == kPxtHeader;
        } else if (headerOk) {
            onRow(fields);
            ++result.rows;
        }
    });
    if (result.error != 0)
        result.status = PxtStatus::ReadFailed;
    else if (!headerOk)
        result.status = PxtStatus::WrongHeader;
    if (!headerOk) result.rows = 0;
    return result;
}

namespace {

// The line ends in [from, end): each CR, each LF, a CR LF once; afterCr says the byte
// before `from` was a CR, and is left saying so of the last byte.
std::uint64_t CountLineEnds(const char* from, const char* end, bool& afterCr) {
    std::uint64_t ends = 0;
#if defined(__SSE2__)
    for (; end - from >= 16; from += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
        const auto cr = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('\r'))));
        const auto lf = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('\n'))));
        // Every CR, and every LF but one right after a CR; a few a line, so counted one by
        // one (a popcount instruction is not in every x86-64).
        for (unsigned found = cr | (lf & ~(cr << 1 | (afterCr ? 1u : 0u))); found != 0; found &= found - 1) ++ends;
        afterCr = (cr >> 15) != 0;
    }
#endif
    for (; from < end; ++from) {
        const bool cr = *from == '\r';
        if (cr || (*from == '\n' && !afterCr)) ++ends;
        afterCr = cr;
    }
    return ends;
}

}  // namespace

// Decode's reading without its lines: the header line gathered, then only the line ends
// after it counted.
PxtDecodeResult CountPxtRows(ByteSource& source, std::size_t pieceBytes) {
    PxtDecodeResult result;
    std::string header;
    bool inHeader = true;
    bool headerLine = false;  // the header line has a byte or its end
    bool afterCr = false;
    bool lastIsEnd = false;  // the last byte read is a CR or LF
    std::uint64_t ends = 0;  // from the header's own line end on
    result.error = ForEachPiece(source, pieceBytes, [&](const char* p, const char* end) {
        if (p == end) return;
        lastIsEnd = end[-1] == '\r' || end[-1] == '\n';
        if (inHeader) {
            const char* lineEnd = FindLineEnd(p, end);
            headerLine = true;
            // More than the header's length tells as well as the whole line would.
            if (header.size() <= kPxtHeader.size())
                header.append(p, std::min<std::size_t>(static_cast<std::size_t>(lineEnd - p), kPxtHeader.size() + 1));
            if (lineEnd == end) return;
            inHeader = false;
            p = lineEnd;
        }
        ends += CountLineEnds(p, end, afterCr);
    });
    const bool headerOk = headerLine && header == kPxtHeader;
    // The header's end is the first of the ends; a line without its end after the last is a line.
    if (!inHeader) result.rows = ends - 1 + (lastIsEnd ? 0 : 1);
    if (result.error != 0)
        result.status = PxtStatus::ReadFailed;
    else if (!headerOk)
        result.status = PxtStatus::WrongHeader;
    if (!headerOk) result.rows = 0;
    return result;
}

std::string PxtCellText(std::string_view bytes) {
    return pxt_detail::IsAscii(bytes) ? std::string(bytes) : DecodeCodePage(bytes);
}

PxtEncoder::PxtEncoder(Sink sink, std::size_t pieceBytes) : sink_(std::move(sink)), pieceBytes_(pieceBytes) {
    capacity_ = pieceBytes_ + 4096;
    buffer_ = std::make_unique_for_overwrite<char[]>(capacity_);
    const std::string_view header = kPxtHeader;
    std::memcpy(Room(header.size() + 2), header.data(), header.size());
    used_ += header.size();
    std::memcpy(buffer_.get() + used_, "\r\n", 2);
    used_ += 2;
}

char* PxtEncoder::Room(std::size_t count) {
    if (capacity_ - used_ < count) [[unlikely]]
        Grow(count);
    return buffer_.get() + used_;
}

void PxtEncoder::Grow(std::size_t count) {
    // Only a row longer than the slack past a piece grows the buffer.
    const std::size_t capacity = std::max(2 * capacity_, used_ + count);
    auto grown = std::make_unique_for_overwrite<char[]>(capacity);
    std::memcpy(grown.get(), buffer_.get(), used_);
    buffer_ = std::move(grown);
    capacity_ = capacity;
}

std::string_view PxtEncoder::BytesOf(std::string_view text) {
    if (text != lastText_) {
        lastText_.assign(text);
        lastBytes_ = EncodeCodePage(text);
    }
    return lastBytes_;
}

std::string_view PxtEncoder::WithoutBreaks(std::string_view bytes) {
    // Code-page bytes of 0x09, 0x0A and 0x0D are those characters in every code page the
    // program reads: the trail bytes of double-byte code pages start at 0x40.
    // find_first_of would look for each byte in the set with a call of memchr.
    if (FindAny<'\t', '\n', '\r'>(bytes.data(), bytes.data() + bytes.size()) == bytes.data() + bytes.size())
        return bytes;
    withoutBreaks_.assign(bytes);
    for (char& c : withoutBreaks_)
        if (c == '\t' || c == '\n' || c == '\r') c = ' ';
    ++cellsReplaced_;
    return withoutBreaks_;
}

std::string_view PxtEncoder::Prepared(std::string_view text) {
    return WithoutBreaks(pxt_detail::IsAscii(text) ? text : BytesOf(text));
}

std::string_view PxtEncoder::PreparedStored(std::string_view bytes, std::size_t k) {
    if (k >= stored_.size()) stored_.resize(k + 1);
    StoredCell& cell = stored_[k];
    const std::uint64_t replacedBefore = cellsReplaced_;
    const std::string text = PxtCellText(bytes);
    cell.written.assign(Prepared(text));
    cell.replaced = cellsReplaced_ != replacedBefore;
    cell.bytes.assign(bytes);
    cell.known = true;
    return cell.written;
}

void PxtEncoder::FlushWhenFull() {
    if (used_ < pieceBytes_) return;
    if (!failed_ && !sink_(std::string_view(buffer_.get(), used_))) failed_ = true;
    used_ = 0;
}

bool PxtEncoder::Finish() {
    if (!failed_ && used_ != 0 && !sink_(std::string_view(buffer_.get(), used_))) failed_ = true;
    used_ = 0;
    return !failed_;
}

}  // namespace k2f
