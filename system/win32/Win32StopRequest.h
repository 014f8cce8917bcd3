#pragma once
// The console control handler behind StopRequestGuard on Windows, for its tests.

namespace k2f::win32 {

// What the handler does with one console event while a StopRequestGuard lives: true when
// the program goes on (the event taken as a stop request), false to let the system's
// default handler end it (a second Ctrl-C or Ctrl-Break). For a closed console, a logoff
// or a shutdown it sets the request and waits until the guard ends, at most 4.5 seconds:
// the system ends the program once it returns.
bool OnConsoleControlEvent(unsigned long event);

}  // namespace k2f::win32
