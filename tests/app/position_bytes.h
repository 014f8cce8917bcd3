#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace k2f::testing {

// One hit of a position file of version 1.0, 1.1 or 2.0, as WinHex lays them out.
struct OldPosHit {
    std::uint64_t offset = 0;
    std::string description;                      // bytes as stored
    std::uint64_t fileTime = 125911584000000000;  // 2000-01-01 00:00:00; not stored by 1.0
    std::uint8_t flags = 0x01;                    // version 2.0: record flags (0x01 search hit)
    std::int32_t descriptionLength = -1;          // -1: the bytes (2.0 UTF-16: half the bytes)
};

enum class OldPosVersion { V10, V11, V20 };

struct OldPosOptions {
    std::int64_t recordCount = -1;  // -1: the number of hits
    std::uint32_t headerFlags = 0;  // version 2.0: 0x01 = UTF-16 descriptions
    std::string trailer{};          // bytes after the records (internal strings)
};

// The bytes of a position file: magic, header, then each record of the version's layout:
// 1.0 offset u64, length u8, description; 1.1 offset u64, FILETIME, length u8,
// description; 2.0 offset u64, size u64, FILETIME, RGB, flags u8, length u16, description.
inline std::vector<std::uint8_t> OldPositionFileBytes(OldPosVersion version, const std::vector<OldPosHit>& hits,
                                                      const OldPosOptions& options = {}) {
    std::vector<std::uint8_t> bytes;
    auto put = [&bytes](std::uint64_t value, int width) {
        for (int i = 0; i < width; ++i) bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    };
    const char* magic = version == OldPosVersion::V10   ? "WinHex Pos v1.0"
                        : version == OldPosVersion::V11 ? "WinHex Pos v1.1"
                                                        : "WinHex Pos v2.0";
    bytes.assign(magic, magic + 15);
    bytes.push_back(0);
    const std::uint64_t count = options.recordCount < 0 ? hits.size() : static_cast<std::uint64_t>(options.recordCount);
    if (version == OldPosVersion::V20) put(options.headerFlags, 4);
    put(count, 4);
    const bool utf16 = version == OldPosVersion::V20 && (options.headerFlags & 1) != 0;
    for (const OldPosHit& hit : hits) {
        const std::uint64_t length = hit.descriptionLength >= 0 ? static_cast<std::uint64_t>(hit.descriptionLength)
                                                                : hit.description.size() / (utf16 ? 2 : 1);
        put(hit.offset, 8);
        if (version == OldPosVersion::V20) put(0x1000, 8);  // the size, which the reader does not use
        if (version != OldPosVersion::V10) put(hit.fileTime, 8);
        if (version == OldPosVersion::V20) {
            put(0x2040FF, 3);  // RGB
            put(hit.flags, 1);
            put(length, 2);
        } else {
            put(length, 1);
        }
        bytes.insert(bytes.end(), hit.description.begin(), hit.description.end());
    }
    bytes.insert(bytes.end(), options.trailer.begin(), options.trailer.end());
    return bytes;
}

}  // namespace k2f::testing
