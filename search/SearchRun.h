#pragma once
#include <atomic>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "search/Matcher.h"

namespace k2f {

// The source as the search reads it: one sequential reader, whatever the system.
class SearchSource {
public:
    struct Piece {
        std::size_t bytes = 0;  // good bytes from the offset asked for
        bool failed = false;    // the read failed right after them; else fewer bytes is the end
        int error = 0;
    };
    virtual ~SearchSource() = default;
    // Length in bytes, -1 when unknown.
    virtual std::int64_t Length() = 0;
    virtual Piece Read(std::int64_t offset, std::uint8_t* data, std::size_t count) = 0;
};

// Bytes [start, start + length) of the source.
struct ByteSpan {
    std::int64_t start = 0;
    std::int64_t length = 0;
    std::int64_t End() const { return start + length; }
    bool operator==(const ByteSpan&) const = default;
};

struct SearchRunOptions {
    // Hits counted where they start: within [from, to); to -1 is the end of the source.
    // A hit starting before `to` is found even when it ends past it.
    std::int64_t from = 0;
    std::int64_t to = -1;
    // One read of the source; each piece read is matched on one of the threads while the
    // reader goes on, so pieces small enough to stay in the processors' caches are best.
    std::size_t readBytes = 256 * 1024;
    // Threads that match the pieces; 0: the machine's cores.
    unsigned threads = 0;
    // After a failed read the search skips this much, twice as much after each further
    // failure in a row, at most maxSkipBytes.
    std::int64_t firstSkipBytes = 64 * 1024;
    std::int64_t maxSkipBytes = std::int64_t{1} << 30;
    // Looked at before every read: a stop raised outside the caller's progress calls.
    const volatile std::sig_atomic_t* interrupt = nullptr;
};

struct SearchProgress {
    std::int64_t doneBytes = 0;   // of the range, read or skipped: every hit before it is handed over
    std::int64_t totalBytes = 0;  // the range; -1 when the source's length is unknown
    std::uint64_t hits = 0;
    const std::vector<ByteSpan>* unread = nullptr;  // the areas of the range not read so far, in order
};

struct SearchCallbacks {
    // The hits of the bytes just matched, in ascending offset; false ends the search (the
    // list is full) after these.
    std::function<bool(const std::vector<SearchMatch>&)> onMatches;
    // After each piece; true ends the search (停止), keeping what was found.
    std::function<bool(const SearchProgress&)> onProgress;
};

struct SearchRunResult {
    bool stopped = false;          // a stop, an interrupt or onMatches ended it before the end
    bool reachedEnd = false;       // the whole range was read or skipped
    std::int64_t doneUpTo = 0;     // every byte of [from, doneUpTo) was read or named unread
    std::vector<ByteSpan> unread;  // within the range, in order
    int firstError = 0;
    std::uint64_t hits = 0;
};

// Searches [from, to) of the source with one reader, which reads in sequence while the
// pieces it read are matched on the machine's cores; each piece starts with the last
// LongestPattern() - 1 bytes of the one before, so a match across their border is found.
// The hits are handed over in the order of the pieces. After a failed read the reader
// skips ahead (growing skips) and goes on; a hit that would cross an area not read cannot
// be found. Memory: two pieces a thread, whatever the source; the reader is never more
// than those pieces ahead of the hits handed over. An alignment of 64 or more leaves so few
// starts that each piece (at most 256 KiB) is matched on the reader's thread instead.
SearchRunResult RunSearch(const MultiMatcher& matcher, SearchSource& source, const SearchRunOptions& options,
                          const SearchCallbacks& callbacks);

}  // namespace k2f
