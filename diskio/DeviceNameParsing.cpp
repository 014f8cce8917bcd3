// Device names as the program spells them, the same on every system.
#include <cctype>

#include "diskio/DeviceNames.h"

namespace k2f {

bool IsDevicePath(std::string_view path) { return path.substr(0, 4) == "\\\\.\\"; }

std::optional<int> ParsePhysicalDriveName(std::string_view name) {
    constexpr std::string_view prefix = "physicaldrive";
    // At least one digit and at most nine, leading zeros included: the largest number, 999999999,
    // still fits an int.
    if (name.size() <= prefix.size() || name.size() > prefix.size() + 9) return std::nullopt;
    for (std::size_t k = 0; k < prefix.size(); ++k) {
        if (std::tolower(static_cast<unsigned char>(name[k])) != prefix[k]) return std::nullopt;
    }
    int number = 0;
    for (char c : name.substr(prefix.size())) {
        if (c < '0' || c > '9') return std::nullopt;
        // "07" gives 0, then 0 * 10 + 7 = 7, so leading zeros drop out.
        number = number * 10 + (c - '0');
    }
    return number;
}

std::optional<char> ParseDriveLetter(std::string_view name) {
    // The cast matters: std::isalpha is undefined for a negative char other than EOF.
    if (name.size() != 2 || name[1] != ':' || !std::isalpha(static_cast<unsigned char>(name[0]))) return std::nullopt;
    return static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])));
}

std::optional<std::string> CanonicalDeviceName(std::string_view name) {
    // Rebuilding the name from its number gives every spelling of one disk the same text, so names
    // can be compared as strings.
    if (std::optional<int> number = ParsePhysicalDriveName(name)) return "PhysicalDrive" + std::to_string(*number);
    if (std::optional<char> letter = ParseDriveLetter(name)) return std::string(1, *letter) + ":";
    return std::nullopt;
}

std::optional<std::string> DevicePathOf(std::string_view pathOrName) {
    // What follows the prefix is neither checked nor respelled here.
    if (IsDevicePath(pathOrName)) return std::string(pathOrName);
    if (std::optional<std::string> name = CanonicalDeviceName(pathOrName)) return "\\\\.\\" + *name;
    return std::nullopt;
}

}  // namespace k2f
