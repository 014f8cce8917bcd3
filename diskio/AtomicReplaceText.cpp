// The messages of a failed replace, the same on every system.
#include "diskio/AtomicReplace.h"
#include "diskio/RawIo.h"

namespace k2f {
namespace {

const char* StepText(ReplaceStep step) {
    switch (step) {
        case ReplaceStep::None: return "";
        case ReplaceStep::Create: return "无法在文件夹中创建临时文件以保存";
        case ReplaceStep::Produce: return "未能生成要保存的内容";
        case ReplaceStep::Write: return "无法写入";
        case ReplaceStep::Flush: return "无法写入磁盘";
        case ReplaceStep::Rename: return "无法替换";
        case ReplaceStep::FlushFolder: return "已保存，但其文件夹未能写入磁盘";
    }
    return "";
}

}  // namespace

std::string ReplaceFailureText(const ReplaceResult& result, const std::string& path) {
    if (result.Ok()) return "";
    // The system's reason goes on a second line, below the step and path.
    return std::string(StepText(result.failedStep)) + "：" + path + "\n" + ErrorText(result.error);
}

}  // namespace k2f
