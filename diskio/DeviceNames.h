#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace k2f {

// "\\.\" followed by a device name names a disk ("PhysicalDrive1", any case) or a volume
// ("E:"). Resolves such a path, or a bare device name, to its Linux device node
// ("/dev/sdb"); nothing for a path that is neither or names no device.
std::optional<std::string> ResolveDevicePath(std::string_view pathOrName);

// True when the text starts with "\\.\".
bool IsDevicePath(std::string_view path);

// "PhysicalDrive7" (any case, decimal digits only) -> 7; nothing for any other text.
std::optional<int> ParsePhysicalDriveName(std::string_view name);
// "e:" or "E:" -> 'E'; nothing for any other text, "E:\" included (callers that take a
// root path drop its backslash first).
std::optional<char> ParseDriveLetter(std::string_view name);

// "PhysicalDrive7" for any spelling of disk 7 ("PHYSICALDRIVE07"), "E:" for "e:"; nothing
// for other texts.
std::optional<std::string> CanonicalDeviceName(std::string_view name);

// The "\\.\" path of a source that names a disk or volume: a "\\.\" path itself, or a bare
// device name ("PhysicalDrive1", "E:"); nothing for any other path.
std::optional<std::string> DevicePathOf(std::string_view pathOrName);

}  // namespace k2f
