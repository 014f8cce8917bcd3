#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "app/ByteSource.h"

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

// Writes PXT text in pieces to a sink: the header line, then per row its cells joined by
// tabs, every line ending in CR LF. Cells are the list's texts, stored in the code page;
// a text repeated row after row is converted once. Nothing is quoted or escaped.
class PxtEncoder {
public:
    // Takes each piece of bytes; false when it could not be written.
    using Sink = std::function<bool(std::string_view)>;

    explicit PxtEncoder(Sink sink, std::size_t pieceBytes = std::size_t{1} << 20);

    // Starts a row with its first cell; the cells that follow are put after a tab.
    void FirstCell(std::string_view text) { PutCell(text, false); }
    void NextCell(std::string_view text) { PutCell(text, true); }
    // A cell as stored bytes, without the code page.
    void FirstCellBytes(std::string_view bytes) { PutBytes(bytes, false); }
    void NextCellBytes(std::string_view bytes) { PutBytes(bytes, true); }
    void EndRow();
    // A whole row: FirstCell of texts[0], NextCell of each later one, EndRow.
    void PutRow(std::span<const std::string_view> texts);
    // Hands the rest to the sink. False when the sink failed at any time; after a
    // failure nothing more is handed to it.
    bool Finish();

private:
    void PutCell(std::string_view text, bool afterTab);
    void PutBytes(std::string_view bytes, bool afterTab);
    void FlushWhenFull();
    // The code-page bytes of a cell's text that is not ASCII; the view holds until the next call.
    std::string_view BytesOf(std::string_view text);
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
    bool failed_ = false;
};

}  // namespace k2f
