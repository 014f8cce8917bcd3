/*
 * Feeds an export's figures to the label, the taskbar and rescue_, the state behind the rescue
 * picture, and tells the host when that picture has changed.
 */
#include "export/ExportProgressText.h"
#include "app/MainWindow.h"

namespace k2f {

void MainWindow::ShowExportProgress(const ExportFigures& figures) {
    host_.SetLabelCaption(ExportProgressLine(figures));
    ShowExportFigures(figures);
}

std::string MainWindow::ExportProgressLine(const ExportFigures& figures) const {
    return ProgressLine ? ProgressLine(figures) : ShortProgressLine(figures);
}

void MainWindow::ShowExportFigures(const ExportFigures& figures) {
    ShowTaskbarProgress(figures);
    // Kept even while no picture is shown, so a map that arrives later finds the latest lines
    // already there.
    rescue_.figureLines = ProgressFigureLines(figures);
    if (rescue_.Shown()) host_.RescuePictureChanged();
}

void MainWindow::ShowRescueMap(std::shared_ptr<const RescueMap> map, const std::vector<SectorRegion>& domain) {
    // A null map leaves the previous picture in place.
    if (!map) return;
    rescue_.map = std::move(map);
    rescue_.domain = domain;
    host_.RescuePictureChanged();
}

void MainWindow::ClearRescuePicture() {
    if (!rescue_.Shown() && rescue_.figureLines.empty()) return;
    // Taken before the reset, since rescue_ can no longer tell afterwards.
    const bool wasShown = rescue_.Shown();
    rescue_ = RescueView{};
    if (wasShown) host_.RescuePictureChanged();
}

}  // namespace k2f
