/*
 * Saves a search's progress as a mapfile and loads it again for the same search. SearchMapRecords
 * turns a request into comment lines; SaveSearchMap writes them ahead of the map, and
 * LoadSearchMap compares the lines it finds with those built from the current request. A map is
 * handed back only after the file has parsed and these lines match.
 */
#include "app/SearchMap.h"

#include <algorithm>

#include "app/PxtFile.h"

namespace k2f {
namespace {

constexpr std::string_view kRecordPrefix = "# k2f-search ";
constexpr std::size_t kLargestMap = 64 << 20;

// Two digits a byte, high half first, so "Az" becomes 417A. The unsigned type keeps the shift and
// index in 0 to 15 for bytes above 127.
std::string HexBytes(std::string_view bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char byte : bytes) {
        out += digits[byte >> 4];
        out += digits[byte & 15];
    }
    return out;
}

}  // namespace

// Loading compares these lines as text, so a change to any wording here makes maps saved earlier
// be refused. An absent bound is written as a word, so a blank start and a start of 0 count as
// different searches.
std::vector<std::string> SearchMapRecords(const SearchRequest& request) {
    std::vector<std::string> records;
    const std::string prefix(kRecordPrefix);
    records.push_back(prefix + "map of a search; terms in hexadecimal UTF-8, then options and range in sectors");
    for (const std::string& line : request.lines) records.push_back(prefix + "term " + HexBytes(line));
    records.push_back(prefix + "match-case " + (request.terms.matchCase ? "1" : "0") + " utf16 " +
                      (request.terms.utf16 ? "1" : "0") + " align " + std::to_string(request.alignment.modulus) + ":" +
                      std::to_string(request.alignment.remainder));
    records.push_back(prefix + "from " + (request.fromSector ? std::to_string(*request.fromSector) : "first") + " to " +
                      (request.toSector ? std::to_string(*request.toSector) : "last"));
    return records;
}

bool LoadSearchMap(RawIo& io, const std::string& path, const SearchRequest& request, RescueMap& map, std::string& why) {
    int error = 0;
    std::unique_ptr<RawHandle> handle = io.OpenForReading(path, error);
    if (!handle) {
        why = "无法打开映射文件：" + path + "\n" + ErrorText(error);
        return false;
    }
    std::string text;
    std::uint8_t piece[65536];
    for (;;) {
        const TransferResult read = handle->Read(piece, sizeof piece);
        if (read.Failed()) {
            why = "无法读取映射文件：" + path + "\n" + ErrorText(read.error);
            return false;
        }
        text.append(reinterpret_cast<const char*>(piece), read.bytes);
        // Checked after each piece, so the text outgrows the limit by one piece at most.
        if (text.size() > kLargestMap) {
            why = "映射文件过大：" + path;
            return false;
        }
        // A piece that is not full is taken as the end of the file.
        if (read.bytes < sizeof piece) break;
    }
    std::vector<std::string> records;
    MapfileParser parser;
    std::string_view rest = text;
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        // Without this, a file whose line ends became CR LF would not match its records.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.substr(0, kRecordPrefix.size()) == kRecordPrefix) records.emplace_back(line);
        parser.AddLine(line);
        if (end == std::string_view::npos) break;
        rest.remove_prefix(end + 1);
    }
    ParsedMapfile parsed;
    MapfileError failure;
    if (!parser.Finish(parsed, failure)) {
        why = "映射文件格式不正确：" + path + "\n" +
              (failure.line > 0 ? "第 " + std::to_string(failure.line) + " 行：" : "") + failure.reason;
        return false;
    }
    if (records.empty() || parsed.notes) {
        why = "映射文件 " + path + " 不是同步搜索的映射文件（可能是导出的映射文件），未使用它，未搜索";
        return false;
    }
    // The order and number of the lines count too: the same terms in another order are another
    // search.
    if (records != SearchMapRecords(request)) {
        why = "映射文件 " + path + " 记录的是另一次搜索（搜索词、选项或范围不同），未使用它，未搜索";
        return false;
    }
    // The caller's map is first touched here, so a failed load leaves it as it was.
    map = std::move(parsed.map);
    return true;
}

std::string SaveSearchMap(const std::string& path, const SearchRequest& request, const RescueMap& map,
                          std::int64_t currentByte) {
    MapfileState state;
    state.currentPosition = currentByte;
    state.currentStatus = '?';
    const int error = ReplaceFileContent(path, [&](const PxtEncoder::Sink& sink) {
        for (const std::string& record : SearchMapRecords(request))
            if (!sink(record + "\n")) return false;
        return WriteMapfile(map, state, nullptr, [&](std::string_view bytes) { return sink(bytes); });
    });
    if (error == 0) return {};
    return "无法写入映射文件 " + path + "：" + ErrorText(error) + "\n原有文件（如有）未被改动。";
}

}  // namespace k2f
