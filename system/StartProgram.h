#pragma once
#include <optional>
#include <string>

namespace k2f {

// True when path names a file that this system would run: on POSIX a regular file we may
// execute; on Windows an existing file.
bool IsExecutableFile(const std::string& path);

// Starts program (an absolute or relative path, no shell) without arguments, detached:
// not waited for and not our child to reap, its standard input and output away from ours
// (POSIX: its own session, stdin and stdout on /dev/null; Windows: CreateProcessW, no
// handles inherited). 0 when the program was started, else the system's error code of
// the step that failed (ErrorText).
int StartDetached(const std::string& program);

// Where the system records its own system information tool: on Windows msinfo32 from the
// registry, the value "PATH" of HKLM\SOFTWARE\Microsoft\Shared Tools\MSINFO, else the
// folder in "MSINFO" of HKLM\SOFTWARE\Microsoft\Shared Tools Location with
// "\MSINFO32.EXE", when that file exists. Nothing on POSIX, where the tools are looked
// for on PATH, and nothing when the registry has neither.
std::optional<std::string> RegisteredSystemInformationTool();

}  // namespace k2f
