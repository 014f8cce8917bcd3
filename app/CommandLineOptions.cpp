/*
 * Sorts a command's arguments into options and operands in one pass from left to right. Names are
 * checked against the grammar here, while judging a value is left to onOption, whose first
 * non-empty answer ends the pass. Operands gathered before a refusal stay in the caller's vector.
 */
#include "app/CommandLineOptions.h"

#include <algorithm>

namespace k2f {

std::string ReadArguments(const ArgumentGrammar& grammar, const std::vector<std::string>& args,
                          const std::function<std::string(std::string_view name, const std::string* value)>& onOption,
                          std::vector<std::string>& operands) {
    const std::string_view prefix = grammar.singleDash ? "-" : "--";
    bool optionsEnded = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (optionsEnded || arg.size() < 2 || !std::string_view(arg).starts_with(prefix)) {
            operands.push_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        // Only the first "=" splits, so "--name=a=b" carries the value "a=b", and "--name="
        // carries an empty value rather than none.
        const std::size_t equals = arg.find('=');
        const std::string name = arg.substr(0, equals);
        const auto rule = std::find_if(grammar.options.begin(), grammar.options.end(),
                                       [&name](const OptionRule& option) { return option.name == name; });
        // A value given to an option that takes none makes it no option the command knows.
        if (rule == grammar.options.end() || (!rule->takesValue && equals != std::string::npos))
            return std::string(grammar.command) + " 不认识选项 " + name;
        std::string why;
        if (!rule->takesValue) {
            why = onOption(name, nullptr);
        } else if (equals != std::string::npos) {
            const std::string value = arg.substr(equals + 1);
            why = onOption(name, &value);
        } else if (i + 1 < args.size()) {
            // The next argument is taken as it stands, even "--" or one that looks like an option,
            // and the index moves past it.
            why = onOption(name, &args[++i]);
        } else {
            why = name + " 缺少取值";
        }
        if (!why.empty()) return why;
    }
    return {};
}

}  // namespace k2f
