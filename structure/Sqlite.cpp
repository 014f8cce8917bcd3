// SQLite 3: the database is page size × page count bytes, as the header says when its
// "version valid for" number matches the change counter.
#include "structure/Readers.h"

namespace k2f::structure {

bool RecogniseSqlite(const std::uint8_t* head, std::size_t size) {
    return StartsWith(head, size, "SQLite format 3\0", 16);
}

Finding WalkSqlite(Walk& walk) {
    const std::uint8_t* header = walk.Bytes(0, 100);
    if (header == nullptr) return walk.Cut();
    const std::uint32_t field = Be16(header + 16);
    const std::uint32_t pageBytes = field == 1 ? 65536 : field;
    if (pageBytes < 512 || (pageBytes & (pageBytes - 1)) != 0) return walk.Broken(16, "页大小无效");
    const std::uint32_t pages = Be32(header + 28);
    if (pages == 0 || Be32(header + 92) != Be32(header + 24)) return walk.Broken(28, "页数无效");
    const std::uint64_t end = std::uint64_t{pageBytes} * pages;
    if (walk.Bytes(end - 1, 1) == nullptr) return walk.Cut();
    return walk.End(end);
}

}  // namespace k2f::structure
