#pragma once
#include <cstdint>
#include <optional>
#include <string_view>

namespace k2f {

// The numeric-text test used for sorting: an optional sign, digits with an optional
// decimal point, an optional exponent, surrounding spaces allowed. Its value, or nothing.
std::optional<double> NumericValue(std::string_view text);

// The cell value rule: the decimal number at the start of a cell (optional sign, digits,
// optional fraction) as a whole number, a fraction rounding half to even; 0 when the text
// does not start with a number (a leading space included). Saturates at the int64 limits.
std::int64_t CellValue(std::string_view text);

}  // namespace k2f
