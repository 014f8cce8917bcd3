#include "app/CommandLine.h"

#include <cstdio>

namespace k2f {

int RunCommandLine(int, char**) {
    std::fputs("kestrand2file: the command line is not built yet\n", stderr);
    return 2;
}

}  // namespace k2f
