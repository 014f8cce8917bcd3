#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include "platform/qt/QtTimerService.h"

namespace k2f {
namespace {

// Runs the event loop until `done` holds or two seconds pass.
template <typename Predicate>
bool RunUntil(Predicate done) {
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < 2000) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return done();
}

TEST(QtTimerService, TimersRepeatUntilTheyStopThemselves) {
    QtTimerService service;
    int ticks = 0;
    int id = 0;
    id = service.StartTimer(5, [&] {
        if (++ticks == 3) service.StopTimer(id);
    });
    ASSERT_TRUE(RunUntil([&] { return ticks == 3; }));
    const std::uint32_t stoppedAt = service.TickCount();
    RunUntil([&] { return service.TickCount() - stoppedAt >= 40; });
    EXPECT_EQ(ticks, 3);
}

// A restarted timer gets a new id; the old id stays dead even though its QTimer is reused.
TEST(QtTimerService, RestartedTimersGetNewIdsAndStoppedOnesStaySilent) {
    QtTimerService service;
    int first = 0;
    int second = 0;
    const int a = service.StartTimer(5, [&] { ++first; });
    service.StopTimer(a);
    const int b = service.StartTimer(5, [&] { ++second; });
    EXPECT_NE(a, b);
    service.StopTimer(a);  // stopping a dead id changes nothing
    ASSERT_TRUE(RunUntil([&] { return second >= 2; }));
    EXPECT_EQ(first, 0);
    service.StopTimer(b);
}

TEST(QtTimerService, TickCountsMillisecondsForward) {
    QtTimerService service;
    const std::uint32_t before = service.TickCount();
    RunUntil([&] { return service.TickCount() - before >= 20; });
    const std::uint32_t after = service.TickCount();
    EXPECT_GE(after - before, 20u);
    EXPECT_LT(after - before, 2000u);
}

}  // namespace
}  // namespace k2f
