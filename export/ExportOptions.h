#pragma once
#include <cstddef>
#include <optional>
#include <string>

#include "export/Export.h"

namespace k2f {

// What the export's options step knows when it opens, once the output is picked and
// before anything is opened for writing.
struct ExportOptionsForm {
    OutputRule rule = OutputRule::Merged;
    std::string outputPath;
    int rows = 0;                        // marked rows
    std::size_t outputsHoldingData = 0;  // outputs that exist and are not empty
    std::string resumeMap;               // the map beside the output that offers a resume; empty: none
    // The starting ticks: the menu's choices.
    bool quick = false;
    bool exact = false;
};

enum class ResumeAnswer {
    Resume,   // 继续: read only what the map does not mark rescued, into the same places
    Restart,  // 重新开始: write every region again from where the map's export began
};

// The controls of the dialog as the user left them; unset: neither button of the pair.
struct ExportOptionsFields {
    std::optional<ExistingOutput> existing;
    std::optional<ResumeAnswer> resume;
    bool quick = false;
    bool exact = false;
};

// What the export is to do, taken at 开始.
struct ExportChoices {
    std::optional<ExistingOutput> existing;  // Append or Overwrite, set only when outputs hold data
    std::optional<ResumeAnswer> resume;      // set only when a resume was offered
    bool quick = false;
    bool exact = false;
};

// What the dialog shows for a form and how its controls start.
struct ExportOptionsView {
    std::string question;       // what the export meets, and what each answer does
    bool showExisting = false;  // 追加到末尾 / 覆盖
    bool showResume = false;    // 继续 / 重新开始, asked instead of the pair above
    bool exactEnabled = true;   // a resume's offsets are sectors: no cut by file length with it
    std::string exactNote;      // beside 按文件长度截取
    ExportOptionsFields start;
};

ExportOptionsView ViewExportOptions(const ExportOptionsForm& form);

// The choices at 开始; false, with the message that says what is still to choose, when
// the dialog must stay open.
bool TakeExportOptions(const ExportOptionsForm& form, const ExportOptionsFields& fields, ExportChoices& choices,
                       std::string& why);

}  // namespace k2f
