#pragma once
#include <cstdint>
#include <iosfwd>

#include "app/PxtCodec.h"

namespace k2f {

class YListView;

// Writes the list as PXT bytes to the sink, in pieces: the header line, then per row its
// item text and columnCount sub-items. Every row is written. False when the sink failed.
bool WritePxt(const YListView& list, std::int32_t columnCount, const PxtEncoder::Sink& sink);
bool WritePxt(const YListView& list, std::int32_t columnCount, std::ostream& out);

}  // namespace k2f
