#pragma once
#include <cstddef>
#include <cstdint>

#include "structure/FileStructure.h"
#include "structure/Walk.h"

namespace k2f::structure {

// One row of the table: the first bytes (as many as the source has, up to kHeadBytes) tell
// whether the reader knows the file; its walk then follows the structure to the end.
constexpr std::size_t kHeadBytes = 64;

struct FormatReader {
    const char* name;
    bool (*recognise)(const std::uint8_t* head, std::size_t size);
    Finding (*walk)(Walk& walk);
    std::uint64_t maxLength;
};

#define K2F_FORMAT(Name)                                              \
    bool Recognise##Name(const std::uint8_t* head, std::size_t size); \
    Finding Walk##Name(Walk& walk);

K2F_FORMAT(Jpeg)
K2F_FORMAT(Png)
K2F_FORMAT(Gif)
K2F_FORMAT(Bmp)
K2F_FORMAT(Tiff)
K2F_FORMAT(Riff)
K2F_FORMAT(IsoMedia)
K2F_FORMAT(Matroska)
K2F_FORMAT(Zip)
K2F_FORMAT(Rar4)
K2F_FORMAT(Rar5)
K2F_FORMAT(SevenZip)
K2F_FORMAT(Gzip)
K2F_FORMAT(Pdf)
K2F_FORMAT(Ole2)
K2F_FORMAT(Sqlite)
K2F_FORMAT(Elf)
K2F_FORMAT(Pe)
K2F_FORMAT(Ogg)
K2F_FORMAT(Mp3)

#undef K2F_FORMAT

inline bool StartsWith(const std::uint8_t* head, std::size_t size, const char* magic, std::size_t length,
                       std::size_t at = 0) {
    if (size < at + length) return false;
    for (std::size_t i = 0; i < length; ++i)
        if (head[at + i] != static_cast<std::uint8_t>(magic[i])) return false;
    return true;
}

}  // namespace k2f::structure
