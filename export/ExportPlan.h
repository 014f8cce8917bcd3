#pragma once
#include <cstdint>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "export/Export.h"
#include "formats/RescueMap.h"
#include "diskio/FileSystemInfo.h"

namespace k2f {

// Sums of region lengths that no file system could hold stop at the 64-bit limit.
inline std::int64_t SaturatingAdd(std::int64_t a, std::int64_t b) {
    std::int64_t sum = 0;
    return __builtin_add_overflow(a, b, &sum) ? std::numeric_limits<std::int64_t>::max() : sum;
}

// Why a marked row cannot be exported at all (a negative size or start, beyond 64 bits);
// empty when it can.
std::string ExportSkipReason(const HitRegion& region);

// The bytes a region puts into its output: as far as the source goes (sourceLength -1:
// the source does not tell its length, and the whole region is planned).
std::int64_t AvailableBytes(const HitRegion& region, std::int64_t sourceLength);

// The file a row's bytes go to.
std::string ExportOutputName(OutputRule rule, const std::string& outputPath, const ExportRow& row);

// What the plan is made from: the request's rows and rule, the source's length and each
// output as the checks found it.
struct PlanInputs {
    OutputRule rule = OutputRule::Merged;
    std::string outputPath;
    std::int64_t sourceLength = -1;
    ExistingOutput existing = ExistingOutput::Append;
    std::map<std::string, FileIdentity> outputsFound;  // every output the rows name (and the merged one)
    // A fresh start over a map's export: each output is emptied from its length when that
    // export began.
    std::map<std::string, std::int64_t> restartBases;
};

struct PlannedRow {
    std::int64_t output = -1;  // index into the plan's outputs; -1: skipped
    std::int64_t offset = 0;   // of its first byte in that output
    std::int64_t available = 0;
    bool shared = false;  // overlaps another row: its sectors count as rescued only at the end
};

struct PlannedFile {
    std::string path;
    std::int64_t lengthAtStart = 0;  // what it keeps of what it holds: where its first row goes
    // Emptied from this offset before its first byte is written; -1: what it holds stays.
    std::int64_t cutFrom = -1;
    // A resumed export's output: the file the map says it wrote; Missing when not recorded.
    FileIdentity recorded;
};

// Where every row's bytes go. Each output once, in the order first used; merged rows one
// after the other from what the output keeps, separate rows each after what its own file
// keeps. The merged output is in the plan even when no row can be exported.
struct ExportPlan {
    std::vector<PlannedRow> rows;  // one per request row, in its order
    std::vector<PlannedFile> outputs;
};

ExportPlan PlanExport(const std::vector<ExportRow>& rows, const PlanInputs& inputs);

// The export a mapfile records, taken up again: its rows, whatever is ticked now, and
// where the map says each goes.
struct ResumePlan {
    std::string refusal;  // why the map cannot be resumed here; empty: it can
    std::string notice;   // the map's rows are not those ticked now: said, and the map's are taken
    std::vector<ExportRow> rows;
    ExportPlan plan;
};

// What the map's notes (null: the map was not written by this program) give for a resume
// of the export request `request` over a source of sourceLength bytes (-1: unknown).
ResumePlan PlanResume(const ExportRequest& request, std::int64_t sourceLength, const MapfileNotes* notes);

// What the map beside the output notes of an export, so that PlanResume can take it up
// again: the source, each output with the file it is (its `recorded` identity, noted when
// it is a regular file) and every planned row with where it goes.
MapfileNotes PlanNotes(const std::string& source, std::int64_t sourceLength, const std::vector<ExportRow>& rows,
                       const std::vector<PlannedRow>& plan, const std::vector<PlannedFile>& outputs);

// A fresh start over the export a map records: each output is emptied again from the
// length it had when that export began.
std::map<std::string, std::int64_t> RestartBases(const ExportPlan& recorded);

// Why output `path`, found as `identity`, cannot take the resumed export: it is another
// file than the one the map records, or it no longer holds what it held when the export
// first started and every byte the map marks rescued. Empty when it can.
std::string ResumedOutputRefusal(const ResumePlan& resumed, const RescueMap& map, OutputRule rule,
                                 const std::string& mapPath, const std::string& path, const FileIdentity& identity);

// Where an output of `length` bytes is emptied from before the export writes to it; -1:
// it keeps all it holds.
std::int64_t PlannedCut(ExistingOutput existing, const std::map<std::string, std::int64_t>& restartBases,
                        const std::string& path, std::int64_t length);
// What an output keeps of what it holds now.
std::int64_t KeptBytes(ExistingOutput existing, const std::map<std::string, std::int64_t>& restartBases,
                       const std::string& path, const FileIdentity& identity);

// Rows whose source bytes overlap another row's are marked shared.
void MarkSharedRows(const std::vector<ExportRow>& rows, std::vector<PlannedRow>& plan);

}  // namespace k2f
