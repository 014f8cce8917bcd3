#pragma once

struct HWND__;

namespace k2f {

// Per-monitor DPI: the host declares itself aware (in the manifest, and here for a
// program started without it), and scales the forms' twips and the controls' pixel
// metrics by the DPI of the window's monitor, so that at 150 % the window is neither
// tiny nor stretched blurred by the system. The calls that Windows 7 lacks are looked
// up at run time; there the system DPI of the screen stands in.

// Asks for per-monitor awareness (v2, else v1, else system-wide); true when one took.
bool EnablePerMonitorDpiAwareness();
// GetDpiForWindow where it exists, else LOGPIXELSY of the screen; 96 without a window.
int DpiOfWindow(HWND__* window);
// A length of 96-DPI pixels at dpi, rounded to nearest (MulDiv).
int ScaleForDpi(int pixelsAt96, int dpi);

}  // namespace k2f
