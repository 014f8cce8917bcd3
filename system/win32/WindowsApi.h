#pragma once
// <windows.h> and <winioctl.h> for the program's Win32 files. The program names some of
// its own members and constants as the Win32 API does (GetVolumeInformation, GetDriveType,
// DRIVE_CDROM in diskio/Devices.h), which the system headers define as macros: they are
// undefined here, so both can be included in either order. The values are the same.
#include <windows.h>
#include <winioctl.h>

#undef GetVolumeInformation
#undef GetDriveType
#undef DRIVE_UNKNOWN
#undef DRIVE_NO_ROOT_DIR
#undef DRIVE_REMOVABLE
#undef DRIVE_FIXED
#undef DRIVE_REMOTE
#undef DRIVE_CDROM
#undef DRIVE_RAMDISK
