/*
 * Turns the finished and marked row counts into one progress line, which the list form and the
 * command-line form both reuse unchanged.
 */
#include "app/ExportProgressText.h"

namespace k2f {

std::string ShortProgressLine(const ExportFigures& figures) {
    return "正在导出：" + std::to_string(figures.rowsDone) + "/" + std::to_string(figures.rowsMarked) + " 个区域";
}

std::vector<std::string> ProgressFigureLines(const ExportFigures& figures) { return {ShortProgressLine(figures)}; }

std::string CommandLineProgressLine(const ExportFigures& figures) { return ShortProgressLine(figures); }

}  // namespace k2f
