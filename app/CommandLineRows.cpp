/*
 * Parses the numbers and row lists given on the command line and words the complaint when a list
 * cannot be used. Parsing only says whether the text is well formed; RowListProblem then compares
 * the ranges with the list's length, or rescans a rejected text to tell a huge number from a wrong
 * format.
 */
#include "app/CommandLineRows.h"

#include <algorithm>

namespace k2f {
namespace {

// Digits only, but more than any list holds: a number out of range, not a malformed one.
bool IsHugeNumber(std::string_view text) {
    return text.size() > 10 && text.find_first_not_of("0123456789") == std::string_view::npos;
}

}  // namespace

std::optional<std::int64_t> ParseWholeNumber(std::string_view text, std::int64_t least, std::int64_t most) {
    if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
    std::int64_t value = 0;
    for (char c : text) {
        // Past the most, however many digits follow.
        if (value > most) return std::nullopt;
        value = value * 10 + (c - '0');
    }
    if (value < least || value > most) return std::nullopt;
    return value;
}

std::optional<std::int64_t> ParseRowNumber(std::string_view text) {
    // Ten digits reach at most 9,999,999,999, which needs more than 32 bits but is far inside 64.
    if (text.empty() || text.size() > 10) return std::nullopt;
    std::int64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

std::optional<std::vector<RowRange>> ParseRowList(std::string_view text) {
    std::vector<RowRange> ranges;
    std::size_t start = 0;
    // The comparison includes the end, so an empty list or a trailing comma yields an empty item,
    // which ParseRowNumber rejects.
    while (start <= text.size()) {
        std::size_t comma = text.find(',', start);
        if (comma == std::string_view::npos) comma = text.size();
        const std::string_view item = text.substr(start, comma - start);
        const std::size_t dash = item.find('-');
        const auto first = ParseRowNumber(item.substr(0, dash));
        // A single number becomes a range of one row. "7-" fails on its empty second half, and
        // "1-2-3" fails because "2-3" is not a number.
        const auto last = dash == std::string_view::npos ? first : ParseRowNumber(item.substr(dash + 1));
        if (!first || !last || *first < 1 || *last < *first) return std::nullopt;
        ranges.push_back({*first, *last});
        start = comma + 1;
    }
    return ranges;
}

std::string RowListProblem(const std::string& rowList, std::int64_t count) {
    const auto ranges = ParseRowList(rowList);
    if (!ranges) {
        bool huge = false;
        for (std::size_t start = 0; start <= rowList.size();) {
            std::size_t end = rowList.find_first_of(",-", start);
            if (end == std::string::npos) end = rowList.size();
            huge = huge || IsHugeNumber(std::string_view(rowList).substr(start, end - start));
            start = end + 1;
        }
        return huge ? "--rows 中的序号超出范围（列表共 " + std::to_string(count) + " 行）：" + rowList
                    : "--rows 的格式应如 1,3,7-9：" + rowList;
    }
    for (const RowRange& range : *ranges) {
        if (range.last > count)
            return "--rows 指定的序号 " + std::to_string(std::max<std::int64_t>(range.first, count + 1)) +
                   " 不在列表中（列表共 " + std::to_string(count) + " 行）";
    }
    return {};
}

}  // namespace k2f
