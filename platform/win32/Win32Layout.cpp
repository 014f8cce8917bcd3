/*
 * Finds a layout's text among the resources linked into the running executable and hands it to the
 * layout parsers. Both loaders go through ResourceText, which gives a view of the bytes or reports
 * the missing name, so a failed lookup ends in an empty result without reaching a parser.
 */
#include "platform/win32/Win32Api.h"

#include "platform/win32/Win32Layout.h"

#include <optional>

namespace k2f {
namespace {

// The bytes of an RCDATA resource of this program; they live as long as the program.
std::optional<std::string_view> ResourceText(std::string_view resourceName, std::vector<std::string>* errors) {
    const std::wstring name = WideFromUtf8(resourceName);
    HRSRC resource = FindResourceW(nullptr, name.c_str(), RT_RCDATA);
    HGLOBAL loaded = resource ? LoadResource(nullptr, resource) : nullptr;
    const void* bytes = loaded ? LockResource(loaded) : nullptr;
    if (!bytes) {
        if (errors) errors->push_back("layout resource " + std::string(resourceName) + " not found in the program");
        return std::nullopt;
    }
    // The length has to come from SizeofResource, since RCDATA is raw bytes with no promised NUL
    // at the end.
    return std::string_view(static_cast<const char*>(bytes), SizeofResource(nullptr, resource));
}

}  // namespace

PropertyBag LoadLayoutResource(std::string_view resourceName, std::string_view controlName,
                               std::vector<std::string>* errors) {
    const auto text = ResourceText(resourceName, errors);
    return text ? ParseLayout(*text, controlName, errors) : PropertyBag{};
}

FormLayout LoadFormResource(std::string_view resourceName, std::string_view formName,
                            std::vector<std::string>* errors) {
    const auto text = ResourceText(resourceName, errors);
    return text ? ParseForm(*text, formName, errors) : FormLayout{};
}

}  // namespace k2f
