#include <gtest/gtest.h>

#include "export/ExportPace.h"

namespace k2f {
namespace {

// Each kind of work left goes at the rate its own pass showed: copying 1000 sectors took
// 1 s, trimming 10 sectors took 1 s.
TEST(ExportPace, EachKindOfWorkLeftGoesAtItsOwnPassRate) {
    ExportPace pace;
    pace.Note(RescuePhase::Copy, 0, {3000, 0, 0});
    pace.Note(RescuePhase::Copy, 1000, {2000, 100, 0});
    pace.Note(RescuePhase::Trim, 2000, {2000, 90, 5});

    // 2000 to copy at 1 ms a sector, 90 to trim at 100 ms, 5 to scrape at the slowest rate seen.
    EXPECT_EQ(pace.LeftMs({2000, 90, 5}), 2000u + 9000u + 500u);
}

TEST(ExportPace, NoRateYetGivesNoTimeLeftAndIdlePassesCountNothing) {
    ExportPace pace;
    EXPECT_FALSE(pace.LeftMs({100, 0, 0}).has_value());
    EXPECT_EQ(pace.LeftMs({0, 0, 0}), 0u);  // nothing left needs no rate
    pace.Note(RescuePhase::Copy, 0, {100, 0, 0});
    // Waiting for the source or retrying bad sectors tells nothing of any pass's rate.
    pace.Note(RescuePhase::Wait, 5000, {100, 0, 0});
    pace.Note(RescuePhase::Retry, 6000, {100, 0, 0});
    EXPECT_FALSE(pace.LeftMs({100, 0, 0}).has_value());
    pace.Note(RescuePhase::Sweep, 6100, {90, 0, 0});
    EXPECT_EQ(pace.LeftMs({90, 0, 0}), 900u);
    EXPECT_EQ(pace.LeftMs({0, 0, 0}), 0u);
}

// The tick wraps after 49 days; the step across the wrap is still the time that passed.
TEST(ExportPace, TheTickWrappingKeepsTheStep) {
    ExportPace pace;
    pace.Note(RescuePhase::Copy, 0xFFFFFF00u, {1000, 0, 0});
    pace.Note(RescuePhase::Copy, 0x00000100u, {488, 0, 0});
    EXPECT_EQ(pace.LeftMs({488, 0, 0}), 488u);  // 512 sectors in 512 ms
}

}  // namespace
}  // namespace k2f
