// kestrand2file.com: the console twin, which cmd.exe and PowerShell wait for.
#include "platform/win32console/WindowsProgram.h"

int main() { return k2f::RunWindowsProgram(k2f::WindowsSubsystem::Console); }
