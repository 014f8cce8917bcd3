#include <algorithm>

#include "structure/Readers.h"

namespace k2f::structure {
namespace {

constexpr std::uint64_t kGiB = std::uint64_t{1} << 30;
// Formats whose sizes are 64-bit reach past 4 GiB; the source's end bounds them as well.
constexpr std::uint64_t kLarge = std::uint64_t{1} << 40;

// Tried in order: the formats with long magic first, MP3's frame sync (two bytes) last.
constexpr FormatReader kReaders[] = {
    {"JPEG", RecogniseJpeg, WalkJpeg, kDefaultMaxLength},
    {"PNG", RecognisePng, WalkPng, kDefaultMaxLength},
    {"GIF", RecogniseGif, WalkGif, kDefaultMaxLength},
    {"BMP", RecogniseBmp, WalkBmp, kDefaultMaxLength},
    {"TIFF", RecogniseTiff, WalkTiff, kDefaultMaxLength},
    {"RIFF", RecogniseRiff, WalkRiff, kLarge},
    {"MP4", RecogniseIsoMedia, WalkIsoMedia, kLarge},
    {"Matroska", RecogniseMatroska, WalkMatroska, kLarge},
    {"ZIP", RecogniseZip, WalkZip, kLarge},
    {"RAR4", RecogniseRar4, WalkRar4, kLarge},
    {"RAR5", RecogniseRar5, WalkRar5, kLarge},
    {"7z", RecogniseSevenZip, WalkSevenZip, kLarge},
    {"gzip", RecogniseGzip, WalkGzip, kDefaultMaxLength},
    {"PDF", RecognisePdf, WalkPdf, kGiB},
    {"OLE2", RecogniseOle2, WalkOle2, kDefaultMaxLength},
    {"SQLite", RecogniseSqlite, WalkSqlite, kLarge},
    {"ELF", RecogniseElf, WalkElf, kDefaultMaxLength},
    {"PE", RecognisePe, WalkPe, kDefaultMaxLength},
    {"Ogg", RecogniseOgg, WalkOgg, kDefaultMaxLength},
    {"MP3", RecogniseMp3, WalkMp3, kGiB},
};

}  // namespace

std::span<const FormatReader> FormatReaders() { return kReaders; }

const char* VerdictText(Verdict verdict) {
    switch (verdict) {
        case Verdict::Complete: return "完整";
        case Verdict::Truncated: return "截断";
        case Verdict::Unrecognised: break;
    }
    return "未识别";
}

namespace {

// The first bytes, read once: the readers recognise the file from them, and the walk starts
// with them in hand, so a small file costs one read.
constexpr std::size_t kFirstRead = 4096;

struct Head {
    std::uint8_t bytes[kFirstRead];
    std::size_t size = 0;
};

void ReadHead(ByteRangeSource& source, Head& head) {
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(kFirstRead, source.Size()));
    if (want > 0) head.size = std::min(source.ReadAt(0, head.bytes, want).bytes, want);
}

Finding Run(const FormatReader& reader, ByteRangeSource& source, const Head& head) {
    Walk walk(source, reader.maxLength);
    walk.Seed(head.bytes, head.size);
    walk.type = reader.name;
    return reader.walk(walk);
}

}  // namespace

Finding Identify(ByteRangeSource& source) {
    Head head;
    ReadHead(source, head);
    const std::size_t recognised = std::min(head.size, kHeadBytes);
    for (const FormatReader& reader : kReaders)
        if (reader.recognise(head.bytes, recognised)) return Run(reader, source, head);
    return {};
}

Finding IdentifyWith(const FormatReader& reader, ByteRangeSource& source) {
    Head head;
    ReadHead(source, head);
    if (!reader.recognise(head.bytes, std::min(head.size, kHeadBytes))) return {};
    return Run(reader, source, head);
}

}  // namespace k2f::structure
