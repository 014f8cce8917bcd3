#pragma once
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace k2f {

// One option a command takes: "--name VALUE" and "--name=VALUE" when it takes a value, the
// name alone when it does not.
struct OptionRule {
    std::string_view name;
    bool takesValue = true;
};

// How a command's arguments are read.
struct ArgumentGrammar {
    std::string_view command;  // names the command in "… 不认识选项 …"
    std::span<const OptionRule> options;
    // Whether an argument of one dash ("-x") is an option (list, pos, domain) rather than a
    // file; "-" alone is always a file.
    bool singleDash = false;
};

// Reads the arguments in order: options (before or after the files) go to onOption with
// their value (null for one that takes none), which returns why it refuses one or "";
// everything else, and everything after "--", goes to operands. Returns why the
// arguments cannot be used (an unknown option, a value missing, or what onOption said),
// or "" when they can; nothing after the first refusal is read.
std::string ReadArguments(const ArgumentGrammar& grammar, const std::vector<std::string>& args,
                          const std::function<std::string(std::string_view name, const std::string* value)>& onOption,
                          std::vector<std::string>& operands);

}  // namespace k2f
