/*
 * Turns export results into text: a hash log line for one digest and name, and a CSV table with
 * one record per row. UnreadableSpans asks a rescue map which sector ranges are not finished and
 * returns them in the span type that ReportRow carries; FormatRescueReport adds up and prints such
 * spans. The functions share no state and hand back their results, so storing them is the caller's
 * part.
 */
#include "app/RescueReport.h"

#include <algorithm>

namespace k2f {

std::string FormatHashLogLine(const Sha256Digest& digest, const std::string& name) {
    std::string escaped;
    bool escapes = false;
    for (char c : name) {
        switch (c) {
        case '\\': escaped += "\\\\"; escapes = true; break;
        case '\n': escaped += "\\n"; escapes = true; break;
        case '\r': escaped += "\\r"; escapes = true; break;
        default: escaped += c;
        }
    }
    // The leading backslash tells the checker to undo the escapes; without it the name a\b, logged
    // as a\\b, would be looked up with both backslashes.
    return (escapes ? "\\" : "") + HexDigest(digest) + "  " + escaped + "\n";
}

std::string CsvField(const std::string& text) {
    if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '"') quoted += '"';
        quoted += c;
    }
    return quoted + "\"";
}

namespace {

const char* OutcomeText(RowOutcome outcome) {
    switch (outcome) {
    case RowOutcome::Complete: return "完整";
    case RowOutcome::Unreadable: return "有不可读扇区";
    case RowOutcome::PastEnd: return "超出源末尾";
    case RowOutcome::NotRescued: return "有未救出的扇区";
    case RowOutcome::Stopped: return "已停止，未写完";
    case RowOutcome::WriteFailed: return "写入失败";
    case RowOutcome::NotReached: return "未导出";
    }
    return "";
}

}  // namespace

std::string FormatRescueReport(const std::vector<ReportRow>& rows) {
    std::string text = "\xEF\xBB\xBF";
    text += "序号,起始扇区,扇区数,输出文件,输出中的偏移,写入字节数,超出源末尾的字节数,不可读扇区数,不可读扇区,SHA-256,状态\r\n";
    for (const ReportRow& row : rows) {
        std::int64_t unreadableSectors = 0;
        std::string spans;
        for (const SectorSpan& span : row.unreadable) {
            // Both ends are inclusive, hence the + 1: spans 10-11 and 20-20 count 3 sectors and
            // print as "10-11 20-20". Joining with spaces keeps commas out, so the field needs no
            // quoting.
            unreadableSectors += span.last - span.first + 1;
            if (!spans.empty()) spans += ' ';
            spans += std::to_string(span.first) + "-" + std::to_string(span.last);
        }
        text += std::to_string(row.sequenceNumber) + "," + std::to_string(row.startSector) + "," +
                std::to_string(row.sectors) + "," + CsvField(row.outputFile) + "," + std::to_string(row.outputOffset) +
                "," + std::to_string(row.bytesWritten) + "," + std::to_string(row.bytesPastEnd) + "," +
                std::to_string(unreadableSectors) + "," + spans + "," + (row.sha256 ? HexDigest(*row.sha256) : "") + "," +
                OutcomeText(row.outcome) + "\r\n";
    }
    return text;
}

std::vector<SectorSpan> UnreadableSpans(const RescueMap& map, std::int64_t startSector, std::int64_t sectors) {
    std::vector<SectorSpan> spans;
    if (sectors <= 0) return spans;
    const std::int64_t end = startSector + sectors;
    map.ForEachRun(startSector, end, [&](const SectorRun& run) {
        if (run.status != SectorStatus::Finished) {
            // Adjacent runs of other failed statuses form one span.
            if (!spans.empty() && spans.back().last + 1 == run.start) {
                // Merging relies on runs arriving in ascending order: failed runs 100 to 103 and
                // 104 to 107 give one span, 100-107.
                spans.back().last = run.End() - 1;
            } else {
                spans.push_back({run.start, run.End() - 1});
            }
        }
        return true;
    });
    // Beyond the map nothing was read.
    std::int64_t covered = std::max(startSector, map.Extent());
    // For 50 sectors from 100 and a map ending at 120, this adds 120 to 149; a map ending before
    // 100 makes the whole region unreadable.
    if (covered < end) {
        if (!spans.empty() && spans.back().last + 1 == covered) {
            spans.back().last = end - 1;
        } else {
            spans.push_back({covered, end - 1});
        }
    }
    return spans;
}

}  // namespace k2f
