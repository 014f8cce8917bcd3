#pragma once
#include <optional>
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

// A form's layout file describes the form and holds the stored properties of its custom
// controls, one a line "Object.key = value"; the text is UTF-8. Blank lines and lines
// starting with '#' are comments.
//
// The form and the objects on it:
//   Form1.caption = "Kestrand2File  0.4 （金秋版）"  the form's title (quoted, as it stands)
//   Form1.clientsize = 11535, 7755                the client area in twips
//   Label1.place = 2460, 7440, 6615, 255          left, top, width, height in twips, in the
//                                                  client area of the object's container
//   Command1.caption = "+"
//   Label1.font = 楷体, 10.5, 400, 134            face, points, weight, character set
//                                                  [, italic] [, underline] [, strikeout]
// The stored properties of a custom control (every other key):
//   YListView1.forecolor = &H80000012&         colours and numbers: decimal, 0x.. or &H..&
//   YListView1.isdrawfocus = True              booleans True / False
//   YListView1.font = 宋体, 9, 400, 134         fonts as above

// The stored properties of one control, by its object name, in the file's order; place,
// caption and clientsize belong to the form and are left out. Every line that cannot be
// read is described in errors (when given, "line N: ...") and left out, so the control
// falls back to its defaults for that key.
PropertyBag ParseLayout(std::string_view text, std::string_view controlName,
                        std::vector<std::string>* errors = nullptr);

// An object of a form: a control, a label, a button.
struct FormObject {
    std::string name;
    int left = 0;  // twips
    int top = 0;
    int width = 0;
    int height = 0;
    std::string caption;       // empty when the file gives none
    std::optional<Font> font;  // the form layer's font when the file gives none

    // Its place in the container's client pixels at that DPI.
    Rect Pixels(int dotsPerInch = 96) const { return TwipsRect(left, top, width, height, dotsPerInch); }
};

struct FormLayout {
    std::string caption;
    int clientWidth = 0;  // twips
    int clientHeight = 0;
    std::vector<FormObject> objects;  // every placed object, in the order of first mention

    // Null for an object the form does not place.
    const FormObject* Find(std::string_view name) const;
    Size ClientPixels(int dotsPerInch = 96) const {
        return {TwipsToPixels(clientWidth, dotsPerInch), TwipsToPixels(clientHeight, dotsPerInch)};
    }
};

// The form named formName and its objects. Unreadable lines, a caption of an object that
// has no place, and a form without a client size are described in errors; what could be
// read is kept.
FormLayout ParseForm(std::string_view text, std::string_view formName, std::vector<std::string>* errors = nullptr);

}  // namespace k2f
