#pragma once
#include "controls/common/Geometry.h"
#include "controls/common/LayoutFile.h"

namespace k2f {

// Where the main window's controls stand in a client area of `client` pixels at `dpi`:
// the stored places when the client area is the stored one; in a larger one the frame and
// the list grow with it by the same pixels, Label1 keeps its distance below the frame and
// widens with it, and the unseen buttons keep their distance below the client area. A client area smaller than the
// stored one is laid out as the stored one (it is the smallest the window takes).
struct MainWindowPlaces {
    Rect frame;     // Frame1, in the client area
    Rect list;      // YListView1, in the frame
    Rect picture;   // the rescue picture, in the frame below the list; empty when not shown
    Rect label;     // Label1
    Rect command1;  // the unseen buttons
    Rect command2;
};
// With the rescue picture shown, the list gives up the bottom of its place to it.
MainWindowPlaces PlaceMainWindow(const FormLayout& form, Size client, int dpi = 96, bool rescuePicture = false);
// The rescue picture's height at dpi: seven lines of figures in the list's font.
inline constexpr int kRescuePictureTwips = 1650;

}  // namespace k2f
