/*
 * Feeds argument lists to ReadArguments and compares the outcome with a table of expected results.
 * ReadThem gathers the options from the callback, the operands from the output vector and the stop
 * reason from the return value into one Read, so a single equality covers all three. What was read
 * before a refusal stays in the result, which shows how far the reading got.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/CommandLineOptions.h"

namespace k2f::testing {
namespace {

// The false on --force means it takes no value, so "--force=yes" is refused as unknown; the other
// two take the next argument when no "=" is given.
constexpr OptionRule kRules[] = {{"--out"}, {"--rows"}, {"--force", false}};

// What one reading gave: the options as "name=value" ("name" for one without), the
// operands, and why it stopped.
struct Read {
    std::vector<std::string> options;
    std::vector<std::string> operands;
    std::string why;
    bool operator==(const Read&) const = default;
};

Read ReadThem(const std::vector<std::string>& args, bool singleDash) {
    Read read;
    read.why = ReadArguments(
        {"cmd", kRules, singleDash}, args,
        [&read](std::string_view name, const std::string* value) {
            // A non-empty return ends the reading and becomes its reason. The option is not
            // recorded first, so {"--out", "refused"} leaves no options.
            if (value != nullptr && *value == "refused") return std::string("refused ") + std::string(name);
            // Null and empty differ here: "--force" is recorded bare, "--rows=" keeps its "=".
            read.options.push_back(std::string(name) + (value != nullptr ? "=" + *value : ""));
            return std::string();
        },
        read.operands);
    return read;
}

TEST(CommandLineOptions, ArgumentsAreReadAsOptionsValuesAndOperandsInOrder) {
    struct Case {
        std::vector<std::string> args;
        bool singleDash;
        Read expected;
    } cases[] = {
        {{"a", "--out", "o", "b"}, false, {{"--out=o"}, {"a", "b"}, ""}},
        {{"--out=o=p", "--rows="}, false, {{"--out=o=p", "--rows="}, {}, ""}},
        // The next argument is the value whatever it looks like.
        {{"--out", "--rows"}, false, {{"--out=--rows"}, {}, ""}},
        {{"--force", "x", "--force"}, false, {{"--force", "--force"}, {"x"}, ""}},
        {{"--", "--out", "--force"}, false, {{}, {"--out", "--force"}, ""}},
        {{"-", "-x"}, false, {{}, {"-", "-x"}, ""}},
        {{"-", "-x"}, true, {{}, {"-"}, "cmd 不认识选项 -x"}},
        {{"--bogus=1", "--out"}, false, {{}, {}, "cmd 不认识选项 --bogus"}},
        {{"--force=yes"}, false, {{}, {}, "cmd 不认识选项 --force"}},
        {{"a", "--out"}, false, {{}, {"a"}, "--out 缺少取值"}},
        // Nothing after the first refusal is read.
        {{"--out", "refused", "--bogus", "b"}, false, {{}, {}, "refused --out"}},
        {{"--rows", "1", "--bogus", "--out", "o"}, false, {{"--rows=1"}, {}, "cmd 不认识选项 --bogus"}},
    };
    for (const Case& c : cases) {
        std::string shown;
        for (const std::string& arg : c.args) shown += " '" + arg + "'";
        EXPECT_EQ(ReadThem(c.args, c.singleDash), c.expected) << shown;
    }
}

}  // namespace
}  // namespace k2f::testing
