// RAR 4 and RAR 5 archives (RARLAB's technote): blocks, each with a header CRC, from the
// signature to the end-of-archive block.
#include "structure/Readers.h"

namespace k2f::structure {
namespace {

constexpr std::size_t kRar4Signature = 7, kRar5Signature = 8;

// A RAR 5 variable-length integer: seven bits a byte, low bits first. False when it does not
// end within ten bytes or within the bytes given.
bool ReadVint(const std::uint8_t* p, std::size_t size, std::size_t& at, std::uint64_t& value) {
    value = 0;
    for (int shift = 0; shift < 70 && at < size; shift += 7) {
        const std::uint8_t byte = p[at++];
        value |= static_cast<std::uint64_t>(byte & 0x7F) << shift;
        if (!(byte & 0x80)) return true;
    }
    return false;
}

}  // namespace

bool RecogniseRar4(const std::uint8_t* head, std::size_t size) {
    return StartsWith(head, size, "Rar!\x1A\x07\x00", kRar4Signature);
}

bool RecogniseRar5(const std::uint8_t* head, std::size_t size) {
    return StartsWith(head, size, "Rar!\x1A\x07\x01\x00", kRar5Signature);
}

Finding WalkRar4(Walk& walk) {
    walk.type = "RAR";
    std::uint64_t pos = kRar4Signature;
    while (true) {
        const std::uint8_t* p = walk.Bytes(pos, 7);
        if (p == nullptr) return walk.Cut();
        const std::uint16_t crc = Le16(p);
        const std::uint8_t type = p[2];
        const std::uint16_t flags = Le16(p + 3);
        const std::uint16_t headerBytes = Le16(p + 5);
        if (headerBytes < 7 || type < 0x72 || type > 0x7B) return walk.Broken(pos, "块头无效");
        p = walk.Bytes(pos, headerBytes);
        if (p == nullptr) return walk.Cut();
        if ((Crc32(0, p + 2, headerBytes - 2) & 0xFFFF) != crc) walk.Damage(pos, "块头的 CRC 不符");
        std::uint64_t data = 0;
        if (flags & 0x8000) {  // the block's data follow its header
            if (headerBytes < 11) return walk.Broken(pos, "块头无效");
            data = Le32(p + 7);
            if (type == 0x74 && (flags & 0x100) && headerBytes >= 36) data |= std::uint64_t{Le32(p + 32)} << 32;
        }
        const std::uint64_t end = AddClamped(pos + headerBytes, data);
        // A stored file, whole in this volume and not encrypted, carries its data's CRC-32.
        const bool stored = type == 0x74 && headerBytes >= 26 && p[25] == 0x30 && (flags & 0x07) == 0;
        const std::uint32_t expected = stored ? Le32(p + 16) : 0;
        if (walk.Bytes(end - 1, 1) == nullptr) return walk.Cut();  // moves the window past p
        if (type == 0x7B) return walk.End(end);
        if (stored) {
            std::uint32_t sum = 0;
            if (!walk.Each(pos + headerBytes, data, [&sum](const std::uint8_t* bytes, std::size_t n) {
                    sum = Crc32(sum, bytes, n);
                    return true;
                }))
                return walk.Cut();
            if (sum != expected) walk.Damage(pos + headerBytes, "文件数据的 CRC 不符");
        }
        pos = end;
    }
}

Finding WalkRar5(Walk& walk) {
    walk.type = "RAR5";
    std::uint64_t pos = kRar5Signature;
    while (true) {
        const std::uint8_t* p = walk.Bytes(pos, 7);  // CRC, then size, type and flags of a byte each at least
        if (p == nullptr) return walk.Cut();
        std::size_t at = 4;
        std::uint64_t headerBytes = 0;
        if (!ReadVint(p, 7, at, headerBytes) || headerBytes < 3 || headerBytes > (2u << 20))
            return walk.Broken(pos, "块头无效");
        const std::size_t sizeBytes = at - 4;
        const std::size_t total = 4 + sizeBytes + static_cast<std::size_t>(headerBytes);
        p = walk.Bytes(pos, total);
        if (p == nullptr) return walk.Cut();
        if (Crc32(0, p + 4, total - 4) != Le32(p)) walk.Damage(pos, "块头的 CRC 不符");
        std::uint64_t type = 0, flags = 0, extra = 0, data = 0;
        if (!ReadVint(p, total, at, type) || !ReadVint(p, total, at, flags) ||
            ((flags & 1) && !ReadVint(p, total, at, extra)) || ((flags & 2) && !ReadVint(p, total, at, data)))
            return walk.Broken(pos, "块头无效");
        const std::uint64_t end = AddClamped(pos + total, data);
        if (type == 0 || type > 5) return walk.Broken(pos, "块类型无效");
        if (walk.Bytes(end - 1, 1) == nullptr) return walk.Cut();
        if (type == 5) return walk.End(end);
        pos = end;
    }
}

}  // namespace k2f::structure
