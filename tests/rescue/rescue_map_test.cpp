/*
 * Checks the run-based sector map against a plain string with one status character per sector.
 * Table cases apply a few changes and compare the runs, the extent, the run count and the lookup
 * of single sectors with a string written by hand. A longer test makes the same random changes to
 * a map and a string, compares them at intervals, then counts sectors and areas in a window of
 * both.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "formats/RescueMap.h"

namespace k2f {
namespace {

using S = SectorStatus;

// The map as one status character per sector: the independent model the runs must match.
std::string Flat(const RescueMap& map) {
    // Only the lengths of the runs are used, not their starts, so the result lines up with sector
    // numbers only if the runs are in order and without gaps from sector 0. A gap or overlap shows
    // up as shifted characters or a wrong length.
    std::string flat;
    for (const SectorRun& run : map.Runs())
        flat.append(static_cast<std::size_t>(run.sectors), static_cast<char>(run.status));
    return flat;
}

struct SetStep {
    std::int64_t start;
    std::int64_t sectors;
    S status;
};

struct SetCase {
    const char* name;
    // The size the map starts with; a step past it makes the map grow, so expected may be longer.
    std::int64_t extent;
    std::vector<SetStep> steps;
    std::string expected;  // one character per sector
};

class RescueMapSetTest : public ::testing::TestWithParam<SetCase> {};

TEST_P(RescueMapSetTest, HoldsTheStatusOfEverySector) {
    const SetCase& c = GetParam();
    RescueMap map(c.extent);
    for (const SetStep& step : c.steps) map.Set(step.start, step.sectors, step.status);
    EXPECT_EQ(Flat(map), c.expected);
    EXPECT_EQ(map.Extent(), static_cast<std::int64_t>(c.expected.size()));
    // Adjacent runs always differ, so the run count is the number of status changes + 1.
    std::size_t changes = 0;
    // Each comparison adds 0 or 1. For "***-***" there are 2 changes, so 3 runs; neighbours of
    // equal status left unmerged would give a higher count.
    for (std::size_t i = 1; i < c.expected.size(); ++i) changes += c.expected[i] != c.expected[i - 1];
    EXPECT_EQ(map.RunCount(), c.expected.empty() ? 0 : changes + 1);
    for (std::size_t i = 0; i < c.expected.size(); ++i) {
        ASSERT_EQ(static_cast<char>(map.StatusAt(static_cast<std::int64_t>(i))), c.expected[i]) << "sector " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RescueMapSetTest,
    ::testing::Values(
        SetCase{"Fresh", 6, {}, "??????"}, SetCase{"Middle", 6, {{2, 2, S::Finished}}, "??++??"},
        SetCase{"Start", 6, {{0, 2, S::BadSector}}, "--????"},
        SetCase{"End",
                6,
                {{4, 2, S::BadSector}},
                "????"
                "--"},
        SetCase{"Whole", 4, {{1, 1, S::BadSector}, {0, 4, S::Finished}}, "++++"},
        SetCase{"MergesWithBoth", 6, {{0, 2, S::Finished}, {4, 2, S::Finished}, {2, 2, S::Finished}}, "++++++"},
        SetCase{"MergesBefore", 6, {{0, 2, S::Finished}, {2, 1, S::Finished}}, "+++???"},
        SetCase{"MergesAfter", 6, {{3, 3, S::Finished}, {2, 1, S::Finished}}, "??++++"},
        SetCase{"SplitsARun", 7, {{0, 7, S::NonTrimmed}, {3, 1, S::BadSector}}, "***-***"},
        SetCase{"SpansRuns",
                8,
                {{1, 1, S::Finished}, {3, 1, S::BadSector}, {5, 1, S::NonScraped}, {0, 7, S::NonTrimmed}},
                "*******?"},
        SetCase{"SameStatusAgain", 4, {{1, 2, S::BadSector}, {1, 2, S::BadSector}}, "?--?"},
        SetCase{"BackToNonTried", 4, {{0, 4, S::Finished}, {1, 2, S::NonTried}}, "+??+"},
        SetCase{"GrowsWithGap",
                2,
                {{4, 2, S::Finished}},
                "????"
                "++"},
        SetCase{"GrowsFromEmpty", 0, {{1, 1, S::BadSector}}, "?-"},
        SetCase{"IgnoresNothing", 3, {{1, 0, S::Finished}, {-1, 2, S::Finished}}, "???"}),
    [](const auto& info) { return std::string(info.param.name); });

// Random changes over many blocks of runs, against one character per sector.
TEST(RescueMapTest, AgreesWithASectorArrayUnderRandomChanges) {
    constexpr std::int64_t kExtent = 20000;
    std::mt19937_64 random(12345);
    const S statuses[] = {S::NonTried, S::NonTrimmed, S::NonScraped, S::BadSector, S::Finished};
    RescueMap map(kExtent);
    std::string model(kExtent, '?');
    for (int step = 0; step < 20000; ++step) {
        std::int64_t start = static_cast<std::int64_t>(random() % kExtent);
        // Nine steps in ten change 1 to 4 sectors and break the map into many runs; every tenth
        // changes up to 2000 and replaces many runs at once.
        std::int64_t sectors = 1 + static_cast<std::int64_t>(random() % (step % 10 == 0 ? 2000 : 4));
        // Keeps the change inside the extent, as otherwise both the map and the string would grow.
        // It leaves at least 1 sector, since start is below kExtent.
        sectors = std::min(sectors, kExtent - start);
        S status = statuses[random() % 5];
        map.Set(start, sectors, status);
        model.replace(static_cast<std::size_t>(start), static_cast<std::size_t>(sectors),
                      static_cast<std::size_t>(sectors), static_cast<char>(status));
        // The last comparison falls on step 19999, the final one, so the figures below start from
        // a map known to match.
        if (step % 1000 == 999) {
            ASSERT_EQ(Flat(map), model) << "after step " << step;
        }
    }
    // Figures and cut runs over a window, against the model.
    const std::int64_t from = 777, to = 15555;
    StatusFigures figures = map.Figures(from, to);
    for (S status : statuses) {
        std::int64_t sectors = 0, areas = 0;
        for (std::int64_t i = from; i < to; ++i) {
            if (model[i] != static_cast<char>(status)) continue;
            ++sectors;
            // A run that began before the window still counts as one area, with only its sectors
            // inside the window.
            if (i == from || model[i - 1] != model[i]) ++areas;
        }
        EXPECT_EQ(figures.Sectors(status), sectors) << static_cast<char>(status);
        EXPECT_EQ(figures.Areas(status), areas) << static_cast<char>(status);
    }
}

}  // namespace
}  // namespace k2f
