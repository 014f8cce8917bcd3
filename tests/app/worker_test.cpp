#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "app/Worker.h"
#include "tests/testing/ScriptedHost.h"

namespace k2f::testing {
namespace {

// A gate the work waits at (a read that has not returned) until the window's side opens it.
class Gate {
public:
    void Open() {
        {
            std::lock_guard lock(mutex_);
            open_ = true;
        }
        opened_.notify_all();
    }
    // False when it stayed shut for the whole time (the test then fails, not hangs).
    bool Wait(std::chrono::seconds limit = std::chrono::seconds(20)) {
        std::unique_lock lock(mutex_);
        return opened_.wait_for(lock, limit, [this] { return open_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable opened_;
    bool open_ = false;
};

TEST(WorkerTest, PostedFunctionsRunOnTheCallingThreadInOrderBeforeItReturns) {
    ScriptedHost host;
    const std::thread::id window = std::this_thread::get_id();
    std::vector<int> order;
    bool allOnWindow = true;
    std::thread::id workThread;
    RunOnWorker(host, [&](WorkerContext& context) {
        workThread = std::this_thread::get_id();
        for (int i = 0; i < 2000; ++i)
            context.Post([&, i] {
                order.push_back(i);
                allOnWindow = allOnWindow && std::this_thread::get_id() == window;
            });
    });
    ASSERT_EQ(order.size(), 2000u);
    for (int i = 0; i < 2000; ++i) ASSERT_EQ(order[static_cast<std::size_t>(i)], i);
    EXPECT_TRUE(allOnWindow);
    EXPECT_NE(workThread, window);
}

TEST(WorkerTest, WorkThatThrowsHasItsExceptionRethrownAfterWhatItPostedRan) {
    ScriptedHost host;
    bool posted = false;
    EXPECT_THROW(RunOnWorker(host,
                             [&](WorkerContext& context) {
                                 context.Post([&] { posted = true; });
                                 throw std::runtime_error("read failed");
                             }),
                 std::runtime_error);
    EXPECT_TRUE(posted);
}

TEST(WorkerTest, PostedFunctionThatThrowsStopsTheWorkDropsTheRestAndIsRethrown) {
    ScriptedHost host;
    int ran = 0;
    std::atomic<bool> sawStop{false};
    EXPECT_THROW(RunOnWorker(host,
                             [&](WorkerContext& context) {
                                 context.Post([&] {
                                     ++ran;
                                     throw std::bad_alloc();
                                 });
                                 const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
                                 while (!context.StopRequested() && std::chrono::steady_clock::now() < end)
                                     std::this_thread::sleep_for(std::chrono::milliseconds(1));
                                 sawStop = context.StopRequested();
                                 context.Post([&] { ++ran; });
                                 context.PostWhenFewer(1, [&] { ++ran; });
                             }),
                 std::bad_alloc);
    EXPECT_TRUE(sawStop);
    EXPECT_EQ(ran, 1);
}

// 停止 (the window's flag, set while the window's thread takes messages) and Ctrl-C (the
// command line's signal flag) both reach the work while it runs.
TEST(WorkerTest, EitherStopFlagReachesTheWorkWhileItRuns) {
    for (const bool fromSignal : {false, true}) {
        SCOPED_TRACE(fromSignal ? "Ctrl-C" : "停止");
        ScriptedHost host;
        std::atomic<bool> stop{false};
        volatile std::sig_atomic_t interrupt = 0;
        std::atomic<bool> workWaiting{false};
        host.onPump = [&] {
            if (!workWaiting) return;
            if (fromSignal)
                interrupt = 1;
            else
                stop = true;
        };
        bool stopped = false;
        RunOnWorker(
            host,
            [&](WorkerContext& context) {
                EXPECT_FALSE(context.StopRequested());
                workWaiting = true;
                const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
                while (!context.StopRequested() && std::chrono::steady_clock::now() < end)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                stopped = context.StopRequested();
            },
            WorkerStopFlags{&stop, &interrupt});
        EXPECT_TRUE(stopped);
    }
}

// While a read has not returned the window's thread keeps taking messages and, after a
// second, says so after the last caption; once the read returns the caption is as it was.
TEST(WorkerTest, ReadThatDoesNotReturnIsNotedAfterTheCaptionUntilItReturns) {
    ScriptedHost host;
    host.tickPerLook = 300;  // each look at the clock is 300 ms later
    Gate read;
    std::string noted;
    host.onPump = [&] {
        if (noted.empty() && host.labelCaption.find("没有响应") != std::string::npos) {
            noted = host.labelCaption;
            read.Open();
        }
    };
    bool released = false;
    RunOnWorker(host, [&](WorkerContext& context) {
        context.ShowCaption("正在读取位置文件：已读取 64 条记录");
        context.ReadBegins();
        released = read.Wait();
        context.ReadEnds();
        // What comes after the read is seen before the work returns.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    });
    ASSERT_TRUE(released);
    EXPECT_EQ(noted.rfind("正在读取位置文件：已读取 64 条记录（磁盘已 ", 0), 0u) << noted;
    EXPECT_NE(noted.find(" 秒没有响应）"), std::string::npos) << noted;
    EXPECT_EQ(host.labelCaption, "正在读取位置文件：已读取 64 条记录");
}

// A stop asked for while the read in hand has not returned shows after the caption at once,
// before the read returns, and goes when the work has ended.
TEST(WorkerTest, AStopShowsAfterTheCaptionAtOnceUntilTheWorkEnds) {
    ScriptedHost host;
    std::atomic<bool> stop{false};
    Gate read;
    std::string whileStopping;
    host.onPump = [&] {
        if (!stop) {
            if (host.labelCaption == "正在搜索") stop = true;
            return;
        }
        if (whileStopping.empty() && host.labelCaption.find(kStoppingNote) != std::string::npos) {
            whileStopping = host.labelCaption;
            read.Open();
        }
    };
    bool released = false;
    RunOnWorker(
        host,
        [&](WorkerContext& context) {
            context.ShowCaption("正在搜索");
            context.ReadBegins();
            released = read.Wait();
            context.ReadEnds();
        },
        WorkerStopFlags{&stop, nullptr});
    ASSERT_TRUE(released);
    EXPECT_EQ(whileStopping, std::string("正在搜索") + kStoppingNote);
    EXPECT_EQ(host.labelCaption, "正在搜索");
}

TEST(WorkerTest, ReadsThatReturnWithinASecondAreNotNoted) {
    ScriptedHost host;
    host.tickPerLook = 1;
    std::vector<std::string> captions;
    host.onPump = [&] { captions.push_back(host.labelCaption); };
    RunOnWorker(host, [&](WorkerContext& context) {
        context.ShowCaption("正在搜索");
        for (int i = 0; i < 50; ++i) {
            context.ReadBegins();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            context.ReadEnds();
        }
    });
    for (const std::string& caption : captions) EXPECT_EQ(caption.find("没有响应"), std::string::npos) << caption;
    EXPECT_EQ(host.labelCaption, "正在搜索");
}

// Work faster than the window (a load's batches while the window is slow) holds no more
// than the limit of posted functions at once.
TEST(WorkerTest, PostWhenFewerHoldsTheWorkWhileTheLimitIsReached) {
    ScriptedHost host;
    std::atomic<int> ran{0};
    int mostOutstanding = 0;
    RunOnWorker(host, [&](WorkerContext& context) {
        for (int posted = 1; posted <= 60; ++posted) {
            context.PostWhenFewer(2, [&] {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                ++ran;
            });
            mostOutstanding = std::max(mostOutstanding, posted - ran.load());
        }
    });
    EXPECT_EQ(ran, 60);
    EXPECT_LE(mostOutstanding, 2);
}

// A host without a message queue sleeps in WaitForMessages until Wake, from another thread
// or before the wait began.
TEST(WorkerTest, WakeEndsTheWaitOfAHostWithoutAMessageQueue) {
    ScriptedHost host;
    const auto start = std::chrono::steady_clock::now();
    host.Wake();
    host.WaitForMessages(30000);
    std::thread waker([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        host.Wake();
    });
    host.WaitForMessages(30000);
    waker.join();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
    EXPECT_EQ(host.pumps, 2);
}

}  // namespace
}  // namespace k2f::testing
