#include "support/FileDialog.h"

#include <cstddef>

namespace k2f {
namespace {

constexpr std::size_t kMaxFileName = 260;
// A dialog that comes back sooner than a person can answer has failed at once (an
// initial name it cannot show, say); it is asked again with an empty name box.
constexpr std::uint32_t kQuickReturnMs = 20;

std::size_t CharacterCount(const std::string& utf8) {
    std::size_t n = 0;
    for (unsigned char c : utf8)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

}  // namespace

std::string FileDialog(FileDialogHost& host, bool isSave, const std::string& title, const std::string& filter,
                       const std::string& fileName, const std::string& defaultExtension,
                       const std::string& initialFolder, ExistingFile existing) {
    if (CharacterCount(fileName) > kMaxFileName) {
        host.ShowMessage("Filename Length Overflow", std::string(kApplicationTitle) + " - FileDialog Function",
                         MessageIcon::Exclamation);
        return {};
    }
    FileDialogRequest request{isSave, title, filter, fileName, defaultExtension, initialFolder, existing};
    std::uint32_t before = host.TickCount();
    std::string path = host.ShowFileDialog(request);
    std::uint32_t after = host.TickCount();
    if (after - before < kQuickReturnMs) {  // unsigned difference: right across the tick's wrap
        request.fileName.clear();
        path = host.ShowFileDialog(request);
    }
    // The answer ends at its first NUL, as the name buffer of the common dialog does.
    std::size_t nul = path.find('\0');
    if (nul != std::string::npos) path.resize(nul);
    return path;
}

}  // namespace k2f
