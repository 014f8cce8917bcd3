#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "hits/HitList.h"
#include "formats/RescueMap.h"
#include "app/SearchMap.h"
#include "diskio/RawIo.h"
#include "controls/common/WindowMessages.h"
#include "controls/listview/YListView.h"
#include "tests/app/core_fixture.h"
#include "tests/app/export_fixture.h"

namespace k2f::testing {
namespace {

// A sparse image of `bytes` zeros with texts at offsets: large enough for several reads.
std::string SparseImage(const TempDir& dir, std::int64_t bytes, const std::map<std::int64_t, std::string>& texts) {
    const std::string path = dir.File("big.img");
    {
        std::ofstream out(path, std::ios::binary);
        for (const auto& [offset, text] : texts) {
            out.seekp(offset);
            out.write(text.data(), static_cast<std::streamsize>(text.size()));
        }
    }
    std::filesystem::resize_file(path, static_cast<std::uintmax_t>(bytes));
    return path;
}

constexpr std::int64_t kMiB = 1024 * 1024;

// Hits 8 MiB apart in a 64 MiB image, so the search pauses between them.
std::map<std::int64_t, std::string> HitsInEveryBlock() {
    std::map<std::int64_t, std::string> texts;
    for (std::int64_t at = 5 * kMiB; at < 64 * kMiB; at += 8 * kMiB) texts[at + 3] = "needle";
    return texts;
}

SearchRequest Needle() {
    SearchRequest request;
    request.lines = {"needle"};
    return request;
}

class SearchCommandTest : public CoreTest {
protected:
    // Time passes so fast that the search lets the window's messages run after every piece.
    void PauseAtEveryPiece(std::function<void()> then = {}) {
        host.tickPerLook = 1000;
        host.onPump = [then] {
            if (then) then();
        };
    }
};

TEST_F(SearchCommandTest, TheMenuItemAsksForAnImageFirstAndSearchesWhatTheDialogGives) {
    const std::string image = SparseImage(dir, 64 * kMiB, HitsInEveryBlock());
    host.dialogAnswers = {""};
    main.SimulSearch();
    EXPECT_EQ(host.dialogRequests.size(), 1u);
    EXPECT_EQ(host.searchDialogShown, 0);  // no source: nothing to search

    host.dialogAnswers = {image};
    host.searchAnswer = Needle();
    main.SimulSearch();
    EXPECT_EQ(host.searchDialogShown, 1);
    EXPECT_EQ(list.ListCount(), 8);
    EXPECT_EQ(host.frameCaption, image + " | 同步搜索 | Found 8 times");

    // With the source open, the dialog comes at once; 取消 searches nothing.
    host.searchAnswer.reset();
    main.SimulSearch();
    EXPECT_EQ(host.dialogRequests.size(), 2u);
    EXPECT_EQ(host.searchDialogShown, 2);
    EXPECT_EQ(list.ListCount(), 8);
}

TEST_F(SearchCommandTest, CommandsThatWouldChangeItsWorkAreGreyedAsDuringALoad) {
    main.SourcePath = SparseImage(dir, 64 * kMiB, HitsInEveryBlock());
    const std::vector<MenuCommand> all = {
        MenuCommand::OpenPositionFile, MenuCommand::ClearHitList,   MenuCommand::SavePxt,    MenuCommand::ImportPxt,
        MenuCommand::IncreaseSize,     MenuCommand::DecreaseSize,   MenuCommand::OpenDisk,   MenuCommand::OpenImage,
        MenuCommand::SaveMerged,       MenuCommand::SaveSeparately, MenuCommand::StopExport, MenuCommand::ShowHelp,
        MenuCommand::SavePos,          MenuCommand::SimulSearch};
    std::map<MenuCommand, bool> duringSearch;
    std::map<MenuCommand, bool> duringLoad;
    PauseAtEveryPiece([&] {
        auto& seen = main.Running() == RunningCommand::Search ? duringSearch : duringLoad;
        for (MenuCommand command : all) seen[command] = main.IsEnabled(command);
    });
    main.Search(Needle());
    ASSERT_EQ(duringSearch.size(), all.size());
    // A load of enough records to pause.
    main.LoadPositionFile(WritePos("many.pos", HitsAtSectors(std::vector<std::int64_t>(200, 1))));
    ASSERT_EQ(duringLoad.size(), all.size());
    EXPECT_EQ(duringSearch, duringLoad);
    EXPECT_FALSE(duringSearch[MenuCommand::SimulSearch]);
    EXPECT_FALSE(duringSearch[MenuCommand::ClearHitList]);
    EXPECT_TRUE(duringSearch[MenuCommand::StopExport]);
    // A second search asked for while one runs is refused.
    EXPECT_EQ(main.Running(), RunningCommand::None);
}

// Each time the map is saved during the run, the list was kept just before it, and the two
// agree: every hit of a sector the map marks searched is in that list, and the list holds
// no hit of a sector it does not (a resume would add that one again). Hits in every sector
// of the first 8 MiB put one in the sector where most pieces end.
TEST_F(SearchCommandTest, EachMapSavedDuringTheRunAgreesWithTheListKeptBeforeIt) {
    std::map<std::int64_t, std::string> texts = HitsInEveryBlock();
    for (std::int64_t at = 100; at < 8 * kMiB; at += 512) texts[at] = "needle";
    main.SourcePath = SparseImage(dir, 64 * kMiB, texts);
    PauseAtEveryPiece();
    SearchRequest request = Needle();
    request.mapfilePath = dir.File("search.map");
    main.SearchMapSaveIntervalMs = 0;             // at every piece the border allows
    std::vector<std::vector<std::int64_t>> kept;  // the list's offsets at each keeping
    request.keepHits = [&] {
        std::vector<std::int64_t> offsets;
        for (std::int32_t row = 0; row < list.ListCount(); ++row)
            offsets.push_back(HitCellValue(list, row, kDecimalOffsetSubItem));
        kept.push_back(offsets);
        return std::string();
    };
    std::vector<RescueMap> saved;  // the map saved after each keeping, read back at the next
    const auto readMap = [&] {
        RescueMap map;
        std::string why;
        ASSERT_TRUE(LoadSearchMap(SystemRawIo(), request.mapfilePath, request, map, why)) << why;
        saved.push_back(map);
    };
    const auto keep = request.keepHits;
    request.keepHits = [&] {
        if (!kept.empty()) readMap();
        return keep();
    };
    const SearchReport report = main.Search(request);
    ASSERT_TRUE(report.Complete());
    readMap();
    ASSERT_EQ(saved.size(), kept.size());
    ASSERT_GE(kept.size(), 3u) << "saved during the run";
    for (std::size_t i = 0; i < kept.size(); ++i) {
        const std::set<std::int64_t> inList(kept[i].begin(), kept[i].end());
        for (const auto& [offset, text] : texts) {
            const bool searched = saved[i].StatusAt(offset / 512) == SectorStatus::Finished;
            ASSERT_EQ(inList.count(offset) == 1, searched) << "save " << i << ", hit at " << offset;
        }
    }
    EXPECT_EQ(kept.back().size(), texts.size());
}

// The reading and matching run off the window's thread, which keeps taking messages; the
// list is written (kept) on the window's thread, where the rows are.
TEST_F(SearchCommandTest, TheListIsKeptOnTheWindowsThreadWhileTheSearchRunsElsewhere) {
    main.SourcePath = SparseImage(dir, 64 * kMiB, HitsInEveryBlock());
    main.SearchMapSaveIntervalMs = 0;
    const std::thread::id window = std::this_thread::get_id();
    std::vector<std::int32_t> rowsAtPumps;
    PauseAtEveryPiece([&] { rowsAtPumps.push_back(list.ListCount()); });
    SearchRequest request = Needle();
    request.mapfilePath = dir.File("search.map");
    int keptElsewhere = 0;
    int kept = 0;
    request.keepHits = [&] {
        ++kept;
        if (std::this_thread::get_id() != window) ++keptElsewhere;
        return std::string();
    };
    const SearchReport report = main.Search(request);
    ASSERT_TRUE(report.Complete());
    EXPECT_GE(kept, 2);
    EXPECT_EQ(keptElsewhere, 0);
    ASSERT_FALSE(rowsAtPumps.empty());
    EXPECT_LT(rowsAtPumps.front(), list.ListCount()) << "the window took messages before the last rows came";
}

// A full list ends the search with the hit that found no room, and the map does not say
// that hit's sector was searched, so a resume with a larger list finds it.
TEST_F(SearchCommandTest, AFullListLeavesTheSectorOfTheHitWithoutRoomUnsearchedInTheMap) {
    main.SourcePath = SparseImage(dir, 64 * kMiB, HitsInEveryBlock());
    main.SearchRowLimit = 3;
    SearchRequest request = Needle();
    request.mapfilePath = dir.File("search.map");
    const SearchReport report = main.Search(request);
    ASSERT_TRUE(report.listFull);
    ASSERT_EQ(list.ListCount(), 3);
    RescueMap map;
    std::string why;
    ASSERT_TRUE(LoadSearchMap(SystemRawIo(), request.mapfilePath, request, map, why)) << why;
    EXPECT_EQ(map.StatusAt((21 * kMiB + 3) / 512), SectorStatus::Finished);
    EXPECT_NE(map.StatusAt((29 * kMiB + 3) / 512), SectorStatus::Finished);
}

// The search over the same image held in memory, whose reads the test can hold.
struct HeldSourceIo {
    FaultySourceIo faulty;
};
class SearchStopTest : public HeldSourceIo, public ExportTest {
protected:
    SearchStopTest() : ExportTest(faulty) {
        ProgramSelection() = {};
        main.SourcePath = faulty.sourcePath;
    }
};

TEST_F(SearchStopTest, StopEndsItAtOnceAndKeepsTheHitsFound) {
    faulty.bytes.assign(static_cast<std::size_t>(64 * kMiB), 0);
    for (const auto& [offset, text] : HitsInEveryBlock())
        std::copy(text.begin(), text.end(), faulty.bytes.begin() + offset);
    // The search works ahead of the window: its first read past the hit at 13 MiB waits
    // until the window, with the hits at 5 and 13 MiB in, has chosen 停止.
    std::mutex mutex;
    std::condition_variable chosen;
    bool stopChosen = false;
    bool held = false;
    bool heldUntilStop = false;
    faulty.onRead = [&](std::int64_t offset) {
        if (held || offset < 14 * kMiB) return;
        held = true;
        std::unique_lock lock(mutex);
        // Should the window never choose it, the read goes on after a while and the test
        // fails on the hits instead of hanging.
        heldUntilStop = chosen.wait_for(lock, std::chrono::seconds(20), [&] { return stopChosen; });
    };
    host.tickPerLook = 1000;
    host.onPump = [&] {
        if (list.ListCount() != 2) return;
        main.StopExport();
        {
            std::lock_guard lock(mutex);
            stopChosen = true;
        }
        chosen.notify_one();
    };
    const SearchReport report = main.Search(Needle());
    host.onPump = nullptr;
    faulty.onRead = nullptr;
    EXPECT_TRUE(heldUntilStop) << "the window never had the first two hits while the read waited";
    EXPECT_TRUE(report.stopped);
    EXPECT_FALSE(report.Complete());
    // The read in hand ends the search: the hit at 21 MiB is not added.
    ASSERT_EQ(list.ListCount(), 2);
    EXPECT_EQ(list.SubItem(0, kDecimalOffsetSubItem), std::to_string(5 * kMiB + 3));
    EXPECT_EQ(list.SubItem(1, kDecimalOffsetSubItem), std::to_string(13 * kMiB + 3));
    EXPECT_NE(host.labelCaption.find("已停止"), std::string::npos) << host.labelCaption;
}

TEST_F(SearchCommandTest, TheRowLimitKeepsTheHitsThatFitAndSaysSo) {
    main.SourcePath = SparseImage(dir, 64 * kMiB, HitsInEveryBlock());
    main.LoadPositionFile(WritePos("two.pos", HitsAtSectors({0, 4})));
    main.SearchRowLimit = 5;
    const SearchReport report = main.Search(Needle());
    EXPECT_TRUE(report.listFull);
    EXPECT_FALSE(report.stopped);
    EXPECT_EQ(report.hits, 3u);
    ASSERT_EQ(list.ListCount(), 5);
    EXPECT_EQ(list.SubItem(4, kDecimalOffsetSubItem), std::to_string(21 * kMiB + 3));
    ASSERT_FALSE(host.messages.empty());
    EXPECT_NE(host.messages.back().text.find("列表已满"), std::string::npos);
    // The first hit sized the last loaded row, as a load's first record does.
    EXPECT_EQ(list.SubItem(1, kSizeSubItem), std::to_string((5 * kMiB + 3) / 512 - 4));
}

TEST_F(SearchCommandTest, AHeaderSortDuringAPauseLeavesTheSizesOnTheRowsTheyBelongTo) {
    main.SourcePath = SparseImage(dir, 64 * kMiB, HitsInEveryBlock());
    bool sorted = false;
    // Two presses on the decimal offset header, once two hits are in: descending, the
    // reverse of the search's order.
    PauseAtEveryPiece([&] {
        if (sorted || list.ListCount() < 2) return;
        sorted = true;
        const std::int32_t headerY = 5;
        const std::int32_t decimalColumnX = 50 + 80 + 40;
        for (int click = 0; click < 2; ++click) {
            host.clock.Advance(100);
            SendWindowMessage(list.hwnd(), WM_LBUTTONDOWN, MK_LBUTTON, MakeLParam(decimalColumnX, headerY));
            SendWindowMessage(list.hwnd(), WM_LBUTTONUP, 0, MakeLParam(decimalColumnX, headerY));
        }
    });
    main.Search(Needle());
    ASSERT_EQ(list.ListCount(), 8);
    ASSERT_NE(list.ListItem(0), "1") << "the header press did not sort the list";
    for (std::int32_t row = 0; row < 8; ++row) {
        const std::int32_t number = std::stoi(list.ListItem(row));
        const std::int64_t size = number == 8 ? 0 : 8 * kMiB / 512;
        EXPECT_EQ(list.SubItem(row, kSizeSubItem), std::to_string(size)) << "row number " << number;
    }
}

TEST_F(SearchCommandTest, ATermThatCannotBeSearchedIsNamedAndNothingIsRead) {
    main.SourcePath = dir.File("missing.img");  // never opened: the term is refused first
    SearchRequest request;
    request.lines = {"ok", "hex:0"};
    const SearchReport report = main.Search(request);
    EXPECT_TRUE(report.refused);
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_NE(host.messages[0].text.find("第 2 行"), std::string::npos) << host.messages[0].text;
    EXPECT_EQ(list.ListCount(), 0);
}

}  // namespace
}  // namespace k2f::testing
