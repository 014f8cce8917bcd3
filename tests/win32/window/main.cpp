// The Win32 main window's tests: one Wine process runs them all.
#include "platform/win32/Win32Api.h"

#include <gtest/gtest.h>

#include "platform/win32/Dpi.h"

int main(int argc, char** argv) {
    // A fault ends the run with a failure instead of waiting for a click on a dialog.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
    k2f::EnablePerMonitorDpiAwareness();
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
