#pragma once
#include "controls/common/Icon.h"

namespace k2f {

// The disk dialog's pictures, drawn in code as the Qt host draws them (platform/qt/Icons.cpp):
// the same shapes, gradients and colours, smoothed by coverage of 8 x 8 samples a pixel.
// The 16 x 16 picture of hard disks and non-optical drives (selectDisk's Image1).
IconRef HardDiskIcon();
// The 32 x 32 picture of CD/DVD drives (selectDisk's Image2).
IconRef OpticalDriveIcon();

}  // namespace k2f
