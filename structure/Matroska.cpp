// Matroska and WebM (EBML, RFC 8794 and RFC 9559): the EBML header, then the Segment, whose
// size bounds the file. A Segment of unknown size is walked element by element, through
// clusters of unknown size, to the first element that does not belong to it.
#include <cstring>
#include <string>

#include "structure/Readers.h"

namespace k2f::structure {
namespace {

constexpr std::uint32_t kEbml = 0x1A45DFA3, kSegment = 0x18538067, kCluster = 0x1F43B675, kDocType = 0x4282;
constexpr std::uint64_t kUnknown = ~std::uint64_t{0};

struct Element {
    std::uint32_t id = 0;
    std::uint64_t size = 0;  // kUnknown when all its value bits are set
    std::uint64_t data = 0;  // offset of the element's data
};

// Reads the element header at pos; false when the bytes cannot be had or form no header.
bool ReadElement(Walk& walk, std::uint64_t pos, Element& element, bool& broken) {
    broken = false;
    const std::uint8_t* p = walk.Bytes(pos, 12);
    std::size_t have = 12;
    if (p == nullptr && walk.Limit() > pos) {
        have = static_cast<std::size_t>(std::min<std::uint64_t>(12, walk.Limit() - pos));
        p = walk.Bytes(pos, have);
    }
    if (p == nullptr) return false;
    std::size_t idBytes = 1;
    while (idBytes <= 4 && !(p[0] & (0x80 >> (idBytes - 1)))) ++idBytes;
    if (idBytes > 4 || idBytes >= have) return broken = true, false;
    element.id = 0;
    for (std::size_t i = 0; i < idBytes; ++i) element.id = element.id << 8 | p[i];
    const std::uint8_t first = p[idBytes];
    std::size_t sizeBytes = 1;
    while (sizeBytes <= 8 && !(first & (0x80 >> (sizeBytes - 1)))) ++sizeBytes;
    if (sizeBytes > 8 || idBytes + sizeBytes > have) return broken = true, false;
    std::uint64_t size = first & (0xFF >> sizeBytes);
    bool allOnes = size == (0xFFu >> sizeBytes);
    for (std::size_t i = 1; i < sizeBytes; ++i) {
        size = size << 8 | p[idBytes + i];
        allOnes = allOnes && p[idBytes + i] == 0xFF;
    }
    element.size = allOnes ? kUnknown : size;
    element.data = pos + idBytes + sizeBytes;
    return true;
}

bool SegmentChild(std::uint32_t id) {
    switch (id) {
        case 0x114D9B74:
        case 0x1549A966:
        case 0x1654AE6B:
        case kCluster:
        case 0x1C53BB6B:
        case 0x1941A469:
        case 0x1043A770:
        case 0x1254C367:
        case 0xEC:
        case 0xBF: return true;
        default: return false;
    }
}

bool ClusterChild(std::uint32_t id) {
    switch (id) {
        case 0xE7:
        case 0xA3:
        case 0xA0:
        case 0xA7:
        case 0xAB:
        case 0xEC:
        case 0xBF:
        case 0x5854:
        case 0xAF: return true;
        default: return false;
    }
}

}  // namespace

bool RecogniseMatroska(const std::uint8_t* head, std::size_t size) { return size >= 4 && Be32(head) == kEbml; }

Finding WalkMatroska(Walk& walk) {
    Element header;
    bool broken = false;
    if (!ReadElement(walk, 0, header, broken)) return broken ? walk.Broken(0, "EBML 头部无效") : walk.Cut();
    if (header.size == kUnknown || header.size > 4096) return walk.Broken(0, "EBML 头部无效");
    const std::uint8_t* fields = walk.Bytes(header.data, static_cast<std::size_t>(header.size));
    if (fields == nullptr) return walk.Cut();
    walk.type = "Matroska";
    for (std::uint64_t at = header.data; at < header.data + header.size;) {
        Element field;
        if (!ReadElement(walk, at, field, broken) || field.size == kUnknown) return walk.Broken(at, "EBML 头部无效");
        if (field.id == kDocType && field.size <= 16) {
            const std::uint8_t* text = walk.Bytes(field.data, static_cast<std::size_t>(field.size));
            if (text == nullptr) return walk.Cut();
            if (std::string(reinterpret_cast<const char*>(text), static_cast<std::size_t>(field.size))
                    .rfind("webm", 0) == 0)
                walk.type = "WebM";
        }
        at = field.data + field.size;
    }
    const std::uint64_t segmentAt = header.data + header.size;
    Element segment;
    if (!ReadElement(walk, segmentAt, segment, broken))
        return broken ? walk.Broken(segmentAt, "Segment 无效") : walk.Cut();
    if (segment.id != kSegment) return walk.Broken(segmentAt, "缺少 Segment");
    const std::uint64_t end = segment.size == kUnknown ? kUnknown : AddClamped(segment.data, segment.size);
    // Walk the Segment's children; with a known size they must fill it exactly.
    std::uint64_t pos = segment.data;
    std::uint64_t clusterEnd = 0;  // inside a cluster of unknown size: kUnknown
    while (pos < end) {
        Element child;
        if (!ReadElement(walk, pos, child, broken)) {
            if (broken) return walk.Broken(pos, "元素无效");
            if (end == kUnknown && pos == walk.Limit()) break;
            return walk.Cut();
        }
        if (clusterEnd == kUnknown && ClusterChild(child.id)) {
            if (child.size == kUnknown) return walk.Broken(pos, "元素长度未知");
        } else if (SegmentChild(child.id)) {
            clusterEnd = child.id == kCluster && child.size == kUnknown ? kUnknown : 0;
            if (child.size == kUnknown) {
                if (child.id != kCluster) return walk.Broken(pos, "元素长度未知");
                pos = child.data;
                continue;
            }
        } else {
            if (end == kUnknown) break;  // the first element that is not the Segment's
            return walk.Broken(pos, "Segment 中有未知的元素");
        }
        const std::uint64_t next = AddClamped(child.data, child.size);
        if (next > end) return walk.Broken(pos, "元素超出 Segment");
        if (walk.Bytes(next - 1, 1) == nullptr) return walk.Cut();
        pos = next;
    }
    return walk.End(pos);
}

}  // namespace k2f::structure
