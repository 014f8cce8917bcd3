#pragma once
#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

namespace k2f {

class YListView;

// The header line of a PXT file, the same text as a position file's magic.
inline constexpr std::string_view kPxtHeader = "WinHex Pos v2.1";

// Writes the list as PXT bytes: the header line, then per row its item text and
// columnCount sub-items joined by tabs, every line ending in CR LF, text in the code
// page. Every row is written. False when the stream failed.
bool WritePxt(const YListView& list, std::int32_t columnCount, std::ostream& out);

// Writes bytes to path so that it holds either its old content or all of the new (a
// temporary file beside it, flushed, renamed over it). 0, or the errno of the failure.
int ReplaceFileContent(const std::string& path, const std::string& bytes);

// The lines of PXT text: CR LF, a lone CR and a lone LF each end a line; the line end
// after the last line adds no line, so "a\r\n" and "a" are both one line.
std::vector<std::string_view> SplitPxtLines(std::string_view text);

}  // namespace k2f
