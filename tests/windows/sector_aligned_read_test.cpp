#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "diskio/RawIo.h"
#include "diskio/win32/SectorAlignedRead.h"
#include "tests/windows/WindowsTempDir.h"

namespace k2f::win32 {
namespace {

// A raw device as Windows has it: a read that is not whole sectors at an aligned offset
// into an aligned buffer fails with ERROR_INVALID_PARAMETER, and is counted, so a test
// sees any that got through. A sector may be made to fail.
class FakeDevice {
public:
    FakeDevice(std::size_t sectorSize, std::size_t sectors)
        : sectorSize_(sectorSize), bytes_(testing::Pattern(sectorSize * sectors)) {}

    TransferResult Read(std::int64_t offset, std::uint8_t* data, std::size_t count) {
        TransferResult result;
        const auto sector = static_cast<std::int64_t>(sectorSize_);
        if (offset % sector != 0 || count % sectorSize_ != 0 ||
            reinterpret_cast<std::uintptr_t>(data) % sectorSize_ != 0) {
            ++misaligned;
            result.error = 87;
            return result;
        }
        for (std::size_t at = 0; at < count; at += sectorSize_) {
            const std::int64_t here = offset + static_cast<std::int64_t>(at);
            if (here >= static_cast<std::int64_t>(bytes_.size())) break;
            if (failingSector && here / sector == *failingSector) {
                result.error = 23;  // ERROR_CRC
                break;
            }
            std::copy_n(bytes_.begin() + here, sectorSize_, data + at);
            result.bytes += sectorSize_;
        }
        return result;
    }
    SectorRead Reader() {
        return [this](std::int64_t offset, std::uint8_t* data, std::size_t count) { return Read(offset, data, count); };
    }
    std::int64_t Length() const { return static_cast<std::int64_t>(bytes_.size()); }
    const std::vector<std::uint8_t>& Bytes() const { return bytes_; }

    int misaligned = 0;
    std::optional<std::int64_t> failingSector;

private:
    std::size_t sectorSize_;
    std::vector<std::uint8_t> bytes_;
};

struct ReadCase {
    const char* name;
    std::size_t sectorSize;
    std::int64_t offset;
    std::size_t count;
    std::size_t bufferShift;  // bytes past an aligned address where the caller's buffer starts
    std::size_t expected;     // bytes that arrive
};

class SectorAlignedReads : public ::testing::TestWithParam<ReadCase> {};

TEST_P(SectorAlignedReads, GiveTheBytesAskedForThroughAlignedRequestsOnly) {
    const ReadCase& c = GetParam();
    constexpr std::size_t kSectors = 6000;  // past two bounce chunks of 512-byte sectors
    FakeDevice device(c.sectorSize, kSectors);
    BounceBuffer callerMemory;
    std::uint8_t* base = callerMemory.Reserve(c.count + c.bufferShift + 1, 4096);
    std::uint8_t* data = base + c.bufferShift;
    std::fill_n(data, c.count + 1, 0xEE);
    BounceBuffer bounce;

    TransferResult result =
        ReadSectorAligned(device.Reader(), device.Length(), c.sectorSize, c.offset, data, c.count, bounce);

    EXPECT_EQ(device.misaligned, 0);
    EXPECT_FALSE(result.Failed()) << result.error;
    ASSERT_EQ(result.bytes, c.expected);
    for (std::size_t i = 0; i < c.expected; ++i) {
        ASSERT_EQ(data[i], device.Bytes()[static_cast<std::size_t>(c.offset) + i]) << i;
    }
    EXPECT_EQ(data[c.count], 0xEE) << "wrote past the bytes asked for";
}

constexpr std::size_t kChunk = kBounceChunkBytes;
constexpr std::size_t kDevice512 = 512 * 6000;
constexpr std::size_t kDevice4k = 4096 * 6000;

INSTANTIATE_TEST_SUITE_P(
    Win32, SectorAlignedReads,
    ::testing::Values(ReadCase{"Aligned", 512, 1024, 4096, 0, 4096},
                      ReadCase{"MisalignedBuffer", 512, 1024, 4096, 16, 4096},
                      ReadCase{"OffsetInsideASector", 512, 1000, 100, 0, 100},
                      ReadCase{"CountOfPartSectors", 512, 512, 700, 0, 700},
                      ReadCase{"AcrossSectorsBothEndsCut", 512, 511, 1027, 8, 1027},
                      ReadCase{"BeyondOneBounceChunk", 512, 300, kChunk + 5000, 16, kChunk + 5000},
                      ReadCase{"BeyondTwoBounceChunks", 512, 7, 2 * kChunk + 33, 0, 2 * kChunk + 33},
                      ReadCase{"RunsOverTheEnd", 512, kDevice512 - 100, 1000, 0, 100},
                      ReadCase{"AtTheEnd", 512, kDevice512, 512, 0, 0},
                      ReadCase{"FourKSectorsAlignedTo512Only", 4096, 512, 8192, 0, 8192},
                      ReadCase{"FourKSectorsMisaligned", 4096, 4095, 2, 512, 2},
                      ReadCase{"FourKSectorsRunOverTheEnd", 4096, kDevice4k - 4097, 9000, 0, 4097}),
    [](const ::testing::TestParamInfo<ReadCase>& info) { return std::string(info.param.name); });

// A failing sector in the middle of a bounced read: the bytes before its request arrive
// and are reported, the error comes back, nothing after it is claimed.
TEST(SectorAlignedRead, AFailureReportsTheBytesThatArrivedBeforeIt) {
    FakeDevice device(512, 8192);
    device.failingSector = (kChunk + 512 * 3) / 512;  // in the second bounce chunk
    std::vector<std::uint8_t> data(3 * kChunk, 0xEE);
    BounceBuffer bounce;
    TransferResult result =
        ReadSectorAligned(device.Reader(), device.Length(), 512, 100, data.data() + 1, 2 * kChunk, bounce);
    EXPECT_EQ(device.misaligned, 0);
    EXPECT_EQ(result.error, 23);
    // Everything of the first chunk (from offset 100 to its end), and the second chunk's
    // sectors before the failing one.
    const std::size_t expected = kChunk - 100 + 512 * 3;
    ASSERT_EQ(result.bytes, expected);
    EXPECT_TRUE(std::equal(data.begin() + 1, data.begin() + 1 + static_cast<std::ptrdiff_t>(expected),
                           device.Bytes().begin() + 100));
}

TEST(SplitOffset, LowWordCarriesTheBitPattern) {
    struct Case {
        std::int64_t offset;
        std::int32_t low;
        std::int32_t high;
    } cases[] = {
        {0, 0, 0},           {2147483647, 2147483647, 0}, {2147483648, INT32_MIN, 0},
        {4294967295, -1, 0}, {4294967296, 0, 1},          {5 * 4294967296LL + 512, 512, 5},
    };
    for (const Case& c : cases) {
        std::int32_t low = 7, high = 7;
        SplitOffset(c.offset, low, high);
        EXPECT_EQ(low, c.low) << c.offset;
        EXPECT_EQ(high, c.high) << c.offset;
    }
}

}  // namespace
}  // namespace k2f::win32
