#include "search/SearchRun.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

namespace k2f {
namespace {

// One piece as the reader hands it over: the bytes held back from the piece before (their
// starts not matched yet), then the bytes read; and what followed them.
struct Piece {
    std::uint64_t sequence = 0;
    std::vector<std::uint8_t>* buffer = nullptr;
    std::int64_t offset = 0;   // of the buffer's first byte in the source
    std::size_t size = 0;      // bytes in the buffer
    std::size_t owned = 0;     // the starts matched in this piece: the first `owned` bytes
    std::int64_t readEnd = 0;  // the end of what was read or skipped, once this piece is done
    std::vector<ByteSpan> unreadAfter;
    int error = 0;
    bool last = false;
    std::vector<SearchMatch> hits;
};

// Where the reader takes its buffers and puts the pieces it read.
class PieceFlow {
public:
    virtual ~PieceFlow() = default;
    // Null once the search is ending.
    virtual std::vector<std::uint8_t>* TakeBuffer() = 0;
    virtual bool Ending() = 0;
    virtual void PushRead(Piece piece) = 0;
    virtual void ReaderDone(std::uint64_t pieces) = 0;
};

// The pieces between the reader, the threads that match them and the thread that hands
// their hits over in order; and the free buffers.
class Pipeline final : public PieceFlow {
public:
    explicit Pipeline(std::size_t buffers, std::size_t bytes) {
        for (std::size_t i = 0; i < buffers; ++i) {
            storage_.push_back(std::make_unique<std::vector<std::uint8_t>>(bytes));
            free_.push_back(storage_.back().get());
        }
    }

    std::vector<std::uint8_t>* TakeBuffer() override {
        std::unique_lock lock(mutex_);
        freed_.wait(lock, [&] { return !free_.empty() || ending_; });
        if (ending_) return nullptr;
        auto* buffer = free_.back();
        free_.pop_back();
        return buffer;
    }
    void GiveBuffer(std::vector<std::uint8_t>* buffer) {
        std::lock_guard lock(mutex_);
        free_.push_back(buffer);
        freed_.notify_one();
    }
    void PushRead(Piece piece) override {
        std::lock_guard lock(mutex_);
        read_.push_back(std::move(piece));
        readable_.notify_one();
    }
    // The next piece to match; false once the search is ending or the last piece was taken.
    bool TakeRead(Piece& piece) {
        std::unique_lock lock(mutex_);
        readable_.wait(lock, [&] { return !read_.empty() || ending_ || readerDone_; });
        if (read_.empty()) return false;
        piece = std::move(read_.front());
        read_.pop_front();
        return true;
    }
    void PushMatched(Piece piece) {
        std::lock_guard lock(mutex_);
        const bool next = piece.sequence == wanted_;
        matched_.emplace(piece.sequence, std::move(piece));
        if (next) matchedNext_.notify_one();
    }
    // The piece of this sequence number once it is matched; false when it never will be.
    bool TakeMatched(std::uint64_t sequence, Piece& piece) {
        std::unique_lock lock(mutex_);
        wanted_ = sequence;
        matchedNext_.wait(lock, [&] { return matched_.count(sequence) != 0 || (readerDone_ && sequence >= pieces_); });
        const auto found = matched_.find(sequence);
        if (found == matched_.end()) return false;
        piece = std::move(found->second);
        matched_.erase(found);
        return true;
    }
    void ReaderDone(std::uint64_t pieces) override {
        std::lock_guard lock(mutex_);
        readerDone_ = true;
        pieces_ = pieces;
        readable_.notify_all();
        matchedNext_.notify_all();
    }
    void End() {
        std::lock_guard lock(mutex_);
        ending_ = true;
        freed_.notify_all();
        readable_.notify_all();
        matchedNext_.notify_all();
    }
    bool Ending() override {
        std::lock_guard lock(mutex_);
        return ending_;
    }

private:
    std::mutex mutex_;
    // Each waits for its own: the reader for a free buffer, the matching threads for a piece
    // read, the thread that hands over the hits for the next piece in order.
    std::condition_variable freed_;
    std::condition_variable readable_;
    std::condition_variable matchedNext_;
    std::uint64_t wanted_ = 0;
    std::vector<std::unique_ptr<std::vector<std::uint8_t>>> storage_;
    std::vector<std::vector<std::uint8_t>*> free_;
    std::deque<Piece> read_;
    std::map<std::uint64_t, Piece> matched_;
    bool ending_ = false;
    bool readerDone_ = false;
    std::uint64_t pieces_ = 0;
};

struct ReaderPlan {
    std::int64_t from = 0;
    std::int64_t readEnd = -1;  // -1: the source's end
    std::size_t carry = 0;
    std::size_t readBytes = 0;
};

bool Interrupted(const SearchRunOptions& options) { return options.interrupt != nullptr && *options.interrupt != 0; }

// The reader thread: pieces in sequence, each after the bytes held back from the one
// before. After a failed read it skips ahead, twice as far while reads keep failing, and
// the bytes held back are matched on their own (no match can run across the area skipped).
void ReadPieces(SearchSource& source, const SearchRunOptions& options, const ReaderPlan& plan, PieceFlow& pipeline) {
    std::int64_t position = plan.from;
    const std::int64_t firstSkip = std::max<std::int64_t>(options.firstSkipBytes, 512);
    std::int64_t skip = firstSkip;
    std::vector<std::uint8_t> held;  // the last bytes read, whose starts are not matched yet
    std::uint64_t sequence = 0;
    bool last = false;
    while (!last) {
        Piece piece;
        piece.sequence = sequence;
        piece.buffer = pipeline.TakeBuffer();
        if (piece.buffer == nullptr) break;
        if (!held.empty()) std::memcpy(piece.buffer->data(), held.data(), held.size());
        piece.offset = position - static_cast<std::int64_t>(held.size());
        std::size_t count = plan.readBytes;
        if (plan.readEnd >= 0)
            count = static_cast<std::size_t>(
                std::clamp<std::int64_t>(plan.readEnd - position, 0, static_cast<std::int64_t>(count)));
        SearchSource::Piece read;
        const bool stopping = pipeline.Ending() || Interrupted(options);
        if (count > 0 && !stopping) read = source.Read(position, piece.buffer->data() + held.size(), count);
        position += static_cast<std::int64_t>(read.bytes);
        piece.size = held.size() + read.bytes;
        // The source ends here, or the range, or the search: every start left is matched now.
        const bool ends = count == 0 || stopping || (!read.failed && read.bytes < count);
        if (read.failed) {
            piece.error = read.error;
            std::int64_t resume = (position + skip + 511) / 512 * 512;
            if (plan.readEnd >= 0) resume = std::min(resume, plan.readEnd);
            piece.unreadAfter.push_back({position, resume - position});
            position = resume;
            skip = std::min(skip * 2, std::max<std::int64_t>(options.maxSkipBytes, 512));
        } else if (read.bytes > 0) {
            skip = firstSkip;
        }
        piece.owned = ends || read.failed ? piece.size : piece.size - std::min(piece.size, plan.carry);
        held.assign(piece.buffer->data() + piece.owned, piece.buffer->data() + piece.size);
        piece.readEnd = position;
        piece.last = ends && !stopping;
        last = ends;
        pipeline.PushRead(std::move(piece));
        ++sequence;
    }
    pipeline.ReaderDone(sequence);
}

// The reader and the matching on one thread: each piece is matched and handed over as soon
// as it is read, in the one buffer.
class InlineFlow final : public PieceFlow {
public:
    InlineFlow(std::size_t bytes, std::function<bool(Piece&)> take) : buffer_(bytes), take_(std::move(take)) {}
    std::vector<std::uint8_t>* TakeBuffer() override { return ending_ ? nullptr : &buffer_; }
    bool Ending() override { return ending_; }
    void PushRead(Piece piece) override {
        if (!take_(piece)) ending_ = true;
    }
    void ReaderDone(std::uint64_t) override {}

private:
    std::vector<std::uint8_t> buffer_;
    std::function<bool(Piece&)> take_;
    bool ending_ = false;
};

// From this modulus on, a piece holds so few starts that it is matched where it is read.
constexpr std::uint32_t kInlineModulus = 64;
constexpr std::size_t kInlinePieceBytes = 256 * 1024;

}  // namespace

SearchRunResult RunSearch(const MultiMatcher& matcher, SearchSource& source, const SearchRunOptions& options,
                          const SearchCallbacks& callbacks) {
    SearchRunResult result;
    result.doneUpTo = options.from;
    const std::size_t carry = matcher.LongestPattern() > 0 ? matcher.LongestPattern() - 1 : 0;
    const std::int64_t length = source.Length();
    std::int64_t to = options.to;
    if (length >= 0 && (to < 0 || to > length)) to = length;
    SearchProgress progress;
    progress.totalBytes = to >= 0 ? std::max<std::int64_t>(0, to - options.from) : -1;
    if (matcher.LongestPattern() == 0 || (to >= 0 && to <= options.from)) {
        result.reachedEnd = true;
        return result;
    }

    ReaderPlan plan;
    plan.from = options.from;
    // A hit counts where it starts: bytes past `to` are read for the hits that start before it.
    plan.readEnd = to < 0 ? -1 : to + static_cast<std::int64_t>(carry);
    if (length >= 0 && plan.readEnd >= 0) plan.readEnd = std::min(plan.readEnd, length);
    plan.carry = carry;
    plan.readBytes = std::max<std::size_t>(options.readBytes, 512);
    bool fits = true;
    // The hits of one matched piece, in the pieces' order; false once the search ends.
    const auto handOver = [&](Piece& piece) {
        if (!piece.hits.empty()) {
            result.hits += piece.hits.size();
            progress.hits = result.hits;
            fits = !callbacks.onMatches || callbacks.onMatches(piece.hits);
        }
        if (piece.error != 0 && result.firstError == 0) result.firstError = piece.error;
        for (const ByteSpan& gap : piece.unreadAfter) {
            const std::int64_t gapEnd = to >= 0 ? std::min(gap.End(), to) : gap.End();
            if (gapEnd <= gap.start) continue;
            // A read failing right where the skip ended makes one area with the one before.
            if (!result.unread.empty() && result.unread.back().End() == gap.start)
                result.unread.back().length = gapEnd - result.unread.back().start;
            else
                result.unread.push_back({gap.start, gapEnd - gap.start});
        }
        // What is done: every start matched, and the areas skipped.
        std::int64_t done =
            piece.unreadAfter.empty() ? piece.offset + static_cast<std::int64_t>(piece.owned) : piece.readEnd;
        if (to >= 0) done = std::min(done, to);
        result.doneUpTo = std::max(result.doneUpTo, done);
        progress.doneBytes = result.doneUpTo - options.from;
        progress.unread = &result.unread;
        if (piece.last) {
            result.reachedEnd = true;
            return false;
        }
        const bool stop = !fits || (callbacks.onProgress && callbacks.onProgress(progress)) || Interrupted(options);
        return !stop;
    };
    const auto scan = [&](Piece& piece) {
        std::size_t owned = piece.owned;
        // Starts at or past `to` belong to no one.
        if (to >= 0)
            owned = static_cast<std::size_t>(
                std::clamp<std::int64_t>(to - piece.offset, 0, static_cast<std::int64_t>(owned)));
        if (owned > 0) matcher.Scan(piece.buffer->data(), piece.size, piece.offset, owned, piece.hits);
    };

    // Starts far apart (an alignment) cost next to nothing to match: handing each piece to
    // another thread would cost more than matching it where it was read.
    if (matcher.Alignment().modulus >= kInlineModulus) {
        // One buffer that stays in the processor's cache between the read and the matching.
        plan.readBytes = std::min<std::size_t>(plan.readBytes, kInlinePieceBytes);
        InlineFlow flow(carry + plan.readBytes, [&](Piece& piece) {
            scan(piece);
            return handOver(piece);
        });
        ReadPieces(source, options, plan, flow);
        if (!result.reachedEnd) result.stopped = true;
        return result;
    }

    const unsigned threads = options.threads != 0 ? options.threads : std::max(1u, std::thread::hardware_concurrency());
    Pipeline pipeline(2 * threads + 2, carry + plan.readBytes);
    std::thread reader([&] { ReadPieces(source, options, plan, pipeline); });
    std::vector<std::thread> matchers;
    for (unsigned i = 0; i < threads; ++i) {
        matchers.emplace_back([&] {
            Piece piece;
            while (pipeline.TakeRead(piece)) {
                scan(piece);
                pipeline.PushMatched(std::move(piece));
            }
        });
    }

    Piece piece;
    for (std::uint64_t sequence = 0; pipeline.TakeMatched(sequence, piece); ++sequence) {
        // The buffer goes back only once its hits are handed over, so the reader is never
        // more than the buffers ahead of what the caller has seen.
        pipeline.GiveBuffer(piece.buffer);
        if (!handOver(piece)) break;
    }
    if (!result.reachedEnd) result.stopped = true;
    pipeline.End();
    reader.join();
    for (std::thread& thread : matchers) thread.join();
    return result;
}

}  // namespace k2f
