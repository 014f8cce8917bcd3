#include <algorithm>

#include "app/MainWindow.h"

namespace k2f {

void MainWindow::ShowTaskbarProgress(const ExportFigures& figures) {
    const std::int64_t total = std::max<std::int64_t>(figures.bytesTotal, 0);
    const std::int64_t done = std::clamp<std::int64_t>(figures.bytesWritten, 0, total);
    // Red from the first failed read on, whatever the passes rescue later: the user should
    // know the source is failing.
    if (figures.failedReads > 0)
        host_.ShowTaskProgress(TaskProgressState::Error, done, total);
    else if (total == 0)
        host_.ShowTaskProgress(TaskProgressState::Indeterminate, 0, 0);
    else
        host_.ShowTaskProgress(TaskProgressState::Normal, done, total);
}

void MainWindow::EndTaskbarProgress() { host_.ShowTaskProgress(TaskProgressState::None, 0, 0); }

}  // namespace k2f
