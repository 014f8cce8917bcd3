/*
 * Builds position files byte by byte in memory and reads list cells back as plain strings, so that
 * tests can compare both ends. WritePos stores the built bytes in the test's temporary folder and
 * returns the path.
 */
#include "tests/app/core_fixture.h"

#include "support/Selection.h"

namespace k2f::testing {

namespace {

// Writes the low bytes of value, lowest first, over bytes that must exist already: nothing is
// grown here. 0x1234 at width 2 becomes 34 12.
void PutLe(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint64_t value, int width) {
    for (int i = 0; i < width; ++i)
        bytes[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
}

}  // namespace

std::vector<std::uint8_t> PositionFileBytes(const std::vector<PosHit>& hits, const PosFileOptions& options) {
    std::vector<std::uint8_t> bytes(24, 0);
    for (std::size_t i = 0; i < options.magic.size() && i < 16; ++i)
        bytes[i] = static_cast<std::uint8_t>(options.magic[i]);
    PutLe(bytes, 16, options.flags, 4);
    // A recordCount of 0 or more is stored as given, even where it disagrees with the records that
    // follow.
    PutLe(bytes, 20, options.recordCount < 0 ? hits.size() : static_cast<std::uint64_t>(options.recordCount), 4);
    for (const PosHit& hit : hits) {
        std::size_t length = hit.recordLength != 0 ? hit.recordLength : 34 + hit.keyword.size();
        std::size_t at = bytes.size();
        // Room is made for the whole keyword first, because the copy below needs it; the record is
        // cut to its stated length afterwards. With recordLength 20 and keyword "k0", 36 bytes are
        // filled and 20 kept.
        bytes.resize(at + std::max(length, 34 + hit.keyword.size()), 0);
        PutLe(bytes, at, hit.recordLength != 0 ? hit.recordLength : length, 2);
        PutLe(bytes, at + 4, hit.offset, 6);
        PutLe(bytes, at + 20, hit.fileTime, 8);
        PutLe(bytes, at + 32, hit.keywordLength < 0 ? hit.keyword.size() : static_cast<std::size_t>(hit.keywordLength),
              2);
        std::copy(hit.keyword.begin(), hit.keyword.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at + 34));
        bytes.resize(at + length);
    }
    return bytes;
}

std::vector<PosHit> HitsAtSectors(const std::vector<std::int64_t>& sectors) {
    std::vector<PosHit> hits;
    for (std::size_t i = 0; i < sectors.size(); ++i)
        hits.push_back({static_cast<std::uint64_t>(sectors[i]) * 512, "k" + std::to_string(i)});
    return hits;
}

std::string CoreTest::WritePos(const std::string& name, const std::vector<PosHit>& hits,
                               const PosFileOptions& options) {
    std::string path = dir.File(name);
    WriteFileBytes(path, PositionFileBytes(hits, options));
    return path;
}

std::vector<std::string> CoreTest::Row(std::int32_t index) const {
    std::vector<std::string> cells{list.ListItem(index)};
    for (std::int32_t i = 0; i < list.Item(index).SubCount(); ++i) cells.push_back(list.SubItem(index, i));
    return cells;
}

std::vector<std::string> CoreTest::Column(std::int32_t subItem) const {
    std::vector<std::string> cells;
    for (std::int32_t row = 0; row < list.ListCount(); ++row) cells.push_back(list.SubItem(row, subItem));
    return cells;
}

}  // namespace k2f::testing
