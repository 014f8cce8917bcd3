/*
 * Turns a rescue map into a PNG, either for the map-picture command or for a finished export.
 * RunMapPicture parses the arguments and hands two paths to WriteMapPicture, which loads the
 * mapfile and draws it. For an export, CheckExportPicture vets the output path, MapOfExport picks
 * or builds the map, and WriteExportPicture draws it. Both routes end in WritePicture. Failures
 * travel as message text, with an empty string for success; RunMapPicture alone prints them and
 * turns them into an exit status.
 */
#include "app/RescuePictureCommand.h"

#include <algorithm>
#include <cstdio>
#include <string_view>

#include "app/CommandLineRows.h"
#include "export/Export.h"
#include "export/OutputGuard.h"
#include "formats/RescueMapFile.h"
#include "export/RescuePicture.h"
#include "diskio/AtomicReplace.h"
#include "diskio/FileSystemInfo.h"
#include "support/Png.h"

namespace k2f {

namespace {

std::string WritePicture(const Picture& picture, const std::string& pngPath) {
    const std::vector<std::uint8_t> bytes = EncodePng(picture);
    if (bytes.empty()) return "无法生成图片：内存不足";
    const ReplaceResult result = SystemFileReplacer().Replace(pngPath, [&bytes](const ContentSink& put) {
        return put(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    });
    return result.Ok() ? std::string() : ReplaceFailureText(result, pngPath);
}

}  // namespace

std::string CheckExportPicture(const std::string& picturePath, const std::string& sourcePath,
                               const std::vector<std::string>& inputs, const ExportExtras& extras,
                               const std::vector<std::string>& outputs) {
    // The check gets two lists, files read and files written, each path with the label that names
    // its role. Optional extras with an empty path were not asked for and stay out.
    std::vector<GuardedFile> read = {{sourcePath, "源"}};
    for (const std::string& path : inputs) read.push_back({path, "位置文件"});
    if (!extras.rescuedMapPath.empty()) read.push_back({extras.rescuedMapPath, "ddrescue 映射文件"});
    const GuardedFile picture{picturePath, "图片文件"};
    std::vector<GuardedFile> written = {picture};
    for (const std::string& path : outputs) written.push_back({path, "输出文件"});
    if (!extras.mapfilePath.empty()) written.push_back({extras.mapfilePath, "映射文件"});
    if (!extras.hashLogPath.empty()) written.push_back({extras.hashLogPath, "哈希日志"});
    if (!extras.reportPath.empty()) written.push_back({extras.reportPath, "报告"});
    FileSystemInfo& files = SystemFileSystemInfo();
    std::string why = CheckWrittenFiles(files, read, written);
    // Runs only when no clash was found, so the caller gets one message, the first.
    if (why.empty()) why = CheckReplacedFile(files, picture);
    return why;
}

ExportMap MapOfExport(const ExportReport& report, const RescueMap* shown,
                      const std::vector<SectorRegion>& shownDomain) {
    ExportMap exported;
    if (shown != nullptr) {
        exported.map = *shown;
        exported.domain = shownDomain;
        return exported;
    }
    // A mapfile that fails to load is no error here: its message is dropped and the row reports
    // below are used instead.
    if (!report.mapfile.empty()) {
        ParsedMapfile parsed;
        std::string why;
        if (LoadMapfile(SystemRawIo(), report.mapfile, parsed, why)) {
            // The domain must be taken before the next line moves the map out of parsed.
            exported.domain = MapfileDomain(parsed);
            exported.map = std::move(parsed.map);
            return exported;
        }
    }
    for (const RowReport& row : report.rows) {
        if (row.sizeSectors <= 0 || row.startSector < 0) continue;
        exported.domain.push_back({row.startSector, row.sizeSectors});
        // What the row wrote, from its start; a row not reached or stopped keeps the rest untried.
        const std::int64_t written =
            row.status == RowStatus::Copied ? row.sizeSectors : std::min(row.sizeSectors, row.bytesWritten / 512);
        // The order matters, as each Set refines the one before: the whole row untried, then its
        // written start finished, then the unreadable spans bad. A stopped row of 100 sectors at
        // 1000 with 20480 bytes written gives 20480 / 512 = 40, so 1000 to 1039 are finished and
        // 1040 to 1099 stay untried.
        exported.map.Set(row.startSector, row.sizeSectors, SectorStatus::NonTried);
        exported.map.Set(row.startSector, written, SectorStatus::Finished);
        // Both ends of a span are inclusive, hence the + 1: 1010 to 1011 is two sectors.
        for (const SectorSpan& span : row.unreadable)
            exported.map.Set(span.first, span.last - span.first + 1, SectorStatus::BadSector);
    }
    return exported;
}

std::string WriteExportPicture(const ExportMap& exported, const std::string& pngPath, int width) {
    RescuePictureLayout layout;
    layout.width = width;
    return WritePicture(DrawRescuePicture(exported.map, exported.domain, layout), pngPath);
}

std::string WriteMapPicture(const std::string& mapPath, const std::string& pngPath, int width) {
    FileSystemInfo& files = SystemFileSystemInfo();
    const FileIdentity map = files.Identify(mapPath);
    const FileIdentity png = files.Identify(pngPath);
    // Compares file identities, not path text. A PNG that does not exist yet cannot be the map, so
    // both must exist for a clash.
    if (png.Exists() && map.Exists() && png.SameFile(map)) return "图片文件不能是映射文件本身：" + pngPath;
    ParsedMapfile parsed;
    std::string why;
    if (!LoadMapfile(SystemRawIo(), mapPath, parsed, why)) return why;
    RescuePictureLayout layout;
    layout.width = width;
    return WritePicture(DrawRescuePicture(parsed.map, MapfileDomain(parsed), layout), pngPath);
}

int RunMapPicture(const std::vector<std::string>& args) {
    std::vector<std::string> paths;
    int width = RescuePictureLayout{}.width;
    for (std::size_t k = 0; k < args.size(); ++k) {
        // A trailing --width without a value fails this test and is reported as an unknown option
        // by the branch below. When the option is repeated, the last value wins.
        if (args[k] == "--width" && k + 1 < args.size()) {
            // The whole value, digits only: "32px" is no width.
            const auto pixels = ParseWholeNumber(args[++k], 16, 8192);
            if (!pixels) {
                std::fprintf(stderr,
                             "kestrand2file: --width 应为 16 到 8192 之间的像素数：%s\n用法见 kestrand2file --help\n",
                             args[k].c_str());
                return 2;
            }
            width = static_cast<int>(*pixels);
        } else if (!args[k].empty() && args[k][0] == '-') {
            std::fprintf(stderr, "kestrand2file: map-picture 不认识选项 %s\n用法见 kestrand2file --help\n",
                         args[k].c_str());
            return 2;
        } else {
            paths.push_back(args[k]);
        }
    }
    // Options may stand before, between or after the paths, but the paths keep their order: map
    // first, PNG second.
    if (paths.size() != 2) {
        std::fprintf(stderr,
                     "kestrand2file: map-picture 需要一个映射文件和一个 PNG 文件\n用法见 kestrand2file --help\n");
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
