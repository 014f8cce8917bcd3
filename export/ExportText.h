#pragma once
#include <cstddef>
#include <string>

#include "export/Export.h"

namespace k2f {

// The export's own lines of its report and closing message, all in one place (the sizes,
// the summary and the problem list are declared with the export).

inline constexpr const char* kNothingMarkedText = "没有勾选任何行，未导出。";

// One line for a row not copied in full: what became of it, named by its number (and, in a
// resumed export, where it lies). Empty for a copied row.
std::string RowProblem(const RowReport& row, bool stopped, bool resumed);

// The closing message after an export: its notice and failure, the rows not copied in
// full (at most rowsNamed named), the reads, what a quick export skipped, and where the
// mapfile is and how to take it up again. Empty when there is nothing to say.
std::string ExportClosingText(const ExportReport& report, std::size_t rowsNamed, bool mapfileBesideOutput);

}  // namespace k2f
