#pragma once
#include <QFont>
#include <QRect>
#include <QString>
#include <string>
#include <vector>

#include "controls/common/LayoutFile.h"

namespace k2f {

// ParseLayout on a layout file embedded in the program (":/forms/Form1.layout"). A
// missing resource gives an empty bag and one error.
PropertyBag LoadLayout(const QString& resourcePath, const QString& controlName,
                       std::vector<std::string>* errors = nullptr);

// ParseForm on an embedded layout file; a missing resource gives an empty form and one error.
FormLayout LoadForm(const QString& resourcePath, const QString& formName, std::vector<std::string>* errors = nullptr);

// The place of a form's object in client pixels; an empty rectangle for one it does not place.
QRect PlaceOf(const FormLayout& form, const char* objectName);
QString CaptionOf(const FormLayout& form, const char* objectName);
// The object's font at its point size; Qt's default font for an object without one.
QFont FontOf(const FormLayout& form, const char* objectName);

}  // namespace k2f
