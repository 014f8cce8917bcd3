#pragma once

namespace k2f {

// The program run with arguments: list, export, disks, --help, --version. Runs without a
// display on the same code as the window's commands. Returns the exit status:
// 0 all marked regions copied, 1 some were not, 2 usage error or unreadable input.
int RunCommandLine(int argc, char** argv);

}  // namespace k2f
