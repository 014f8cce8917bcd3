/*
 * Supplies the texts of the about box and starts a system information tool. The usage text is a
 * fixed table of lines joined on request. For the tool, one the system registers comes first,
 * otherwise the folders of PATH are searched; either way a failure shows the same message and
 * gives false.
 */
#include "about/About.h"

#include <cstdlib>

#include "system/StartProgram.h"
#include "k2f/Version.h"

namespace k2f {

namespace {

constexpr std::string_view kSysInfoUnavailable = "此时系统信息不可用";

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

std::string VersionText() { return "Kestrand2File " K2F_VERSION; }

// The tool is the outer loop, so hardinfo in the last folder wins over lshw-gtk in the first. An
// empty searchPath counts as one empty entry, the current folder.
std::optional<std::string> FindSysInfoTool(std::string_view searchPath) {
    for (std::string_view tool : kSysInfoTools) {
        std::size_t start = 0;
        while (true) {
            std::size_t end = searchPath.find(':', start);
            std::string_view folder = searchPath.substr(start, end == std::string_view::npos ? end : end - start);
            std::string candidate = folder.empty() ? std::string(tool) : std::string(folder) + "/" + std::string(tool);
            // The "./" keeps a folder in the path, so the result is not a bare name.
            if (IsExecutableFile(candidate)) return folder.empty() ? "./" + candidate : candidate;
            if (end == std::string_view::npos) break;
            start = end + 1;
        }
    }
    return std::nullopt;
}

bool StartSysInfo(MessageService& messages, std::string_view searchPath) {
    std::optional<std::string> tool = FindSysInfoTool(searchPath);
    if (tool && StartDetached(*tool) == 0) return true;
    messages.ShowMessage(kSysInfoUnavailable, kApplicationTitle, MessageIcon::None);
    return false;
}

bool StartSysInfo(MessageService& messages) {
    // A registered tool that fails to start ends here, without a search of PATH.
    if (std::optional<std::string> tool = RegisteredSystemInformationTool()) {
        if (StartDetached(*tool) == 0) return true;
        messages.ShowMessage(kSysInfoUnavailable, kApplicationTitle, MessageIcon::None);
        return false;
    }
    // A PATH that is set but empty stays empty; the default folders serve only when it is unset.
    const char* path = std::getenv("PATH");
    return StartSysInfo(messages, path != nullptr ? std::string_view(path) : "/usr/local/bin:/usr/bin:/bin");
}

}  // namespace k2f
