#pragma once
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "formats/ByteSource.h"

namespace k2f {

// The header line of a PXT file, the same text as a position file's magic.
inline constexpr std::string_view kPxtHeader = "WinHex Pos v2.1";

enum class PxtStatus {
    Ok,
    WrongHeader,  // the first line is not exactly the header; an empty file has none
    ReadFailed,   // the source failed; `error` says why
};

struct PxtDecodeResult {
    PxtStatus status = PxtStatus::Ok;
    std::uint64_t rows = 0;  // lines after the header
    int error = 0;
};

// Reads PXT text front to back: checks the header line, then calls onRow with the fields
// of each following line, split at every tab (bytes as stored, in the code page; views
// valid only during the call). CR LF, a lone CR and a lone LF each end a line; the line
// end after the last line adds no line, so "a\r\n" and "a" are both one line. Nothing is
// passed on after a wrong header. Exceptions of onRow pass through.
// A source that is not in memory is read in pieces of pieceBytes.
PxtDecodeResult DecodePxt(ByteSource& source, const std::function<void(std::span<const std::string_view>)>& onRow,
                          std::size_t pieceBytes = std::size_t{1} << 20);
// The same reading without the fields: the header check and the number of rows.
PxtDecodeResult CountPxtRows(ByteSource& source, std::size_t pieceBytes = std::size_t{1} << 20);

// The text of a cell stored as these code-page bytes.
std::string PxtCellText(std::string_view bytes);

namespace pxt_detail {

// Whether no byte of a text has its top bit set: eight bytes at a time, the last eight (or
// four) overlapping the ones before. Inline: the encoder asks it of every cell.
[[gnu::always_inline]] inline bool IsAscii(std::string_view text) {
    const char* p = text.data();
    const std::size_t n = text.size();
    std::uint64_t bits = 0;
    if (n >= 8) {
        std::uint64_t word;
        for (std::size_t at = 0; at + 8 <= n; at += 8) {
            std::memcpy(&word, p + at, 8);
            bits |= word;
        }
        std::memcpy(&word, p + n - 8, 8);
        bits |= word;
    } else if (n >= 4) {
        std::uint32_t head, tail;
        std::memcpy(&head, p, 4);
        std::memcpy(&tail, p + n - 4, 4);
        bits = head | tail;
    } else {
        for (std::size_t at = 0; at < n; ++at) bits |= static_cast<unsigned char>(p[at]);
    }
    return (bits & 0x8080808080808080u) == 0;
}

// Whether some byte of the word is below 0x20 (a control character): the exact test of
// "Bit Twiddling Hacks", set bits in the top bit of such bytes.
[[gnu::always_inline]] inline std::uint64_t ControlBits(std::uint64_t word) {
    return (word - 0x2020202020202020u) & ~word & 0x8080808080808080u;
}
[[gnu::always_inline]] inline std::uint32_t ControlBits(std::uint32_t word) {
    return (word - 0x20202020u) & ~word & 0x80808080u;
}

// Whether every byte of a text is printable ASCII (0x20 to 0x7F): such a cell is written
// as it stands. IsAscii's pattern of loads, with the control test beside the top bits.
[[gnu::always_inline]] inline bool IsPlainAscii(std::string_view text) {
    const char* p = text.data();
    const std::size_t n = text.size();
    std::uint64_t bits = 0;
    if (n >= 8) {
        std::uint64_t word;
        for (std::size_t at = 0; at + 8 <= n; at += 8) {
            std::memcpy(&word, p + at, 8);
            bits |= word | ControlBits(word);
        }
        std::memcpy(&word, p + n - 8, 8);
        bits |= word | ControlBits(word);
    } else if (n >= 4) {
        std::uint32_t head, tail;
        std::memcpy(&head, p, 4);
        std::memcpy(&tail, p + n - 4, 4);
        bits = head | tail | ControlBits(head) | ControlBits(tail);
    } else {
        for (std::size_t at = 0; at < n; ++at) {
            const auto byte = static_cast<unsigned char>(p[at]);
            bits |= byte < 0x20 ? 0x80 : byte;
        }
    }
    return (bits & 0x8080808080808080u) == 0;
}

// Copies a cell's bytes; most cells are short, and a call of memcpy for each costs more
// than the copy: up to 32 bytes are moved by two or four loads and stores that may overlap.
[[gnu::always_inline]] inline void CopyBytes(char* to, const char* from, std::size_t count) {
    if (count >= 8 && count <= 16) {
        std::uint64_t head, tail;
        std::memcpy(&head, from, 8);
        std::memcpy(&tail, from + count - 8, 8);
        std::memcpy(to, &head, 8);
        std::memcpy(to + count - 8, &tail, 8);
    } else if (count >= 4 && count < 8) {
        std::uint32_t head, tail;
        std::memcpy(&head, from, 4);
        std::memcpy(&tail, from + count - 4, 4);
        std::memcpy(to, &head, 4);
        std::memcpy(to + count - 4, &tail, 4);
    } else if (count < 4) {
        for (std::size_t k = 0; k < count; ++k) to[k] = from[k];
    } else if (count <= 32) {  // a time
        std::uint64_t part[4];
        std::memcpy(&part[0], from, 8);
        std::memcpy(&part[1], from + 8, 8);
        std::memcpy(&part[2], from + count - 16, 8);
        std::memcpy(&part[3], from + count - 8, 8);
        std::memcpy(to, &part[0], 8);
        std::memcpy(to + 8, &part[1], 8);
        std::memcpy(to + count - 16, &part[2], 8);
        std::memcpy(to + count - 8, &part[3], 8);
    } else {
        std::memcpy(to, from, count);
    }
}

// Whether two texts hold the same bytes; short ones by a few loads that may overlap, as
// CopyBytes copies them, rather than a call of memcmp.
[[gnu::always_inline]] inline bool SameBytes(std::string_view a, std::string_view b) {
    const std::size_t n = a.size();
    if (n != b.size()) return false;
    if (n >= 8 && n <= 16) {
        std::uint64_t a0, a1, b0, b1;
        std::memcpy(&a0, a.data(), 8);
        std::memcpy(&a1, a.data() + n - 8, 8);
        std::memcpy(&b0, b.data(), 8);
        std::memcpy(&b1, b.data() + n - 8, 8);
        return ((a0 ^ b0) | (a1 ^ b1)) == 0;
    }
    if (n >= 4 && n < 8) {
        std::uint32_t a0, a1, b0, b1;
        std::memcpy(&a0, a.data(), 4);
        std::memcpy(&a1, a.data() + n - 4, 4);
        std::memcpy(&b0, b.data(), 4);
        std::memcpy(&b1, b.data() + n - 4, 4);
        return ((a0 ^ b0) | (a1 ^ b1)) == 0;
    }
    if (n < 4) {
        for (std::size_t k = 0; k < n; ++k)
            if (a[k] != b[k]) return false;
        return true;
    }
    return std::memcmp(a.data(), b.data(), n) == 0;
}

}  // namespace pxt_detail

// Writes PXT text in pieces to a sink: the header line, then per row its cells joined by
// tabs, every line ending in CR LF. Cells are the list's texts, stored in the code page;
// a text repeated row after row is converted once. Nothing is quoted or escaped, so a
// tab, line feed or carriage return in a cell would end its field or its line: each is
// written as a space, and the cells so changed are counted.
class PxtEncoder {
public:
    // Takes each piece of bytes; false when it could not be written.
    using Sink = std::function<bool(std::string_view)>;

    explicit PxtEncoder(Sink sink, std::size_t pieceBytes = std::size_t{1} << 20);

    // A row of the texts of its cells, joined by tabs and ended by CR LF.
    void PutRow(std::span<const std::string_view> texts) {
        PutRowOf(texts.size(), [texts](std::size_t k) { return texts[k]; });
    }
    // The same for the `count` texts that textAt(k) gives, k from 0: a list's cells go into
    // the text without being gathered first.
    template <class TextAt>
    void PutRowOf(std::size_t count, const TextAt& textAt) {
        PutRowWith<false>(count, textAt);
    }
    // The same for cells given as the bytes a PXT file stores them as: each is written as
    // the text it reads as (PxtCellText) would be. A column that repeats its bytes row after
    // row is converted once; plain ASCII reads and writes as it stands.
    template <class BytesAt>
    void PutStoredRowOf(std::size_t count, const BytesAt& bytesAt) {
        PutRowWith<true>(count, bytesAt);
    }
    // Hands the rest to the sink. False when the sink failed at any time; after a
    // failure nothing more is handed to it.
    bool Finish();
    // Cells whose tabs, line feeds or carriage returns were written as spaces.
    std::uint64_t CellsWithBreaksReplaced() const { return cellsReplaced_; }

private:
    // Millions of rows: the place to write is kept in a local (a store through a char
    // pointer could change any member, which would then be read again), and a tab is
    // written before every cell, the first one's written over.
    template <bool kStored, class TextAt>
    void PutRowWith(std::size_t count, const TextAt& textAt) {
        char* to = buffer_.get() + used_;
        char* limit = buffer_.get() + capacity_;
        for (std::size_t k = 0; k < count; ++k) {
            std::string_view bytes = textAt(k);
            // Of the cells only those with non-ASCII text or control characters go
            // through the code page and the line-break check.
            if (!pxt_detail::IsPlainAscii(bytes)) [[unlikely]]
                bytes = kStored ? StoredAgain(bytes, k) : Prepared(bytes);
            const std::size_t tab = k != 0;
            // Room for the tab and, after the last cell, the line end.
            if (bytes.size() + 3 > static_cast<std::size_t>(limit - to)) [[unlikely]] {
                used_ = static_cast<std::size_t>(to - buffer_.get());
                to = Room(bytes.size() + 3);
                limit = buffer_.get() + capacity_;
            }
            *to = '\t';
            to += tab;
            pxt_detail::CopyBytes(to, bytes.data(), bytes.size());
            to += bytes.size();
        }
        if (limit - to < 2) [[unlikely]] {  // a row without cells
            used_ = static_cast<std::size_t>(to - buffer_.get());
            to = Room(2);
        }
        to[0] = '\r';
        to[1] = '\n';
        used_ = static_cast<std::size_t>(to + 2 - buffer_.get());
        if (used_ >= pieceBytes_) [[unlikely]]
            FlushWhenFull();
    }
    void FlushWhenFull();
    // The code-page bytes of a cell's text that is not ASCII; the view holds until the next call.
    std::string_view BytesOf(std::string_view text);
    // A cell's bytes as written: in the code page unless ASCII, breaks as spaces. The view
    // holds until the next call.
    std::string_view Prepared(std::string_view text);
    std::string_view WithoutBreaks(std::string_view bytes);
    // Prepared of the text that column k's stored bytes read as, kept for the column; the
    // view holds until the column's next call.
    std::string_view PreparedStored(std::string_view bytes, std::size_t k);
    // The same, inline where the column repeats the bytes before (a keyword row after row).
    [[gnu::always_inline]] std::string_view StoredAgain(std::string_view bytes, std::size_t k) {
        if (k < stored_.size()) {
            const StoredCell& cell = stored_[k];
            if (cell.known && pxt_detail::SameBytes(bytes, cell.bytes)) {
                cellsReplaced_ += cell.replaced;
                return cell.written;
            }
        }
        return PreparedStored(bytes, k);
    }
    // Room for `count` more bytes at buffer_ + used_.
    char* Room(std::size_t count);
    void Grow(std::size_t count);

    Sink sink_;
    std::size_t pieceBytes_;
    std::unique_ptr<char[]> buffer_;
    std::size_t capacity_ = 0;
    std::size_t used_ = 0;
    std::string lastText_;
    std::string lastBytes_;
    std::string withoutBreaks_;
    // Per column of stored cells: the bytes last given, what they were written as, and
    // whether that replaced a break.
    struct StoredCell {
        bool known = false;
        bool replaced = false;
        std::string bytes;
        std::string written;
    };
    std::vector<StoredCell> stored_;
    std::uint64_t cellsReplaced_ = 0;
    bool failed_ = false;
};

}  // namespace k2f
