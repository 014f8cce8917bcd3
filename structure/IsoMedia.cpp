// ISO base media files (ISO/IEC 14496-12) and QuickTime: MP4, MOV, 3GP, M4A, HEIC, AVIF.
// Top-level boxes of 32-bit or 64-bit size follow one another; the file ends where the next
// eight bytes are no top-level box. It needs a movie (moov, or moof for fragments) or, for
// HEIF, a meta box.
#include <cstring>
#include <string_view>

#include "structure/Readers.h"

namespace k2f::structure {
namespace {

bool TopLevel(const std::uint8_t* type) {
    static constexpr std::string_view kTypes[] = {"ftyp", "moov", "mdat", "free", "skip", "wide", "uuid",
                                                  "meta", "moof", "mfra", "sidx", "styp", "pdin", "emsg",
                                                  "prft", "pnot", "junk", "ssix", "idat"};
    const std::string_view name(reinterpret_cast<const char*>(type), 4);
    for (std::string_view known : kTypes)
        if (known == name) return true;
    return false;
}

const char* BrandType(const std::uint8_t* brand) {
    const std::string_view name(reinterpret_cast<const char*>(brand), 4);
    if (name == "heic" || name == "heix" || name == "mif1" || name == "msf1" || name == "heim" || name == "hevc")
        return "HEIC";
    if (name == "avif" || name == "avis") return "AVIF";
    if (name == "qt  ") return "MOV";
    if (name.substr(0, 3) == "3gp" || name.substr(0, 3) == "3g2") return "3GP";
    if (name == "M4A " || name == "M4B ") return "M4A";
    return "MP4";
}

}  // namespace

bool RecogniseIsoMedia(const std::uint8_t* head, std::size_t size) {
    if (size < 12) return false;
    if (std::memcmp(head + 4, "ftyp", 4) == 0) return Be32(head) >= 16;
    // QuickTime files without ftyp begin with one of these.
    return (std::memcmp(head + 4, "moov", 4) == 0 || std::memcmp(head + 4, "wide", 4) == 0 ||
            std::memcmp(head + 4, "mdat", 4) == 0) &&
           Be32(head) >= 8;
}

Finding WalkIsoMedia(Walk& walk) {
    const std::uint8_t* first = walk.Bytes(0, 12);
    if (first == nullptr) return walk.Cut();
    walk.type = std::memcmp(first + 4, "ftyp", 4) == 0 ? BrandType(first + 8) : "MOV";
    const bool heif = walk.type == "HEIC" || walk.type == "AVIF";
    bool movie = false;
    std::uint64_t pos = 0;
    while (pos < walk.Limit()) {
        const std::uint8_t* box = walk.Bytes(pos, 8);
        if (box == nullptr) {
            if (!movie) return walk.Cut();
            break;  // fewer than eight bytes left: no further box
        }
        if (!TopLevel(box + 4)) break;
        const std::uint8_t* type = box + 4;
        if (std::memcmp(type, "moov", 4) == 0 || std::memcmp(type, "moof", 4) == 0 ||
            (heif && std::memcmp(type, "meta", 4) == 0))
            movie = true;
        std::uint64_t size = Be32(box);
        if (size == 1) {
            const std::uint8_t* large = walk.Bytes(pos + 8, 8);
            if (large == nullptr) return walk.Cut();
            size = Be64(large);
            if (size < 16) return walk.Broken(pos, "盒子长度无效");
        } else if (size == 0) {
            return walk.Broken(pos, "盒子长度为 0（延伸到源的末尾）");
        } else if (size < 8) {
            return walk.Broken(pos, "盒子长度无效");
        }
        const std::uint64_t end = AddClamped(pos, size);
        if (walk.Bytes(end - 1, 1) == nullptr) return walk.Cut();
        pos = end;
    }
    if (!movie) return walk.Broken(pos, heif ? "缺少 meta 盒子" : "缺少 moov 盒子");
    return walk.End(pos);
}

}  // namespace k2f::structure
