#pragma once
#include <QRect>
#include <QString>
#include <string>
#include <vector>

#include "controls/common/LayoutFile.h"

namespace k2f {

// A control's place on its form, stored in twips (15 to a pixel), in client pixels.
inline QRect Twips(int left, int top, int width, int height) {
    const Rect r = TwipsRect(left, top, width, height);
    return QRect(r.left, r.top, r.Width(), r.Height());
}

// ParseLayout on a layout file embedded in the program (":/forms/Form1.layout"). A
// missing resource gives an empty bag and one error.
PropertyBag LoadLayout(const QString& resourcePath, const QString& controlName,
                       std::vector<std::string>* errors = nullptr);

}  // namespace k2f
