#pragma once

namespace k2f {

// Which of the two Windows programs runs: kestrand2file.exe, of the GUI subsystem, which
// Windows starts without a console; or kestrand2file.com, its console twin.
enum class WindowsSubsystem { Window, Console };

// The program's entry on Windows. With arguments (UTF-16 from the command line, handed on
// as UTF-8) it runs the command line: standard output byte for byte (binary mode, no
// CR LF and no BOM), messages and progress on standard error. Without arguments, or with
// one position or PXT file, kestrand2file.exe opens the window (with that file loaded) and
// the console twin says on standard error that the window is kestrand2file.exe.
// Returns the exit status.
int RunWindowsProgram(WindowsSubsystem subsystem);

}  // namespace k2f
