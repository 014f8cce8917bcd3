#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace k2f {

// The rows --rows names: sequence numbers and inclusive ranges, "1,3,7-9".
struct RowRange {
    std::int64_t first = 0;
    std::int64_t last = 0;
};

// An option's whole number: decimal digits and nothing else ("32px", " 32", "+32" and "3e1"
// are none), from least to most.
std::optional<std::int64_t> ParseWholeNumber(std::string_view text, std::int64_t least, std::int64_t most);

// 1 to 10 decimal digits and nothing else.
std::optional<std::int64_t> ParseRowNumber(std::string_view text);

// The ranges of a row list; none when it is malformed.
std::optional<std::vector<RowRange>> ParseRowList(std::string_view text);

// Why a row list cannot be used with a list of rowCount rows: malformed, a number too
// large for any list, or a row past the last; empty when it can.
std::string RowListProblem(const std::string& rowList, std::int64_t rowCount);

inline bool NamesRow(const std::vector<RowRange>& ranges, std::int64_t number) {
    for (const RowRange& range : ranges)
        if (number >= range.first && number <= range.last) return true;
    return false;
}

}  // namespace k2f
