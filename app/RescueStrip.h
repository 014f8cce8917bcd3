#pragma once
#include <memory>
#include <string>
#include <vector>

#include "formats/RescueMap.h"
#include "export/RescuePicture.h"
#include "controls/common/ControlWindow.h"

namespace k2f {

// What the window shows of an export's rescue: the map of the marked regions' sectors and
// the full figures. Nothing is shown while map is null.
struct RescueView {
    std::shared_ptr<const RescueMap> map;
    std::vector<SectorRegion> domain;
    std::vector<std::string> figureLines;
    bool Shown() const { return map != nullptr; }
};

// The strip's inside at `dpi`: the cells on the left, the figures in columns on the right,
// each column as wide as its widest line.
struct RescueStripPlaces {
    Rect cells;                  // where the picture's cells start; they fill no more than this
    RescuePictureLayout layout;  // the picture the cells are, as DrawRescuePicture draws it
    std::vector<Rect> figureColumns;
    int linesPerColumn = 0;
    int lineHeight = 0;
};

// The picture of a rescue as a control: paints the view's map as cells of their status's
// colour (runs of one colour as one rectangle) and the figures beside them.
class RescueStrip {
public:
    RescueStrip(ControlWindow& window, const RescueView& view, int dpi = 96);
    ~RescueStrip();
    RescueStrip(const RescueStrip&) = delete;
    RescueStrip& operator=(const RescueStrip&) = delete;

    // The view changed: the window repaints.
    void Changed() { window_.Invalidate(); }
    void SetDpi(int dpi);
    RescueStripPlaces Places(Canvas& measuring) const;
    void Paint(Canvas& canvas) const;

private:
    class Procedure;
    ControlWindow& window_;
    const RescueView& view_;
    int dpi_;
    std::shared_ptr<Procedure> procedure_;
    WindowProcedureRef previous_;
    // The cells of the last paint: laid out again only for another map or another size, not
    // for the figures that change between two maps.
    mutable std::shared_ptr<const RescueMap> cellsMap_;
    mutable std::vector<SectorRegion> cellsDomain_;
    mutable RescuePictureLayout cellsLayout_;
    mutable RescueCells cells_;
};

}  // namespace k2f
