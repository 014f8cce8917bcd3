#include "search/SearchRun.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

namespace k2f {
namespace {

// The least a thread is given to match, so small blocks are not split for nothing.
constexpr std::size_t kLeastChunk = 256 * 1024;

// What the reader hands over: bytes read in sequence from `offset`, and what followed them.
struct Block {
    std::vector<std::uint8_t>* buffer = nullptr;  // `room` bytes free in front, then the data
    std::int64_t offset = 0;
    std::size_t bytes = 0;
    std::vector<ByteSpan> unreadAfter;  // areas skipped after a failed read, before the next block
    int error = 0;
    bool end = false;  // the range, or the source, ends after this block
};

// Blocks between the reader thread and the matcher, and the free buffers back.
class BlockQueue {
public:
    void Push(Block block) {
        std::lock_guard lock(mutex_);
        full_.push_back(std::move(block));
        changed_.notify_all();
    }
    Block Pop() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return !full_.empty(); });
        Block block = std::move(full_.front());
        full_.pop_front();
        return block;
    }
    void Give(std::vector<std::uint8_t>* buffer) {
        std::lock_guard lock(mutex_);
        free_.push_back(buffer);
        changed_.notify_all();
    }
    // Null once the search is ending.
    std::vector<std::uint8_t>* Take(const std::atomic<bool>& ending) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return !free_.empty() || ending.load(); });
        if (ending.load()) return nullptr;
        auto* buffer = free_.back();
        free_.pop_back();
        return buffer;
    }
    void WakeAll() {
        std::lock_guard lock(mutex_);
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Block> full_;
    std::vector<std::vector<std::uint8_t>*> free_;
};

struct ReaderPlan {
    std::int64_t from = 0;
    std::int64_t readEnd = -1;  // -1: the source's end
    std::size_t room = 0;
    std::size_t blockBytes = 0;
    std::size_t readBytes = 0;
};

bool Interrupted(const SearchRunOptions& options) { return options.interrupt != nullptr && *options.interrupt != 0; }

// The reader thread: blocks in sequence; after a failed read, a skip that doubles while
// reads keep failing, named in the block that ends at the failure.
void ReadBlocks(SearchSource& source, const SearchRunOptions& options, const ReaderPlan& plan, BlockQueue& queue,
                const std::atomic<bool>& ending) {
    std::int64_t position = plan.from;
    std::int64_t skip = std::max<std::int64_t>(options.firstSkipBytes, 512);
    while (true) {
        Block block;
        block.offset = position;
        block.buffer = queue.Take(ending);
        if (block.buffer == nullptr) return;
        std::uint8_t* data = block.buffer->data() + plan.room;
        bool failedInBlock = false;
        while (block.bytes < plan.blockBytes) {
            if (plan.readEnd >= 0 && position >= plan.readEnd) {
                block.end = true;
                break;
            }
            if (ending.load() || Interrupted(options)) {
                block.end = true;
                break;
            }
            std::size_t count = std::min(plan.readBytes, plan.blockBytes - block.bytes);
            if (plan.readEnd >= 0) count = static_cast<std::size_t>(std::min<std::int64_t>(count, plan.readEnd - position));
            const SearchSource::Piece piece = source.Read(position, data + block.bytes, count);
            block.bytes += piece.bytes;
            position += static_cast<std::int64_t>(piece.bytes);
            if (piece.failed) {
                failedInBlock = true;
                if (block.error == 0) block.error = piece.error;
                // Go on past the failure at the next sector boundary after the skip.
                std::int64_t resume = position + skip;
                resume = (resume + 511) / 512 * 512;
                if (plan.readEnd >= 0) resume = std::min(resume, plan.readEnd);
                block.unreadAfter.push_back({position, resume - position});
                position = resume;
                skip = std::min(skip * 2, std::max<std::int64_t>(options.maxSkipBytes, 512));
                break;
            }
            if (piece.bytes < count) {  // the end of the source
                block.end = true;
                break;
            }
            skip = std::max<std::int64_t>(options.firstSkipBytes, 512);
        }
        if (!failedInBlock && plan.readEnd >= 0 && position >= plan.readEnd) block.end = true;
        const bool end = block.end;
        queue.Push(std::move(block));
        if (end) return;
    }
}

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
    plan.readEnd = to < 0 ? -1 : (length >= 0 ? std::min<std::int64_t>(to + static_cast<std::int64_t>(carry), length)
                                              : to + static_cast<std::int64_t>(carry));
    plan.room = carry;
    plan.readBytes = std::max<std::size_t>(options.readBytes, 512);
    plan.blockBytes = plan.readBytes * std::max<std::size_t>(options.blockReads, 1);
    const unsigned threads = options.threads != 0 ? options.threads : std::max(1u, std::thread::hardware_concurrency());

    std::vector<std::unique_ptr<std::vector<std::uint8_t>>> buffers;
    BlockQueue queue;
    for (int i = 0; i < 3; ++i) {
        buffers.push_back(std::make_unique<std::vector<std::uint8_t>>(plan.room + plan.blockBytes));
        queue.Give(buffers.back().get());
    }
    std::atomic<bool> ending{false};
    std::thread reader([&] { ReadBlocks(source, options, plan, queue, ending); });

    // The bytes at the end of the last block whose starts are not matched yet.
    std::vector<std::uint8_t> tail;
    std::int64_t tailOffset = options.from;
    std::vector<std::vector<SearchMatch>> found(threads);
    std::vector<SearchMatch> hits;

    // Matches [offset, offset + size) of data, owning the starts before `owned` bytes
    // and before `to`, split among the threads.
    const auto match = [&](const std::uint8_t* data, std::size_t size, std::int64_t offset, std::size_t owned) {
        if (to >= 0) owned = static_cast<std::size_t>(std::clamp<std::int64_t>(to - offset, 0, static_cast<std::int64_t>(owned)));
        hits.clear();
        if (owned == 0) return;
        const std::size_t parts = std::clamp<std::size_t>(owned / kLeastChunk, 1, threads);
        const std::size_t step = (owned + parts - 1) / parts;
        std::vector<std::future<void>> running;
        for (std::size_t part = 0; part < parts; ++part) {
            const std::size_t start = part * step;
            const std::size_t own = std::min(step, owned - start);
            const std::size_t end = std::min(size, start + own + carry);
            found[part].clear();
            auto work = [&, part, start, own, end] {
                matcher.Scan(data + start, end - start, offset + static_cast<std::int64_t>(start), own, found[part]);
            };
            if (part + 1 == parts) work();
            else running.push_back(std::async(std::launch::async, work));
        }
        for (auto& task : running) task.get();
        for (std::size_t part = 0; part < parts; ++part) hits.insert(hits.end(), found[part].begin(), found[part].end());
    };
    // Hands the hits over; false when the list took no more.
    const auto deliver = [&]() {
        if (hits.empty()) return true;
        result.hits += hits.size();
        progress.hits = result.hits;
        return !callbacks.onMatches || callbacks.onMatches(hits);
    };

    bool ended = false;
    while (!ended) {
        Block block = queue.Pop();
        std::uint8_t* start = block.buffer->data() + plan.room - tail.size();
        if (!tail.empty() && tailOffset + static_cast<std::int64_t>(tail.size()) != block.offset) tail.clear();
        start = block.buffer->data() + plan.room - tail.size();
        std::memcpy(start, tail.data(), tail.size());
        const std::int64_t offset = block.offset - static_cast<std::int64_t>(tail.size());
        const std::size_t size = tail.size() + block.bytes;
        // The last bytes wait for the next block unless nothing follows them directly.
        const bool closes = block.end || !block.unreadAfter.empty();
        const std::size_t owned = closes ? size : size - std::min(size, carry);
        match(start, size, offset, owned);
        tail.assign(start + owned, start + size);
        tailOffset = offset + static_cast<std::int64_t>(owned);
        queue.Give(block.buffer);

        const bool fits = deliver();
        std::int64_t reached = block.offset + static_cast<std::int64_t>(block.bytes);
        if (block.error != 0 && result.firstError == 0) result.firstError = block.error;
        for (const ByteSpan& gap : block.unreadAfter) {
            const std::int64_t gapEnd = to >= 0 ? std::min(gap.End(), to) : gap.End();
            if (gapEnd <= gap.start) continue;
            // A read failing right where the skip ended makes one area with the one before.
            if (!result.unread.empty() && result.unread.back().End() == gap.start)
                result.unread.back().length = gapEnd - result.unread.back().start;
            else
                result.unread.push_back({gap.start, gapEnd - gap.start});
            reached = gap.End();
        }
        if (to >= 0) reached = std::min(reached, to);
        result.doneUpTo = std::max(result.doneUpTo, reached);
        progress.doneBytes = result.doneUpTo - options.from;
        if (block.end && !Interrupted(options) && !ending.load()) {
            result.reachedEnd = true;
            ended = true;
        } else if (block.end) {
            result.stopped = true;
            ended = true;
        }
        const bool stop = !fits || (callbacks.onProgress && callbacks.onProgress(progress)) || Interrupted(options);
        if (stop && !ended) {
            result.stopped = true;
            ended = true;
        }
    }
    ending.store(true);
    queue.WakeAll();
    // The reader may have a block in hand: take what it pushes until it ends.
    reader.join();
    if (result.stopped) {
        result.reachedEnd = false;
        // The starts in the last bytes held back were not matched.
        result.doneUpTo = std::min(result.doneUpTo, tailOffset);
    }
    return result;
}

}  // namespace k2f
