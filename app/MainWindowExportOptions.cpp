#include <algorithm>
#include <string>

#include "export/ExportOptions.h"
#include "app/MainWindow.h"

namespace k2f {

ExportOptionsForm MainWindow::ExportOptionsFormFor(const ExportRequest& request) {
    ExportOptionsForm form;
    form.rule = request.rule;
    form.outputPath = request.outputPath;
    form.rows = static_cast<int>(request.rows.size());
    form.quick = ExportExtra.quick || QuickExport;
    form.exact = ExportExtra.exact;
    // Nothing marked is said by the export's own look, without a question first.
    if (!request.rows.empty() && OffersResume(request)) form.resumeMap = request.mapfilePath;
    return form;
}

std::optional<ExportChoices> MainWindow::AskExportOptions(const ExportOptionsForm& form) {
    std::optional<ExportChoices> choices = host_.ShowExportOptions(form);
    if (!choices) return choices;
    // The menu's ticks follow the last choice, so the next export starts from it.
    QuickExport = choices->quick;
    if (form.resumeMap.empty()) ExportExtra.exact = choices->exact;
    return choices;
}

void MainWindow::TakeExportChoices(ExportRequest& request, const ExportChoices& choices) {
    request.quick = ExportExtra.quick || choices.quick;
    if (choices.exact) {
        // Byte offsets do not go into a sector map: the window's map beside the output too.
        request.mapfilePath.clear();
        request.mapfileOnReadError = false;
        TakeExactRegions(request);
    } else if (choices.resume == ResumeAnswer::Resume) {
        request.mapfileOnReadError = false;
        // The window has no retries of its own: a resume reads what is still bad once more.
        request.retries = std::max(request.retries, 1);
    } else if (choices.resume == ResumeAnswer::Restart) {
        // The map is written anew from the first byte, so none of the old one outlives the start.
        request.startAnew = true;
        request.mapfileOnReadError = false;
    }
    // The command line's --append or --overwrite is its answer, given before.
    if (ExportExtra.existingOutputs)
        request.existing = *ExportExtra.existingOutputs;
    else if (choices.existing)
        request.existing = *choices.existing;
}

}  // namespace k2f
