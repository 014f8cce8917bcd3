/*
 * Computes the main window's control rectangles by scaling the form's stored places to the dpi,
 * then adding the client area's growth over the stored size.
 */
#include "app/MainWindowLayout.h"

#include <algorithm>

namespace k2f {
namespace {

// A name the form lacks gives a default Rect instead of failing, and the caller still applies its
// growth to it.
Rect Stored(const FormLayout& form, const char* name, int dpi) {
    const FormObject* object = form.Find(name);
    return object ? object->Pixels(dpi) : Rect{};
}

Rect Moved(Rect r, int dx, int dy) { return {r.left + dx, r.top + dy, r.right + dx, r.bottom + dy}; }

}  // namespace

MainWindowPlaces PlaceMainWindow(const FormLayout& form, Size client, int dpi, bool rescuePicture) {
    const Size stored = form.ClientPixels(dpi);
    const int grownWidth = std::max(0, client.width - stored.width);
    const int grownHeight = std::max(0, client.height - stored.height);
    MainWindowPlaces places;
    places.frame = Stored(form, "Frame1", dpi);
    places.frame.right += grownWidth;
    places.frame.bottom += grownHeight;
    places.list = Stored(form, "YListView1", dpi);
    places.list.right += grownWidth;
    places.list.bottom += grownHeight;
    if (rescuePicture) {
        // A twip is 1/1440 inch, so at 96 dpi 1650 twips give 110 pixels and the gap below gives
        // 4.
        const int height = kRescuePictureTwips * dpi / 1440;
        const int gap = std::max(1, 60 * dpi / 1440);
        // Cut from the list's already grown bottom, so the picture keeps its height and the list
        // takes all the growth.
        places.picture = Rect{places.list.left, places.list.bottom - height, places.list.right, places.list.bottom};
        places.list.bottom = places.picture.top - gap;
    }
    places.label = Moved(Stored(form, "Label1", dpi), 0, grownHeight);
    places.label.right += grownWidth;  // more room for the progress line
    places.command1 = Moved(Stored(form, "Command1", dpi), 0, grownHeight);
    places.command2 = Moved(Stored(form, "Command2", dpi), 0, grownHeight);
    return places;
}

}  // namespace k2f
