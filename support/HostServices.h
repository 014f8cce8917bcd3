#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace k2f {

// The short program name that titles message boxes without a title of their own.
inline constexpr std::string_view kApplicationTitle = "Kestrand2File";

enum class MessageIcon { None, Information, Exclamation, Critical };

class MessageService {
public:
    virtual ~MessageService() = default;
    // A modal message box with an OK button; returns when the user has closed it.
    virtual void ShowMessage(std::string_view text, std::string_view title, MessageIcon icon) = 0;
};

// What a save dialog should ask when the chosen file exists: whether to replace it, or
// nothing, because the command asks about it itself (an export: append or overwrite).
enum class ExistingFile { AskToReplace, Append };

struct FileDialogRequest {
    bool isSave = false;
    std::string title;
    std::string filter;  // descriptions and patterns in turn, separated by "|"
    std::string fileName;
    std::string defaultExtension;
    std::string initialFolder;
    ExistingFile existing = ExistingFile::AskToReplace;
};

class FileDialogHost : public MessageService {
public:
    // Shows the Open or Save As dialog once; the chosen path, or empty (cancel, failure).
    virtual std::string ShowFileDialog(const FileDialogRequest& request) = 0;
    virtual std::uint32_t TickCount() = 0;
};

}  // namespace k2f
