#pragma once
#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "system/StartProgram.h"
#include "support/HostServices.h"

namespace k2f {

// The thirteen lines of frmAbout's usage text, in order (two of them empty).
const std::array<std::string_view, 13>& UsageLines();
// The usage text as Label1 shows it: the lines joined by lineBreak, none after the last.
std::string UsageText(std::string_view lineBreak = "\r\n");

// The program's name and version as the about box shows it, left of its OK button.
std::string VersionText();

// The system information tools we look for, in order of preference.
inline constexpr std::array<std::string_view, 3> kSysInfoTools = {"hardinfo", "lshw-gtk", "gnome-system-monitor"};

// The full path of the first tool of kSysInfoTools that is an executable file in one of
// the folders of searchPath (PATH form: ':'-separated, an empty entry is the current
// folder); nothing when none is.
std::optional<std::string> FindSysInfoTool(std::string_view searchPath);

// cmdSysInfo: starts the first system information tool on searchPath; when none is found
// or it cannot be started, shows "此时系统信息不可用" titled kApplicationTitle and
// returns false.
bool StartSysInfo(MessageService& messages, std::string_view searchPath);
// The tool the system registers (Windows: msinfo32), else the same on the PATH of the
// environment (the default search path when it is unset).
bool StartSysInfo(MessageService& messages);

}  // namespace k2f
