#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "controls/common/Geometry.h"
#include "controls/common/PropertyBag.h"

namespace k2f {

// The stored layouts of the forms (forms/*.layout), read the same way by every host;
// each host only finds the file's bytes (a Qt resource, a Win32 RCDATA resource).

// A form stores places and sizes in twips: 1440 to the inch, so 15 to a pixel at 96 dots
// per inch. Pixels truncate, as the form layer rounds a control's twips down.
constexpr int kTwipsPerInch = 1440;
constexpr int TwipsToPixels(int twips, int dotsPerInch = 96) {
    return static_cast<int>(static_cast<long long>(twips) * dotsPerInch / kTwipsPerInch);
}
// A control's place on its form from its stored left, top, width and height, in client pixels.
constexpr Rect TwipsRect(int left, int top, int width, int height, int dotsPerInch = 96) {
    const int x = TwipsToPixels(left, dotsPerInch);
    const int y = TwipsToPixels(top, dotsPerInch);
    return {x, y, x + TwipsToPixels(width, dotsPerInch), y + TwipsToPixels(height, dotsPerInch)};
}

// A form's layout file holds the stored properties of its custom controls, one a line:
//   YListView1.font = 宋体, 9, 400, 134      face, points, weight, character set
//                                              [, italic] [, underline] [, strikeout]
//   YListView1.forecolor = &H80000012&         colours and numbers: decimal, 0x.. or &H..&
//   YListView1.isdrawfocus = True              booleans True / False
// The text is UTF-8. Blank lines and lines starting with '#' are comments. Keys keep the
// file's order.

// The properties of one control, by its object name; every line that cannot be read is
// described in errors (when given, "line N: ...") and left out, so the control falls back
// to its defaults for that key.
PropertyBag ParseLayout(std::string_view text, std::string_view controlName,
                        std::vector<std::string>* errors = nullptr);

}  // namespace k2f
