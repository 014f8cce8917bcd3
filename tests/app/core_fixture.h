#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "app/MainWindow.h"
#include "tests/doubles/PixelCanvas.h"
#include "controls/listview/YListView.h"
#include "support/Selection.h"
#include "tests/testing/ScriptedHost.h"
#include "tests/testing/TempDir.h"

namespace k2f::testing {

// One hit of a position file as the tests build them.
struct PosHit {
    std::uint64_t offset = 0;
    std::string keyword;                          // bytes as stored
    std::uint16_t recordLength = 0;               // 0: 34 + keyword bytes
    std::uint64_t fileTime = 125911584000000000;  // 2000-01-01 00:00:00
    std::int32_t keywordLength = -1;              // -1: the keyword's byte count
};

struct PosFileOptions {
    std::string magic = "WinHex Pos v2.1";
    std::uint32_t flags = 0;        // bytes 16..19
    std::int64_t recordCount = -1;  // -1: the number of hits
};

// The bytes of a WinHex position file: header, then each record at its own length.
std::vector<std::uint8_t> PositionFileBytes(const std::vector<PosHit>& hits, const PosFileOptions& options = {});

// Hits at these sectors, each keyword "k" + its index.
std::vector<PosHit> HitsAtSectors(const std::vector<std::int64_t>& sectors);

// A main window on a scripted host with the hit list of the program.
class CoreTest : public ::testing::Test {
protected:
    CoreTest() : main(host, list) {
        ProgramSelection() = {};
        main.Load();
    }

    std::string WritePos(const std::string& name, const std::vector<PosHit>& hits, const PosFileOptions& options = {});
    // One row's cells: item text then every sub-item.
    std::vector<std::string> Row(std::int32_t index) const;
    std::vector<std::string> Column(std::int32_t subItem) const;

    TempDir dir;
    ScriptedHost host;
    FakeControlWindow window{Size{737, 457}};
    YListView list{window, host, nullptr};
    MainWindow main;
};

}  // namespace k2f::testing
