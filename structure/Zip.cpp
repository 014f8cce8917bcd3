// ZIP (PKWARE APPNOTE 6.3) and the formats built on it (DOCX, XLSX, PPTX, JAR, APK, ODF):
// local entries in order, each checked against its CRC-32 by inflating it, with their data
// descriptors; then the central directory, the ZIP64 end record and locator, and the end
// record with its comment.
#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "structure/Readers.h"

namespace k2f::structure {
namespace {

// Walks an archive from its first byte by following each record's own lengths, so the offset where
// the end record stops is the file's length. WalkZip drives everything: the Walk supplies bytes by
// offset and remembers why a read failed, InflateAt finds where a deflate stream ends, and Kind
// narrows the type from entry names. A failed read or broken record ends the walk at once, while a
// checksum mismatch is only noted and the walk goes on. The reported type is refreshed after each
// entry, so an early end still carries the best guess so far.
constexpr std::uint32_t kLocal = 0x04034B50, kCentral = 0x02014B50, kEnd = 0x06054B50;
constexpr std::uint32_t kZip64End = 0x06064B50, kZip64Locator = 0x07064B50, kDescriptor = 0x08074B50;
constexpr std::uint32_t kDigitalSignature = 0x05054B50;

// What the entries' names say the archive is.
struct Kind {
    std::string type = "ZIP";
    // Once set, later names are ignored; JAR and ODF leave it false so that a later entry can
    // still replace them.
    bool decided = false;
    void Name(std::string_view name, bool firstEntry) {
        if (decided) return;
        auto is = [&](std::string_view what) { return name.substr(0, what.size()) == what; };
        if (is("word/"))
            type = "DOCX";
        else if (is("xl/"))
            type = "XLSX";
        else if (is("ppt/"))
            type = "PPTX";
        else if (name == "AndroidManifest.xml" || name == "classes.dex")
            type = "APK";
        else if (name == "META-INF/MANIFEST.MF") {
            type = "JAR";  // an APK holds one too; its manifest may come later
            return;
        } else if (firstEntry && name == "mimetype") {
            // A provisional mark that is never reported: WalkZip reads the entry's content to
            // settle it, and shows ZIP while it stands.
            type = "ODF";
            return;
        } else
            return;
        decided = true;
    }
};

const char* OpenDocumentType(std::string_view mime) {
    if (mime == "application/vnd.oasis.opendocument.text") return "ODT";
    if (mime == "application/vnd.oasis.opendocument.spreadsheet") return "ODS";
    if (mime == "application/vnd.oasis.opendocument.presentation") return "ODP";
    if (mime == "application/epub+zip") return "EPUB";
    return nullptr;
}

}  // namespace

// 30 bytes is the fixed part of a local header. An archive without entries starts with its end
// record and is not recognised here.
bool RecogniseZip(const std::uint8_t* head, std::size_t size) { return size >= 30 && Le32(head) == kLocal; }

Finding WalkZip(Walk& walk) {
    Kind kind;
    std::uint64_t pos = 0;
    bool firstEntry = true;
    while (true) {
        const std::uint8_t* p = walk.Bytes(pos, 4);
        if (p == nullptr) return walk.Cut();
        // Four bytes are tested before the full header is asked for, because what follows the last
        // entry may be shorter than 30 bytes: a bare end record has 22.
        if (Le32(p) != kLocal) break;
        p = walk.Bytes(pos, 30);
        if (p == nullptr) return walk.Cut();
        const std::uint16_t flags = Le16(p + 6);
        const std::uint16_t method = Le16(p + 8);
        std::uint32_t crc = Le32(p + 14);
        std::uint64_t packed = Le32(p + 18);
        std::uint64_t unpacked = Le32(p + 22);
        const std::uint16_t nameBytes = Le16(p + 26);
        const std::uint16_t extraBytes = Le16(p + 28);
        const std::uint8_t* names = walk.Bytes(pos + 30, std::size_t{nameBytes} + extraBytes);
        if (names == nullptr) return walk.Cut();
        // Copied because the view lasts only until the next read, while the name is needed for
        // later messages.
        const std::string name(reinterpret_cast<const char*>(names), nameBytes);
        kind.Name(name, firstEntry);
        bool zip64 = false;
        // Extra fields are an id, a size and that many bytes. The step is at least 4, so a size of
        // zero still moves on, and an oversized one ends the loop.
        for (std::size_t at = nameBytes; at + 4 <= std::size_t{nameBytes} + extraBytes;) {
            const std::uint16_t id = Le16(names + at), bytes = Le16(names + at + 2);
            if (id == 0x0001 && bytes >= 16 && at + 4 + 16 <= std::size_t{nameBytes} + extraBytes) {
                zip64 = true;
                unpacked = Le64(names + at + 4);
                packed = Le64(names + at + 12);
            }
            at += 4 + std::size_t{bytes};
        }
        const std::uint64_t data = pos + 30 + nameBytes + extraBytes;
        const bool descriptor = (flags & 0x08) != 0;
        const bool encrypted = (flags & 0x01) != 0;
        std::uint64_t end = data + packed;
        if (method == 8 && !encrypted) {
            // A data descriptor leaves the sizes to after the data: the deflate stream's end says.
            const Inflated inflated =
                InflateAt(walk, data, descriptor ? walk.Limit() - std::min(data, walk.Limit()) : packed);
            // InflateAt returns Cut only after a failed read, so the walk already holds the place
            // and reason.
            if (inflated.status == Inflated::Status::Cut) return walk.Cut();
            if (inflated.status == Inflated::Status::Broken)
                return walk.Broken(data, "条目 " + name + " 的压缩数据无效");
            if (descriptor) {
                packed = inflated.consumed;
                // Input was capped at the stated size, so only a stream that ends early gets here.
                end = data + packed;
            } else if (inflated.consumed != packed) {
                return walk.Broken(data, "条目 " + name + " 的压缩长度不符");
            }
            if (descriptor) {
                const std::uint8_t* d = walk.Bytes(end, 4);
                if (d == nullptr) return walk.Cut();
                // The descriptor's signature is optional. With data at 100, 50 bytes consumed and
                // a signature, the 12 bytes of fields start at 154 and the entry ends at 166.
                const std::size_t skip = Le32(d) == kDescriptor ? 4 : 0;
                d = walk.Bytes(end + skip, zip64 ? 20 : 12);
                if (d == nullptr) return walk.Cut();
                crc = Le32(d);
                // The packed size lies between the CRC and this field, in 8 bytes for ZIP64 and 4
                // otherwise.
                unpacked = zip64 ? Le64(d + 12) : Le32(d + 8);
                end += skip + (zip64 ? 20 : 12);
            }
            if (inflated.crc != crc || inflated.produced != unpacked)
                walk.Damage(data, "条目 " + name + " 的 CRC-32 不符");
        } else {
            // Stored data has no end marker of its own, so without a size the next record cannot
            // be found.
            if (descriptor && packed == 0 && method == 0) return walk.Broken(pos, "条目 " + name + " 的长度未知");
            std::uint32_t sum = 0;
            const bool check = method == 0 && !encrypted;
            // Data that cannot be checked is still read through, so that a cut inside it is
            // noticed.
            if (!walk.Each(data, packed, [&](const std::uint8_t* bytes, std::size_t n) {
                    if (check) sum = Crc32(sum, bytes, n);
                    return true;
                }))
                return walk.Cut();
            if (descriptor) {
                const std::uint8_t* d = walk.Bytes(end, 4);
                if (d == nullptr) return walk.Cut();
                const std::size_t skip = Le32(d) == kDescriptor ? 4 : 0;
                d = walk.Bytes(end + skip, zip64 ? 20 : 12);
                if (d == nullptr) return walk.Cut();
                crc = Le32(d);
                end += skip + (zip64 ? 20 : 12);
            }
            if (check && sum != crc) walk.Damage(data, "条目 " + name + " 的 CRC-32 不符");
            // Only a short, stored first entry can be compared as plain text; an unknown value
            // falls back to ZIP and leaves later names free to decide.
            if (firstEntry && method == 0 && kind.type == "ODF" && packed <= 80) {
                const std::uint8_t* mime = walk.Bytes(data, static_cast<std::size_t>(packed));
                if (mime == nullptr) return walk.Cut();
                const char* type = OpenDocumentType(std::string_view(reinterpret_cast<const char*>(mime), packed));
                kind.type = type != nullptr ? type : "ZIP";
                kind.decided = type != nullptr;
            }
        }
        pos = end;
        firstEntry = false;
        walk.type = kind.type == "ODF" ? "ZIP" : kind.type;
    }
    walk.type = kind.type == "ODF" ? "ZIP" : kind.type;
    // The central directory, then the end records.
    while (true) {
        const std::uint8_t* p = walk.Bytes(pos, 4);
        if (p == nullptr) return walk.Cut();
        const std::uint32_t signature = Le32(p);
        if (signature == kCentral) {
            p = walk.Bytes(pos, 46);
            if (p == nullptr) return walk.Cut();
            pos += 46 + std::uint64_t{Le16(p + 28)} + Le16(p + 30) + Le16(p + 32);
        } else if (signature == kDigitalSignature) {
            p = walk.Bytes(pos, 6);
            if (p == nullptr) return walk.Cut();
            pos += 6 + std::uint64_t{Le16(p + 4)};
        } else if (signature == kZip64End) {
            p = walk.Bytes(pos, 12);
            if (p == nullptr) return walk.Cut();
            // The size field leaves out the first 12 bytes: a value of 44 means a record of 56.
            // Clamping makes a huge value fail the next read instead of wrapping to an earlier
            // offset.
            pos = AddClamped(pos + 12, Le64(p + 4));
        } else if (signature == kZip64Locator) {
            pos += 20;
        } else if (signature == kEnd) {
            p = walk.Bytes(pos, 22);
            if (p == nullptr) return walk.Cut();
            const std::uint64_t end = pos + 22 + Le16(p + 20);
            // Reading the comment's last byte proves that the whole comment lies within the bound.
            if (walk.Bytes(end - 1, 1) == nullptr) return walk.Cut();
            return walk.End(end);
        } else {
            return walk.Broken(pos, "缺少中央目录");
        }
    }
}

}  // namespace k2f::structure
