#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace k2f {

// What is known of a sector of the source, as GNU ddrescue's block statuses.
enum class SectorStatus : char {
    NonTried = '?',    // not read yet
    NonTrimmed = '*',  // inside a large read that failed
    NonScraped = '/',  // between the trimmed edges of a failed area
    BadSector = '-',   // failed when read on its own
    Finished = '+',    // read and written
};

// A run of sectors with one status: [start, start + sectors), sectors > 0. In 512-byte
// sectors of the source, like the hit list.
struct SectorRun {
    std::int64_t start = 0;
    std::int64_t sectors = 0;
    SectorStatus status = SectorStatus::NonTried;
    std::int64_t End() const { return start + sectors; }
    bool operator==(const SectorRun&) const = default;
};

// Sectors and areas of each status, as ddrescuelog -t counts them.
struct StatusFigures {
    std::int64_t sectors[5] = {};
    std::int64_t areas[5] = {};
    std::int64_t Sectors(SectorStatus status) const { return sectors[Index(status)]; }
    std::int64_t Areas(SectorStatus status) const { return areas[Index(status)]; }
    static int Index(SectorStatus status);
};

// The status of every sector from 0 to Extent(), held as a sorted list of runs, adjacent
// runs always of different statuses. Sectors never set are non-tried. The runs are kept
// in blocks of a few hundred packed entries, so a map of millions of bad areas takes a
// few bytes per run and a change costs a search and a short move, not a copy of the list.
class RescueMap {
public:
    RescueMap() = default;
    // A map of extentSectors non-tried sectors.
    explicit RescueMap(std::int64_t extentSectors);

    std::int64_t Extent() const { return extent_; }
    // Sets [start, start + sectors) to status; a range beyond the extent grows it, the gap
    // non-tried. Negative starts and counts are ignored.
    void Set(std::int64_t start, std::int64_t sectors, SectorStatus status);
    // Status of one sector; non-tried beyond the extent.
    SectorStatus StatusAt(std::int64_t sector) const;
    // Calls visit with each run that overlaps [from, to), cut to that range, in order;
    // stops early when visit returns false.
    void ForEachRun(std::int64_t from, std::int64_t to, const std::function<bool(const SectorRun&)>& visit) const;
    void ForEachRun(const std::function<bool(const SectorRun&)>& visit) const { ForEachRun(0, extent_, visit); }
    std::vector<SectorRun> Runs() const;
    std::size_t RunCount() const { return runCount_; }
    // Figures over [from, to): runs cut to the range; areas count runs that overlap it.
    StatusFigures Figures(std::int64_t from, std::int64_t to) const;
    StatusFigures Figures() const { return Figures(0, extent_); }

private:
    struct Position {
        std::size_t block;
        std::size_t index;
    };
    static std::uint64_t Pack(std::int64_t start, SectorStatus status);
    static std::int64_t StartOf(std::uint64_t run) { return static_cast<std::int64_t>(run >> 3); }
    static SectorStatus StatusOf(std::uint64_t run);
    // The run that holds sector (0 <= sector < extent).
    Position Find(std::int64_t sector) const;
    std::int64_t EndOf(Position at) const;
    bool Next(Position& at) const;
    void Grow(std::int64_t extentSectors);

    std::vector<std::vector<std::uint64_t>> blocks_;  // each non-empty; starts ascending
    std::int64_t extent_ = 0;
    std::size_t runCount_ = 0;
};

// Status line of a mapfile: where the rescue was and in which phase and pass.
struct MapfileState {
    std::int64_t currentPosition = 0;  // bytes
    char currentStatus = '?';          // ? * / - F G +
    int currentPass = 1;
};

// Kestrand2File's own records in a mapfile, in comment lines that ddrescue skips: what a
// resume needs to write the same bytes to the same places.
struct MapfileOutput {
    std::string path;
    std::int64_t lengthAtStart = 0;  // bytes the output held when the export first started
    // Which file it is (FileIdentity's volume and index) once the export has opened it;
    // both 0 when not recorded.
    std::uint64_t volume = 0;
    std::uint64_t index = 0;
    bool operator==(const MapfileOutput&) const = default;
};
struct MapfileRow {
    std::int64_t position = 0;        // 0-based position in the list
    std::int64_t sequenceNumber = 0;  // the row's number (first column)
    std::int64_t startSector = 0;
    std::int64_t sectors = 0;
    std::int64_t output = 0;        // index into MapfileNotes::outputs
    std::int64_t outputOffset = 0;  // bytes
    bool operator==(const MapfileRow&) const = default;
};
struct MapfileNotes {
    std::string source;
    std::int64_t sourceLength = 0;  // bytes
    std::vector<MapfileOutput> outputs;
    std::vector<MapfileRow> rows;
    bool operator==(const MapfileNotes&) const = default;
};

// Writes the mapfile in GNU ddrescue's format: heading comments (ours among them when
// notes are given), the status line, then one "pos size status" line per run, positions
// and sizes in bytes in hexadecimal, contiguous from 0 to the map's extent. Text goes to
// put in pieces; false as soon as put returns false.
bool WriteMapfile(const RescueMap& map, const MapfileState& state, const MapfileNotes* notes,
                  const std::function<bool(std::string_view)>& put);
std::string FormatMapfile(const RescueMap& map, const MapfileState& state, const MapfileNotes* notes);

// A domain mapfile for ddrescue -m: the given regions (start sector, sectors) finished,
// the rest non-tried, overlapping and touching regions merged, from 0 to the end of the
// last region. Regions of no sectors are left out.
struct SectorRegion {
    std::int64_t startSector = 0;
    std::int64_t sectors = 0;
};
std::string FormatDomainMapfile(const std::vector<SectorRegion>& regions);

// A parsed mapfile: ddrescue's or ours. Byte positions that do not fall on sector
// boundaries are widened to whole sectors for the statuses other than finished, so a
// sector counts as finished only when all its bytes are.
struct ParsedMapfile {
    MapfileState state;
    RescueMap map;
    std::int64_t extentBytes = 0;
    std::optional<MapfileNotes> notes;  // when the file holds our records
};
struct MapfileError {
    std::int64_t line = 0;  // 1-based; 0 when the file as a whole is at fault
    std::string reason;
};

// The largest byte figure a mapfile may give: a position, a size, where a block, a row's
// region or its place in its output ends, a length (2 EiB, past any medium). Sums of a
// few such figures, as a resume makes them, stay within 64 bits.
inline constexpr std::int64_t kMaxMapfileBytes = std::int64_t{1} << 61;

// Reads a mapfile line by line. A malformed line, a figure past kMaxMapfileBytes (a row
// number past 32 bits), blocks that are not contiguous from 0, and a missing status line
// are errors with the line number and the reason in Chinese.
class MapfileParser {
public:
    // False on the first error; the rest is then ignored.
    bool AddLine(std::string_view line);
    // The result of the lines added, or the error.
    bool Finish(ParsedMapfile& result, MapfileError& error);
    const MapfileError& Error() const { return error_; }

private:
    bool Fail(std::string reason);
    bool AddNote(std::string_view text);
    bool AddBlock(std::int64_t position, std::int64_t size, SectorStatus status);

    ParsedMapfile parsed_;
    MapfileNotes notes_;
    bool hasNotes_ = false;
    bool hasState_ = false;
    bool hasBlock_ = false;
    std::int64_t line_ = 0;
    MapfileError error_;
    bool failed_ = false;
};

// Parses a whole mapfile text: line ends LF or CR LF.
bool ParseMapfile(std::string_view text, ParsedMapfile& result, MapfileError& error);

}  // namespace k2f
