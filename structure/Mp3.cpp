// MP3 and other MPEG audio (ISO/IEC 11172-3, 13818-3): an ID3v2 tag of its stated size, then
// frames whose headers give their lengths, while they keep the first frame's version, layer
// and sample rate; then an ID3v1 tag when one follows.
#include <cstring>

#include "structure/Readers.h"

namespace k2f::structure {
namespace {

struct Frame {
    std::uint32_t bytes = 0;
    std::uint32_t kind = 0;  // version, layer and sample rate bits, which every frame repeats
};

// The frame whose header is at p, or bytes 0.
Frame ParseFrame(const std::uint8_t* p) {
    static const std::uint16_t kBitrates[2][3][15] = {
        {{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
         {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
         {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320}},
        {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
         {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
         {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160}}};
    static const std::uint32_t kRates[3] = {44100, 48000, 32000};
    Frame frame;
    if (p[0] != 0xFF || (p[1] & 0xE0) != 0xE0) return frame;
    const int version = (p[1] >> 3) & 3;  // 0: MPEG 2.5, 2: MPEG 2, 3: MPEG 1
    const int layer = (p[1] >> 1) & 3;    // 3: layer I, 2: II, 1: III
    const int bitrate = p[2] >> 4;
    const int rate = (p[2] >> 2) & 3;
    const int padding = (p[2] >> 1) & 1;
    if (version == 1 || layer == 0 || bitrate == 0 || bitrate == 15 || rate == 3) return frame;
    const std::uint32_t sampleRate = kRates[rate] >> (version == 3 ? 0 : version == 2 ? 1 : 2);
    const std::uint32_t kbps = kBitrates[version == 3 ? 0 : 1][3 - layer][bitrate];
    if (layer == 3) {
        frame.bytes = (12 * kbps * 1000 / sampleRate + padding) * 4;
    } else {
        const std::uint32_t samples = layer == 1 && version != 3 ? 576 : 1152;
        frame.bytes = samples / 8 * kbps * 1000 / sampleRate + padding;
    }
    frame.kind = (p[1] & 0x1E) << 8 | (p[2] & 0x0C);
    return frame;
}

std::uint64_t Id3Size(const std::uint8_t* p) {
    const std::uint64_t size =
        std::uint64_t{p[6] & 0x7Fu} << 21 | (p[7] & 0x7Fu) << 14 | (p[8] & 0x7Fu) << 7 | (p[9] & 0x7Fu);
    return 10 + size + ((p[5] & 0x10) ? 10 : 0);
}

}  // namespace

bool RecogniseMp3(const std::uint8_t* head, std::size_t size) {
    if (StartsWith(head, size, "ID3", 3)) return size >= 10 && head[3] >= 2 && head[3] <= 4;
    // Without a tag, the first frame must be followed by a second like it.
    if (size < 4) return false;
    const Frame first = ParseFrame(head);
    if (first.bytes == 0) return false;
    if (first.bytes + 4 > size) return first.bytes >= 4;  // a frame too long to look past here
    const Frame second = ParseFrame(head + first.bytes);
    return second.bytes != 0 && second.kind == first.kind;
}

Finding WalkMp3(Walk& walk) {
    std::uint64_t pos = 0;
    const std::uint8_t* p = walk.Bytes(0, 10);
    if (p != nullptr && std::memcmp(p, "ID3", 3) == 0) pos = Id3Size(p);
    std::uint64_t frames = 0;
    std::uint32_t kind = 0;
    while (true) {
        p = walk.Bytes(pos, 4);
        if (p == nullptr) {
            if (frames > 0 && pos + 4 > walk.Limit()) break;  // no room for a further frame
            return walk.Cut();
        }
        const Frame frame = ParseFrame(p);
        if (frame.bytes == 0 || (frames > 0 && frame.kind != kind)) break;
        if (frames == 0) kind = frame.kind;
        if (walk.Bytes(pos + frame.bytes - 1, 1) == nullptr) return walk.Cut();
        pos += frame.bytes;
        ++frames;
    }
    if (frames == 0) return walk.Broken(pos, "没有 MPEG 音频帧");
    if (const std::uint8_t* tag = walk.Bytes(pos, 3); tag != nullptr && std::memcmp(tag, "TAG", 3) == 0) {
        if (walk.Bytes(pos + 127, 1) == nullptr) return walk.Cut();
        pos += 128;
    }
    return walk.End(pos);
}

}  // namespace k2f::structure
