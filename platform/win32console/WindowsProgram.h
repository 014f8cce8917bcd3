#pragma once

namespace k2f {

// Which of the two Windows programs runs: kestrand2file.exe, of the GUI subsystem, which
// Windows starts without a console; or kestrand2file.com, its console twin.
enum class WindowsSubsystem { Window, Console };

// The program's entry on Windows. With arguments (UTF-16 from the command line, handed on
// as UTF-8) it runs the command line: standard output byte for byte (binary mode, no
// CR LF and no BOM), messages and progress on standard error. Without arguments, or with
// one position or PXT file, it would open the window, which is not built yet: it says so.
// Returns the exit status.
int RunWindowsProgram(WindowsSubsystem subsystem);

}  // namespace k2f
