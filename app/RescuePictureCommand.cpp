#include "app/RescuePictureCommand.h"

#include <cstdio>
#include <string_view>

#include "app/RescueMapFile.h"
#include "app/RescuePicture.h"
#include "diskio/AtomicReplace.h"
#include "diskio/FileSystemInfo.h"
#include "support/Png.h"

namespace k2f {

std::string WriteMapPicture(const std::string& mapPath, const std::string& pngPath, int width) {
    FileSystemInfo& files = SystemFileSystemInfo();
    const FileIdentity map = files.Identify(mapPath);
    const FileIdentity png = files.Identify(pngPath);
    if (png.Exists() && map.Exists() && png.SameFile(map)) return "图片文件不能是映射文件本身：" + pngPath;
    ParsedMapfile parsed;
    std::string why;
    if (!LoadMapfile(SystemRawIo(), mapPath, parsed, why)) return why;
    RescuePictureLayout layout;
    layout.width = width;
    const std::vector<std::uint8_t> bytes = EncodePng(DrawRescuePicture(parsed.map, MapfileDomain(parsed), layout));
    if (bytes.empty()) return "无法生成图片：内存不足";
    const ReplaceResult result = SystemFileReplacer().Replace(pngPath, [&bytes](const ContentSink& put) {
        return put(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    });
    return result.Ok() ? std::string() : ReplaceFailureText(result, pngPath);
}

int RunMapPicture(const std::vector<std::string>& args) {
    std::vector<std::string> paths;
    int width = RescuePictureLayout{}.width;
    for (std::size_t k = 0; k < args.size(); ++k) {
        if (args[k] == "--width" && k + 1 < args.size()) {
            try {
                width = std::stoi(args[++k]);
            } catch (...) {
                width = 0;
            }
            if (width < 16 || width > 8192) {
                std::fprintf(stderr, "kestrand2file: --width 应为 16 到 8192 之间的像素数\n用法见 kestrand2file --help\n");
                return 2;
            }
        } else if (!args[k].empty() && args[k][0] == '-') {
            std::fprintf(stderr, "kestrand2file: map-picture 不认识选项 %s\n用法见 kestrand2file --help\n", args[k].c_str());
            return 2;
        } else {
            paths.push_back(args[k]);
        }
    }
    if (paths.size() != 2) {
        std::fprintf(stderr, "kestrand2file: map-picture 需要一个映射文件和一个 PNG 文件\n用法见 kestrand2file --help\n");
        return 2;
    }
    const std::string why = WriteMapPicture(paths[0], paths[1], width);
    if (!why.empty()) {
        std::fprintf(stderr, "kestrand2file: %s\n", why.c_str());
        return 2;
    }
    return 0;
}

}  // namespace k2f
