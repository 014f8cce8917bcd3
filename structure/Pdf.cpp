// PDF (ISO 32000): the file ends at the last "%%EOF" that follows a "startxref" whose offset
// points back at a cross-reference table or stream. Incremental updates append further
// sections after an "%%EOF"; the scan goes on while what follows one is an object or a
// cross-reference table, and stops at the first byte that is neither.
#include <algorithm>
#include <cstring>
#include <string_view>

#include "structure/Readers.h"

namespace k2f::structure {
namespace {

bool Space(std::uint8_t c) { return c == ' ' || c == '\r' || c == '\n' || c == '\t' || c == '\f' || c == 0; }

constexpr std::string_view kStartXref = "startxref";

// At pos a "startxref": the offset it gives and the end of the "%%EOF" line after it, or 0.
std::uint64_t TrailerEnd(Walk& walk, std::uint64_t pos, std::uint64_t& xref) {
    const std::size_t window = static_cast<std::size_t>(std::min<std::uint64_t>(64, walk.Limit() - pos));
    const std::uint8_t* p = walk.Bytes(pos, window);
    if (p == nullptr) return 0;
    std::size_t at = kStartXref.size();
    while (at < window && Space(p[at])) ++at;
    xref = 0;
    std::size_t digits = 0;
    while (at < window && p[at] >= '0' && p[at] <= '9' && digits < 19) xref = xref * 10 + (p[at++] - '0'), ++digits;
    if (digits == 0) return 0;
    while (at < window && Space(p[at])) ++at;
    if (window - at < 5 || std::memcmp(p + at, "%%EOF", 5) != 0) return 0;
    at += 5;
    if (at < window && p[at] == '\r') ++at;
    if (at < window && p[at] == '\n') ++at;
    return pos + at;
}

// True when the cross-reference offset points at "xref" or at an object ("12 0 obj").
bool PointsAtXref(Walk& walk, std::uint64_t xref) {
    const std::uint8_t* p = walk.Bytes(xref, 4);
    if (p == nullptr) return false;
    return std::memcmp(p, "xref", 4) == 0 || (p[0] >= '0' && p[0] <= '9');
}

// After an "%%EOF": true when an update or more of the file follows.
bool MoreFollows(Walk& walk, std::uint64_t pos) {
    for (int i = 0; i < 64 && pos < walk.Limit(); ++i, ++pos) {
        const std::uint8_t* p = walk.Bytes(pos, 1);
        if (p == nullptr) return false;
        if (*p == ' ' || *p == '\r' || *p == '\n' || *p == '\t') continue;
        if (*p >= '1' && *p <= '9') return true;
        if (*p == 'x') {
            const std::uint8_t* q = walk.Bytes(pos, 4);
            return q != nullptr && std::memcmp(q, "xref", 4) == 0;
        }
        return false;
    }
    return false;
}

}  // namespace

bool RecognisePdf(const std::uint8_t* head, std::size_t size) { return StartsWith(head, size, "%PDF-", 5); }

Finding WalkPdf(Walk& walk) {
    std::uint64_t end = 0;
    std::uint64_t pos = 5;
    constexpr std::size_t kPiece = 1 << 16;
    while (pos < walk.Limit()) {
        // What the window holds, or a fresh piece when too little is left of it for the keyword.
        std::size_t piece = 0;
        const std::uint8_t* data = walk.Upto(pos, kPiece, piece);
        if (data != nullptr && piece <= kStartXref.size() && pos + piece < walk.Limit()) {
            piece = static_cast<std::size_t>(std::min<std::uint64_t>(kPiece, walk.Limit() - pos));
            data = walk.Bytes(pos, piece);
        }
        if (data == nullptr) return end != 0 ? walk.End(end) : walk.Cut();
        const std::string_view text(reinterpret_cast<const char*>(data), piece);
        std::size_t found = text.find(kStartXref);
        if (found == std::string_view::npos) {
            // Keep the last few bytes: the keyword may straddle the pieces.
            if (piece <= kStartXref.size()) break;
            pos += piece - kStartXref.size();
            continue;
        }
        const std::uint64_t at = pos + found;
        std::uint64_t xref = 0;
        const std::uint64_t trailer = TrailerEnd(walk, at, xref);
        if (trailer != 0 && xref < at && PointsAtXref(walk, xref)) {
            end = trailer;
            if (!MoreFollows(walk, end)) return walk.End(end);
            pos = end;
        } else {
            pos = at + 1;
        }
    }
    if (end != 0) return walk.End(end);
    walk.Bytes(walk.Limit(), 1);
    return walk.Cut();
}

}  // namespace k2f::structure
