#include "app/ExportProgressText.h"
#include "app/MainWindow.h"

namespace k2f {

void MainWindow::ShowExportProgress(const ExportFigures& figures) { host_.SetLabelCaption(ShortProgressLine(figures)); }

void MainWindow::ShowRescueMap(std::shared_ptr<const RescueMap> map, const std::vector<SectorRegion>& domain) {}

}  // namespace k2f
