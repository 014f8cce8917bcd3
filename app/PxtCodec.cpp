#include "app/PxtCodec.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "support/CodePage.h"

namespace k2f {
namespace {

bool IsLineEnd(char c) { return c == '\r' || c == '\n'; }

// Calls onLine for every line of the source, in pieces so that a file is never held
// whole; a line that spans pieces is gathered in `carry`. Returns 0 or the read's errno.
template <typename OnLine>
int ForEachLine(ByteSource& source, std::size_t pieceBytes, OnLine onLine) {
    std::string carry;
    bool inLine = false;    // carry holds the start of a line not yet ended
    bool afterCr = false;   // the last piece ended in a CR: a LF first in the next is its pair
    // `last`: no piece follows, so a line without its end is passed on from the piece.
    auto scan = [&](std::string_view piece, bool last) {
        std::size_t pos = 0;
        if (afterCr && !piece.empty() && piece[0] == '\n') pos = 1;
        afterCr = false;
        while (pos < piece.size()) {
            auto end = static_cast<std::size_t>(std::find_if(piece.begin() + static_cast<std::ptrdiff_t>(pos), piece.end(), IsLineEnd) - piece.begin());
            if (end == piece.size() && (inLine || !last)) {
                carry.append(piece.substr(pos));
                inLine = true;
                return;
            }
            if (inLine) {
                carry.append(piece.substr(pos, end - pos));
                onLine(std::string_view(carry));
                carry.clear();
                inLine = false;
            } else {
                onLine(piece.substr(pos, end - pos));
            }
            if (end == piece.size()) return;  // the last line, without its end
            pos = end + 1;
            if (piece[end] == '\r') {
                if (pos < piece.size() && piece[pos] == '\n') ++pos;
                else if (pos == piece.size()) afterCr = true;
            }
        }
    };

    const std::uint64_t size = source.Size();
    if (const std::uint8_t* whole = source.Contiguous()) {
        scan(std::string_view(reinterpret_cast<const char*>(whole), static_cast<std::size_t>(size)), true);
    } else {
        std::vector<std::uint8_t> piece(static_cast<std::size_t>(std::min<std::uint64_t>(size, std::max<std::size_t>(pieceBytes, 1))));
        for (std::uint64_t at = 0; at < size;) {
            const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(piece.size(), size - at));
            ByteSource::Read r = source.ReadAt(at, piece.data(), want);
            scan(std::string_view(reinterpret_cast<const char*>(piece.data()), r.bytes), false);
            at += r.bytes;
            if (r.error != 0) return r.error;
            if (r.bytes < want) break;  // the file ends sooner than it did when opened
        }
    }
    if (inLine) onLine(std::string_view(carry));
    return 0;
}

template <typename OnRow>
PxtDecodeResult Decode(ByteSource& source, std::size_t pieceBytes, OnRow onRow) {
    PxtDecodeResult result;
    bool header = true;
    bool headerOk = false;
    result.error = ForEachLine(source, pieceBytes, [&](std::string_view line) {
        if (header) {
            header = false;
            headerOk = line == kPxtHeader;
        } else if (headerOk) {
            onRow(line);
            ++result.rows;
        }
    });
    if (result.error != 0) result.status = PxtStatus::ReadFailed;
    else if (!headerOk) result.status = PxtStatus::WrongHeader;
    if (!headerOk) result.rows = 0;
    return result;
}

}  // namespace

PxtDecodeResult DecodePxt(ByteSource& source, const std::function<void(std::span<const std::string_view>)>& onRow,
                          std::size_t pieceBytes) {
    std::vector<std::string_view> fields;
    return Decode(source, pieceBytes, [&](std::string_view line) {
        fields.clear();
        std::size_t start = 0;
        for (;;) {
            std::size_t tab = line.find('\t', start);
            fields.push_back(line.substr(start, tab == std::string_view::npos ? std::string_view::npos : tab - start));
            if (tab == std::string_view::npos) break;
            start = tab + 1;
        }
        onRow(fields);
    });
}

PxtDecodeResult CountPxtRows(ByteSource& source, std::size_t pieceBytes) {
    return Decode(source, pieceBytes, [](std::string_view) {});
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
    if (capacity_ - used_ < count) [[unlikely]] Grow(count);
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
    if (bytes.find_first_of("\t\n\r") == std::string_view::npos) return bytes;
    withoutBreaks_.assign(bytes);
    for (char& c : withoutBreaks_)
        if (c == '\t' || c == '\n' || c == '\r') c = ' ';
    ++cellsReplaced_;
    return withoutBreaks_;
}

std::string_view PxtEncoder::Prepared(std::string_view text) {
    return WithoutBreaks(pxt_detail::IsAscii(text) ? text : BytesOf(text));
}

// Of the cells only those with non-ASCII text go through the code page.
void PxtEncoder::PutCell(std::string_view text, bool afterTab) {
    PutBytes(pxt_detail::IsAscii(text) ? text : BytesOf(text), afterTab);
}

void PxtEncoder::PutBytes(std::string_view bytes, bool afterTab) {
    if (!pxt_detail::IsPlainAscii(bytes)) bytes = WithoutBreaks(bytes);
    char* to = Room(bytes.size() + 1);
    if (afterTab) *to++ = '\t';
    pxt_detail::CopyBytes(to, bytes.data(), bytes.size());
    used_ += bytes.size() + (afterTab ? 1 : 0);
}

void PxtEncoder::EndRow() {
    char* to = Room(2);
    to[0] = '\r';
    to[1] = '\n';
    used_ += 2;
    FlushWhenFull();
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
