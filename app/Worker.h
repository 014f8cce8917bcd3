#pragma once
#include <functional>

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
};

// Runs work on a thread of its own and returns when it has returned. Meanwhile the calling
// thread (the window's) keeps taking messages and runs what work posts; it never waits on
// a read. Call it from the window's thread only.
void RunOnWorker(Host& host, const std::function<void(WorkerContext&)>& work);

}  // namespace k2f
