// The CRC-32 the readers check must be zlib's for every length, alignment and split, by the
// folding path and by the tables alike: a wrong constant shows only at some lengths.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <vector>

#include "structure/Walk.h"

namespace k2f::structure {
namespace {

std::vector<std::uint8_t> Noise(std::size_t size) {
    std::vector<std::uint8_t> bytes(size);
    std::uint32_t seed = 12345;
    for (std::uint8_t& b : bytes) {
        seed = seed * 1664525u + 1013904223u;
        b = static_cast<std::uint8_t>(seed >> 24);
    }
    return bytes;
}

std::uint32_t Zlib(std::uint32_t crc, const std::uint8_t* data, std::size_t size) {
    return static_cast<std::uint32_t>(crc32(crc, data, static_cast<uInt>(size)));
}

TEST(Crc32, MatchesZlibAtEveryLengthAndAlignment) {
    const std::vector<std::uint8_t> bytes = Noise(70000);
    for (std::size_t start = 0; start < 16; ++start)
        for (std::size_t size = 0; size <= 600; ++size) {
            const std::uint8_t* p = bytes.data() + start;
            ASSERT_EQ(Crc32(0, p, size), Zlib(0, p, size)) << start << " " << size;
            ASSERT_EQ(Crc32Portable(0, p, size), Zlib(0, p, size)) << start << " " << size;
        }
    for (std::size_t size : {4095u, 4096u, 4097u, 65536u + 48u, 69999u})
        EXPECT_EQ(Crc32(0, bytes.data() + 1, size), Zlib(0, bytes.data() + 1, size)) << size;
}

// A CRC carried from one piece to the next, as a chunk's bytes come in pieces.
TEST(Crc32, ContinuesAcrossPiecesAsZlibDoes) {
    const std::vector<std::uint8_t> bytes = Noise(5000);
    const std::uint32_t whole = Zlib(0, bytes.data(), bytes.size());
    for (std::size_t split : {1u, 15u, 63u, 64u, 65u, 200u, 4999u}) {
        EXPECT_EQ(Crc32(Crc32(0, bytes.data(), split), bytes.data() + split, bytes.size() - split), whole) << split;
        EXPECT_EQ(Crc32Portable(Crc32Portable(0, bytes.data(), split), bytes.data() + split, bytes.size() - split),
                  whole)
            << split;
    }
    const std::vector<std::uint8_t> zeros(300, 0), ones(300, 0xFF);
    EXPECT_EQ(Crc32(0xDEADBEEF, zeros.data(), zeros.size()), Zlib(0xDEADBEEF, zeros.data(), zeros.size()));
    EXPECT_EQ(Crc32(0, ones.data(), ones.size()), Zlib(0, ones.data(), ones.size()));
}

}  // namespace
}  // namespace k2f::structure
