#include "app/CommandLine.h"

int main(int argc, char** argv) {
    // With arguments the program runs without a display.
    if (argc > 1) return k2f::RunCommandLine(argc, argv);
    return k2f::RunCommandLine(argc, argv);
}
