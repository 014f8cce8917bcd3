/*
 * Checks how PlanExport turns rows and facts about the source and outputs into a placement for
 * each row and a list of output files. Small builders make the rows and inputs, so the tests touch
 * no disk. The results are copied into plain structs that can be compared and printed, then
 * matched whole against a table. A second test looks only at which rows are marked as sharing
 * sectors.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "export/ExportPlan.h"

namespace k2f {
namespace {

// Byte figures follow from 512-byte sectors: Row(1, 8, 1) is number "2" and covers 512 bytes from
// byte 4096. Separate outputs are named by the position, not the number, so Row(3, ...) goes to
// out_3.bin.
ExportRow Row(std::int32_t position, std::int64_t startSector, std::int64_t sizeSectors) {
    ExportRow row;
    row.number = std::to_string(position + 1);
    row.position = position;
    row.region = {startSector, sizeSectors, startSector * 512, sizeSectors * 512, true};
    return row;
}

FileIdentity Regular(std::int64_t size) {
    FileIdentity identity;
    identity.kind = FileKind::Regular;
    identity.size = size;
    return identity;
}

struct Placed {
    // Index into the plan's outputs, or -1 for a skipped row. It is not the row's position: in the
    // separate case the row at position 3 has output 1.
    std::int64_t output;
    std::int64_t offset;
    // Bytes, after any cut at the source's end.
    std::int64_t available;
    bool shared;
    bool operator==(const Placed&) const = default;
};
struct File {
    std::string path;
    std::int64_t lengthAtStart;
    // Length the file is to be cut to, with 0 emptying it and -1 meaning no cut.
    std::int64_t cutFrom;
    bool operator==(const File&) const = default;
};
// Lets gtest print the values when a comparison fails.
std::ostream& operator<<(std::ostream& out, const Placed& p) {
    return out << "{" << p.output << ", " << p.offset << ", " << p.available << ", " << p.shared << "}";
}
std::ostream& operator<<(std::ostream& out, const File& f) {
    return out << "{" << f.path << ", " << f.lengthAtStart << ", " << f.cutFrom << "}";
}

struct PlanCase {
    const char* name;
    std::vector<ExportRow> rows;
    PlanInputs inputs;
    std::vector<Placed> placed;
    std::vector<File> files;
};

// Keys of found and restart must match the planned paths, such as "/o/out.bin" or "/o/out_3.bin".
// An output with no entry in found is planned with length 0.
PlanInputs Inputs(OutputRule rule, std::int64_t sourceLength, ExistingOutput existing,
                  std::map<std::string, FileIdentity> found, std::map<std::string, std::int64_t> restart = {}) {
    PlanInputs inputs;
    inputs.rule = rule;
    inputs.outputPath = "/o/out.bin";
    inputs.sourceLength = sourceLength;
    inputs.existing = existing;
    inputs.outputsFound = std::move(found);
    inputs.restartBases = std::move(restart);
    return inputs;
}

// Rows → outputs, offsets and lengths: merged rows one after the other after what the
// output keeps, separate rows each in its own file, rows cut to the source, skipped rows
// in no output, overlapping rows shared, and what an overwrite or a fresh start over a
// map empties.
TEST(ExportPlan, RowsGoToTheirOutputsAtTheirOffsets) {
    // In bytes, well past the end of the rows planned with it, so none of them is cut.
    const std::int64_t big = 1 << 20;
    ExportRow negative = Row(1, 10, -2);
    // Its sectors are ordinary; the flag alone must get it skipped.
    ExportRow beyond = Row(2, 0, 1);
    beyond.region.representable = false;
    // Offsets add up from what is kept: after 100 bytes, a 1024-byte row puts the next at 1124. A
    // restart base wins over the size found, so a 5000-byte file starts at 300 and is cut there,
    // even with Append. With a 1536-byte source, a 2048-byte row yields 1536 and the next starts
    // at 1536; both are shared, as sector 1 lies in each.
    const PlanCase cases[] = {
        {"MergedAfterWhatTheOutputHolds",
         {Row(0, 0, 2), Row(1, 8, 1)},
         Inputs(OutputRule::Merged, big, ExistingOutput::Append, {{"/o/out.bin", Regular(100)}}),
         {{0, 100, 1024, false}, {0, 1124, 512, false}},
         {{"/o/out.bin", 100, -1}}},
        {"MergedOverwriteStartsAtZeroAndCutsThere",
         {Row(0, 0, 2)},
         Inputs(OutputRule::Merged, big, ExistingOutput::Overwrite, {{"/o/out.bin", Regular(100)}}),
         {{0, 0, 1024, false}},
         {{"/o/out.bin", 0, 0}}},
        {"ARestartCutsEachOutputAtItsLengthWhenThatExportBegan",
         {Row(0, 0, 2)},
         Inputs(OutputRule::Merged, big, ExistingOutput::Append, {{"/o/out.bin", Regular(5000)}},
                {{"/o/out.bin", 300}}),
         {{0, 300, 1024, false}},
         {{"/o/out.bin", 300, 300}}},
        {"RowsPastTheSourcesEndAreCutAndTheNextFollowsTheBytesReallyThere",
         {Row(0, 0, 4), Row(1, 1, 1)},
         Inputs(OutputRule::Merged, 1536, ExistingOutput::Append, {}),
         {{0, 0, 1536, true}, {0, 1536, 512, true}},
         {{"/o/out.bin", 0, -1}}},
        {"SkippedRowsHaveNoOutputButTheMergedOneIsStillPlanned",
         {negative, beyond},
         Inputs(OutputRule::Merged, big, ExistingOutput::Append, {}),
         {{-1, 0, 0, false}, {-1, 0, 0, false}},
         {{"/o/out.bin", 0, -1}}},
        {"SeparateRowsEachInTheirOwnFileAfterWhatItHolds",
         {Row(0, 0, 1), Row(3, 4, 2)},
         Inputs(OutputRule::Separate, big, ExistingOutput::Append, {{"/o/out_3.bin", Regular(7)}}),
         {{0, 0, 512, false}, {1, 7, 1024, false}},
         {{"/o/out_0.bin", 0, -1}, {"/o/out_3.bin", 7, -1}}},
        {"ASourceThatDoesNotTellItsLengthPlansWholeRegions",
         {Row(0, 0, 3)},
         Inputs(OutputRule::Merged, -1, ExistingOutput::Append, {}),
         {{0, 0, 1536, false}},
         {{"/o/out.bin", 0, -1}}},
        {"ADeviceOutputKeepsNothingAndIsNeverCut",
         {Row(0, 0, 1)},
         Inputs(OutputRule::Merged, big, ExistingOutput::Overwrite,
                {{"/o/out.bin", FileIdentity{FileKind::BlockDevice}}}),
         {{0, 0, 512, false}},
         {{"/o/out.bin", 0, -1}}},
    };
    for (const PlanCase& c : cases) {
        SCOPED_TRACE(c.name);
        const ExportPlan plan = PlanExport(c.rows, c.inputs);
        std::vector<Placed> placed;
        for (const PlannedRow& row : plan.rows) placed.push_back({row.output, row.offset, row.available, row.shared});
        std::vector<File> files;
        for (const PlannedFile& file : plan.outputs) files.push_back({file.path, file.lengthAtStart, file.cutFrom});
        // Whole vectors are compared, so the order and number of rows and files count too.
        EXPECT_EQ(placed, c.placed);
        EXPECT_EQ(files, c.files);
    }
}

// Only rows that really overlap share sectors; touching rows do not.
TEST(ExportPlan, OnlyOverlappingRowsAreShared) {
    // The first two rows meet at sector 4 without overlapping. Sector 22 lies inside [20, 24), so
    // both of those rows are shared, not just the later one.
    const std::vector<ExportRow> rows = {Row(0, 0, 4), Row(1, 4, 4), Row(2, 20, 4), Row(3, 22, 1), Row(4, 40, 1)};
    const ExportPlan plan = PlanExport(rows, Inputs(OutputRule::Merged, 1 << 20, ExistingOutput::Append, {}));
    std::vector<bool> shared;
    for (const PlannedRow& row : plan.rows) shared.push_back(row.shared);
    EXPECT_EQ(shared, (std::vector<bool>{false, false, true, true, false}));
}

}  // namespace
}  // namespace k2f
