#pragma once
#include <optional>
#include <string>

namespace k2f::testing {

// Runs a shell command; its standard output, by default with trailing newlines removed, and
// its exit status (-1 when it could not be started or was ended by a signal).
struct CommandResult {
    int status = -1;
    std::string output;
};
enum class TrailingNewlines { Removed, Kept };
CommandResult RunShell(const std::string& command, TrailingNewlines trailing = TrailingNewlines::Removed);

// The standard output of a command that succeeded (its standard error dropped), trailing
// newlines removed; nothing when it could not be started or failed.
std::optional<std::string> ShellOutput(const std::string& command);

// The text as one word for the shell, whatever quotes it holds.
std::string ShellQuoted(const std::string& text);

// True when the program is on PATH.
bool HaveProgram(const std::string& name);

}  // namespace k2f::testing
