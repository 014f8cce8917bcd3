#include "app/Worker.h"

#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>

#include "app/Host.h"

namespace k2f {
namespace {

class Worker final : public WorkerContext {
public:
    // Made on the window's thread.
    Worker(Host& host, WorkerStopFlags stop) : host_(host), stop_(stop), windowThread_(std::this_thread::get_id()) {}

    void Post(std::function<void()> fn) override {
        {
            std::lock_guard lock(mutex_);
            if (abandoned_) return;
            posted_.push_back(std::move(fn));
        }
        host_.Wake();
    }

    void PostWhenFewer(std::size_t limit, std::function<void()> fn) override {
        {
            std::unique_lock lock(mutex_);
            taken_.wait(lock, [&] { return abandoned_ || posted_.size() + running_ < limit; });
            if (abandoned_) return;
            posted_.push_back(std::move(fn));
        }
        host_.Wake();
    }

    void Call(std::function<void()> fn) override {
        bool done = false;
        PostWhenFewer(SIZE_MAX, [&] {
            fn();
            std::lock_guard lock(mutex_);
            done = true;
        });
        std::unique_lock lock(mutex_);
        taken_.wait(lock, [&] { return done || abandoned_; });
    }

    bool StopRequested() const override {
        return abandoned_flag_.load(std::memory_order_relaxed) ||
               (stop_.stop != nullptr && stop_.stop->load(std::memory_order_relaxed)) ||
               (stop_.interrupt != nullptr && *stop_.interrupt != 0);
    }

    void ReadBegins() override {
        readSerial_.fetch_add(1, std::memory_order_relaxed);
        readInHand_.store(true, std::memory_order_release);
    }
    void ReadEnds() override {
        readInHand_.store(false, std::memory_order_release);
        if (noteShown_.load(std::memory_order_relaxed)) host_.Wake();  // so the note goes at once
    }

    void ShowCaption(std::string caption) override {
        if (std::this_thread::get_id() == windowThread_) {
            SetCaption(std::move(caption));
            return;
        }
        Post([this, caption = std::move(caption)]() mutable { SetCaption(std::move(caption)); });
    }

    // The worker thread's end: work returned (or threw).
    void Finish(std::exception_ptr error) {
        {
            std::lock_guard lock(mutex_);
            workError_ = error;
            finished_ = true;
        }
        host_.Wake();
    }

    // The window thread's loop, until work has returned and all it posted has run.
    void RunWindowSide() {
        for (;;) {
            std::deque<std::function<void()>> batch;
            bool finished = false;
            {
                std::lock_guard lock(mutex_);
                batch.swap(posted_);
                running_ = batch.size();
                finished = finished_;
            }
            RunPosted(batch);
            // Work posts nothing once it has finished: what it posted has all run.
            if (finished && batch.empty()) break;
            UpdateStopNote();
            UpdateReadNote();
            if (batch.empty()) host_.WaitForMessages(kWorkerWaitMs);
        }
        stopSeen_ = false;
        ClearReadNote();
        ShowNotes();
    }

    void RethrowFailure() {
        if (postError_) std::rethrow_exception(postError_);
        if (workError_) std::rethrow_exception(workError_);
    }

    void RunPosted(std::deque<std::function<void()>>& batch) {
        for (auto& fn : batch) {
            if (!postError_) {
                try {
                    fn();
                } catch (...) {
                    postError_ = std::current_exception();
                    Abandon();
                }
            }
            {
                std::lock_guard lock(mutex_);
                --running_;
            }
            taken_.notify_all();
        }
        // Between two batches the window's messages run, so a stream of posts cannot
        // starve the clicks.
        if (!batch.empty()) host_.ProcessPendingMessages();
    }

    // Nothing more is posted or run; StopRequested turns true.
    void Abandon() {
        {
            std::lock_guard lock(mutex_);
            abandoned_ = true;
            abandoned_flag_.store(true);
            posted_.clear();
        }
        taken_.notify_all();
    }

private:
    // On the window's thread. A new caption means the work moved on: the note on a read
    // that has not returned goes until the next look at the clock says otherwise.
    void SetCaption(std::string caption) {
        caption_ = std::move(caption);
        noteSeconds_ = 0;
        noteShown_ = false;
        ShowNotes(true);
    }

    // The label: the caption, then the notes that hold; set only when it changes, unless forced.
    void ShowNotes(bool force = false) {
        std::string notes = stopSeen_ ? kStoppingNote : "";
        if (noteSeconds_ != 0) notes += UnansweredReadNote(noteSeconds_);
        if (!force && notes == shownNotes_) return;
        shownNotes_ = notes;
        host_.SetLabelCaption(caption_ + notes);
    }

    // Once a stop is asked for, the label says so until the command has ended.
    void UpdateStopNote() {
        if (stopSeen_ || !StopRequested()) return;
        stopSeen_ = true;
        ShowNotes();
    }

    // The label says how long the read in hand has been waited for, once that is over
    // kUnansweredReadNoteMs, in whole seconds.
    void UpdateReadNote() {
        const std::uint64_t serial = readSerial_.load(std::memory_order_relaxed);
        if (!readInHand_.load(std::memory_order_acquire)) {
            ClearReadNote();
            return;
        }
        const std::uint32_t now = host_.TickCount();
        if (serial != seenSerial_ || !seenInHand_) {
            ClearReadNote();
            seenSerial_ = serial;
            seenInHand_ = true;
            readSeenAt_ = now;
            return;
        }
        const std::uint32_t waited = now - readSeenAt_;
        if (waited < kUnansweredReadNoteMs) return;
        const std::uint32_t seconds = waited / 1000;
        if (seconds == noteSeconds_) return;
        noteSeconds_ = seconds;
        noteShown_ = true;
        ShowNotes();
    }

    void ClearReadNote() {
        seenInHand_ = false;
        if (noteSeconds_ == 0) return;
        noteSeconds_ = 0;
        noteShown_ = false;
        ShowNotes();
    }

    Host& host_;
    WorkerStopFlags stop_;
    const std::thread::id windowThread_;

    std::mutex mutex_;
    std::condition_variable taken_;
    std::deque<std::function<void()>> posted_;
    std::size_t running_ = 0;  // taken by the window's thread and not yet run
    bool finished_ = false;
    bool abandoned_ = false;
    std::atomic<bool> abandoned_flag_{false};
    std::exception_ptr workError_;

    // The window thread's own.
    std::exception_ptr postError_;
    std::string caption_;
    std::string shownNotes_;         // what the label shows after the caption
    bool stopSeen_ = false;          // the label says the command is stopping
    std::uint32_t noteSeconds_ = 0;  // the seconds the label shows; 0: no note
    std::uint64_t seenSerial_ = 0;
    bool seenInHand_ = false;
    std::uint32_t readSeenAt_ = 0;

    std::atomic<std::uint64_t> readSerial_{0};
    std::atomic<bool> readInHand_{false};
    std::atomic<bool> noteShown_{false};  // the label shows the note: a read's end wakes the window
};

}  // namespace

std::string UnansweredReadNote(std::uint32_t seconds) {
    return "（磁盘已 " + std::to_string(seconds) + " 秒没有响应）";
}

void RunOnWorker(Host& host, const std::function<void(WorkerContext&)>& work) { RunOnWorker(host, work, {}); }

void RunOnWorker(Host& host, const std::function<void(WorkerContext&)>& work, WorkerStopFlags stop,
                 std::string firstCaption) {
    Worker worker(host, stop);
    if (!firstCaption.empty()) worker.ShowCaption(std::move(firstCaption));
    std::thread thread([&] {
        std::exception_ptr error;
        try {
            work(worker);
        } catch (...) {
            error = std::current_exception();
        }
        worker.Finish(error);
    });
    try {
        worker.RunWindowSide();
    } catch (...) {
        // A window message threw out of the loop: the work cannot outlive this frame.
        worker.Abandon();
        thread.join();
        throw;
    }
    thread.join();
    worker.RethrowFailure();
}

}  // namespace k2f
