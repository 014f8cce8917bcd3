/*
 * Checks two readers of numbers in text: NumericValue takes the whole text or gives nothing, while
 * CellValue takes what number it finds at the start and falls back to 0.
 */
#include <gtest/gtest.h>

#include <optional>

#include "support/NumericText.h"

namespace k2f {
namespace {

TEST(NumericValue, AcceptsSignDigitsPointExponentAndSurroundingSpaces) {
    struct Case {
        const char* text;
        std::optional<double> value;
    } cases[] = {
        {"10", 10},     {" -3.5 ", -3.5}, {"+2e3", 2000}, {"5.", 5},  {".25", 0.25},
        {"1E-2", 0.01}, {"0010", 10},     {"", {}},       {"-", {}},  {".", {}},
        {"1e", {}},     {"12a", {}},      {"1 2", {}},    {"FF", {}}, {"时间", {}},
    };
    // Comparing optionals keeps a rejected text apart from a real zero.
    for (const Case& c : cases) EXPECT_EQ(NumericValue(c.text), c.value) << '"' << c.text << '"';
}

TEST(CellValue, ReadsTheNumberAtTheStartAndZeroOtherwise) {
    struct Case {
        const char* text;
        std::int64_t value;
    } cases[] = {
        {"2048", 2048}, {"-2046", -2046},
        {"0010", 10},   {"", 0},
        {"abc", 0},     {"12abc", 12},
        {"-3", -3},     {"2.5", 2},
        {"3.5", 4},     {"2.51", 3},
        {"-0.7", -1},   {"549755813887", 549755813887},
        {" 5", 0},      {"99999999999999999999", INT64_MAX},
    };
    // Halves go to the even neighbour: 2.5 gives 2 but 3.5 gives 4. Too large a number stops at
    // INT64_MAX, and a leading space, which NumericValue accepts, gives 0.
    for (const Case& c : cases) EXPECT_EQ(CellValue(c.text), c.value) << '"' << c.text << '"';
}

}  // namespace
}  // namespace k2f
