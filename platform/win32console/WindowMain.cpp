// kestrand2file.exe: the GUI-subsystem program, started by a double click without a console.
#include "platform/win32console/WindowsProgram.h"

int main() { return k2f::RunWindowsProgram(k2f::WindowsSubsystem::Window); }
