#pragma once
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>

#include "formats/PxtCodec.h"

namespace k2f {

class YListView;

// Writes the list as PXT bytes to the sink, in pieces: the header line, then per row its
// item text and columnCount sub-items. Every row is written; cellsReplaced, when given,
// gets the number of cells whose line breaks were written as spaces. False when the sink
// failed.
bool WritePxt(const YListView& list, std::int32_t columnCount, const PxtEncoder::Sink& sink,
              std::uint64_t* cellsReplaced = nullptr);

// What 另存PXT and `list` say of cells whose tabs and line breaks became spaces.
std::string PxtBreaksReplacedText(std::uint64_t cells);

// Writes what `produce` hands its sink to path so that the path holds either its old
// content or all of the new: a temporary file beside it, flushed to disk, then renamed
// over it. 0, or the system's error code of the failure (ErrorText; the old file, if
// any, unchanged).
int ReplaceFileContent(const std::string& path, const std::function<bool(const PxtEncoder::Sink&)>& produce);

// Runs a writer that takes an output stream over the sink, in large pieces. False when
// the writer or the sink failed.
bool WriteThroughStream(const PxtEncoder::Sink& sink, const std::function<bool(std::ostream&)>& write);

}  // namespace k2f
