// One core's matching speed, without the source: MultiMatcher::Scan over random bytes in
// memory, for the term sets of bench/search.sh. The search as a whole is measured there,
// beside cat, rg and grep on the same image.
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "search/Matcher.h"
#include "search/SearchTerms.h"

namespace {

// Builds `count` distinct terms: the first 14 are the plain words, and later ones repeat them with
// their index appended, so i = 14 gives Kestrand14 and i = 63 gives invoice63.
std::vector<std::string> Words(std::size_t count) {
    static const char* const kWords[] = {"Kestrand", "PDF-1.",   "JFIF",    "password", "BEGIN RSA",
                                         "From:",    "Subject:", "invoice", "contract", "private",
                                         "account",  "balance",  "secret",  "report"};
    std::vector<std::string> words;
    for (std::size_t i = 0; i < count; ++i)
        words.push_back(std::string(kWords[i % 14]) + (i < 14 ? "" : std::to_string(i)));
    return words;
}

}  // namespace

int main() {
    using namespace k2f;
    std::vector<std::uint8_t> data(256u << 20);
    std::mt19937_64 random(1);
    // 256 MiB divides evenly by 8, so the inner loop never writes past the end. The fixed seed
    // gives every run the same bytes, which keeps hit counts comparable.
    for (std::size_t i = 0; i < data.size(); i += 8) {
        const std::uint64_t word = random();
        for (int k = 0; k < 8; ++k) data[i + k] = static_cast<std::uint8_t>(word >> (8 * k));
    }
    struct Case {
        const char* name;
        std::size_t terms;
        SearchTermOptions options;
        SearchAlignment alignment;
    };
    const Case cases[] = {{"8 terms, folded", 8, {}, {1, 0}},
                          {"8 terms + UTF-16LE (16 patterns)", 8, {false, true}, {1, 0}},
                          {"64 terms, folded", 64, {}, {1, 0}},
                          {"8 terms at offset mod 512 = 0", 8, {}, {512, 0}}};
    for (const Case& c : cases) {
        std::vector<SearchPattern> patterns;
        TermProblem problem;
        // The terms compile outside the timed part; a set that does not compile ends the whole run
        // with exit code 1.
        if (!CompileSearchTerms(Words(c.terms), c.options, patterns, problem)) return 1;
        const MultiMatcher matcher(patterns, c.alignment);
        std::vector<SearchMatch> out;
        double best = 1e9;
        for (int run = 0; run < 3; ++run) {
            // Clearing keeps the capacity gained in the first run, so later runs need not grow the
            // vector again, and the hit count printed below is that of the last run alone.
            out.clear();
            const auto start = std::chrono::steady_clock::now();
            matcher.Scan(data.data(), data.size(), 0, data.size(), out);
            best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        }
        // The buffer is 256 MiB, so 256 / best is MiB per second: a best run of 0.125 s prints
        // 2048.
        std::printf("%-36s %7.0f MiB/s on one core (%zu hits)\n", c.name, 256 / best, out.size());
    }
    return 0;
}
