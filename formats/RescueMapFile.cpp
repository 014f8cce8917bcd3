/*
 * Moves a rescue map between memory and a mapfile on disk. Saving streams the formatted text piece
 * by piece into an atomic replace; loading cuts 1 MiB reads into lines and feeds them to a parser,
 * whose Finish delivers the map or the error.
 */
#include "formats/RescueMapFile.h"

namespace k2f {

std::string SaveMapfile(FileReplacer& replacer, const std::string& path, const RescueMap& map,
                        const MapfileState& state, const MapfileNotes* notes) {
    // A false from put ends WriteMapfile early, and the lambda hands that false back to Replace.
    ReplaceResult result =
        replacer.Replace(path, [&](const ContentSink& put) { return WriteMapfile(map, state, notes, put); });
    return ReplaceFailureText(result, path);
}

bool LoadMapfile(RawIo& io, const std::string& path, ParsedMapfile& result, std::string& message) {
    int error = 0;
    auto handle = io.OpenForReading(path, error);
    if (!handle) {
        message = "无法打开映射文件：" + path + "\n" + ErrorText(error);
        return false;
    }
    MapfileParser parser;
    ByteBuffer chunk(1 << 20);
    // Only LF is cut off, so a CR before it still reaches AddLine.
    std::string pending;  // the start of a line that continues in the next chunk
    bool parsing = true;
    while (parsing) {
        TransferResult read = handle->Read(chunk.data(), chunk.size());
        if (read.Failed()) {
            message = "无法读取映射文件：" + path + "\n" + ErrorText(read.error);
            return false;
        }
        if (read.bytes == 0) break;
        std::string_view text(reinterpret_cast<const char*>(chunk.data()), read.bytes);
        for (std::size_t end; parsing && (end = text.find('\n')) != std::string_view::npos;
             text.remove_prefix(end + 1)) {
            if (pending.empty()) {
                parsing = parser.AddLine(text.substr(0, end));
            } else {
                pending.append(text.substr(0, end));
                parsing = parser.AddLine(pending);
                pending.clear();
            }
        }
        // After a rejected line nothing more is read, and Finish below reports the error.
        if (parsing) pending.append(text);
        // No mapfile has lines this long: refuse rather than hold a whole file as one line.
        if (pending.size() > (1 << 20)) {
            message = "映射文件格式不正确：" + path + "\n有一行过长";
            return false;
        }
    }
    // A last line without LF is still waiting in pending here.
    if (parsing && !pending.empty()) parser.AddLine(pending);
    MapfileError failure;
    if (!parser.Finish(result, failure)) {
        message = "映射文件格式不正确：" + path + "\n";
        if (failure.line > 0) message += "第 " + std::to_string(failure.line) + " 行：";
        message += failure.reason;
        return false;
    }
    return true;
}

}  // namespace k2f
