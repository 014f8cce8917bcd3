#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace k2f {

// Columns a UTF-8 text takes on a terminal: East Asian wide and full-width characters two,
// the rest one.
int TerminalWidth(std::string_view text);

// The text cut, at a character's edge, to fewer than `columns` terminal columns, so that a
// line rewritten in place never wraps onto a second line; whole when columns is 0
// (unknown) or the text fits.
std::string FitTerminalLine(std::string_view text, int columns);

// A progress line fitted to fewer than `columns` terminal columns: a line of fields (" | "
// between them) too wide keeps its first fields that fit and its last, where the time left
// stands and the note on a read that does not return is appended, so that is never what is
// cut off; any other text, or a last field too wide itself, is cut as FitTerminalLine cuts.
std::string FitProgressLine(std::string_view text, int columns);

// Where a progress line says the command stands, as against how far it got: for a line of
// fields (" | " between them, as the export's) its first field, the pass, and how many
// fields it has, which grows when the first read fails (the rescue's figures) and at the
// first outage; empty for any other caption, which therefore never starts a stage.
std::string ProgressLineStage(std::string_view line);

// How often progress reaches stderr. A terminal's line is rewritten a few times a second,
// enough to follow and few enough that a slow terminal (a serial console, ssh over a bad
// link) never holds the command up; a log gets a line every few seconds, so a day's rescue
// stays readable.
struct ProgressPace {
    std::uint32_t intervalMs = 250;  // at most one line this often
    std::uint32_t stageGapMs = 0;    // a line of a new stage, as soon as this has passed
    std::uint32_t firstAfterMs = 0;  // nothing before the command has run this long
};
inline constexpr ProgressPace kTerminalPace{250, 0, 0};
inline constexpr ProgressPace kLogPace{10000, 1000, 1000};

// Decides which of a stream of progress lines are written: the first once the command has
// run firstAfterMs, then a line of a new stage once stageGapMs has passed since the last
// one written, any other once intervalMs has. A line held back is written as soon as it is
// due (Due), so what shows is never older than the interval while the command keeps
// asking; a line the same as the one written is not written again. Times are milliseconds
// of one clock; it reads none itself.
class ProgressThrottle {
public:
    ProgressThrottle(ProgressPace pace, std::uint32_t start) : pace_(pace), start_(start) {}

    // The newest line: true when it is to be written now (it then counts as written);
    // otherwise it is held until Due.
    bool Offer(std::string_view line, std::uint32_t now);
    // True when the line held back is to be written now (it then counts as written).
    bool Due(std::uint32_t now);
    // The line written is gone from the screen (a message was printed over it): the
    // newest line is written again once due, even if it has not changed.
    void Cleared();
    // Nothing is held any more: the command's last line was printed on its own.
    void Drop() { held_ = false; }

private:
    bool DueNow(std::uint32_t now) const;
    void Take(std::uint32_t now);

    ProgressPace pace_;
    std::uint32_t start_;
    std::uint32_t last_ = 0;  // when the last line was written
    bool anyWritten_ = false;
    std::string written_;  // the last line written
    std::string writtenStage_;
    std::string newest_;
    std::string newestStage_;
    bool held_ = false;
};

}  // namespace k2f
