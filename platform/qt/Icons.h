#pragma once
#include <QIcon>
#include <QImage>

#include "controls/common/Icon.h"

namespace k2f {

// The program's own pictures, drawn in code.
// The window icon at 32 x 32.
IconRef WindowIcon();
// The 16 x 16 picture of hard disks and non-optical drives (selectDisk's Image1).
IconRef HardDiskIcon();
// The 32 x 32 picture of CD/DVD drives (selectDisk's Image2).
IconRef OpticalDriveIcon();

// The window icon drawn at size x size: the same picture, for the desktop's icon files.
QImage WindowIconImage(int size);

QImage ToQImage(const Icon& icon);
QIcon ToQIcon(const Icon& icon);

}  // namespace k2f
