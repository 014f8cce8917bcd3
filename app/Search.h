#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "search/Matcher.h"
#include "search/SearchRun.h"
#include "search/SearchTerms.h"

namespace k2f {

// What 同步搜索 searches for, taken when it starts.
struct SearchRequest {
    std::vector<std::string> lines;  // the terms as typed, one a line (UTF-8)
    SearchTermOptions terms;
    SearchAlignment alignment;
    // Sectors, both inclusive; a hit counts where it starts. None: from the first / to the last.
    std::optional<std::int64_t> fromSector;
    std::optional<std::int64_t> toSector;
    // A map of what was searched, in GNU ddrescue's format; when it holds this search
    // already, only what it does not mark searched is searched. Empty: none.
    std::string mapfilePath;
    // Keeps the list as it is where it outlasts the program (the command line's output
    // file); "" or why it could not. Given, the map is saved during the run as well, every
    // few seconds and after each area that could not be read, each time just after the
    // list: a map never marks searched an area whose hits a crash would lose. Not given
    // (the window, standard output), the map is saved at the end.
    std::function<std::string()> keepHits;
};

// What a search did, for its message, the status line and the command line's exit status.
struct SearchReport {
    bool cancelled = false;    // not started: no source chosen, the dialog cancelled, another command runs
    bool refused = false;      // a term, the alignment, the range or the source could not be used: nothing read
    bool stopped = false;      // 停止, Ctrl-C or a signal ended it
    bool listFull = false;     // the row limit ended it; the hits that fit were kept
    bool outOfMemory = false;  // a row could not be added; the rows before it were kept
    bool mapFailed = false;    // the map could not be written
    std::string failure;       // why it was refused or why it ended early
    std::uint64_t hits = 0;    // rows added
    std::vector<ByteSpan> unread;
    int firstError = 0;
    // The whole range was searched and every hit is in the list.
    bool Complete() const {
        return !cancelled && !refused && !stopped && !listFull && !outOfMemory && !mapFailed && unread.empty();
    }
};

// Why the alignment or range cannot be searched, or empty.
std::string CheckSearchBounds(const SearchRequest& request);

// The lines of the closing message: the areas not read, at most `limit` of them named and
// the rest counted, with the note that terms crossing them could not be found.
std::string SearchUnreadText(const SearchReport& report, std::size_t limit);
// The one summary line.
std::string SearchSummary(const SearchReport& report);

}  // namespace k2f

namespace k2f {

// The fields of the 同步搜索 dialog as the user left them. The dialog remembers nothing:
// each opens with these defaults.
struct SearchFormFields {
    std::string terms;  // one a line, LF or CR LF
    bool matchCase = false;
    bool utf16 = false;
    bool aligned = false;  // 仅在扇区边界: offset mod modulus = remainder
    std::string modulus = "512";
    std::string remainder = "0";
    std::string fromSector;  // empty: the first
    std::string toSector;    // empty: the last
};

// The request the fields ask for at 开始; false, with the message that names what to mend
// (a term's line, a field), when nothing can be searched yet.
bool TakeSearchForm(const SearchFormFields& fields, SearchRequest& request, std::string& why);

}  // namespace k2f
