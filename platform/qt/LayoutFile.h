#pragma once
#include <QRect>
#include <QString>
#include <string>
#include <string_view>
#include <vector>

#include "controls/common/PropertyBag.h"

namespace k2f {

// A control's place on its form, stored in twips (15 to a pixel), in client pixels.
inline QRect Twips(int left, int top, int width, int height) {
    return QRect(left / 15, top / 15, width / 15, height / 15);
}

// A form's layout file holds the stored properties of its custom controls, one a line:
//   YListView1.font = 宋体, 9, 400, 134      face, points, weight, character set
//                                              [, italic] [, underline] [, strikeout]
//   YListView1.forecolor = &H80000012&         colours and numbers: decimal, 0x.. or &H..&
//   YListView1.isdrawfocus = True              booleans True / False
// Blank lines and lines starting with '#' are comments. Keys keep the file's order.

// The properties of one control; every line that cannot be read is described in errors
// (when given) and left out, so the control falls back to its defaults for that key.
PropertyBag ParseLayout(std::string_view text, std::string_view controlName,
                        std::vector<std::string>* errors = nullptr);

// ParseLayout on a layout file embedded in the program (":/forms/Form1.layout"). A
// missing resource gives an empty bag and one error.
PropertyBag LoadLayout(const QString& resourcePath, const QString& controlName,
                       std::vector<std::string>* errors = nullptr);

}  // namespace k2f
