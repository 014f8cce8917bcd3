#pragma once
#include <span>
#include <string>
#include <string_view>

namespace k2f {

// One option of a command: its name, the value it takes (empty for a switch) and what it
// does, in Chinese and in English.
struct OptionHelp {
    std::string_view name;
    std::string_view value;
    std::string_view zh;
    std::string_view en;
};

// One command of the command line. A new command adds one entry to the table in
// CommandHelp.cpp: --help, `COMMAND --help`, the man pages and the bash completion all
// come from it.
struct CommandHelp {
    std::string_view name;
    std::string_view usage;  // the arguments after the command's name
    std::string_view zh;
    std::string_view en;
    std::span<const OptionHelp> options;
    std::string_view example;  // a whole command line
    std::string_view exampleZh;
    std::string_view exampleEn;
};

std::span<const CommandHelp> Commands();
// The entry of that command; null for a name the program does not know.
const CommandHelp* FindCommand(std::string_view name);

// `kestrand2file --help`: every command with its usage and an example, the environment
// and the exit statuses.
std::string ProgramHelpText();
// `kestrand2file COMMAND --help`: that command's usage, options and example, then the
// environment and the exit statuses.
std::string CommandHelpText(const CommandHelp& command);

enum class ManLanguage { Chinese, English };
// The manual page kestrand2file(1) in roff, written from the same table.
std::string ManPage(ManLanguage language, std::string_view version);
// A bash completion script: the commands, each one's options, and file names.
std::string BashCompletion();

}  // namespace k2f
