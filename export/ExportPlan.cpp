/*
 * Works out which output each row goes to and at what offset, and which outputs are cut first. A
 * new export is laid out from its rows and the identities found for its outputs; a resumed one
 * takes the layout noted in its map, and is checked against the outputs as they are now. PlanNotes
 * turns a layout back into notes, and RestartBases draws from a recorded layout the offsets at
 * which a fresh start cuts. Both kinds of plan end with MarkSharedRows, which needs each row's
 * output and available bytes already set.
 */
#include "export/ExportPlan.h"

#include <algorithm>
#include <cstdlib>

namespace k2f {

// An empty answer means the row is exported. Size is tested first, so a region with both values
// negative is reported for its size.
std::string ExportSkipReason(const HitRegion& region) {
    if (region.sizeSectors < 0) return "大小为负（" + std::to_string(region.sizeSectors) + " 扇区），已跳过";
    if (region.startSector < 0) return "起始扇区为负（" + std::to_string(region.startSector) + "），已跳过";
    if (!region.representable) return "区域超出可寻址范围，已跳过";
    return {};
}

// The part of the region the source really has; a negative sourceLength means unknown and gives
// the whole region. For start 1000 and length 500, a source of 1200 bytes gives 200 and one of 900
// gives 0.
std::int64_t AvailableBytes(const HitRegion& region, std::int64_t sourceLength) {
    if (sourceLength < 0) return region.length;
    return std::clamp<std::int64_t>(sourceLength - region.start, 0, region.length);
}

std::string ExportOutputName(OutputRule rule, const std::string& outputPath, const ExportRow& row) {
    return rule == OutputRule::Merged ? outputPath : SeparateOutputName(outputPath, row.position);
}

// Where the output is cut, or -1 to leave its content alone. A restart base outranks the answer
// about existing data, so what stood before the map's export survives even under Overwrite. The
// clamp keeps the cut inside the file: base 4096 in a file now 1024 long gives 1024.
std::int64_t PlannedCut(ExistingOutput existing, const std::map<std::string, std::int64_t>& restartBases,
                        const std::string& path, std::int64_t length) {
    if (const auto base = restartBases.find(path); base != restartBases.end())
        return std::clamp<std::int64_t>(base->second, 0, length);
    if (existing == ExistingOutput::Overwrite) return 0;
    return -1;
}

// The length the output has once any cut is made, which is where new bytes begin: 0 for anything
// but a regular file, the cut when there is one, else the present size, so that rows are appended.
std::int64_t KeptBytes(ExistingOutput existing, const std::map<std::string, std::int64_t>& restartBases,
                       const std::string& path, const FileIdentity& identity) {
    if (identity.kind != FileKind::Regular) return 0;
    const std::int64_t cut = PlannedCut(existing, restartBases, path, identity.size);
    return cut >= 0 ? cut : identity.size;
}

// A skipped row keeps its default PlannedRow, so plan.rows stays parallel to rows and the two can
// be read with one index.
ExportPlan PlanExport(const std::vector<ExportRow>& rows, const PlanInputs& inputs) {
    ExportPlan plan;
    plan.rows.assign(rows.size(), PlannedRow{});
    std::map<std::string, std::int64_t> index;
    // Adds an output the first time its path is needed; index remembers its place, so later rows
    // with the same path share the entry. Only a regular file gets a cut.
    auto add = [&](const std::string& path) {
        const auto found = inputs.outputsFound.find(path);
        const FileIdentity identity = found != inputs.outputsFound.end() ? found->second : FileIdentity{};
        PlannedFile& file = plan.outputs.emplace_back();
        file.path = path;
        file.lengthAtStart = KeptBytes(inputs.existing, inputs.restartBases, path, identity);
        file.cutFrom = identity.kind == FileKind::Regular
                           ? PlannedCut(inputs.existing, inputs.restartBases, path, identity.size)
                           : -1;
        return index.emplace(path, static_cast<std::int64_t>(plan.outputs.size() - 1)).first;
    };
    // Merged rows follow one another after the kept bytes: with 1000 kept, rows of 512 and 1024
    // bytes land at 1000 and 1512. A separate part starts at its own kept length instead. The
    // merged output is added before the loop, so it is planned even when every row is skipped.
    std::int64_t mergedEnd = 0;
    if (inputs.rule == OutputRule::Merged) mergedEnd = plan.outputs[add(inputs.outputPath)->second].lengthAtStart;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (!ExportSkipReason(rows[i].region).empty()) continue;
        const std::string path = ExportOutputName(inputs.rule, inputs.outputPath, rows[i]);
        auto found = index.find(path);
        if (found == index.end()) found = add(path);
        PlannedRow& row = plan.rows[i];
        row.output = found->second;
        row.available = AvailableBytes(rows[i].region, inputs.sourceLength);
        row.offset = inputs.rule == OutputRule::Merged ? mergedEnd : plan.outputs[row.output].lengthAtStart;
        mergedEnd =
            SaturatingAdd(mergedEnd, row.available);  // rows beyond any file system are asked about, not wrapped
    }
    MarkSharedRows(rows, plan.rows);
    return plan;
}

namespace {

std::string Quoted(const std::string& text) { return "“" + text + "”"; }

}  // namespace

// Rebuilds rows and plan from the map's notes. The first mismatch sets refusal and returns with
// the plan incomplete, so refusal must be looked at before the plan is used; a notice does not
// stop the resume.
ResumePlan PlanResume(const ExportRequest& request, std::int64_t sourceLength, const MapfileNotes* notes) {
    ResumePlan resumed;
    const std::string map = "映射文件 " + Quoted(request.mapfilePath);
    if (notes == nullptr) {
        resumed.refusal = map + " 不是本程序导出时写下的，无法据此继续导出；请换一个映射文件名";
        return resumed;
    }
    if (notes->source != request.sourcePath) {
        resumed.refusal = map + " 记录的源是 " + Quoted(notes->source) + "，不是 " + Quoted(request.sourcePath);
        return resumed;
    }
    // A source whose length is unknown now cannot be compared, so only its path is checked.
    if (sourceLength >= 0 && notes->sourceLength != sourceLength) {
        resumed.refusal = map + " 记录的源有 " + std::to_string(notes->sourceLength) + " 字节，现在的源有 " +
                          std::to_string(sourceLength) + " 字节：不是同一个源";
        return resumed;
    }
    // The map's rows are resumed, whatever is ticked now: say so when they differ.
    const std::vector<ExportRow>& ticked = request.rows;
    // Rows are compared in order, with the number as text, so the same rows ticked in another
    // order count as different.
    bool sameRows = notes->rows.size() == ticked.size();
    for (std::size_t i = 0; sameRows && i < ticked.size(); ++i) {
        const MapfileRow& row = notes->rows[i];
        const HitRegion& region = ticked[i].region;
        sameRows = std::to_string(row.sequenceNumber) == ticked[i].number && row.startSector == region.startSector &&
                   row.sectors == region.sizeSectors;
    }
    if (!sameRows)
        resumed.notice = map + " 记录的导出有 " + std::to_string(notes->rows.size()) + " 行，与本次勾选的 " +
                         std::to_string(ticked.size()) + " 行不同：按映射文件记录的行继续导出。";
    for (const MapfileOutput& output : notes->outputs) {
        PlannedFile& taken = resumed.plan.outputs.emplace_back();
        taken.path = output.path;
        taken.lengthAtStart = output.lengthAtStart;
        // Zero for both means no identity was noted, as PlanNotes leaves them for an output
        // without a recorded regular file. The output then goes without the identity check in
        // ResumedOutputRefusal.
        if (output.volume != 0 || output.index != 0) {
            taken.recorded.kind = FileKind::Regular;
            taken.recorded.volume = output.volume;
            taken.recorded.index = output.index;
        }
    }
    const std::vector<PlannedFile>& outputs = resumed.plan.outputs;
    for (const MapfileRow& row : notes->rows) {
        ExportRow& taken = resumed.rows.emplace_back();
        taken.number = std::to_string(row.sequenceNumber);
        taken.position = static_cast<std::int32_t>(row.position);
        taken.region.startSector = row.startSector;
        taken.region.sizeSectors = row.sectors;
        taken.region.start = row.startSector * kSectorSize;
        taken.region.length = row.sectors * kSectorSize;
        PlannedRow& planned = resumed.plan.rows.emplace_back();
        planned.output = row.output;
        planned.offset = row.outputOffset;
        planned.available = AvailableBytes(taken.region, sourceLength);
        // The index is tested before outputs is read with it. The name is worked out again from
        // the present rule, path and the row's noted position, so a map made for another output or
        // the other rule is refused.
        if (row.output < 0 || row.output >= static_cast<std::int64_t>(outputs.size()) || row.startSector < 0 ||
            row.sectors < 0 || outputs[row.output].path != ExportOutputName(request.rule, request.outputPath, taken)) {
            resumed.refusal = map + " 记录的输出与本次导出的输出不同（序号 " + taken.number + "）";
            return resumed;
        }
    }
    MarkSharedRows(resumed.rows, resumed.plan.rows);
    return resumed;
}

// Every output is noted in order, so the rows' output indexes hold in the notes too. Rows without
// an output are left out, so a noted row is tied to its source row by position, not by its place
// in the list.
MapfileNotes PlanNotes(const std::string& source, std::int64_t sourceLength, const std::vector<ExportRow>& rows,
                       const std::vector<PlannedRow>& plan, const std::vector<PlannedFile>& outputs) {
    MapfileNotes notes;
    notes.source = source;
    notes.sourceLength = sourceLength;
    for (const PlannedFile& output : outputs) {
        MapfileOutput& noted = notes.outputs.emplace_back();
        noted.path = output.path;
        noted.lengthAtStart = output.lengthAtStart;
        if (output.recorded.kind == FileKind::Regular) {
            noted.volume = output.recorded.volume;
            noted.index = output.recorded.index;
        }
    }
    for (std::size_t i = 0; i < rows.size() && i < plan.size(); ++i) {
        if (plan[i].output < 0) continue;
        MapfileRow& row = notes.rows.emplace_back();
        row.position = rows[i].position;
        char* end = nullptr;
        const long long number = std::strtoll(rows[i].number.c_str(), &end, 10);
        // The number is taken only when the whole text is one: "12" gives 12, while "12a" or an
        // empty text falls back to the position plus one.
        row.sequenceNumber = end != rows[i].number.c_str() && *end == '\0' ? number : rows[i].position + 1;
        row.startSector = rows[i].region.startSector;
        row.sectors = rows[i].region.sizeSectors;
        row.output = plan[i].output;
        row.outputOffset = plan[i].offset;
    }
    return notes;
}

// Gives each path its length from before the recorded export; PlannedCut cuts there, which drops
// what that export wrote and keeps what was there earlier.
std::map<std::string, std::int64_t> RestartBases(const ExportPlan& recorded) {
    std::map<std::string, std::int64_t> bases;
    for (const PlannedFile& output : recorded.outputs) bases[output.path] = output.lengthAtStart;
    return bases;
}

// Empty when the output can be resumed into. An output that exists but is not a regular file
// passes at once, since its size cannot tell what was written.
std::string ResumedOutputRefusal(const ResumePlan& resumed, const RescueMap& map, OutputRule rule,
                                 const std::string& mapPath, const std::string& path, const FileIdentity& identity) {
    if (identity.Exists() && identity.kind != FileKind::Regular) return {};
    const std::vector<PlannedFile>& outputs = resumed.plan.outputs;
    for (const PlannedFile& output : outputs)
        if (output.path == path && output.recorded.Exists() && identity.Exists() && !identity.SameFile(output.recorded))
            return "输出文件 " + Quoted(path) + " 不是映射文件 " + Quoted(mapPath) +
                   " 记录的那个文件（已被换成了另一个同名文件）：不能据此继续导出";
    const std::vector<PlannedRow>& plan = resumed.plan.rows;
    // The least size the file must have: its length at the start, or the furthest end of a
    // finished run if that is greater. A row from sector 100 at offset 4096, finished up to sector
    // 108, needs 4096 + 8 * kSectorSize bytes, with the run's part capped at what the source had
    // for the row.
    std::int64_t needed = 0;
    for (std::size_t i = 0; i < plan.size(); ++i) {
        if (plan[i].output < 0 || outputs[plan[i].output].path != path) continue;
        needed = std::max(needed, outputs[plan[i].output].lengthAtStart);
        const HitRegion& region = resumed.rows[i].region;
        map.ForEachRun(region.startSector, region.startSector + region.sizeSectors, [&](const SectorRun& run) {
            if (run.status == SectorStatus::Finished) {
                const std::int64_t end = std::min((run.End() - region.startSector) * kSectorSize, plan[i].available);
                needed = std::max(needed, plan[i].offset + end);
            }
            return true;
        });
    }
    // The merged output was made before the map was first saved; a separate part only
    // once its row was reached, so a missing one is missing nothing the map counts.
    if (!identity.Exists() && (rule == OutputRule::Merged || needed > 0))
        return "输出文件 " + Quoted(path) + " 已不存在，映射文件 " + Quoted(mapPath) +
               " 记录的导出无法继续：映射文件标记为已救出的数据在它里面";
    if (identity.size >= needed) return {};
    return "输出文件 " + Quoted(path) + " 只有 " + std::to_string(identity.size) + " 字节，映射文件 " +
           Quoted(mapPath) + " 记录它应至少有 " + std::to_string(needed) + " 字节：输出已被改动，不能据此继续导出";
}

// Marks rows whose source bytes overlap another row's. Rows are walked by start, keeping the
// furthest end so far and the row that reaches it; comparing with that one row is enough, since a
// row it replaced either overlapped it and is marked, or ended before it began. For [0,100),
// [50,60) and [80,120) the reach stays 100 past the second row, so the third is marked as well.
// Ranges that only touch are not shared.
void MarkSharedRows(const std::vector<ExportRow>& rows, std::vector<PlannedRow>& plan) {
    std::vector<std::size_t> order;
    // Rows with no bytes available are left out: they read nothing, so they overlap nothing.
    for (std::size_t i = 0; i < plan.size(); ++i)
        if (plan[i].output >= 0 && plan[i].available > 0) order.push_back(i);
    std::sort(order.begin(), order.end(),
              [&rows](std::size_t a, std::size_t b) { return rows[a].region.start < rows[b].region.start; });
    std::int64_t reach = -1;
    std::size_t reacher = 0;
    for (std::size_t i : order) {
        const std::int64_t start = rows[i].region.start;
        if (start < reach) {
            plan[i].shared = true;
            plan[reacher].shared = true;
        }
        const std::int64_t end = start + plan[i].available;
        if (end > reach) {
            reach = end;
            reacher = i;
        }
    }
}

}  // namespace k2f
