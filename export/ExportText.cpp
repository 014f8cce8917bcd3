/*
 * Words the results of an export for its user: a line for a row that fell short, a one-line
 * summary and a longer closing message. The functions only read the report or row they are given.
 * ExportClosingText builds on ExportProblemText, which lists the report's problem lines up to a
 * limit, while ExportSummary only counts them. FormatByteCount also serves the progress texts.
 */
#include "export/ExportText.h"

#include <cstdio>

#include "diskio/RawIo.h"

namespace k2f {
namespace {

std::string Quoted(const std::string& text) { return "“" + text + "”"; }

// A resumed export's rows are the map's, which the list shown may not hold: they are
// named by where they lie as well.
std::string RowName(const RowReport& row, bool resumed) {
    std::string name = "序号 " + row.number;
    if (resumed)
        name += "（扇区 " + std::to_string(row.startSector) + " 起 " + std::to_string(row.sizeSectors) + " 个扇区）";
    return name;
}

}  // namespace

// Gathers every cause that applies to the row and puts its name in front. Only a copied row gives
// an empty text.
std::string RowProblem(const RowReport& row, bool stopped, bool resumed) {
    std::string what;
    // The separator goes in only when a cause is already there, so causes can be added in any
    // combination.
    auto append = [&what](const std::string& part) { what += (what.empty() ? "" : "；") + part; };
    switch (row.status) {
        case RowStatus::Copied: return {};
        case RowStatus::Skipped: append(row.note); break;
        case RowStatus::NotReached: append(stopped ? "未导出（导出已停止）" : "未导出（导出已中止）"); break;
        // Shares the causes below with WriteFailed: a row whose write failed still tells what
        // could not be read before that.
        case RowStatus::Incomplete:
        case RowStatus::WriteFailed:
            // untriedSectors is taken as a part of unreadableSectors and subtracted, so no sector
            // is named twice: 10 unreadable with 4 untried reads as 6 unreadable and 4 skipped.
            if (row.unreadableSectors > row.untriedSectors)
                append(std::to_string(row.unreadableSectors - row.untriedSectors) + " 个扇区无法读取（已写入零）");
            if (row.untriedSectors > 0)
                append(std::to_string(row.untriedSectors) + " 个扇区快速导出时跳过，尚未逐扇区读取（已写入零）");
            if (row.bytesMissing > 0) append("超出源的末尾，缺少 " + std::to_string(row.bytesMissing) + " 字节");
            if (row.notRescuedSectors > 0)
                append(std::to_string(row.notRescuedSectors) +
                       " 个扇区在 ddrescue 的映射文件中未标记为已救出（按原样复制）");
            if (row.stoppedInside)
                append("导出停止时只写入了 " + std::to_string(row.bytesWritten) + " 字节" +
                       (row.written.empty() ? std::string() : "（" + row.written + "）"));
            // A note on the row replaces the general message with path and error.
            if (row.status == RowStatus::WriteFailed && !row.note.empty()) {
                append(row.note + "，导出已中止");
            } else if (row.status == RowStatus::WriteFailed) {
                // An error of 0 means there is no system error to quote, so the text says that not
                // everything could be written.
                append("写入 " + Quoted(row.outputPath) + " 失败（" +
                       (row.writeError != 0 ? ErrorText(row.writeError) : std::string("未能全部写入")) +
                       "），导出已中止");
            }
            break;
    }
    return RowName(row, resumed) + "：" + what;
}

// Always one decimal above 1023 bytes, unlike the label's ShortBytes: 1572864 bytes is 1536 KiB,
// then "1.5 MiB". The units end at PiB, index 4.
std::string FormatByteCount(std::int64_t bytes) {
    if (bytes < 1024) return std::to_string(bytes) + " 字节";
    static const char* const units[] = {"KiB", "MiB", "GiB", "TiB", "PiB"};
    double value = static_cast<double>(bytes) / 1024.0;
    int unit = 0;
    while (value >= 1024.0 && unit < 4) {
        value /= 1024.0;
        ++unit;
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.1f %s", value, units[unit]);
    return text;
}

// Names at most limit problems and counts the rest: 12 problems with a limit of 10 give ten lines
// and "另有 2 项". A limit of 0 gives the count alone.
std::string ExportProblemText(const ExportReport& report, std::size_t limit) {
    if (report.problems.empty()) return {};
    std::string text = "以下区域未完整导出，这些行仍保持勾选：";
    for (std::size_t i = 0; i < report.problems.size() && i < limit; ++i) text += "\n" + report.problems[i];
    if (report.problems.size() > limit) text += "\n……另有 " + std::to_string(report.problems.size() - limit) + " 项";
    return text;
}

// The order of the tests decides the wording, as several flags can be set at once; the first that
// matches returns.
std::string ExportSummary(const ExportReport& report) {
    if (report.nothingMarked) return kNothingMarkedText;
    const std::string total = "，共 " + FormatByteCount(report.bytesWritten);
    const std::string counts = std::to_string(report.regionsCopied) + "/" + std::to_string(report.regionsMarked);
    if (report.declined) return "未导出：输出所在的文件系统容纳不下";
    // A resumed export that could not open its output goes on to the plain failure text below,
    // because no counts would be meaningful there.
    if (report.resumed && !report.openFailed) {
        // Its rows are the map's, not those ticked now; some may have been copied by the run before.
        std::string text = std::string(report.stopped ? "已停止：" : "") + "继续上次的导出：映射文件记录的 " +
                           std::to_string(report.regionsMarked) + " 个区域中已完整导出 " +
                           std::to_string(report.regionsCopied) + " 个，共 " + FormatByteCount(report.bytesWritten);
        if (!report.problems.empty()) text += "；" + std::to_string(report.problems.size()) + " 项未完整导出";
        // This branch returns before the general out-of-memory test, so it has to put that message
        // in front itself.
        if (report.outOfMemory) text = "内存不足，导出已中止：" + text;
        return text;
    }
    if (report.openFailed) return "导出失败：未写入任何数据";
    if (report.outOfMemory) return "内存不足，导出已中止：已导出 " + counts + " 个区域" + total;
    if (report.outputLost) return "输出被改动，导出已中止：已导出 " + counts + " 个区域" + total;
    // Without problems, a stopped export still shows copied out of marked, such as 3/5, while a
    // finished one needs only the number copied.
    if (report.problems.empty())
        return report.stopped ? "已停止：已导出 " + counts + " 个区域" + total
                              : "已导出 " + std::to_string(report.regionsCopied) + " 个区域" + total;
    return (report.stopped ? "已停止：已导出 " : "已导出 ") + counts + " 个区域" + total + "；" +
           std::to_string(report.problems.size()) + " 项未完整导出";
}

// Each part is added only when it has something to say, and the parts are separated by line
// breaks.
std::string ExportClosingText(const ExportReport& report, std::size_t rowsNamed, bool mapfileBesideOutput) {
    // Nothing ticked is said by the summary alone (the window said it before its dialog).
    std::string text = report.notice;
    if (!report.nothingMarked && !report.failure.empty()) text += (text.empty() ? "" : "\n") + report.failure;
    if (report.openFailed && !report.nothingMarked) text += "\n未写入任何数据，勾选保持不变。";
    const std::string problems = ExportProblemText(report, rowsNamed);
    if (!problems.empty()) text += (text.empty() ? "" : "\n") + problems;
    // A fresh export without read errors says nothing of its reads. Outages are mentioned only
    // inside this part.
    if (report.readFailed || report.resumed) {
        text += (text.empty() ? "" : "\n") + std::string("读取源 ") + std::to_string(report.reads) + " 次，其中 " +
                std::to_string(report.failedReads) + " 次失败";
        if (report.outages > 0)
            text += "；源盘 " + std::to_string(report.outages) + " 次没有响应，恢复后重读了其间失败的读取";
    }
    // Summed over all rows, as the hint below speaks of the export as a whole.
    std::int64_t untried = 0;
    for (const RowReport& row : report.rows) untried += row.untriedSectors;
    // The advice depends on the mapfile: it holds the record of what was skipped, and without one
    // a later export cannot take up just those sectors.
    if (report.quick && untried > 0)
        text += (text.empty() ? "" : "\n") + std::string("快速导出跳过了 ") + std::to_string(untried) +
                " 个扇区（已写入零）" +
                (report.mapfile.empty() ? "；没有映射文件，无法以后接着读取"
                                        : "；不选快速导出再导出一次到同一输出，即可逐扇区读取它们");
    // The hint on taking the map up again differs by where it lies: beside the output the user
    // chooses to continue, otherwise the same --mapfile has to be given, and sectors that stay
    // unreadable are read again only with --retries.
    if (!report.mapfile.empty() && (report.readFailed || report.resumed))
        text += (text.empty() ? "" : "\n") + std::string("映射文件：") + report.mapfile +
                (mapfileBesideOutput
                     ? "（记录了每个扇区的读取结果；再次导出到同一输出并选择“继续”时，只读取尚未读出的扇区，"
                       "仍无法读取的扇区再读一遍）"
                     : "（记录了每个扇区的读取结果；以同一 --mapfile 再次导出时，只读取尚未读出的扇区，"
                       "仍无法读取的扇区只在给出 --retries N 时再读）");
    return text;
}

}  // namespace k2f
