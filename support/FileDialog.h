#pragma once
#include <string>

#include "support/HostServices.h"

namespace k2f {

// The program's one way of asking for a file name: the chosen full path, or empty when
// the user cancels, the dialog fails, or fileName is longer than 260 characters (then a
// "Filename Length Overflow" message is shown and no dialog).
std::string FileDialog(FileDialogHost& host, bool isSave, const std::string& title, const std::string& filter,
                       const std::string& fileName, const std::string& defaultExtension = {},
                       const std::string& initialFolder = {}, ExistingFile existing = ExistingFile::AskToReplace);

}  // namespace k2f
