#include "platform/win32/Win32Api.h"

#include "platform/win32/Win32Layout.h"

namespace k2f {

PropertyBag LoadLayoutResource(std::string_view resourceName, std::string_view controlName,
                               std::vector<std::string>* errors) {
    const std::wstring name = WideFromUtf8(resourceName);
    HRSRC resource = FindResourceW(nullptr, name.c_str(), RT_RCDATA);
    HGLOBAL loaded = resource ? LoadResource(nullptr, resource) : nullptr;
    const void* bytes = loaded ? LockResource(loaded) : nullptr;
    if (!bytes) {
        if (errors) errors->push_back("layout resource " + std::string(resourceName) + " not found in the program");
        return {};
    }
    const DWORD size = SizeofResource(nullptr, resource);
    return ParseLayout(std::string_view(static_cast<const char*>(bytes), size), controlName, errors);
}

}  // namespace k2f
