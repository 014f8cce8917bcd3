/*
 * Builds the text that records an export: hash log lines, the names used in them, and a CSV
 * report. HashLogName finds how a log reaches an output, and FormatHashLogLine escapes a name and
 * puts it after its digest. UnreadableSpans turns a rescue map into inclusive sector spans, the
 * form in which FormatRescueReport counts and prints them. The functions work from their arguments
 * alone and return their results, leaving any writing to the caller.
 */
#include "export/RescueReport.h"

#include <algorithm>

namespace k2f {

std::string FormatHashLogLine(const Sha256Digest& digest, const std::string& name) {
    std::string escaped;
    bool escapes = false;
    for (char c : name) {
        switch (c) {
            case '\\':
                escaped += "\\\\";
                escapes = true;
                break;
            case '\n':
                escaped += "\\n";
                escapes = true;
                break;
            case '\r':
                escaped += "\\r";
                escapes = true;
                break;
            default: escaped += c;
        }
    }
    // The mark at the front depends on the whole name, so the line is put together only after the
    // scan.
    return (escapes ? "\\" : "") + HexDigest(digest) + "  " + escaped + "\n";
}

namespace {

// The parts of a full path; the empty parts before the first name stand for its root
// ("/" gives one, "//server" two), so that paths under different roots differ there.
std::vector<std::string> PathParts(const std::string& path) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    bool leading = true;
    // The bound includes the size itself; the last part sets start to one past it, which ends the
    // loop.
    while (start <= path.size()) {
        std::size_t slash = path.find('/', start);
        if (slash == std::string::npos) slash = path.size();
        std::string part = path.substr(start, slash - start);
        // "//server/share/x" gives two empty parts, then "server", "share" and "x", while the
        // doubled slash in "a//b" adds nothing. The test on slash keeps an empty path from
        // yielding a part.
        if (!part.empty() || (leading && slash < path.size())) parts.push_back(part);
        if (!part.empty()) leading = false;
        start = slash + 1;
    }
    return parts;
}

bool SamePart(const std::string& a, const std::string& b, bool first) {
    if (a == b) return true;
    // A drive letter names the same drive in either case.
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return first && a.size() == 2 && b.size() == 2 && a[1] == ':' && b[1] == ':' && lower(a[0]) == lower(b[0]);
}

}  // namespace

std::string HashLogName(const std::string& outputPath, const std::string& logPath) {
    const std::vector<std::string> output = PathParts(outputPath);
    std::vector<std::string> folder = PathParts(logPath);
    if (!folder.empty()) folder.pop_back();  // the log's own name
    std::size_t common = 0;
    // The second condition holds back the output's last part, so a file name is never matched as a
    // folder and the result is never empty through a full match.
    while (common < folder.size() && common + 1 < output.size() &&
           SamePart(folder[common], output[common], common == 0))
        ++common;
    // Nothing climbs above a root: a drive, "/", or a share's server and name.
    const std::size_t root = folder.size() >= 2 && folder[0].empty() && folder[1].empty() ? 4 : 1;
    if (common < root) return outputPath;
    std::string name;
    // One step up for each folder of the log that is not shared: from "/b/log" to "/a/x.img" only
    // the root is common, which gives "../a/x.img".
    for (std::size_t i = common; i < folder.size(); ++i) name += "../";
    for (std::size_t i = common; i < output.size(); ++i) name += output[i] + (i + 1 < output.size() ? "/" : "");
    return name;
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
    // The eleven column names stand in the order in which the loop below appends the fields; a new
    // column must be added in both places.
    text +=
        "序号,起始扇区,扇区数,输出文件,输出中的偏移,写入字节数,超出源末尾的字节数,不可读扇区数,不可读扇区,SHA-256,"
        "状态\r\n";
    for (const ReportRow& row : rows) {
        std::int64_t unreadableSectors = 0;
        std::string spans;
        for (const SectorSpan& span : row.unreadable) {
            // Both ends belong to the span, so 5-5 counts one sector.
            unreadableSectors += span.last - span.first + 1;
            // Spaces part the spans so that the list stays one unquoted field: "5-5 10-12", with a
            // count of 4.
            if (!spans.empty()) spans += ' ';
            spans += std::to_string(span.first) + "-" + std::to_string(span.last);
        }
        // Only the file name can hold characters that need quoting. The commas in the outcome
        // texts are full-width ones, which do not separate fields.
        text += std::to_string(row.sequenceNumber) + "," + std::to_string(row.startSector) + "," +
                std::to_string(row.sectors) + "," + CsvField(row.outputFile) + "," + std::to_string(row.outputOffset) +
                "," + std::to_string(row.bytesWritten) + "," + std::to_string(row.bytesPastEnd) + "," +
                std::to_string(unreadableSectors) + "," + spans + "," + (row.sha256 ? HexDigest(*row.sha256) : "") +
                "," + OutcomeText(row.outcome) + "\r\n";
    }
    return text;
}

std::vector<SectorSpan> UnreadableSpans(const RescueMap& map, std::int64_t startSector, std::int64_t sectors) {
    std::vector<SectorSpan> spans;
    if (sectors <= 0) return spans;
    // The end is exclusive here, while the spans store their last sector, hence the - 1 wherever
    // one is set.
    const std::int64_t end = startSector + sectors;
    map.ForEachRun(startSector, end, [&](const SectorRun& run) {
        // Runs of 10-19 not trimmed and 20-20 bad come out as the single span 10-20.
        if (run.status != SectorStatus::Finished) {
            // Adjacent runs of other failed statuses form one span.
            if (!spans.empty() && spans.back().last + 1 == run.start) {
                spans.back().last = run.End() - 1;
            } else {
                spans.push_back({run.start, run.End() - 1});
            }
        }
        return true;
    });
    // Beyond the map nothing was read.
    std::int64_t covered = std::max(startSector, map.Extent());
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
