// The search on any terms and bytes: the run over a source read in small pieces on
// several threads, with either filter, finds what a plain scan of every start finds.
// Input: an options byte, the terms one a line, two zero bytes, then the bytes searched.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "search/SearchRun.h"
#include "search/SearchTerms.h"

namespace {

// Holds only a view, so the input bytes must outlive it. A read that crosses the end gives the
// bytes that remain, and one at or past the end gives none.
class MemorySource : public k2f::SearchSource {
public:
    explicit MemorySource(std::string_view bytes) : bytes_(bytes) {}
    std::int64_t Length() override { return static_cast<std::int64_t>(bytes_.size()); }
    Piece Read(std::int64_t offset, std::uint8_t* data, std::size_t count) override {
        const std::size_t at = static_cast<std::size_t>(offset);
        // Testing the offset first keeps the unsigned subtraction from wrapping.
        const std::size_t n = at >= bytes_.size() ? 0 : std::min(count, bytes_.size() - at);
        std::memcpy(data, bytes_.data() + at, n);
        return {n, false, 0};
    }

private:
    std::string_view bytes_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* input, std::size_t size) {
    using namespace k2f;
    if (size < 1) return 0;
    const std::uint8_t options = input[0];
    const std::string_view rest(reinterpret_cast<const char*>(input + 1), size - 1);
    // The length 2 is given because a literal taken as a C string would end at its first zero.
    const std::size_t split = rest.find(std::string_view("\0\0", 2));
    if (split == std::string_view::npos) return 0;
    const std::vector<std::string> lines = SplitTermLines(rest.substr(0, split));
    // The cap bounds the plain scan below, which tries each pattern at each aligned start.
    const std::string_view data = rest.substr(split + 2, 4096);
    if (lines.size() > 16) return 0;
    std::vector<SearchPattern> patterns;
    TermProblem problem;
    if (!CompileSearchTerms(lines, {(options & 1) != 0, (options & 2) != 0}, patterns, problem)) return 0;
    static const std::uint32_t kModuli[] = {1, 1, 2, 3, 7, 16, 512, 1};
    // Bits 3 to 5 pick the modulus and bits 6 and 7 the remainder, reduced below it: options 0x58
    // gives modulus 3 and remainder 1, so starts 1, 4, 7 and so on count.
    const SearchAlignment alignment{kModuli[(options >> 3) & 7], (options >> 6) % kModuli[(options >> 3) & 7]};

    // The set merges patterns of one term that match at the same start, and orders by offset, then
    // term.
    std::set<std::pair<std::int64_t, std::uint32_t>> expected;
    for (std::size_t start = 0; start < data.size(); ++start) {
        if (start % alignment.modulus != alignment.remainder) continue;
        for (const SearchPattern& p : patterns) {
            if (p.value.empty() || start + p.value.size() > data.size()) continue;
            bool same = true;
            for (std::size_t i = 0; i < p.value.size() && same; ++i)
                same = (static_cast<std::uint8_t>(data[start + i]) & p.mask[i]) == p.value[i];
            if (same) expected.insert({static_cast<std::int64_t>(start), p.term});
        }
    }
    const MultiMatcher matcher(patterns, alignment, (options & 4) ? MatchFilter::BytePairs : MatchFilter::Fastest);
    MemorySource source(data);
    SearchRunOptions run;
    // Bit 5 also belongs to the modulus index, so 1024-byte reads go with its last four entries.
    run.readBytes = 512 + 512 * ((options >> 5) & 1);
    run.threads = 3;
    std::vector<SearchMatch> found;
    SearchCallbacks callbacks;
    // Appends without a lock, so calls must not overlap.
    callbacks.onMatches = [&](const std::vector<SearchMatch>& hits) {
        found.insert(found.end(), hits.begin(), hits.end());
        return true;
    };
    RunSearch(matcher, source, run, callbacks);
    std::vector<SearchMatch> want;
    for (const auto& [offset, term] : expected) want.push_back({offset, term});
    // Nothing sorts the found matches, so order and duplicates count too.
    if (found != want) std::abort();
    return 0;
}
