// ELF (System V ABI): the file ends at the furthest of its program and section header
// tables, the segments' file bytes and the sections that take room in the file.
#include <algorithm>

#include "structure/Readers.h"

namespace k2f::structure {

// Matches the four magic bytes, then requires the class and byte-order fields to be 1 or 2 and the
// version byte to be 1. WalkElf relies on this: it tests each field against one value and takes
// the other for granted.
bool RecogniseElf(const std::uint8_t* head, std::size_t size) {
    return StartsWith(head, size,
                      "\x7F"
                      "ELF",
                      4) &&
           size >= 7 && (head[4] == 1 || head[4] == 2) && (head[5] == 1 || head[5] == 2) && head[6] == 1;
}

Finding WalkElf(Walk& walk) {
    // A 32-bit header has only 52 bytes, so a file too short for 64 may still be whole.
    const std::uint8_t* p = walk.Bytes(0, 64);
    if (p == nullptr) p = walk.Bytes(0, 52);
    if (p == nullptr) return walk.Cut();
    const bool wide = p[4] == 2;
    const bool little = p[5] == 1;
    auto u16 = [little](const std::uint8_t* q) { return little ? Le16(q) : Be16(q); };
    auto u32 = [little](const std::uint8_t* q) { return little ? Le32(q) : Be32(q); };
    auto u64 = [little](const std::uint8_t* q) { return little ? Le64(q) : Be64(q); };
    // Reads the fields whose width follows the class, 8 bytes or 4, so one walk serves both
    // layouts.
    auto word = [&](const std::uint8_t* q) { return wide ? u64(q) : std::uint64_t{u32(q)}; };
    if (wide && walk.Bytes(0, 64) == nullptr) return walk.Cut();
    p = walk.Bytes(0, wide ? 64 : 52);
    const std::uint64_t programAt = word(p + (wide ? 0x20 : 0x1C));
    const std::uint64_t sectionAt = word(p + (wide ? 0x28 : 0x20));
    const std::uint16_t headerBytes = u16(p + (wide ? 0x34 : 0x28));
    const std::uint16_t programEntry = u16(p + (wide ? 0x36 : 0x2A));
    const std::uint64_t programCount = u16(p + (wide ? 0x38 : 0x2C));
    const std::uint16_t sectionEntry = u16(p + (wide ? 0x3A : 0x2E));
    std::uint64_t sectionCount = u16(p + (wide ? 0x3C : 0x30));
    std::uint64_t end = headerBytes;
    if (programCount > 0) {
        // The minimum keeps the field reads below inside the entry; larger entries pass, as the
        // stride is the file's own value.
        if (programEntry < (wide ? 56 : 32)) return walk.Broken(wide ? 0x36 : 0x2A, "程序头表无效");
        // A 64-bit table at 64 with 13 entries of 56 bytes gives 64 + 728 = 792.
        end = std::max(end, AddClamped(programAt, programCount * programEntry));
        for (std::uint64_t i = 0; i < programCount; ++i) {
            const std::uint8_t* entry = walk.Bytes(AddClamped(programAt, i * programEntry), programEntry);
            if (entry == nullptr) return walk.Cut();
            const std::uint64_t offset = word(entry + (wide ? 8 : 4));
            const std::uint64_t bytes = word(entry + (wide ? 0x20 : 0x10));
            end = std::max(end, AddClamped(offset, bytes));
        }
    }
    // Tested by offset, not count, because a count of 0 can mean that the real one is stored
    // elsewhere.
    if (sectionAt != 0) {
        if (sectionEntry < (wide ? 64 : 40)) return walk.Broken(wide ? 0x3A : 0x2E, "节头表无效");
        if (sectionCount == 0) {  // the count lies in the first section's size
            const std::uint8_t* first = walk.Bytes(sectionAt, sectionEntry);
            if (first == nullptr) return walk.Cut();
            sectionCount = word(first + (wide ? 0x20 : 0x14));
            // This count can be 64 bits wide; the cap of 1,048,576 bounds the loop and keeps the
            // product below from overflowing.
            if (sectionCount > (1u << 20)) return walk.Broken(sectionAt, "节数无效");
        }
        end = std::max(end, AddClamped(sectionAt, sectionCount * sectionEntry));
        for (std::uint64_t i = 0; i < sectionCount; ++i) {
            const std::uint8_t* entry = walk.Bytes(AddClamped(sectionAt, i * sectionEntry), sectionEntry);
            if (entry == nullptr) return walk.Cut();
            // Counting its size could push the end past the file's real last byte.
            if (u32(entry + 4) == 8) continue;  // SHT_NOBITS takes no room in the file
            const std::uint64_t offset = word(entry + (wide ? 0x18 : 0x10));
            const std::uint64_t bytes = word(entry + (wide ? 0x20 : 0x14));
            end = std::max(end, AddClamped(offset, bytes));
        }
    }
    // The end so far comes from header fields alone; reading its last byte shows that the source
    // reaches it.
    if (walk.Bytes(end - 1, 1) == nullptr) return walk.Cut();
    return walk.End(end);
}

}  // namespace k2f::structure
