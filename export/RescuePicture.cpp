/*
 * Turns the status runs of a rescue map into a grid of coloured cells and the grid into pixels.
 * LayRescueCells does the reckoning: it joins the wanted regions, lines them up as one unbroken
 * strip of sectors, chooses how many sectors a cell covers, and keeps the highest severity met in
 * each cell. DrawRescuePicture calls it and enlarges each cell to a square of pixels.
 * MapfileDomain supplies regions from a parsed mapfile, and no state is kept between calls.
 */
#include "export/RescuePicture.h"

#include <algorithm>

namespace k2f {
namespace {

// Higher is worse: what a cell shows when its sectors differ.
int Severity(SectorStatus status) {
    // The numbers are also indices into kBySeverity in LayRescueCells, so both must change
    // together.
    switch (status) {
        case SectorStatus::Finished: return 0;
        case SectorStatus::NonTried: return 1;
        case SectorStatus::NonTrimmed: return 2;
        case SectorStatus::NonScraped: return 3;
        case SectorStatus::BadSector: return 4;
    }
    return 1;
}

// Sorted by start, overlapping and touching regions joined, empty ones left out.
std::vector<SectorRegion> Merged(std::vector<SectorRegion> regions) {
    regions.erase(std::remove_if(regions.begin(), regions.end(),
                                 [](const SectorRegion& r) { return r.sectors <= 0 || r.startSector < 0; }),
                  regions.end());
    // The loop below compares each region with the last joined one only, which is enough once the
    // starts ascend.
    std::sort(regions.begin(), regions.end(),
              [](const SectorRegion& a, const SectorRegion& b) { return a.startSector < b.startSector; });
    std::vector<SectorRegion> merged;
    for (const SectorRegion& r : regions) {
        if (!merged.empty() && r.startSector <= merged.back().startSector + merged.back().sectors) {
            SectorRegion& last = merged.back();
            // The larger end wins because a region may lie wholly inside the last one: {0, 100}
            // followed by {10, 5} stays {0, 100}, while {0, 10} followed by {10, 5} becomes {0,
            // 15}.
            last.sectors = std::max(last.startSector + last.sectors, r.startSector + r.sectors) - last.startSector;
        } else {
            merged.push_back(r);
        }
    }
    return merged;
}

}  // namespace

std::uint32_t StatusColour(SectorStatus status) {
    switch (status) {
        case SectorStatus::Finished: return 0x2EB82E;
        case SectorStatus::NonTried: return 0x8C8C8C;
        case SectorStatus::NonTrimmed: return 0xF0C800;
        case SectorStatus::NonScraped: return 0x3C78F0;
        case SectorStatus::BadSector: return 0xDC1E1E;
    }
    return kPictureBackground;
}

RescueCells LayRescueCells(const RescueMap& map, const std::vector<SectorRegion>& domain,
                           const RescuePictureLayout& layout) {
    std::vector<SectorRegion> regions = Merged(domain);
    // This tests the caller's domain, not the merged one: a domain whose regions were all dropped
    // as invalid does not turn into the whole map, but gives a single row of background.
    if (domain.empty() && map.Extent() > 0) regions = {SectorRegion{0, map.Extent()}};
    std::int64_t total = 0;
    for (const SectorRegion& r : regions) total += r.sectors;

    const int cell = std::max(1, layout.cellPixels);
    const std::int64_t columns = std::max(1, layout.width / cell);
    const std::int64_t maxCells = columns * std::max(1, layout.maxRows);
    // Rounding up keeps the strip within maxCells. With the default layout there are 160 columns
    // and 16000 cells at most; 1000000 sectors then take 63 per cell, 15874 cells and 100 rows,
    // where rounding down to 62 would need 16130 cells.
    const std::int64_t perCell = std::max<std::int64_t>(1, (total + maxCells - 1) / maxCells);
    const std::int64_t cells = (total + perCell - 1) / perCell;
    const std::int64_t rows = std::max<std::int64_t>(1, (cells + columns - 1) / columns);

    // -1 marks a cell that no run has reached, so it keeps the background colour.
    std::vector<int> worst(static_cast<std::size_t>(cells), -1);
    std::int64_t base = 0;  // sectors of the domain before this region
    for (const SectorRegion& r : regions) {
        map.ForEachRun(r.startSector, r.startSector + r.sectors, [&](const SectorRun& run) {
            // Source sectors become positions in the strip. After a first region of 50 sectors, a
            // region starting at sector 1000 has base 50, so a run of 1000 to 1009 takes positions
            // 50 to 59, which is cell 2 at 20 sectors per cell. That cell also holds the end of
            // the first region, hence the maximum instead of an assignment.
            const std::int64_t first = (base + run.start - r.startSector) / perCell;
            const std::int64_t last = (base + run.End() - r.startSector - 1) / perCell;
            const int severity = Severity(run.status);
            for (std::int64_t c = first; c <= last; ++c) {
                int& w = worst[static_cast<std::size_t>(c)];
                w = std::max(w, severity);
            }
            return true;
        });
        // Sectors past the map's extent are not tried yet.
        if (map.Extent() < r.startSector + r.sectors) {
            // For a region that starts past the extent, all of it counts as not tried.
            const std::int64_t from = std::max(map.Extent(), r.startSector);
            for (std::int64_t c = (base + from - r.startSector) / perCell; c <= (base + r.sectors - 1) / perCell; ++c) {
                int& w = worst[static_cast<std::size_t>(c)];
                w = std::max(w, Severity(SectorStatus::NonTried));
            }
        }
        base += r.sectors;
    }

    constexpr SectorStatus kBySeverity[] = {SectorStatus::Finished, SectorStatus::NonTried, SectorStatus::NonTrimmed,
                                            SectorStatus::NonScraped, SectorStatus::BadSector};
    RescueCells laid;
    laid.columns = static_cast<int>(columns);
    laid.rows = static_cast<int>(rows);
    laid.cellPixels = cell;
    // The grid is filled whole, so the cells left over in the last row need no handling of their
    // own.
    laid.colours.assign(static_cast<std::size_t>(columns * rows), kPictureBackground);
    for (std::int64_t c = 0; c < cells; ++c) {
        const int severity = worst[static_cast<std::size_t>(c)];
        if (severity >= 0) laid.colours[static_cast<std::size_t>(c)] = StatusColour(kBySeverity[severity]);
    }
    return laid;
}

Picture DrawRescuePicture(const RescueMap& map, const std::vector<SectorRegion>& domain,
                          const RescuePictureLayout& layout) {
    const RescueCells laid = LayRescueCells(map, domain, layout);
    // Taken from the laid cells, not from the layout, because a cell size below 1 has been raised
    // to 1 there.
    const int cell = laid.cellPixels;
    Picture picture;
    // The width is a whole number of cells and may differ from the one asked for: 642 with cells
    // of 4 gives 640.
    picture.width = laid.columns * cell;
    picture.height = laid.rows * cell;
    picture.pixels.assign(static_cast<std::size_t>(picture.width) * static_cast<std::size_t>(picture.height),
                          kPictureBackground);
    for (int c = 0; c < laid.columns * laid.rows; ++c) {
        const std::uint32_t colour = laid.colours[static_cast<std::size_t>(c)];
        // With 160 columns and cells of 4 pixels, cell 165 is the sixth of the second row: left
        // 20, top 4.
        const int left = c % laid.columns * cell;
        const int top = c / laid.columns * cell;
        for (int y = top; y < top + cell; ++y)
            std::fill_n(picture.pixels.begin() + static_cast<std::ptrdiff_t>(y) * picture.width + left, cell, colour);
    }
    return picture;
}

std::vector<SectorRegion> MapfileDomain(const ParsedMapfile& parsed) {
    std::vector<SectorRegion> domain;
    // An empty domain makes LayRescueCells show the whole map.
    if (!parsed.notes) return domain;
    for (const MapfileRow& row : parsed.notes->rows) domain.push_back({row.startSector, row.sectors});
    return domain;
}

}  // namespace k2f
