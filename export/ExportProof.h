#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "export/CopyBuffer.h"
#include "export/Export.h"
#include "export/RescueReport.h"
#include "diskio/RawIo.h"
#include "system/Sha256.h"

namespace k2f {

// The digest of one output, or of one row's bytes in it, taken from the bytes as they are
// written while they come in order from where it starts; the first write out of order
// leaves it to be read back from the file at the end.
struct StreamHash {
    Sha256 hash;
    std::int64_t next = 0;  // the offset the next byte in order has
    bool inOrder = true;
    void Add(std::int64_t offset, const std::uint8_t* data, std::size_t bytes);
};

// The digest of bytes [offset, offset + length) of a finished output (length -1: to its
// end), read back in one pass through buffer; none when it cannot be read whole, or as soon
// as endingNow says the program is about to be ended (a closed console leaves about 5
// seconds): the report and the hash log are then written without the digests.
std::optional<Sha256Digest> ReadBackDigest(RawIo& io, const std::string& path, std::int64_t offset, std::int64_t length,
                                           CopyBuffer& buffer, const std::function<bool()>& endingNow);

// The digest of what stream saw when it saw every byte up to end in order; else read back.
std::optional<Sha256Digest> DigestOf(StreamHash& stream, std::int64_t end,
                                     const std::function<std::optional<Sha256Digest>()>& readBack);

// The report's line of each marked row, in list order, from what became of it.
std::vector<ReportRow> ReportRowsOf(const std::vector<ExportRow>& rows, const std::vector<RowReport>& reports);

}  // namespace k2f
