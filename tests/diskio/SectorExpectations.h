#pragma once
// What a sector read must give, worked out sector by sector from the source's bytes and its
// failing device sectors, apart from the reader's own span and run arithmetic.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "diskio/SectorReader.h"

namespace k2f::testing {

// Bytes that differ from sector to sector and within one, so a copy from the wrong place shows.
inline std::vector<std::uint8_t> SectorPattern(std::size_t bytes) {
    std::vector<std::uint8_t> image(bytes);
    for (std::size_t i = 0; i < bytes; ++i) image[i] = static_cast<std::uint8_t>((i * 7) ^ (i >> 9) * 31 ^ 0x5A);
    return image;
}

inline const char* StateName(SectorState state) {
    switch (state) {
        case SectorState::Read: return "Read";
        case SectorState::Failed: return "Failed";
        case SectorState::PastEnd: return "PastEnd";
        case SectorState::NotRead: return "NotRead";
    }
    return "?";
}

// Checks one read of 512-byte sectors [first, first + count) of image, whose device sectors of
// deviceSectorBytes listed in badDeviceSectors fail: each sector's state and bytes, the runs
// forming an ordered cover of the request, and how much of it the source holds.
inline void ExpectSectorRead(const SectorReadReport& report, const std::vector<std::uint8_t>& out,
                             const std::vector<std::uint8_t>& image, std::size_t deviceSectorBytes,
                             const std::set<std::int64_t>& badDeviceSectors, std::int64_t first, std::int64_t count,
                             const std::string& what) {
    SCOPED_TRACE(what);
    ASSERT_TRUE(report.valid);
    const auto length = static_cast<std::int64_t>(image.size());
    std::int64_t next = first;
    for (const SectorReadRun& run : report.runs) {
        EXPECT_EQ(run.firstSector, next) << "runs leave a gap or overlap";
        EXPECT_GT(run.sectorCount, 0);
        next = run.firstSector + run.sectorCount;
    }
    EXPECT_EQ(next, first + count) << "runs do not end with the request";
    for (std::int64_t sector = first; sector < first + count; ++sector) {
        const std::int64_t at = sector * 512;
        SectorState expected = SectorState::Read;
        if (at >= length) {
            expected = SectorState::PastEnd;
        } else if (badDeviceSectors.count(at / static_cast<std::int64_t>(deviceSectorBytes)) != 0) {
            expected = SectorState::Failed;
        }
        EXPECT_STREQ(StateName(report.StateOf(sector)), StateName(expected)) << "sector " << sector;
        for (std::int64_t i = 0; i < 512; ++i) {
            std::uint8_t want =
                expected == SectorState::Read && at + i < length ? image[static_cast<std::size_t>(at + i)] : 0;
            if (out[static_cast<std::size_t>((sector - first) * 512 + i)] != want) {
                ADD_FAILURE() << "sector " << sector << " byte " << i << " differs";
                break;
            }
        }
    }
    EXPECT_EQ(report.bytesInSource, std::clamp<std::int64_t>(length - first * 512, 0, count * 512));
}

}  // namespace k2f::testing
