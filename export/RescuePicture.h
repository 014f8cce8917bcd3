#pragma once
#include <cstdint>
#include <vector>

#include "formats/RescueMap.h"
#include "support/Png.h"

namespace k2f {

// The colour a sector's status shows in the picture of a rescue, as ddrescueview shows a
// mapfile: rescued green, not tried grey, to trim yellow, to scrape blue, bad red.
std::uint32_t StatusColour(SectorStatus status);
inline constexpr std::uint32_t kPictureBackground = 0xFFFFFF;

// The picture of a rescue: the sectors of `domain` (regions merged where they overlap or
// touch, in source order; the whole map when empty) laid out in square cells of
// `cellPixels`, left to right and top to bottom, as many cells a row as `width` holds and at
// most `maxRows` rows. Each cell covers the same number of sectors and shows the worst
// status among them (bad, to scrape, to trim, not tried, rescued), so that a single bad
// sector never disappears in a large picture. Cells past the last sector are background.
struct RescuePictureLayout {
    int width = 640;
    int cellPixels = 4;
    int maxRows = 100;
};
Picture DrawRescuePicture(const RescueMap& map, const std::vector<SectorRegion>& domain,
                          const RescuePictureLayout& layout = {});

// The same picture as cells: the colour of each (0xRRGGBB, background past the last
// sector), row by row, for whoever paints the cells itself.
struct RescueCells {
    int columns = 0;
    int rows = 0;
    int cellPixels = 1;
    std::vector<std::uint32_t> colours;  // columns x rows
};
RescueCells LayRescueCells(const RescueMap& map, const std::vector<SectorRegion>& domain,
                           const RescuePictureLayout& layout = {});

// The domain a mapfile's own records name: the regions of the rows it was written for.
std::vector<SectorRegion> MapfileDomain(const ParsedMapfile& parsed);

}  // namespace k2f
