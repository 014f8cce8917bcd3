/*
 * Decides what the options form shows for an export and turns the user's answers into choices.
 * ViewExportOptions depends on the form alone, and TakeExportOptions calls it again, so answers
 * are judged by the view that asked for them.
 */
#include "export/ExportOptions.h"

namespace k2f {

// One question at a time, in this order: a map to resume, outputs holding data, plain
// confirmation. With both a map and data held, only the resume is asked about, since its text
// already says what becomes of that data.
ExportOptionsView ViewExportOptions(const ExportOptionsForm& form) {
    ExportOptionsView view;
    view.start.quick = form.quick;
    const std::string cancel = "\n取消：不导出，什么也不改动。";
    if (!form.resumeMap.empty()) {
        view.showResume = true;
        view.start.resume = ResumeAnswer::Resume;
        view.question =
            "输出旁有上次从同一个源导出时留下的映射文件 " + form.resumeMap +
            "。\n继续：只读取映射文件中尚未读出的扇区（仍无法读取的扇区再读一遍），写到输出中原来的位置；"
            "已导出的数据保持不变。\n重新开始：从上次导出开始的位置起重新写入全部区域，输出中此后的数据被替换，"
            "映射文件重新记录。" +
            cancel;
        // The map counts sectors: a resume or a fresh start over it writes whole sectors.
        view.exactEnabled = false;
        view.exactNote = "接着映射文件导出时按整扇区写入，不能按文件长度截取。";
        return view;
    }
    view.start.exact = form.exact;
    view.exactNote = "每个文件从命中处起，到文件结构的末尾止（不超出该行的区域）；未识别的行按整扇区导出。";
    if (form.outputsHoldingData > 0) {
        // Nothing preselected: the user says whether the data held is kept.
        view.showExisting = true;
        const std::string emptied = form.rule == OutputRule::Merged
                                        ? "在写入第一个字节之前清空输出文件"
                                        : "每个文件在导出到它的那一行时才清空，停止导出时其余文件保持不变";
        view.question =
            "输出文件已存在（" + std::to_string(form.outputsHoldingData) +
            " 个）。追加到末尾、覆盖，还是取消？\n追加到末尾：导出的数据接在原有数据之后，原有数据保持不变。\n"
            "覆盖：原有数据被替换（" +
            emptied + "）。" + cancel;
        return view;
    }
    const std::string rows = std::to_string(form.rows) + " 个区域";
    view.question = form.rule == OutputRule::Merged
                        ? "将勾选的 " + rows + "依次导出到一个文件：\n" + form.outputPath
                        : "将勾选的 " + rows + "分别导出，每个区域一个文件，按此命名：\n" + form.outputPath;
    return view;
}

bool TakeExportOptions(const ExportOptionsForm& form, const ExportOptionsFields& fields, ExportChoices& choices,
                       std::string& why) {
    const ExportOptionsView view = ViewExportOptions(form);
    // Reset first, so a refused form leaves default choices and not those of an earlier try.
    choices = {};
    if (view.showResume && !fields.resume) {
        why = "请选择“继续”或“重新开始”。";
        return false;
    }
    // Refuse counts as no answer: the user has to pick append or overwrite.
    if (view.showExisting && (!fields.existing || *fields.existing == ExistingOutput::Refuse)) {
        why = "输出文件已存在：请选择“追加到末尾”或“覆盖”。";
        return false;
    }
    // Only answers to a question that was shown are taken over; a stray one is dropped.
    if (view.showResume) choices.resume = fields.resume;
    if (view.showExisting) choices.existing = fields.existing;
    choices.quick = fields.quick;
    // With a map to resume, exact is disabled, so a tick still set comes out as false.
    choices.exact = view.exactEnabled && fields.exact;
    return true;
}

}  // namespace k2f
