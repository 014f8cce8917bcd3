#include "export/ExportPlan.h"

#include <algorithm>

namespace k2f {

std::string ExportSkipReason(const HitRegion& region) {
    if (region.sizeSectors < 0) return "大小为负（" + std::to_string(region.sizeSectors) + " 扇区），已跳过";
    if (region.startSector < 0) return "起始扇区为负（" + std::to_string(region.startSector) + "），已跳过";
    if (!region.representable) return "区域超出可寻址范围，已跳过";
    return {};
}

std::int64_t AvailableBytes(const HitRegion& region, std::int64_t sourceLength) {
    if (sourceLength < 0) return region.length;
    return std::clamp<std::int64_t>(sourceLength - region.start, 0, region.length);
}

std::string ExportOutputName(OutputRule rule, const std::string& outputPath, const ExportRow& row) {
    return rule == OutputRule::Merged ? outputPath : SeparateOutputName(outputPath, row.position);
}

std::int64_t PlannedCut(ExistingOutput existing, const std::map<std::string, std::int64_t>& restartBases,
                        const std::string& path, std::int64_t length) {
    if (const auto base = restartBases.find(path); base != restartBases.end())
        return std::clamp<std::int64_t>(base->second, 0, length);
    if (existing == ExistingOutput::Overwrite) return 0;
    return -1;
}

std::int64_t KeptBytes(ExistingOutput existing, const std::map<std::string, std::int64_t>& restartBases,
                       const std::string& path, const FileIdentity& identity) {
    if (identity.kind != FileKind::Regular) return 0;
    const std::int64_t cut = PlannedCut(existing, restartBases, path, identity.size);
    return cut >= 0 ? cut : identity.size;
}

ExportPlan PlanExport(const std::vector<ExportRow>& rows, const PlanInputs& inputs) {
    ExportPlan plan;
    plan.rows.assign(rows.size(), PlannedRow{});
    std::map<std::string, std::int64_t> index;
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

void MarkSharedRows(const std::vector<ExportRow>& rows, std::vector<PlannedRow>& plan) {
    std::vector<std::size_t> order;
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
