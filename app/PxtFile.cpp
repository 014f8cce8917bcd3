#include "app/PxtFile.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

#include "app/HitList.h"
#include "app/MainWindow.h"
#include "app/WholeFile.h"
#include "controls/listview/YListView.h"
#include "support/CodePage.h"
#include "support/FileDialog.h"

namespace k2f {
namespace {

constexpr const char* kReaderTitle = "Kestrand";

// Where a file of this name can be written before it replaces the target: the same
// folder, so that rename() moves it over the target in one step.
std::string FolderOf(const std::string& path) {
    std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string BaseNameOf(const std::string& path) {
    std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Opens a new temporary file beside the target, created with the usual 0666 & ~umask.
int CreateTemporaryBeside(const std::string& target, std::string& tempPath, int& error) {
    std::string stem = FolderOf(target) + "/." + BaseNameOf(target) + ".tmp-" + std::to_string(::getpid()) + "-";
    for (int attempt = 0; attempt < 100; ++attempt) {
        tempPath = stem + std::to_string(attempt);
        int fd = ::open(tempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) return fd;
        if (errno != EEXIST) break;
    }
    error = errno;
    return -1;
}

bool WriteAll(int fd, const std::string& bytes, int& error) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            error = n < 0 ? errno : EIO;
            return false;
        }
    }
    return true;
}

// Writes bytes to path so that the path holds either its old content or all of the new:
// a temporary file beside it, flushed to disk, then renamed over it. 0 or the errno.
int ReplaceFileContent(const std::string& requestedPath, const std::string& bytes) {
    // Saving through a symbolic link replaces the file it points to, not the link.
    std::error_code ignored;
    std::filesystem::path resolved = std::filesystem::canonical(requestedPath, ignored);
    const std::string path = resolved.empty() ? requestedPath : resolved.string();
    std::string tempPath;
    int error = 0;
    int fd = CreateTemporaryBeside(path, tempPath, error);
    if (fd < 0) return error;
    bool ok = WriteAll(fd, bytes, error);
    if (ok && ::fsync(fd) != 0) {
        ok = false;
        error = errno;
    }
    // A save over an existing file keeps that file's permissions.
    struct stat old {};
    if (ok && ::stat(path.c_str(), &old) == 0) ::fchmod(fd, old.st_mode & 07777);
    if (::close(fd) != 0 && ok) {
        ok = false;
        error = errno;
    }
    if (ok && ::rename(tempPath.c_str(), path.c_str()) != 0) {
        ok = false;
        error = errno;
    }
    if (!ok) ::unlink(tempPath.c_str());
    return ok ? 0 : error;
}

}  // namespace

bool WritePxt(const YListView& list, std::int32_t columnCount, std::ostream& out) {
    // Lines gather in one buffer written in large pieces; of the cells only those with
    // non-ASCII text go through the code page, and a keyword repeated row after row is
    // converted once.
    std::string buffer;
    buffer.reserve(1 << 20);
    std::string lastText;
    std::string lastBytes;
    auto append = [&](const std::string& cell) {
        bool ascii = std::all_of(cell.begin(), cell.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
        if (ascii) {
            buffer += cell;
            return;
        }
        if (cell != lastText) {
            lastText = cell;
            lastBytes = EncodeCodePage(cell);
        }
        buffer += lastBytes;
    };
    buffer.append(kPxtHeader).append("\r\n");
    std::int32_t count = list.ListCount();
    for (std::int32_t row = 0; row < count; ++row) {
        append(list.ListItem(row));
        for (std::int32_t i = 0; i < columnCount; ++i) {
            buffer += '\t';
            append(list.SubItem(row, i));
        }
        buffer += "\r\n";
        if (buffer.size() >= (1 << 20)) {
            out.write(buffer.data(), static_cast<std::streamsize>(buffer.size()));
            buffer.clear();
            if (!out) return false;
        }
    }
    out.write(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    out.flush();
    return static_cast<bool>(out);
}

std::vector<std::string_view> SplitPxtLines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find_first_of("\r\n", pos);
        if (end == std::string_view::npos) {
            lines.push_back(text.substr(pos));
            break;
        }
        lines.push_back(text.substr(pos, end - pos));
        pos = end + 1;
        if (text[end] == '\r' && pos < text.size() && text[pos] == '\n') ++pos;
    }
    return lines;
}

void MainWindow::SavePxt() {
    SavePath = FileDialog(host_, true, "保存文件到", "*.pxt", "Kestrand.pxt");
    SaveListView(list_, static_cast<std::int16_t>(list_.ListColumn()), SavePath);
}

bool MainWindow::SaveListView(YListView& list, std::int16_t columnCount, const std::string& fileName) {
    if (fileName.empty()) return false;
    std::ostringstream text;
    WritePxt(list, columnCount, text);
    int error = ReplaceFileContent(fileName, std::move(text).str());
    if (error != 0) {
        host_.ShowMessage("无法保存 PXT 文件：" + fileName + "\n" + ErrorText(error) + "\n原有文件（如有）未被改动。",
                          kApplicationTitle, MessageIcon::Exclamation);
        return false;
    }
    return true;
}

void MainWindow::ImportPxt() {
    if (!IsEnabled(MenuCommand::ImportPxt)) return;
    std::string path = FileDialog(host_, false, "请选择文件", "Winhex Position Txt |*.pxt", "");
    if (path.empty()) return;  // the list stays as it was
    PositionFilePath = path;
    LoadPxtFile(path);
}

bool MainWindow::LoadPxtFile(const std::string& path) {
    CommandScope scope(*this, RunningCommand::ImportPxt);
    if (!scope.Started()) return false;
    WholeFile file = ReadWholeFile(io_, path);
    if (file.status != WholeFileStatus::Ok) {
        host_.ShowMessage(WholeFileFailureText(file, "PXT 文件", path), kReaderTitle, MessageIcon::Exclamation);
        return false;
    }
    std::string_view text(reinterpret_cast<const char*>(file.bytes.data()), file.bytes.size());
    std::vector<std::string_view> lines = SplitPxtLines(text);
    // Only a file that passed the header check replaces the list; an empty file fails it.
    if (lines.empty() || lines.front() != kPxtHeader) {
        host_.ShowMessage("版本不兼容，识别异常", kReaderTitle, MessageIcon::None);
        return false;
    }
    list_.Clear();
    InitHitListColumns();
    LoadedPositionFiles.push_back(path);
    for (std::size_t n = 1; n < lines.size(); ++n) {
        std::string line = DecodeCodePage(lines[n]);
        list_.AddListItem(std::to_string(list_.ListCount() + 1));  // numbered anew; field 0 is not used
        std::size_t fieldStart = line.find('\t');
        for (int field = 1; field <= kHitListSubItems && fieldStart != std::string::npos; ++field) {
            std::size_t next = line.find('\t', fieldStart + 1);
            std::size_t end = next == std::string::npos ? line.size() : next;
            list_.AddListSubItem(line.substr(fieldStart + 1, end - fieldStart - 1));
            fieldStart = next;
        }
    }
    return true;
}

}  // namespace k2f
