#pragma once
#include <string>

namespace k2f {

// The program-wide choice of source: the device name ("PhysicalDrive1", "E:") and the
// description that the status caption shows. Empty at start, never cleared.
struct Selection {
    std::string SelectedDevice;
    std::string SelectedSource;
};

Selection& ProgramSelection();

}  // namespace k2f
