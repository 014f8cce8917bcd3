#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "controls/common/LayoutFile.h"

namespace k2f {

// The stored layouts travel inside the program as RCDATA resources (platform/win32/forms.rc),
// named after their form: FORM1 for forms/Form1.layout, SELECTDISK for forms/selectDisk.layout,
// FRMABOUT for forms/frmAbout.layout.

// ParseLayout on the layout resource of that name. A missing resource gives an empty bag
// and one error that names it.
PropertyBag LoadLayoutResource(std::string_view resourceName, std::string_view controlName,
                               std::vector<std::string>* errors = nullptr);
// ParseForm on the layout resource of that name, likewise.
FormLayout LoadFormResource(std::string_view resourceName, std::string_view formName,
                            std::vector<std::string>* errors = nullptr);

}  // namespace k2f
