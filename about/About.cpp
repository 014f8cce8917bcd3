#include "about/About.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace k2f {

namespace {

constexpr std::string_view kSysInfoUnavailable = "此时系统信息不可用";

bool IsExecutableFile(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// Writes all of an int to a pipe from a forked child (async-signal-safe only).
void ReportErrno(int fd, int error) {
    const char* data = reinterpret_cast<const char*>(&error);
    std::size_t left = sizeof error;
    while (left > 0) {
        ssize_t written = ::write(fd, data, left);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return;
        data += written;
        left -= static_cast<std::size_t>(written);
    }
}

}  // namespace

const std::array<std::string_view, 13>& UsageLines() {
    static const std::array<std::string_view, 13> lines = {
        "本工具作为winhex软件的辅助工具使用：",
        "",
        "· 读取winhex搜索结果的保存文件",
        "· 打开多个POS文件叠加搜索结果",
        "· 点击偏移量各项数值自动读取到系统粘贴板",
        "· 点击列标题重新排序",
        "· 另存为文本文件（PXT），支持导入",
        "· 加载硬盘或者镜像文件保存数据",
        "· 合并保存是把选择的所有项生成一个文件",
        "· 分别保存是把每项单独生成一个文件",
        "· 512字节对齐，可鼠标选中大小值微调",
        "",
        "仅供专业技术人员使用，须具有相关知识储备：掌握数据存储结构，可以用winhex手工从磁盘底层提取扇区数据。",
    };
    return lines;
}

std::string UsageText(std::string_view lineBreak) {
    std::string text;
    for (std::size_t i = 0; i < UsageLines().size(); ++i) {
        if (i > 0) text += lineBreak;
        text += UsageLines()[i];
    }
    return text;
}

std::optional<std::string> FindSysInfoTool(std::string_view searchPath) {
    for (std::string_view tool : kSysInfoTools) {
        std::size_t start = 0;
        while (true) {
            std::size_t end = searchPath.find(':', start);
            std::string_view folder = searchPath.substr(start, end == std::string_view::npos ? end : end - start);
            std::string candidate = folder.empty() ? std::string(tool) : std::string(folder) + "/" + std::string(tool);
            if (IsExecutableFile(candidate)) return folder.empty() ? "./" + candidate : candidate;
            if (end == std::string_view::npos) break;
            start = end + 1;
        }
    }
    return std::nullopt;
}

// A double fork: the middle child starts a new session, forks the tool and exits at once,
// so we reap it straight away and the tool, orphaned, never becomes our zombie. Exec
// failures travel back through a close-on-exec pipe: end of file means the exec happened.
int StartDetached(const std::string& program) {
    char* const argv[] = {const_cast<char*>(program.c_str()), nullptr};
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) return errno;

    pid_t middle = ::fork();
    if (middle < 0) {
        int error = errno;
        ::close(report[0]);
        ::close(report[1]);
        return error;
    }
    if (middle == 0) {
        ::setsid();
        pid_t tool = ::fork();
        if (tool < 0) {
            ReportErrno(report[1], errno);
            ::_exit(1);
        }
        if (tool > 0) ::_exit(0);
        int null = ::open("/dev/null", O_RDWR);
        if (null >= 0) {
            ::dup2(null, STDIN_FILENO);
            ::dup2(null, STDOUT_FILENO);
            if (null > STDERR_FILENO) ::close(null);
        }
        ::execve(program.c_str(), argv, environ);
        ReportErrno(report[1], errno);
        ::_exit(127);
    }

    ::close(report[1]);
    int status = 0;
    while (::waitpid(middle, &status, 0) < 0 && errno == EINTR) {
    }
    int error = 0;
    ssize_t got;
    while ((got = ::read(report[0], &error, sizeof error)) < 0 && errno == EINTR) {
    }
    ::close(report[0]);
    if (got == static_cast<ssize_t>(sizeof error)) return error != 0 ? error : EIO;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return ECHILD;
    return 0;
}

bool StartSysInfo(MessageService& messages, std::string_view searchPath) {
    std::optional<std::string> tool = FindSysInfoTool(searchPath);
    if (tool && StartDetached(*tool) == 0) return true;
    messages.ShowMessage(kSysInfoUnavailable, kApplicationTitle, MessageIcon::None);
    return false;
}

bool StartSysInfo(MessageService& messages) {
    const char* path = std::getenv("PATH");
    return StartSysInfo(messages, path != nullptr ? std::string_view(path) : "/usr/local/bin:/usr/bin:/bin");
}

}  // namespace k2f
