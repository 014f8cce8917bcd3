/*
 * Tests the decisions behind an export on values built in memory. PlanExport turns rows into a
 * plan, PlanNotes turns that plan into what a map records, PlanResume turns the notes back into
 * rows and a plan, and ResumedOutputRefusal holds the resumed plan against the file found at an
 * output's path. The later tests cover the copy settings, the joining of neighbouring rows into
 * one read, and the change from byte regions to whole sectors. Each test makes its own values with
 * the small builders, so no state passes from one test to another.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "export/ExportCopier.h"
#include "export/ExportPlan.h"

namespace k2f {
namespace {

// Gives the region twice, in sectors and in bytes at 512 a sector: Row(1, 2, 2) starts at byte
// 1024 and is 1024 bytes long. The number counts from 1 while the position counts from 0, so that
// row carries "2". A negative size goes through unchecked, which is how a test gets a row the plan
// skips.
ExportRow Row(std::int32_t position, std::int64_t startSector, std::int64_t sizeSectors) {
    ExportRow row;
    row.number = std::to_string(position + 1);
    row.position = position;
    row.region = {startSector, sizeSectors, startSector * 512, sizeSectors * 512, true};
    return row;
}

// The sequence number is one above the position, so a noted row pairs with the Row of the same
// position. The output is an index into the outputs given to Notes, and the offset is in bytes
// although start and size are in sectors.
MapfileRow Noted(std::int64_t position, std::int64_t startSector, std::int64_t sectors, std::int64_t output,
                 std::int64_t offset) {
    return {position, position + 1, startSector, sectors, output, offset};
}

// The source has to equal the one in Notes, or PlanResume refuses. Under the Separate rule the
// output path is only a pattern: /o/out.bin gives /o/out_0.bin and /o/out_1.bin.
ExportRequest Request(OutputRule rule, std::vector<ExportRow> rows) {
    ExportRequest request;
    request.sourcePath = "/dev/sdb";
    request.rows = std::move(rows);
    request.rule = rule;
    request.outputPath = "/o/out.bin";
    request.mapfilePath = "/o/out.map";
    return request;
}

// The source length of 1 MiB is the figure the tests also pass to PlanResume; a test that wants a
// mismatch changes its own copy.
MapfileNotes Notes(std::vector<MapfileOutput> outputs, std::vector<MapfileRow> rows) {
    MapfileNotes notes;
    notes.source = "/dev/sdb";
    notes.sourceLength = 1 << 20;
    notes.outputs = std::move(outputs);
    notes.rows = std::move(rows);
    return notes;
}

// The part of a PlannedRow that the table below compares. The defaulted equality lets whole
// vectors go into one EXPECT_EQ.
struct Placed {
    std::int64_t output;
    std::int64_t offset;
    std::int64_t available;
    bool shared;
    bool operator==(const Placed&) const = default;
};
// Must stay in the namespace of Placed: GoogleTest finds it by argument-dependent lookup and would
// otherwise print a failed value as raw bytes.
std::ostream& operator<<(std::ostream& out, const Placed& p) {
    return out << "{" << p.output << ", " << p.offset << ", " << p.available << ", " << p.shared << "}";
}

// The map's notes give the rows, the outputs and where each row goes, whatever is ticked
// now (said in a notice when they differ); a map that is not this program's, of another
// source, or whose rows go to other outputs than the request's rule names, is refused.
TEST(ResumePlan, TheMapsNotesGiveTheRowsAndWhereTheyGo) {
    const std::int64_t big = 1 << 20;
    // Sectors 0-1 and 1-2 overlap in sector 1, so both rows are expected as shared. The output
    // held 100 bytes, which puts the first row at 100 and the second at 100 + 2 * 512 = 1124.
    const MapfileNotes merged = Notes({{"/o/out.bin", 100, 7, 9}}, {Noted(0, 0, 2, 0, 100), Noted(1, 1, 2, 0, 1124)});
    MapfileNotes otherSource = merged;
    otherSource.source = "/dev/sdc";
    MapfileNotes otherLength = merged;
    otherLength.sourceLength = 4096;
    // Sectors 0-1 and 2-3 only touch, so neither row is shared. With the source ending at 1536,
    // the second row, from byte 1024, has 512 of its 1024 bytes available. A length of -1,
    // unknown, neither cuts the row nor counts as another source.
    MapfileNotes shortSource = Notes({{"/o/out.bin", 0, 0, 0}}, {Noted(0, 0, 2, 0, 0), Noted(1, 2, 2, 0, 1024)});
    shortSource.sourceLength = 1536;
    MapfileNotes badIndex = merged;
    // These notes hold one output, so index 1 names none. The refusal is expected to give the
    // row's sequence number, 2.
    badIndex.rows[1].output = 1;
    const MapfileNotes separate =
        Notes({{"/o/out_0.bin", 0, 0, 0}, {"/o/out_1.bin", 0, 0, 0}}, {Noted(0, 0, 2, 0, 0), Noted(1, 8, 2, 1, 0)});
    struct Case {
        const char* name;
        ExportRequest request;
        std::int64_t sourceLength;
        std::optional<MapfileNotes> notes;
        // When this is not empty, the notice and the placed rows of the case are not looked at.
        std::string refusal;  // a part of it
        bool notice;
        std::vector<Placed> placed;
    } cases[] = {
        {"SameRowsNoNotice",
         Request(OutputRule::Merged, {Row(0, 0, 2), Row(1, 1, 2)}),
         big,
         merged,
         "",
         false,
         {{0, 100, 1024, true}, {0, 1124, 1024, true}}},
        {"OtherRowsTickedTheMapsAreTaken",
         Request(OutputRule::Merged, {Row(0, 5, 1)}),
         big,
         merged,
         "",
         true,
         {{0, 100, 1024, true}, {0, 1124, 1024, true}}},
        {"RowsCutToTheSource",
         Request(OutputRule::Merged, {Row(0, 0, 2), Row(1, 2, 2)}),
         1536,
         shortSource,
         "",
         false,
         {{0, 0, 1024, false}, {0, 1024, 512, false}}},
        {"SourceOfUnknownLength",
         Request(OutputRule::Merged, {Row(0, 0, 2), Row(1, 2, 2)}),
         -1,
         shortSource,
         "",
         false,
         {{0, 0, 1024, false}, {0, 1024, 1024, false}}},
        {"SeparateParts",
         Request(OutputRule::Separate, {Row(0, 0, 2), Row(1, 8, 2)}),
         big,
         separate,
         "",
         false,
         {{0, 0, 1024, false}, {1, 0, 1024, false}}},
        {"NotThisProgramsMap",
         Request(OutputRule::Merged, {Row(0, 0, 2)}),
         big,
         std::nullopt,
         "不是本程序导出时写下的",
         false,
         {}},
        {"OtherSource",
         Request(OutputRule::Merged, {Row(0, 0, 2)}),
         big,
         otherSource,
         "记录的源是 “/dev/sdc”",
         false,
         {}},
        {"OtherSourceLength", Request(OutputRule::Merged, {Row(0, 0, 2)}), big, otherLength, "不是同一个源", false, {}},
        {"RowToAnOutputTheMapDoesNotHave",
         Request(OutputRule::Merged, {Row(0, 0, 2), Row(1, 1, 2)}),
         big,
         badIndex,
         "（序号 2）",
         false,
         {}},
        {"MergedMapResumedAsSeparate",
         Request(OutputRule::Separate, {Row(0, 0, 2), Row(1, 1, 2)}),
         big,
         merged,
         "（序号 1）",
         false,
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A case without notes is passed as null and has to come back refused. The loop then moves
        // on before the checks that read through c.notes, which would be undefined for an empty
        // optional.
        const ResumePlan resumed = PlanResume(c.request, c.sourceLength, c.notes ? &*c.notes : nullptr);
        if (!c.refusal.empty()) {
            EXPECT_NE(resumed.refusal.find(c.refusal), std::string::npos) << resumed.refusal;
            EXPECT_NE(resumed.refusal.find("“/o/out.map”"), std::string::npos) << resumed.refusal;
            continue;
        }
        EXPECT_EQ(resumed.refusal, "");
        EXPECT_EQ(!resumed.notice.empty(), c.notice) << resumed.notice;
        std::vector<Placed> placed;
        for (const PlannedRow& row : resumed.plan.rows)
            placed.push_back({row.output, row.offset, row.available, row.shared});
        EXPECT_EQ(placed, c.placed);
        // Counted against the notes and not the request: in OtherRowsTickedTheMapsAreTaken one row
        // is requested and two come back. It is an ASSERT because the loop indexes both lists with
        // the same i.
        ASSERT_EQ(resumed.rows.size(), c.notes->rows.size());
        for (std::size_t i = 0; i < resumed.rows.size(); ++i) {
            EXPECT_EQ(resumed.rows[i].number, std::to_string(c.notes->rows[i].sequenceNumber));
            EXPECT_EQ(resumed.rows[i].region.start, c.notes->rows[i].startSector * 512);
            EXPECT_EQ(resumed.rows[i].region.length, c.notes->rows[i].sectors * 512);
        }
        ASSERT_EQ(resumed.plan.outputs.size(), c.notes->outputs.size());
        for (std::size_t o = 0; o < resumed.plan.outputs.size(); ++o) {
            const MapfileOutput& noted = c.notes->outputs[o];
            const PlannedFile& file = resumed.plan.outputs[o];
            EXPECT_EQ(file.path, noted.path);
            EXPECT_EQ(file.lengthAtStart, noted.lengthAtStart);
            // Volume and index both 0 mean that no file was recorded for the output, as with the
            // separate parts here, so the resumed identity must not count as existing.
            EXPECT_EQ(file.recorded.Exists(), noted.volume != 0 || noted.index != 0);
            EXPECT_EQ(file.recorded.index, noted.index);
        }
        // Keyed by path, this gives the length each output had before the export, where a restart
        // begins writing: 100 for the merged output, 0 for the separate parts.
        const auto bases = RestartBases(resumed.plan);
        for (const MapfileOutput& noted : c.notes->outputs) EXPECT_EQ(bases.at(noted.path), noted.lengthAtStart);
    }
}

// What the map notes of a plan is what a resume takes up again: the planned rows (skipped
// ones are not noted) going where they went, each output's length at the start and the
// file it is when that is a regular file; a number that is not one is noted by position.
TEST(ResumePlan, WhatTheMapNotesOfAPlanIsWhatAResumeTakesUp) {
    ExportRow odd = Row(3, 40, 2);
    // No sequence number can be taken from "7a", so the notes fall back on the position: 3 + 1 =
    // 4.
    odd.number = "7a";
    // The row of size -1 gets no output, which leaves three outputs for four rows.
    const std::vector<ExportRow> rows = {Row(0, 0, 2), Row(1, 10, -1), Row(2, 20, 4), odd};
    const ExportRequest request = Request(OutputRule::Separate, rows);
    const PlanInputs inputs = [] {
        PlanInputs in;
        in.rule = OutputRule::Separate;
        in.outputPath = "/o/out.bin";
        in.sourceLength = 1 << 20;
        in.outputsFound = {{"/o/out_0.bin", FileIdentity{}}};
        return in;
    }();
    ExportPlan plan = PlanExport(rows, inputs);
    ASSERT_EQ(plan.outputs.size(), 3u);
    // The identities are set by hand, as the paths are invented. Volume and index of the regular
    // file must survive the trip through the notes, while index 12 of the block device has to be
    // noted as 0, so that a resume finds no recorded file for it.
    plan.outputs[0].recorded.kind = FileKind::Regular;
    plan.outputs[0].recorded.volume = 7;
    plan.outputs[0].recorded.index = 11;
    plan.outputs[1].recorded.kind = FileKind::BlockDevice;  // no file's number to note
    plan.outputs[1].recorded.index = 12;
    const MapfileNotes notes = PlanNotes("/dev/sdb", 1 << 20, rows, plan.rows, plan.outputs);
    ASSERT_EQ(notes.rows.size(), 3u);
    EXPECT_EQ(notes.rows[2].sequenceNumber, 4);
    EXPECT_EQ(notes.outputs[0].index, 11u);
    EXPECT_EQ(notes.outputs[1].index, 0u);

    const ResumePlan resumed = PlanResume(request, 1 << 20, &notes);
    ASSERT_EQ(resumed.refusal, "");
    EXPECT_NE(resumed.notice, "");  // the skipped row is not among the map's
    // Ties the k-th resumed row to its index in rows and plan.rows, which keep an entry for the
    // skipped row: k = 1 stands for index 2.
    const std::vector<std::size_t> planned = {0, 2, 3};
    ASSERT_EQ(resumed.rows.size(), planned.size());
    for (std::size_t k = 0; k < planned.size(); ++k) {
        const std::size_t i = planned[k];
        EXPECT_EQ(resumed.rows[k].position, rows[i].position);
        EXPECT_EQ(resumed.rows[k].region.start, rows[i].region.start);
        EXPECT_EQ(resumed.rows[k].region.length, rows[i].region.length);
        EXPECT_EQ(resumed.plan.rows[k].output, plan.rows[i].output);
        EXPECT_EQ(resumed.plan.rows[k].offset, plan.rows[i].offset);
        EXPECT_EQ(resumed.plan.rows[k].available, plan.rows[i].available);
    }
    ASSERT_EQ(resumed.plan.outputs.size(), plan.outputs.size());
    for (std::size_t o = 0; o < plan.outputs.size(); ++o) {
        EXPECT_EQ(resumed.plan.outputs[o].path, plan.outputs[o].path);
        EXPECT_EQ(resumed.plan.outputs[o].lengthAtStart, plan.outputs[o].lengthAtStart);
    }
    EXPECT_TRUE(resumed.plan.outputs[0].recorded.SameFile(plan.outputs[0].recorded));
    EXPECT_FALSE(resumed.plan.outputs[1].recorded.Exists());
}

// Volume 7 and the default index 9 equal what the merged notes below record, so another index
// alone makes it a different file under the same name.
FileIdentity File(std::int64_t size, std::uint64_t index = 9) {
    FileIdentity identity;
    identity.kind = FileKind::Regular;
    identity.size = size;
    identity.volume = 7;
    identity.index = index;
    return identity;
}

// A resumed output must be the file the map records and hold what it held when the export
// began and every byte the map marks rescued; a separate part not reached yet may be missing.
TEST(ResumePlan, AnOutputIsResumedOnlyWhenItHoldsWhatTheMapCounts) {
    const ExportRequest request = Request(OutputRule::Merged, {Row(0, 0, 4), Row(1, 10, 4)});
    // The cast gives an lvalue whose address can be taken, which a temporary alone does not allow.
    // The temporary notes are gone when the statement ends, so the ResumePlan, used until the end
    // of the test, must not point into them.
    const ResumePlan merged =
        PlanResume(request, 1 << 20,
                   &static_cast<const MapfileNotes&>(
                       Notes({{"/o/out.bin", 100, 7, 9}}, {Noted(0, 0, 4, 0, 100), Noted(1, 10, 4, 0, 2148)})));
    ASSERT_EQ(merged.refusal, "");
    const ExportRequest parts = Request(OutputRule::Separate, {Row(0, 0, 4), Row(1, 10, 4)});
    const ResumePlan separate =
        PlanResume(parts, 1 << 20,
                   &static_cast<const MapfileNotes&>(Notes({{"/o/out_0.bin", 0, 0, 0}, {"/o/out_1.bin", 0, 0, 0}},
                                                           {Noted(0, 0, 4, 0, 0), Noted(1, 10, 4, 1, 0)})));
    ASSERT_EQ(separate.refusal, "");
    RescueMap nothing(20);
    RescueMap firstRowHalf(20);
    // Two finished sectors of the row placed at 100 end at 100 + 2 * 512 = 1124, so a file of 1124
    // bytes passes and one of 1123 does not.
    firstRowHalf.Set(0, 2, SectorStatus::Finished);
    RescueMap secondRow(20);
    // The whole second row, from 2148 to 2148 + 4 * 512 = 4196; the file of 2148 + 2047 = 4195
    // bytes is one short. The first row is unfinished here, so the length needed is the end of the
    // furthest finished byte, not a sum of the rescued bytes.
    secondRow.Set(10, 4, SectorStatus::Finished);
    // No size, volume or index is set, yet the device is accepted with the second row rescued and
    // a file recorded in the notes: neither length nor identity is held against it.
    FileIdentity device;
    device.kind = FileKind::BlockDevice;
    struct Case {
        const char* name;
        // Plan and map are held by reference, so they have to be named objects that outlive the
        // table.
        const ResumePlan& resumed;
        const RescueMap& map;
        OutputRule rule;
        std::string path;
        // A default FileIdentity stands for no file at the path.
        FileIdentity found;
        std::string refusal;  // a part of it; empty: resumed
    } cases[] = {
        {"NothingRescuedKeepsWhatItHeld", merged, nothing, OutputRule::Merged, "/o/out.bin", File(100), ""},
        {"CutBelowWhatItHeld", merged, nothing, OutputRule::Merged, "/o/out.bin", File(99), "只有 99 字节"},
        {"HoldsTheRescuedBytes", merged, firstRowHalf, OutputRule::Merged, "/o/out.bin", File(1124), ""},
        {"CutInsideTheRescuedBytes", merged, firstRowHalf, OutputRule::Merged, "/o/out.bin", File(1123),
         "应至少有 1124 字节"},
        {"TheSecondRowsBytes", merged, secondRow, OutputRule::Merged, "/o/out.bin", File(2148 + 2047),
         "应至少有 4196 字节"},
        {"AnotherFileOfTheSameName", merged, nothing, OutputRule::Merged, "/o/out.bin", File(100, 10),
         "另一个同名文件"},
        {"MergedOutputGone", merged, nothing, OutputRule::Merged, "/o/out.bin", FileIdentity{}, "已不存在"},
        {"ADeviceIsNotMeasured", merged, secondRow, OutputRule::Merged, "/o/out.bin", device, ""},
        {"PartNotReachedMayBeMissing", separate, firstRowHalf, OutputRule::Separate, "/o/out_1.bin", FileIdentity{},
         ""},
        {"PartWithRescuedBytesGone", separate, firstRowHalf, OutputRule::Separate, "/o/out_0.bin", FileIdentity{},
         "已不存在"},
        {"UnrecordedPartIsAnyFile", separate, secondRow, OutputRule::Separate, "/o/out_1.bin", File(2048, 4), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The path picks the output that is judged. With the same half-finished first row, out_1
        // may be absent, since none of sectors 10 to 13 is finished, while an absent out_0 is
        // refused.
        const std::string why = ResumedOutputRefusal(c.resumed, c.map, c.rule, "/o/out.map", c.path, c.found);
        if (c.refusal.empty()) {
            EXPECT_EQ(why, "");
        } else {
            EXPECT_NE(why.find(c.refusal), std::string::npos) << why;
        }
    }
}

// How an export copies, decided once: inside the system only where the source has a
// descriptor and no digest needs the bytes; a disk in pieces of the cache's size, its copy
// inside the system in pieces of the buffer's.
TEST(CopySettings, DecidedOnceFromTheSourceAndTheDigestsAsked) {
    // In the table both sizes follow from the kind of source alone and kernelCopy from the
    // descriptor and the hashing alone, so a chunk is expected even where kernelCopy is false.
    struct Case {
        const char* name;
        FileKind kind;
        bool descriptor;
        bool hashing;
        bool kernelCopy;
        std::int64_t piece;
        std::int64_t chunk;
    } cases[] = {
        {"ImageInKernel", FileKind::Regular, true, false, true, kExportPieceSize, kExportChunkSize},
        {"ImageHashed", FileKind::Regular, true, true, false, kExportPieceSize, kExportChunkSize},
        {"NoDescriptor", FileKind::Regular, false, false, false, kExportPieceSize, kExportChunkSize},
        {"DiskInCachePieces", FileKind::BlockDevice, true, false, true, 256 * 1024, kExportPieceSize},
        {"DiskHashed", FileKind::BlockDevice, true, true, false, 256 * 1024, kExportPieceSize},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cache size of 256 KiB is passed for images too, and their cases show that it has no
        // effect on them.
        const CopySettings settings = DecideCopySettings(c.kind, c.descriptor, c.hashing, 256 * 1024);
        EXPECT_EQ(settings.hashing, c.hashing);
        EXPECT_EQ(settings.kernelCopy, c.kernelCopy);
        EXPECT_EQ(settings.pieceSize, c.piece);
        EXPECT_EQ(settings.kernelChunk, c.chunk);
    }
}

// An output of -1 with nothing available is how the tests write a skipped row.
PlannedRow At(std::int64_t output, std::int64_t offset, std::int64_t available, bool shared = false) {
    PlannedRow row;
    row.output = output;
    row.offset = offset;
    row.available = available;
    row.shared = shared;
    return row;
}

// Rows that follow each other in the source and in the output, each whole, unshared and
// not empty, are read as one range; anything else ends the range, which is never empty.
TEST(CopierRanges, RowsThatFollowEachOtherAreReadAsOne) {
    // Sectors 0-1, 2-3 and 4 follow on; the last row starts at 9. In the first plan the output
    // runs on unbroken to that row's place at 2560, so the source gap alone ends the range after
    // three rows.
    const std::vector<ExportRow> rows = {Row(0, 0, 2), Row(1, 2, 2), Row(2, 4, 1), Row(3, 9, 1)};
    struct Case {
        const char* name;
        // The cases from GapInTheOutput to SkippedRow each spoil the second row in one way: placed
        // at 1100 where 1024 would follow on, 1000 of 1024 bytes available, shared, or without an
        // output.
        std::vector<PlannedRow> plan;
        std::size_t first;
        // Includes the first row itself, hence 1 even when that row has nothing available; a loop
        // stepping on by a count of 0 would stand still.
        std::size_t joined;
    } cases[] = {
        {"ToTheGapInTheSource", {At(0, 0, 1024), At(0, 1024, 1024), At(0, 2048, 512), At(0, 2560, 512)}, 0, 3},
        {"FromTheMiddle", {At(0, 0, 1024), At(0, 1024, 1024), At(0, 2048, 512), At(0, 2560, 512)}, 1, 2},
        {"LastRowAlone", {At(0, 0, 1024), At(0, 1024, 1024), At(0, 2048, 512), At(0, 2560, 512)}, 3, 1},
        {"GapInTheOutput", {At(0, 0, 1024), At(0, 1100, 1024), At(0, 2124, 512), At(0, 2636, 512)}, 0, 1},
        {"CutBySourceEnd", {At(0, 0, 1024), At(0, 1024, 1000), At(0, 2024, 512), At(0, 2536, 512)}, 0, 1},
        {"SharedRow", {At(0, 0, 1024), At(0, 1024, 1024, true), At(0, 2048, 512), At(0, 2560, 512)}, 0, 1},
        {"SkippedRow", {At(0, 0, 1024), At(-1, 0, 0), At(0, 1024, 512), At(0, 1536, 512)}, 0, 1},
        {"FirstRowEmptyStillOne", {At(0, 0, 0), At(0, 0, 1024), At(0, 1024, 512), At(0, 1536, 512)}, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(JoinedRows(rows, c.plan, c.first), c.joined);
    }
}

// The passes get every planned row as whole sectors from the sector its first byte is in,
// to its own place in its output; skipped rows are not theirs.
TEST(CopierRanges, ThePassesGetEachPlannedRowAsSectors) {
    std::vector<ExportRow> rows = {Row(0, 4, 2), Row(1, 100, 3), Row(2, 8, 1)};
    // Byte 4196 lies in sector 8, so reading starts at that sector and the 100 bytes before the
    // hit are carried as leadBytes.
    rows[2].region.start = 8 * 512 + 100;  // an exact export: from the hit's own byte
    rows[2].region.length = 700;
    // The skipped row leaves no region, so regions[1] belongs to rows[2] and the two lists cannot
    // be matched by index. The place 10 shows that an output offset need not be a multiple of 512.
    const std::vector<PlannedRow> plan = {At(0, 10, 1024), At(-1, 0, 0), At(1, 0, 700)};
    const std::vector<RescueRegion> regions = RescueRegionsOf(rows, plan);
    ASSERT_EQ(regions.size(), 2u);
    EXPECT_EQ(regions[0].startSector, 4);
    EXPECT_EQ(regions[0].sectors, 2);
    EXPECT_EQ(regions[0].output, 0);
    EXPECT_EQ(regions[0].outputOffset, 10);
    EXPECT_EQ(regions[0].leadBytes, 0);
    EXPECT_EQ(regions[1].startSector, 8);
    EXPECT_EQ(regions[1].sectors, 2);  // 100 + 700 bytes reach into the second sector
    EXPECT_EQ(regions[1].output, 1);
    EXPECT_EQ(regions[1].leadBytes, 100);
}

}  // namespace
}  // namespace k2f
