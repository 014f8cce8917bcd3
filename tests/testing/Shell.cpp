/*
 * Runs shell commands through popen for tests; RunShell does the work, and ShellOutput and
 * HaveProgram only wrap a command in redirections and judge its exit status.
 */
#include "tests/testing/Shell.h"

#include <sys/wait.h>

#include <cstdio>

namespace k2f::testing {

CommandResult RunShell(const std::string& command, TrailingNewlines trailing) {
    CommandResult result;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return result;
    char chunk[4096];
    std::size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) result.output.append(chunk, n);
    int status = ::pclose(pipe);
    // An exit code such as 3 comes back as 3; a signal, or a failing pclose, gives -1.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (trailing == TrailingNewlines::Kept) return result;
    while (!result.output.empty() && result.output.back() == '\n') result.output.pop_back();
    return result;
}

std::optional<std::string> ShellOutput(const std::string& command) {
    // The braces make the redirection cover every command in a list such as "a; b", not just the
    // last.
    CommandResult result = RunShell("{ " + command + "; } 2>/dev/null");
    if (result.status != 0) return std::nullopt;
    return result.output;
}

std::string ShellQuoted(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) {
        if (c == '\'') {
            // A quote cannot be escaped inside single quotes, so close, add an escaped one and
            // reopen: it's becomes 'it'\''s'.
            quoted += "'\\''";
        } else {
            quoted += c;
        }
    }
    return quoted + "'";
}

bool HaveProgram(const std::string& name) {
    return RunShell("command -v " + ShellQuoted(name) + " >/dev/null 2>&1").status == 0;
}

}  // namespace k2f::testing
