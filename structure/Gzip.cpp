// gzip (RFC 1952): the member header with its optional fields, the deflate stream inflated to
// its end, then the trailer's CRC-32 and length of the uncompressed data.
#include <algorithm>

#include "structure/Readers.h"

namespace k2f::structure {

bool RecogniseGzip(const std::uint8_t* head, std::size_t size) {
    return size >= 10 && head[0] == 0x1F && head[1] == 0x8B && head[2] == 8 && (head[3] & 0xE0) == 0;
}

Finding WalkGzip(Walk& walk) {
    const std::uint8_t* header = walk.Bytes(0, 10);
    if (header == nullptr) return walk.Cut();
    const std::uint8_t flags = header[3];
    std::uint64_t pos = 10;
    if (flags & 0x04) {  // FEXTRA
        const std::uint8_t* length = walk.Bytes(pos, 2);
        if (length == nullptr) return walk.Cut();
        pos += 2 + std::uint64_t{Le16(length)};
    }
    for (std::uint8_t text : {std::uint8_t{0x08}, std::uint8_t{0x10}}) {  // FNAME, FCOMMENT: zero-terminated
        if (!(flags & text)) continue;
        while (true) {
            const std::uint8_t* c = walk.Bytes(pos++, 1);
            if (c == nullptr) return walk.Cut();
            if (*c == 0) break;
        }
    }
    if (flags & 0x02) pos += 2;  // FHCRC
    const Inflated inflated = InflateAt(walk, pos, walk.Limit() - std::min(pos, walk.Limit()));
    if (inflated.status == Inflated::Status::Cut) return walk.Cut();
    if (inflated.status == Inflated::Status::Broken) return walk.Broken(pos, "压缩数据无效");
    pos += inflated.consumed;
    const std::uint8_t* trailer = walk.Bytes(pos, 8);
    if (trailer == nullptr) return walk.Cut();
    if (Le32(trailer) != inflated.crc || Le32(trailer + 4) != static_cast<std::uint32_t>(inflated.produced))
        walk.Damage(pos, "CRC-32 或长度不符");
    return walk.End(pos + 8);
}

}  // namespace k2f::structure
