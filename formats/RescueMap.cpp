/*
 * Keeps the status of a disk's sectors as a sorted list of runs, writes that list as a
 * ddrescue-style mapfile and reads one back. A run stores only its start and status and ends where
 * the next begins; runs sit in blocks, so a lookup is two binary searches, and neighbouring runs
 * differ in status. Writing walks the runs and hands the text on in large chunks. Reading takes a
 * line at a time: a state line, then adjoining blocks, with the program's own records held in
 * comment lines. Finish comes last and hands over either the map or the error.
 */
#include "formats/RescueMap.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <string>
#include <cstdlib>
#include <cerrno>

namespace k2f {
namespace {

// Small blocks keep an insert or erase from shifting the whole list of runs.
constexpr std::size_t kBlockRuns = 512;  // a block that grows past this is split in two
constexpr std::int64_t kSector = 512;

// A status's place here is the number packed into a run and the index into the figures' arrays, so
// it must fit the run's low three bits.
constexpr SectorStatus kStatuses[5] = {SectorStatus::NonTried, SectorStatus::NonTrimmed, SectorStatus::NonScraped,
                                       SectorStatus::BadSector, SectorStatus::Finished};

}  // namespace

// A status that is not in the table gives 0, the index of non-tried.
int StatusFigures::Index(SectorStatus status) {
    for (int i = 0; i < 5; ++i) {
        if (kStatuses[i] == status) return i;
    }
    return 0;
}

// --- RescueMap ------------------------------------------------------------------------

std::uint64_t RescueMap::Pack(std::int64_t start, SectorStatus status) {
    // Start above, index in the low three bits: start 5 with BadSector (index 3) gives 5 * 8 + 3 =
    // 43, and 43 & 7 gives back the 3.
    return (static_cast<std::uint64_t>(start) << 3) | static_cast<std::uint64_t>(StatusFigures::Index(status));
}

SectorStatus RescueMap::StatusOf(std::uint64_t run) { return kStatuses[run & 7]; }

RescueMap::RescueMap(std::int64_t extentSectors) { Grow(extentSectors); }

// Extends the map with non-tried sectors and never shrinks it. A last run that is already
// non-tried simply reaches further, since no end is stored; otherwise a run is added at the old
// extent, which is why extent_ changes last.
void RescueMap::Grow(std::int64_t extentSectors) {
    if (extentSectors <= extent_) return;
    if (blocks_.empty()) {
        blocks_.push_back({Pack(0, SectorStatus::NonTried)});
        runCount_ = 1;
    } else if (StatusOf(blocks_.back().back()) != SectorStatus::NonTried) {
        blocks_.back().push_back(Pack(extent_, SectorStatus::NonTried));
        ++runCount_;
    }
    extent_ = extentSectors;
}

RescueMap::Position RescueMap::Find(std::int64_t sector) const {
    // The last block whose first run starts at or before sector, then the run within it.
    auto block =
        std::upper_bound(blocks_.begin(), blocks_.end(), sector,
                         [](std::int64_t s, const std::vector<std::uint64_t>& b) { return s < StartOf(b.front()); });
    // upper_bound gives the first block past the sector, so the one before holds it. The first run
    // starts at 0 and no block is left empty, so this cannot fall below zero as long as the map
    // has a run and the sector is not negative.
    std::size_t b = static_cast<std::size_t>(block - blocks_.begin()) - 1;
    const auto& runs = blocks_[b];
    auto run = std::upper_bound(runs.begin(), runs.end(), sector,
                                [](std::int64_t s, std::uint64_t r) { return s < StartOf(r); });
    return {b, static_cast<std::size_t>(run - runs.begin()) - 1};
}

// Steps to the following run, over a block's end if need be. After false, `at` lies past the last
// block and must not be used to look up a run.
bool RescueMap::Next(Position& at) const {
    if (++at.index < blocks_[at.block].size()) return true;
    at.index = 0;
    return ++at.block < blocks_.size();
}

// With runs starting at 0, 10 and 30 and an extent of 100, the ends are 10, 30 and 100.
std::int64_t RescueMap::EndOf(Position at) const {
    Position next = at;
    return Next(next) ? StartOf(blocks_[next.block][next.index]) : extent_;
}

SectorStatus RescueMap::StatusAt(std::int64_t sector) const {
    if (sector < 0 || sector >= extent_) return SectorStatus::NonTried;
    Position at = Find(sector);
    return StatusOf(blocks_[at.block][at.index]);
}

// Gives a range one status and keeps neighbouring runs different. Take runs 0 non-tried, 10
// finished, 30 non-tried and an extent of 100: Set(30, 10, Finished) drops the run at 30, adds
// none there because sector 29 is finished already, and puts in 40 non-tried, leaving 0, 10, 40.
// An empty range or a negative start is ignored.
void RescueMap::Set(std::int64_t start, std::int64_t sectors, SectorStatus status) {
    if (start < 0 || sectors <= 0) return;
    const std::int64_t end = start + sectors;
    Grow(end);
    // Every run start inside [start, end] goes; then the new run and the status that resumes
    // at end are put in, each unless the run before it already has its status. The run
    // after end differs from the one that held end, so nothing merges behind.
    const bool endInside = end < extent_;
    // Both statuses around the range are read before anything is erased, since the runs about to
    // go are what tells them.
    const SectorStatus after = endInside ? StatusAt(end) : SectorStatus::NonTried;
    const bool mergesBefore = start > 0 && StatusAt(start - 1) == status;
    auto byStart = [](std::int64_t s, std::uint64_t run) { return s < StartOf(run); };

    Position first = Find(start);
    const std::size_t b = first.block;
    auto& runs = blocks_[b];
    // A run that starts before the range stays and is cut short by whatever follows it; one that
    // starts exactly at it is replaced.
    const std::size_t insertAt = StartOf(runs[first.index]) < start ? first.index + 1 : first.index;
    auto to = std::upper_bound(runs.begin() + static_cast<std::ptrdiff_t>(insertAt), runs.end(), end, byStart);
    runCount_ -= static_cast<std::size_t>(to - (runs.begin() + static_cast<std::ptrdiff_t>(insertAt)));
    runs.erase(runs.begin() + static_cast<std::ptrdiff_t>(insertAt), to);
    // The range may reach into later blocks. One left without runs is removed; the first that
    // keeps a run ends the loop, because its remaining starts lie after `end`.
    while (b + 1 < blocks_.size() && StartOf(blocks_[b + 1].front()) <= end) {
        auto& later = blocks_[b + 1];
        auto cut = std::upper_bound(later.begin(), later.end(), end, byStart);
        runCount_ -= static_cast<std::size_t>(cut - later.begin());
        later.erase(later.begin(), cut);
        if (!later.empty()) break;
        blocks_.erase(blocks_.begin() + static_cast<std::ptrdiff_t>(b + 1));
    }

    std::uint64_t fresh[2];
    std::size_t count = 0;
    if (!mergesBefore) fresh[count++] = Pack(start, status);
    if (endInside && after != status) fresh[count++] = Pack(end, after);
    auto& block = blocks_[b];
    // Grow by an eighth, not by doubling: the blocks are most of the map's memory.
    if (block.size() + count > block.capacity()) block.reserve(block.size() + count + block.size() / 8);
    block.insert(block.begin() + static_cast<std::ptrdiff_t>(insertAt), fresh, fresh + count);
    runCount_ += count;
    // The block's runs all fell in the range and the new status merges with the previous block's
    // last run. The first block cannot end up here: at start 0 there is nothing to merge with, so
    // a run is put in.
    if (block.empty()) {
        blocks_.erase(blocks_.begin() + static_cast<std::ptrdiff_t>(b));
    } else if (block.size() > kBlockRuns) {
        // 513 runs become 256 here and 257 in a new block right behind, so starts stay in order
        // across blocks.
        std::vector<std::uint64_t> upper(block.begin() + kBlockRuns / 2, block.end());
        block.resize(kBlockRuns / 2);
        block.shrink_to_fit();
        blocks_.insert(blocks_.begin() + static_cast<std::ptrdiff_t>(b + 1), std::move(upper));
    }
}

// Visits the runs that overlap [from, to), cut to that range and in sector order, until visit
// returns false. With runs at 0, 10 and 30, the range 5 to 20 gives 5 to 9 and 10 to 19. The walk
// holds a position in the blocks, so visit must not change the map.
void RescueMap::ForEachRun(std::int64_t from, std::int64_t to,
                           const std::function<bool(const SectorRun&)>& visit) const {
    from = std::max<std::int64_t>(from, 0);
    to = std::min(to, extent_);
    if (from >= to) return;
    Position at = Find(from);
    while (true) {
        std::int64_t start = std::max(StartOf(blocks_[at.block][at.index]), from);
        std::int64_t end = std::min(EndOf(at), to);
        if (!visit(SectorRun{start, end - start, StatusOf(blocks_[at.block][at.index])})) return;
        if (end >= to || !Next(at)) return;
    }
}

std::vector<SectorRun> RescueMap::Runs() const {
    std::vector<SectorRun> runs;
    runs.reserve(runCount_);
    ForEachRun([&](const SectorRun& run) {
        runs.push_back(run);
        return true;
    });
    return runs;
}

// A run that reaches over `from` or `to` still counts as one area, with only its sectors inside
// the range.
StatusFigures RescueMap::Figures(std::int64_t from, std::int64_t to) const {
    StatusFigures figures;
    ForEachRun(from, to, [&](const SectorRun& run) {
        int i = StatusFigures::Index(run.status);
        figures.sectors[i] += run.sectors;
        figures.areas[i] += 1;
        return true;
    });
    return figures;
}

// --- Mapfile text -------------------------------------------------------------------------

namespace {

// At least eight digits: 4096 gives 0x00001000. The cast keeps all 64 bits, so an identity with
// its top bit set is written whole.
std::string Hex(std::int64_t value) {
    char text[32];
    std::snprintf(text, sizeof text, "0x%08" PRIX64, static_cast<std::uint64_t>(value));
    return text;
}

// A path in double quotes, with backslash, quote and control bytes escaped so that no
// path can end the comment line or be misread; other bytes (UTF-8, GBK) pass unchanged.
std::string QuotedPath(const std::string& path) {
    std::string text = "\"";
    // Unsigned, because as a signed char a byte from 0x80 up would be negative and pass for a
    // control byte.
    for (unsigned char c : path) {
        if (c == '\\' || c == '"') {
            text += '\\';
            text += static_cast<char>(c);
        } else if (c < 0x20 || c == 0x7F) {
            char escape[8];
            // Two digits, as ParseQuotedPath expects: a line feed becomes \x0A.
            std::snprintf(escape, sizeof escape, "\\x%02X", c);
            text += escape;
        } else {
            text += static_cast<char>(c);
        }
    }
    return text + "\"";
}

// The '#' makes these records plain comments to other readers of mapfiles.
constexpr std::string_view kNotePrefix = "# k2f ";

// Gathers text and hands it to put once a chunk is full. It holds put by reference, so put must
// outlive it, and its destruction flushes nothing: the owner has to call Flush for the rest.
class ChunkedWriter {
public:
    explicit ChunkedWriter(const std::function<bool(std::string_view)>& put) : put_(put) {
        // The spare bytes let a short line run past the chunk size without a reallocation.
        buffer_.reserve(kChunk + 256);
    }
    bool Add(std::string_view text) {
        buffer_ += text;
        return buffer_.size() < kChunk || Flush();
    }
    bool Flush() {
        // An empty buffer counts as success without a call of put. The text is dropped even when
        // put fails, so it is not offered twice.
        bool ok = buffer_.empty() || put_(buffer_);
        buffer_.clear();
        return ok;
    }

private:
    static constexpr std::size_t kChunk = 1 << 20;
    const std::function<bool(std::string_view)>& put_;
    std::string buffer_;
};

}  // namespace

// Once a piece cannot be written, `ok` stays false and no more text is added. The last piece goes
// out only in the final Flush, so its result counts too.
bool WriteMapfile(const RescueMap& map, const MapfileState& state, const MapfileNotes* notes,
                  const std::function<bool(std::string_view)>& put) {
    ChunkedWriter out(put);
    bool ok = out.Add("# Mapfile. Created by Kestrand2File\n");
    if (notes != nullptr) {
        ok = ok && out.Add(
                       "# The source, the outputs with their lengths when the export first started, and each row:\n"
                       "# position, number, start sector, sectors, output, offset in the output.\n");
        ok = ok && out.Add(std::string(kNotePrefix) + "source " + Hex(notes->sourceLength) + " " +
                           QuotedPath(notes->source) + "\n");
        // Rows name an output by its index, and the parser wants outputs numbered from 0 without
        // gaps and ahead of the rows that use them.
        for (std::size_t i = 0; ok && i < notes->outputs.size(); ++i) {
            const MapfileOutput& output = notes->outputs[i];
            ok = out.Add(std::string(kNotePrefix) + "output " + std::to_string(i) + " " + Hex(output.lengthAtStart) +
                         " " + QuotedPath(output.path) + "\n");
            // Written only when a part of the identity is not zero, and right after its output,
            // because the parser ties it to the latest one.
            if (ok && (output.volume != 0 || output.index != 0))
                ok = out.Add(std::string(kNotePrefix) + "file " + std::to_string(i) + " " +
                             Hex(static_cast<std::int64_t>(output.volume)) + " " +
                             Hex(static_cast<std::int64_t>(output.index)) + "\n");
        }
        for (std::size_t i = 0; ok && i < notes->rows.size(); ++i) {
            const MapfileRow& row = notes->rows[i];
            ok = out.Add(std::string(kNotePrefix) + "row " + std::to_string(row.position) + " " +
                         std::to_string(row.sequenceNumber) + " " + std::to_string(row.startSector) + " " +
                         std::to_string(row.sectors) + " " + std::to_string(row.output) + " " + Hex(row.outputOffset) +
                         "\n");
        }
    }
    char line[96];
    std::snprintf(line, sizeof line, "# current_pos  current_status  current_pass\n%-14s %c               %d\n",
                  Hex(state.currentPosition).c_str(), state.currentStatus, state.currentPass);
    ok = ok && out.Add(line) && out.Add("#      pos        size  status\n");
    if (!ok) return false;
    // Sectors become bytes: 16 sectors from sector 8 are written as 0x00001000 and 0x00002000. The
    // first failed Add ends the walk.
    map.ForEachRun([&](const SectorRun& run) {
        std::snprintf(line, sizeof line, "0x%08" PRIX64 "  0x%08" PRIX64 "  %c\n",
                      static_cast<std::uint64_t>(run.start * kSector),
                      static_cast<std::uint64_t>(run.sectors * kSector), static_cast<char>(run.status));
        ok = out.Add(line);
        return ok;
    });
    return ok && out.Flush();
}

// The callback always returns true, so WriteMapfile's result is not needed.
std::string FormatMapfile(const RescueMap& map, const MapfileState& state, const MapfileNotes* notes) {
    std::string text;
    WriteMapfile(map, state, notes, [&](std::string_view piece) {
        text += piece;
        return true;
    });
    return text;
}

// Regions may come unsorted, touch or overlap, since Set orders and merges them: 5 sectors from 10
// and 5 from 15 give one finished block of 10 sectors, after a non-tried one for sectors 0 to 9.
std::string FormatDomainMapfile(const std::vector<SectorRegion>& regions) {
    RescueMap map;
    for (const SectorRegion& region : regions) {
        if (region.startSector >= 0 && region.sectors > 0)
            map.Set(region.startSector, region.sectors, SectorStatus::Finished);
    }
    return FormatMapfile(map, MapfileState{}, nullptr);
}

// --- Parser -------------------------------------------------------------------------------

namespace {

// The next field of a line: up to whitespace; a '#' after whitespace starts a comment.
std::string_view NextField(std::string_view& rest) {
    // When nothing is left or a comment starts, `rest` is emptied as well, so further calls keep
    // giving an empty field. A '#' inside a field belongs to it.
    std::size_t begin = rest.find_first_not_of(" \t");
    if (begin == std::string_view::npos || rest[begin] == '#') {
        rest = {};
        return {};
    }
    std::size_t end = rest.find_first_of(" \t", begin);
    std::string_view field = rest.substr(begin, end == std::string_view::npos ? std::string_view::npos : end - begin);
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end);
    return field;
}

enum class NumberText { Ok, NotANumber, TooLarge };

// A non-negative integer as C++ spells it: decimal, 0x hexadecimal or 0 octal, at most `limit`.
NumberText ReadInteger(std::string_view text, std::int64_t& value, std::int64_t limit, bool decimalOnly = false) {
    // "010" is 8, or 10 with decimalOnly; "08" is no number, while a lone "0" stays decimal.
    int base = 10;
    if (!decimalOnly && text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    } else if (!decimalOnly && text.size() > 1 && text[0] == '0') {
        base = 8;
        text.remove_prefix(1);
    }
    if (text.empty()) return NumberText::NotANumber;
    std::uint64_t result = 0;
    bool tooLarge = false;
    // Dividing the limit instead of multiplying the result avoids overflow. With a limit of 20,
    // "21" reaches digit 1 with result 2, more than (20 - 1) / 10 = 1, so it is too large; "20"
    // passes, as (20 - 0) / 10 = 2. The limit must not be smaller than a digit, or the unsigned
    // subtraction wraps.
    for (char c : text) {
        int digit = c >= '0' && c <= '9'   ? c - '0'
                    : c >= 'a' && c <= 'f' ? c - 'a' + 10
                    : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                           : 99;
        if (digit >= base) return NumberText::NotANumber;
        // Past the limit the digits are still checked, so a text that is no number says so.
        if (tooLarge || result > (static_cast<std::uint64_t>(limit) - static_cast<std::uint64_t>(digit)) /
                                     static_cast<std::uint64_t>(base)) {
            tooLarge = true;
            continue;
        }
        result = result * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(digit);
    }
    if (tooLarge) return NumberText::TooLarge;
    value = static_cast<std::int64_t>(result);
    return NumberText::Ok;
}

// False for a malformed number and for one past INT64_MAX alike; ReadInteger tells them apart.
bool ParseInteger(std::string_view text, std::int64_t& value, bool decimalOnly = false) {
    return ReadInteger(text, value, INT64_MAX, decimalOnly) == NumberText::Ok;
}

std::string TooLargeText(const char* what) { return std::string(what) + "超出范围（最大 2^61 字节）"; }

// The enum's values are the mapfile's own characters, so the table also serves as the list of
// accepted ones.
bool ParseBlockStatus(std::string_view text, SectorStatus& status) {
    if (text.size() != 1) return false;
    for (SectorStatus s : kStatuses) {
        if (static_cast<char>(s) == text[0]) {
            status = s;
            return true;
        }
    }
    return false;
}

// Undoes QuotedPath. A bare quote inside, an unknown escape or a missing digit fails, and `path`
// may then hold the part already read.
bool ParseQuotedPath(std::string_view text, std::string& path) {
    if (text.size() < 2 || text.front() != '"' || text.back() != '"') return false;
    text = text.substr(1, text.size() - 2);
    path.clear();
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '"') return false;
        if (c != '\\') {
            path += c;
            continue;
        }
        // Catches a text whose closing quote is itself escaped, which leaves a backslash at the
        // end.
        if (++i >= text.size()) return false;
        if (text[i] == '\\' || text[i] == '"') {
            path += text[i];
        } else if (text[i] == 'x' && i + 2 < text.size()) {
            std::int64_t byte = 0;
            if (!ParseInteger(std::string("0x") + std::string(text.substr(i + 1, 2)), byte)) return false;
            path += static_cast<char>(byte);
            i += 2;
        } else {
            return false;
        }
    }
    return true;
}

}  // namespace

// Returns false so that callers can return it directly. AddLine refuses lines from then on, so the
// first error is the one kept.
bool MapfileParser::Fail(std::string reason) {
    failed_ = true;
    error_ = {line_, std::move(reason)};
    return false;
}

// Reads one record, the text after the prefix. The lambdas share `rest` and take from its front,
// so a record's numbers have to be read before its path. Unlike an ordinary comment, a record of
// unknown kind is an error.
bool MapfileParser::AddNote(std::string_view text) {
    std::string_view rest = text;
    std::string_view kind = NextField(rest);
    // Each value at most its limit; false with the reason given.
    std::string why;
    auto integers = [&](std::int64_t* values, const std::int64_t* limits, int count) {
        for (int i = 0; i < count; ++i) {
            // A number past its limit leaves its own reason in `why`, which fail() prefers to the
            // general message.
            const NumberText read = ReadInteger(NextField(rest), values[i], limits[i]);
            if (read == NumberText::TooLarge) why = "记录中的数值超出范围";
            if (read != NumberText::Ok) return false;
        }
        return true;
    };
    // The quoted path is the rest of the line: it may hold spaces and '#'.
    auto path = [&](std::string& into) {
        std::size_t begin = rest.find_first_not_of(" \t");
        if (begin == std::string_view::npos) return false;
        std::string_view quoted = rest.substr(begin);
        while (!quoted.empty() && (quoted.back() == ' ' || quoted.back() == '\t')) quoted.remove_suffix(1);
        return ParseQuotedPath(quoted, into);
    };
    auto fail = [&](const char* malformed) { return Fail(why.empty() ? std::string(malformed) : why); };
    hasNotes_ = true;
    constexpr std::int64_t kRowLimit = INT32_MAX;
    constexpr std::int64_t kSectorLimit = kMaxMapfileBytes / kSector;
    if (kind == "source") {
        const std::int64_t limits[] = {kMaxMapfileBytes};
        if (!integers(&notes_.sourceLength, limits, 1) || !path(notes_.source)) return fail("源记录格式不正确");
    } else if (kind == "output") {
        std::int64_t values[2];
        const std::int64_t limits[] = {INT64_MAX, kMaxMapfileBytes};
        MapfileOutput output;
        if (!integers(values, limits, 2) || !path(output.path)) return fail("输出文件记录格式不正确");
        // The number must be the index this output is about to get, so that a row's output number
        // can index the list.
        if (values[0] != static_cast<std::int64_t>(notes_.outputs.size())) return Fail("输出文件记录的编号不连续");
        output.lengthAtStart = values[1];
        notes_.outputs.push_back(std::move(output));
    } else if (kind == "file") {
        // The identity of the output before it: any 64-bit pattern, in hexadecimal.
        std::int64_t number = 0;
        std::uint64_t identity[2] = {0, 0};
        if (!ParseInteger(NextField(rest), number)) return Fail("an output file record is malformed");
        // An identity may use all 64 bits, which ReadInteger cannot return, so strtoull reads it.
        // `end` stays null when the 0x is missing; overflow shows in errno, hence the reset before
        // each call.
        for (std::uint64_t& value : identity) {
            const std::string field(NextField(rest));
            char* end = nullptr;
            errno = 0;
            value = field.size() > 2 && field[0] == '0' && (field[1] == 'x' || field[1] == 'X')
                        ? std::strtoull(field.c_str() + 2, &end, 16)
                        : 0;
            if (end == nullptr || *end != '\0' || end == field.c_str() + 2 || errno != 0)
                return Fail("an output file record is malformed");
        }
        // With two outputs recorded, the number must be 1.
        if (!NextField(rest).empty() || notes_.outputs.empty() ||
            number != static_cast<std::int64_t>(notes_.outputs.size()) - 1)
            return Fail("an output file record does not follow its output");
        notes_.outputs.back().volume = identity[0];
        notes_.outputs.back().index = identity[1];
    } else if (kind == "row") {
        std::int64_t values[6];
        // These limits also keep the sum of start and sectors below from overflowing; the offset
        // check divides the room left instead of multiplying the sectors.
        const std::int64_t limits[] = {kRowLimit, kRowLimit, kSectorLimit, kSectorLimit, INT64_MAX, kMaxMapfileBytes};
        if (!integers(values, limits, 6) || !NextField(rest).empty()) return fail("行记录格式不正确");
        if (values[4] >= static_cast<std::int64_t>(notes_.outputs.size())) return Fail("行记录指向没有记录的输出文件");
        // The region, and its place in its output, end within the limit too.
        if (values[2] + values[3] > kSectorLimit || values[3] > (kMaxMapfileBytes - values[5]) / kSector)
            return Fail("行记录的区域超出范围（最大 2^61 字节）");
        notes_.rows.push_back({values[0], values[1], values[2], values[3], values[4], values[5]});
    } else {
        return Fail("未知的记录");
    }
    return true;
}

// Turns a block of bytes into sectors, with extentBytes as the place where the next block must
// start. Bytes 100 to 1099 touch sectors 0 to 2 but fill only sector 1: a finished block marks
// sector 1 alone, any other status all three.
bool MapfileParser::AddBlock(std::int64_t position, std::int64_t size, SectorStatus status) {
    // ddrescue's tools take a first block after 0 (what lies before it is non-tried).
    if (hasBlock_ && position != parsed_.extentBytes) return Fail("区块的起点不是上一区块的终点");
    hasBlock_ = true;
    // Compared by subtraction, as the position is already within the limit while the sum is not
    // yet known to be.
    if (size > kMaxMapfileBytes - position) return Fail(TooLargeText("区块的终点"));
    parsed_.extentBytes = position + size;
    if (size == 0) return true;
    // A sector is finished only when all its bytes are: finished blocks shrink to the whole
    // sectors inside them, the others widen to the sectors they touch.
    std::int64_t first = position / kSector;
    std::int64_t end = (position + size + kSector - 1) / kSector;
    if (status == SectorStatus::Finished) {
        first = (position + kSector - 1) / kSector;
        end = (position + size) / kSector;
    }
    // A finished block that fills no sector marks nothing: bytes 100 to 199 give first 1 and end
    // 0.
    if (end > first) parsed_.map.Set(first, end - first, status);
    return true;
}

// Takes one line without its line feed. The first line with fields is the state line, the later
// ones are blocks; once a line has failed, further ones are refused.
bool MapfileParser::AddLine(std::string_view line) {
    if (failed_) return false;
    ++line_;
    // NextField parts fields only at spaces and tabs, so the CR of a CR LF would otherwise join
    // the last field.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // Has to come before the split into fields, where a record would be dropped as a comment.
    if (line.substr(0, kNotePrefix.size()) == kNotePrefix) return AddNote(line.substr(kNotePrefix.size()));
    std::string_view rest = line;
    std::string_view fields[3];
    for (auto& field : fields) field = NextField(rest);
    if (fields[0].empty()) return true;  // blank or comment
    if (!NextField(rest).empty()) return Fail("多于三个字段");
    if (!hasState_) {
        std::int64_t position = 0, pass = 0;
        const NumberText read = ReadInteger(fields[0], position, kMaxMapfileBytes);
        if (read == NumberText::TooLarge) return Fail(TooLargeText("状态行的位置"));
        if (read != NumberText::Ok) return Fail("状态行的位置不是数字");
        if (fields[1].size() != 1 || std::string_view("?*/-FG+").find(fields[1][0]) == std::string_view::npos) {
            return Fail("状态行的状态不是 ? * / - F G + 之一");
        }
        // Older mapfiles have no pass; it is then the first.
        if (!fields[2].empty() && (!ParseInteger(fields[2], pass, true) || pass < 1 || pass > INT32_MAX)) {
            return Fail("状态行的遍数不是正的十进制整数");
        }
        parsed_.state = {position, fields[1][0], fields[2].empty() ? 1 : static_cast<int>(pass)};
        hasState_ = true;
        return true;
    }
    std::int64_t position = 0, size = 0;
    SectorStatus status{};
    const NumberText readPosition = ReadInteger(fields[0], position, kMaxMapfileBytes);
    const NumberText readSize = ReadInteger(fields[1], size, kMaxMapfileBytes);
    // A malformed number is reported ahead of a range error, whichever of the two fields holds it.
    if (readPosition == NumberText::NotANumber || readSize == NumberText::NotANumber)
        return Fail("位置和大小必须是数字");
    if (readPosition == NumberText::TooLarge) return Fail(TooLargeText("区块的位置"));
    if (readSize == NumberText::TooLarge) return Fail(TooLargeText("区块的大小"));
    if (!ParseBlockStatus(fields[2], status)) return Fail("区块状态不是 ? * / - + 之一");
    return AddBlock(position, size, status);
}

// On success the map is moved out, so the parser must not be used for more lines; on failure
// `result` is left as it was.
bool MapfileParser::Finish(ParsedMapfile& result, MapfileError& error) {
    if (!failed_ && !hasState_) {
        line_ = 0;
        Fail("没有状态行");
    }
    if (failed_) {
        error = error_;
        return false;
    }
    if (hasNotes_) parsed_.notes = notes_;
    // A partial sector at the end is not finished.
    std::int64_t extent = (parsed_.extentBytes + kSector - 1) / kSector;
    // One finished block of 1100 bytes fills sectors 0 and 1 but needs three, so sector 2 is added
    // as non-tried.
    if (extent > parsed_.map.Extent())
        parsed_.map.Set(parsed_.map.Extent(), extent - parsed_.map.Extent(), SectorStatus::NonTried);
    result = std::move(parsed_);
    return true;
}

// A failed line ends the loop and Finish reports it. A line feed at the very end of the text adds
// no empty line.
bool ParseMapfile(std::string_view text, ParsedMapfile& result, MapfileError& error) {
    MapfileParser parser;
    while (!text.empty()) {
        std::size_t end = text.find('\n');
        if (!parser.AddLine(text.substr(0, end))) break;
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    }
    return parser.Finish(result, error);
}

}  // namespace k2f
