#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "search/Matcher.h"

namespace k2f {

// The most terms one search takes.
inline constexpr std::size_t kMaxSearchTerms = 1000;
// The largest modulus of an alignment.
inline constexpr std::uint32_t kMaxSearchModulus = 1u << 20;

// How the terms are matched.
struct SearchTermOptions {
    bool matchCase = false;  // 区分大小写: off folds single-byte ASCII letters
    bool utf16 = false;      // each text term also as UTF-16LE
};

// Why a term was refused: its line (1-based) and what is wrong with it.
struct TermProblem {
    std::size_t line = 0;
    std::string text;
};

// The patterns of the user's terms, one a line in UTF-8: text, encoded in the program's
// code page (and as UTF-16LE when asked), or "hex:" and hexadecimal bytes with `??` for
// any byte, spaces optional. Each pattern's term is the index of its line. False, with the
// first line that cannot be searched for named, when a line is empty, a text holds a
// character the code page lacks (or is no UTF-8), a hex: term is malformed, or there are
// more than kMaxSearchTerms lines; then nothing is to be searched.
bool CompileSearchTerms(const std::vector<std::string>& lines, const SearchTermOptions& options,
                        std::vector<SearchPattern>& patterns, TermProblem& problem);

// The lines of a terms file (UTF-8): split at LF, a CR before it dropped, a UTF-8 byte
// order mark at the start dropped, and the empty last line after a final LF left out.
std::vector<std::string> SplitTermLines(std::string_view text);

}  // namespace k2f
