/*
 * Paints a rescue's map and figures inside a control by taking over its window procedure. The
 * constructor installs Procedure, which answers WM_PAINT through RescueStrip::Paint and passes
 * other messages to the procedure it replaced. Paint asks Places for the geometry, lays out the
 * cells again if the cached ones no longer fit, then draws cells and text. The window and the view
 * are held by reference, so both must outlive the strip; after altering the view, the owner calls
 * Changed to get a repaint.
 */
#include "app/RescueStrip.h"

#include <algorithm>

#include "controls/common/Draw.h"
#include "controls/common/WindowMessages.h"

namespace k2f {
namespace {

// The hit list's font and frame colour, so the strip reads as part of the list's frame.
const Font kFiguresFont{"宋体", 9.0, false, false, false, false, 134};
constexpr Color kFrameColour = Rgb(70, 190, 247);
constexpr Color kTextColour = Rgb(0, 0, 0);

// Splits a 0xRRGGBB value: 0x46BEF7 gives 70, 190, 247.
Color FromRgb(std::uint32_t rgb) { return Rgb((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF); }

// Scales a length given for 96 dpi, rounding down: 4 becomes 6 at 144 dpi. The minimum of 1 keeps
// cellPixels from being zero where Places divides by it.
int Scaled(int pixels, int dpi) { return std::max(1, pixels * dpi / 96); }

}  // namespace

class RescueStrip::Procedure : public WindowProcedure {
public:
    explicit Procedure(RescueStrip& strip) : strip_(strip) {}
    std::int32_t Call(WindowHandle hwnd, std::int32_t message, std::int32_t wParam, std::int32_t lParam) override {
        if (message != WM_PAINT) return CallWindowProcedure(strip_.previous_, hwnd, message, wParam, lParam);
        std::unique_ptr<Canvas> canvas = strip_.window_.BeginPaint();
        // Without a canvas nothing is drawn and EndPaint is skipped, but the message still counts
        // as handled.
        if (canvas) {
            strip_.Paint(*canvas);
            strip_.window_.EndPaint(*canvas);
        }
        return 0;
    }

private:
    RescueStrip& strip_;
};

RescueStrip::RescueStrip(ControlWindow& window, const RescueView& view, int dpi)
    : window_(window), view_(view), dpi_(dpi), procedure_(std::make_shared<Procedure>(*this)) {
    previous_ = SetWindowProcedure(window_.Handle(), procedure_);
}

RescueStrip::~RescueStrip() {
    // Puts the earlier procedure back only while this strip's own is the installed one; otherwise
    // it would displace one installed later.
    if (GetWindowProcedure(window_.Handle()) == procedure_) SetWindowProcedure(window_.Handle(), previous_);
}

void RescueStrip::SetDpi(int dpi) {
    dpi_ = dpi;
    Changed();
}

// Works from the right edge inwards: the figure columns take the width they need and the cells get
// what is left. At 96 dpi, a width of 400 with columns of 100 and 80 gives right = 396 - 180 =
// 216, figure boxes 220 to 316 and 320 to 396, and cells from 4 to 212.
RescueStripPlaces RescueStrip::Places(Canvas& measuring) const {
    RescueStripPlaces places;
    const int width = measuring.Width();
    const int height = measuring.Height();
    const int pad = Scaled(4, dpi_);
    // Selected before any measuring. Paint selects no font itself, so its text relies on this one
    // staying selected on the same canvas.
    measuring.SelectFont(MakeFontHandle(kFiguresFont, dpi_));
    places.lineHeight = measuring.TextHeight() + Scaled(2, dpi_);
    places.linesPerColumn = std::max(1, (height - 2 * pad) / std::max(1, places.lineHeight));
    const std::vector<std::string>& lines = view_.figureLines;
    // Rounds up: 7 lines at 3 per column need (7 + 2) / 3 = 3 columns.
    const int columns = static_cast<int>((lines.size() + places.linesPerColumn - 1) / places.linesPerColumn);
    std::vector<int> widths;
    for (int c = 0; c < columns; ++c) {
        int widest = 0;
        for (std::size_t k = c * places.linesPerColumn; k < lines.size() && k < (c + 1u) * places.linesPerColumn; ++k)
            widest = std::max(widest, measuring.MeasureText(lines[k]).width);
        widths.push_back(widest + 2 * pad);
    }
    int right = width - pad;
    for (int w : widths) right -= w;
    // Figures wider than the strip start at the left padding and run past the right edge; the
    // cells' rectangle then shrinks to zero width, while the layout keeps room for one cell.
    int x = std::max(pad, right);
    for (int w : widths) {
        places.figureColumns.push_back(Rect{x + pad, pad, x + w, height - pad});
        x += w;
    }
    places.cells = Rect{pad, pad, std::max(pad, right - pad), std::max(pad, height - pad)};
    places.layout.cellPixels = Scaled(4, dpi_);
    places.layout.width = std::max(places.layout.cellPixels, places.cells.Width());
    places.layout.maxRows = std::max(1, places.cells.Height() / places.layout.cellPixels);
    return places;
}

void RescueStrip::Paint(Canvas& canvas) const {
    canvas.ResetClip();
    canvas.FillRect(Rect{0, 0, canvas.Width(), canvas.Height()}, Rgb(255, 255, 255));
    canvas.FrameRect(Rect{0, 0, canvas.Width(), canvas.Height()}, kFrameColour);
    if (!view_.Shown()) return;
    const RescueStripPlaces places = Places(canvas);

    const auto sameRegions = [](const std::vector<SectorRegion>& a, const std::vector<SectorRegion>& b) {
        return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const SectorRegion& x, const SectorRegion& y) {
            return x.startSector == y.startSector && x.sectors == y.sectors;
        });
    };
    // Maps are compared by pointer, so a changed map must arrive as a new object to be noticed.
    // Holding the old one in cellsMap_ also keeps its address from being reused by a new map.
    if (cellsMap_ != view_.map || cellsLayout_.width != places.layout.width ||
        cellsLayout_.cellPixels != places.layout.cellPixels || cellsLayout_.maxRows != places.layout.maxRows ||
        !sameRegions(cellsDomain_, view_.domain)) {
        cells_ = LayRescueCells(*view_.map, view_.domain, places.layout);
        cellsMap_ = view_.map;
        cellsDomain_ = view_.domain;
        cellsLayout_ = places.layout;
    }
    const RescueCells& laid = cells_;
    const int cell = laid.cellPixels;
    for (int row = 0; row < laid.rows; ++row) {
        // Colours are stored row by row, laid.columns to a row.
        const std::uint32_t* colours = laid.colours.data() + static_cast<std::size_t>(row) * laid.columns;
        for (int first = 0; first < laid.columns;) {
            int end = first + 1;
            while (end < laid.columns && colours[end] == colours[first]) ++end;
            const int top = places.cells.top + row * cell;
            canvas.FillRect(Rect{places.cells.left + first * cell, top, places.cells.left + end * cell, top + cell},
                            FromRgb(colours[first]));
            first = end;
        }
    }

    canvas.SetTextColor(kTextColour);
    const std::vector<std::string>& lines = view_.figureLines;
    for (std::size_t k = 0; k < lines.size(); ++k) {
        // Lines fill a column from top to bottom before the next begins: with 5 per column, line
        // index 7 lands in column 1, third from the top.
        const std::size_t column = k / places.linesPerColumn;
        if (column >= places.figureColumns.size()) break;
        const Rect& box = places.figureColumns[column];
        const int top = box.top + static_cast<int>(k % places.linesPerColumn) * places.lineHeight;
        canvas.DrawText(lines[k], Rect{box.left, top, box.right, top + places.lineHeight}, TextFormat{});
    }
}

}  // namespace k2f
