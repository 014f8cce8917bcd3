// Device names as the program spells them, the same on every system.
#include <algorithm>
#include <cctype>

#include "diskio/DeviceNames.h"

namespace k2f {

bool IsDevicePath(std::string_view path) { return path.substr(0, 4) == "\\\\.\\"; }

std::optional<std::string> CanonicalDeviceName(std::string_view name) {
    constexpr std::string_view prefix = "physicaldrive";
    if (name.size() > prefix.size() && name.size() <= prefix.size() + 9) {
        bool matches = true;
        for (std::size_t k = 0; k < prefix.size() && matches; ++k) {
            matches = std::tolower(static_cast<unsigned char>(name[k])) == prefix[k];
        }
        std::string_view digits = name.substr(prefix.size());
        if (matches && std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
            return "PhysicalDrive" + std::to_string(std::stoul(std::string(digits)));
        }
    }
    if (name.size() == 2 && name[1] == ':' && std::isalpha(static_cast<unsigned char>(name[0]))) {
        return std::string(1, static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])))) + ":";
    }
    return std::nullopt;
}

std::optional<std::string> DevicePathOf(std::string_view pathOrName) {
    if (IsDevicePath(pathOrName)) return std::string(pathOrName);
    if (std::optional<std::string> name = CanonicalDeviceName(pathOrName)) return "\\\\.\\" + *name;
    return std::nullopt;
}

}  // namespace k2f
