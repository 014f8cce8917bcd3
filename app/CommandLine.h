#pragma once
#include <vector>
#include <string>

namespace k2f {

// The program run with arguments: list, export, disks, --help, --version. Runs without a
// display on the same code as the window's commands. Returns the exit status:
// 0 all marked regions copied, 1 some were not, 2 usage error or unreadable input.
int RunCommandLine(int argc, char** argv);

// A file that, as the program's only argument, starts the window with it loaded ("Open
// with", a file dropped on the program): a position file (.pos) or a PXT file (.pxt), by
// the extension in any case. None for anything else, which runs the command line.
enum class WindowFile { None, PositionFile, Pxt };
WindowFile WindowFileOf(const std::string& argument);
// The arguments after the program's name when every one is a file for the window (a
// multiple selection opened with the program); empty otherwise, which runs the command line.
std::vector<std::string> WindowFilesOf(int argc, const char* const* argv);

}  // namespace k2f
