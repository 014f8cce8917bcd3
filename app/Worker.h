#pragma once
#include <atomic>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "formats/ByteSource.h"

namespace k2f {

class Host;

// What a long command's work may do from the thread it runs on.
class WorkerContext {
public:
    virtual ~WorkerContext() = default;
    // Runs fn on the window's thread, in the order posted, as soon as that thread is free.
    virtual void Post(std::function<void()> fn) = 0;
    // 停止, Ctrl-C or a closing window asked the command to end.
    virtual bool StopRequested() const = 0;
    // Around each read of a source, so the window can say how long the disk has not answered.
    virtual void ReadBegins() = 0;
    virtual void ReadEnds() = 0;

    // Posts fn once fewer than limit posted functions wait for the window's thread, so work
    // that outruns the window (a load's batches of rows while a modal box is open) holds
    // at most limit of them in memory. Returns at once, without posting, when the window's
    // thread gave up on the work (a posted function failed).
    virtual void PostWhenFewer(std::size_t limit, std::function<void()> fn) = 0;
    // Shows caption in the label (on the window's thread: at once when called there); it is
    // also the text the notes on a stop asked for and on a read that does not return are
    // appended to.
    virtual void ShowCaption(std::string caption) = 0;
    // Runs fn on the window's thread and returns once it has run (or the window's thread
    // gave up on the work): a check of the window's state in the middle of the work. This
    // one only posts it, which serves a context that runs what is posted at once.
    virtual void Call(std::function<void()> fn) { Post(std::move(fn)); }
};

// A source whose every read the context is told of, so that a read that hangs shows.
class WatchedSource : public ByteSource {
public:
    WatchedSource(ByteSource& source, WorkerContext& context) : source_(source), context_(context) {}
    std::uint64_t Size() const override { return source_.Size(); }
    Read ReadAt(std::uint64_t offset, std::uint8_t* data, std::size_t count) override {
        context_.ReadBegins();
        const Read read = source_.ReadAt(offset, data, count);
        context_.ReadEnds();
        return read;
    }
    const std::uint8_t* Contiguous() const override { return source_.Contiguous(); }

private:
    ByteSource& source_;
    WorkerContext& context_;
};

// Where a stop comes from: 停止 and a closing window set the window's flag, Ctrl-C the
// command line's signal flag. Either may be null.
struct WorkerStopFlags {
    const std::atomic<bool>* stop = nullptr;
    const volatile std::sig_atomic_t* interrupt = nullptr;
};

// How long the window's thread sleeps at most between two looks at the work, and after
// how long a read in hand is said in the label not to have returned.
inline constexpr std::uint32_t kWorkerWaitMs = 40;
inline constexpr std::uint32_t kUnansweredReadNoteMs = 1000;

// The note appended to the last caption while a read has not returned for seconds.
std::string UnansweredReadNote(std::uint32_t seconds);
// The note appended to the last caption from the stop on, until the command has ended: a
// stop is taken at once even while the read in hand keeps the command from ending.
inline constexpr const char* kStoppingNote = "（正在停止）";

// Runs work on a thread of its own and returns when it has returned. Meanwhile the calling
// thread (the window's) keeps taking messages and runs what work posts; it never waits on
// a read. Call it from the window's thread only.
//
// Everything work posted before it returned has run when RunOnWorker returns. An exception
// thrown by work is rethrown here; one thrown by a posted function ends the posting (the
// rest are dropped, StopRequested turns true), waits for work to return and is rethrown.
//
// A firstCaption not empty is shown at once, before the work starts, as the work's own
// ShowCaption would show it: a read that hangs at once is noted after it.
void RunOnWorker(Host& host, const std::function<void(WorkerContext&)>& work);
void RunOnWorker(Host& host, const std::function<void(WorkerContext&)>& work, WorkerStopFlags stop,
                 std::string firstCaption = {});

}  // namespace k2f
