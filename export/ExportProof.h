#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "export/Export.h"
#include "export/RescueReport.h"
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

// The report's line of each marked row, in list order, from what became of it.
std::vector<ReportRow> ReportRowsOf(const std::vector<ExportRow>& rows, const std::vector<RowReport>& reports);

}  // namespace k2f
