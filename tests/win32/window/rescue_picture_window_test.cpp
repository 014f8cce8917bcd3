// The rescue picture in the Win32 window: the short progress line in Label1's font at
// 96 and 144 DPI, and the strip's cells, in the strip and in the whole window as the
// screen shows them, against the picture of the same map.
#include "platform/win32/Win32Api.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "Pictures.h"
#include "export/ExportProgressText.h"
#include "app/MainWindow.h"
#include "export/ExportOptions.h"
#include "export/RescuePicture.h"
#include "app/RescueStrip.h"
#include "formats/PositionWriter.h"
#include "controls/common/Draw.h"
#include "controls/listview/YListView.h"
#include "platform/win32/Form1Window.h"
#include "platform/win32/GdiCanvas.h"
#include "platform/win32/Win32ControlWindow.h"
#include "platform/win32/Win32Host.h"
#include "support/Selection.h"
#include "tests/testing/WidestProgress.h"
#include "tests/windows/WindowsTempDir.h"

namespace k2f {
namespace {

Color FromRgb(std::uint32_t rgb) { return Rgb((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF); }

TEST(RescuePictureWindow, ShortProgressLineFitsLabel1InItsFontAt96And144Dpi) {
    const Font labelFont{"楷体", 10.5, false, false, false, false, 134};  // Label1's font in the form
    for (int dpi : {96, 144}) {
        GdiCanvas canvas(1, 1);
        canvas.SelectFont(MakeFontHandle(labelFont, dpi));
        const int width = 6615 * dpi / 1440;  // Label1's stored width
        for (const ExportFigures& figures : testing::WidestProgressFigures()) {
            const std::string line = ShortProgressLine(figures);
            EXPECT_LE(canvas.MeasureText(line).width, width) << dpi << " DPI: " << line;
        }
    }
}

std::shared_ptr<const RescueMap> FailingDiskMap() {
    auto map = std::make_shared<RescueMap>(4000);
    map->Set(0, 2600, SectorStatus::Finished);
    map->Set(420, 1, SectorStatus::BadSector);
    map->Set(1200, 60, SectorStatus::NonScraped);
    map->Set(2300, 50, SectorStatus::NonTrimmed);
    map->Set(3000, 200, SectorStatus::Finished);
    return map;
}

ExportFigures Scraping() {
    ExportFigures f;
    f.rescuing = true;
    f.phase = RescuePhase::Scrape;
    f.domainSectors = 3600;
    f.rescuedSectors = 2790;
    f.nonTriedSectors = 700;
    f.toTrimSectors = 50;
    f.toScrapeSectors = 60;
    f.badSectors = 1;
    f.badAreas = 3;
    f.bytesPerSecond = 1.5 * 1024 * 1024;
    f.elapsedMs = 75000;
    f.sinceGoodReadMs = 2000;
    f.leftMs = 42000;
    f.reads = 812;
    f.failedReads = 37;
    f.rowsDone = 1;
    f.rowsMarked = 3;
    return f;
}

// What the screen shows of a rectangle of it, once every window has painted.
std::unique_ptr<GdiCanvas> ScreenAt(Form1Window& form, const RECT& onScreen) {
    RedrawWindow(form.Window(), nullptr, nullptr,
                 RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN | RDW_UPDATENOW);
    for (int k = 0; k < 10; ++k) {
        form.Host().ProcessPendingMessages();
        Sleep(10);
    }
    auto screen = std::make_unique<GdiCanvas>(onScreen.right - onScreen.left, onScreen.bottom - onScreen.top);
    HDC screenDc = GetDC(nullptr);
    BitBlt(screen->Dc(), 0, 0, screen->Width(), screen->Height(), screenDc, onScreen.left, onScreen.top, SRCCOPY);
    ReleaseDC(nullptr, screenDc);
    return screen;
}

RECT ClientOnScreen(HWND window) {
    RECT client{};
    GetClientRect(window, &client);
    POINT origin{0, 0};
    ClientToScreen(window, &origin);
    return {origin.x, origin.y, origin.x + client.right, origin.y + client.bottom};
}

// The cells of the strip, in its last frame, on the screen and in the screen's picture of
// the whole window, that are not the colour the picture of the map gives them. With
// K2F_LOOK_DIR set the strip as the screen shows it is saved there as look.bmp, and the
// whole window, frame and menu included, as window.bmp (unless window is empty).
int WrongCells(Form1Window& form, const RescueMap& map, const std::vector<SectorRegion>& domain,
               const std::string& look, const std::string& window) {
    Win32ControlWindow& strip = form.PictureWindow();
    const RECT stripRect = ClientOnScreen(strip.Window());
    const std::unique_ptr<GdiCanvas> screen = ScreenAt(form, stripRect);
    if (!look.empty()) win32test::SaveForLook(*screen, look);
    RECT windowRect{};
    GetWindowRect(form.Window(), &windowRect);
    const std::unique_ptr<GdiCanvas> whole = ScreenAt(form, windowRect);
    if (!window.empty()) win32test::SaveForLook(*whole, window);
    const GdiCanvas* frame = strip.LastFrame();
    if (frame == nullptr || frame->Width() != screen->Width()) return -1;
    GdiCanvas measuring(frame->Width(), frame->Height());
    const RescueStripPlaces places = form.Picture().Places(measuring);
    const RescueCells cells = LayRescueCells(map, domain, places.layout);
    const int dx = stripRect.left - windowRect.left;
    const int dy = stripRect.top - windowRect.top;
    int wrong = 0;
    for (int c = 0; c < cells.columns * cells.rows; ++c) {
        const int x = places.cells.left + (c % cells.columns) * cells.cellPixels + cells.cellPixels / 2;
        const int y = places.cells.top + (c / cells.columns) * cells.cellPixels + cells.cellPixels / 2;
        const Color expected = FromRgb(cells.colours[static_cast<std::size_t>(c)]);
        wrong += frame->GetPixel(x, y) != expected;
        wrong += screen->GetPixel(x, y) != expected;
        wrong += whole->GetPixel(dx + x, dy + y) != expected;
    }
    return wrong;
}

// Hits at sectors 0, 2000, 3000 and 3600: the first three rows of 2000, 1000 and 600
// sectors are the domain of the maps.
std::string FourHits(const testing::WindowsTempDir& dir) {
    const std::string path = dir.File("命中.pos");
    std::ofstream out(testing::WindowsTempDir::PathFromUtf8(path), std::ios::binary);
    PositionFileWriter writer(out, 4);
    for (std::int64_t sector : {0, 2000, 3000, 3600})
        writer.Add({sector * 512, 0, "2026/12/22 0:40:00", "关键词 JPEG"});
    EXPECT_TRUE(writer.Finish());
    return path;
}

void LoadFourHits(Form1Window& form, const testing::WindowsTempDir& dir) {
    form.OpenGivenFile(FourHits(dir));
    for (int k = 0; k < 100 && form.List().ListCount() < 4; ++k) {
        form.Host().ProcessPendingMessages();
        Sleep(10);
    }
}

// The window moved to a screen at 150 %, as Windows tells it.
void MoveTo144Dpi(Form1Window& form) {
    RECT suggested{20, 20, 1220, 870};
    SendMessageW(form.Window(), 0x02E0 /* WM_DPICHANGED */, MAKEWPARAM(144, 144), reinterpret_cast<LPARAM>(&suggested));
}

TEST(RescuePictureWindow, TheStripShowsEachCellInTheColourOfItsSectorsAt96And144Dpi) {
    ProgramSelection() = {};
    Form1Window form;
    form.Host().messageHook = [](std::string_view, std::string_view, MessageIcon) {};
    form.Show();
    const testing::WindowsTempDir dir;
    LoadFourHits(form, dir);
    ASSERT_EQ(form.List().ListCount(), 4);
    ASSERT_FALSE(IsWindowVisible(form.PictureWindow().Window()));
    RECT listBefore{};
    GetWindowRect(form.ListWindow().Window(), &listBefore);

    const std::vector<SectorRegion> domain = {{0, 2000}, {2000, 1000}, {3000, 600}};
    form.Main().ShowExportProgress(Scraping());
    form.Main().ShowRescueMap(FailingDiskMap(), domain);
    ASSERT_TRUE(IsWindowVisible(form.PictureWindow().Window()));
    RECT list{};
    GetWindowRect(form.ListWindow().Window(), &list);
    EXPECT_LT(list.bottom - list.top, listBefore.bottom - listBefore.top);
    EXPECT_EQ(WrongCells(form, *FailingDiskMap(), domain, "rescue_strip_96", ""), 0);

    MoveTo144Dpi(form);
    ASSERT_EQ(form.Dpi(), 144);
    RECT strip{};
    GetClientRect(form.PictureWindow().Window(), &strip);
    EXPECT_EQ(strip.bottom, 1650 * 144 / 1440);
    EXPECT_EQ(WrongCells(form, *FailingDiskMap(), domain, "rescue_strip_144", ""), 0);

    form.Main().ClearHitList();
    EXPECT_FALSE(IsWindowVisible(form.PictureWindow().Window()));
}

// tests/win32/run.sh serves a source of 4000 sectors whose sectors 420, 1200-1203, 2310-2311
// and 3100 fail to read (FUSE). The first three rows exported from it: the window keeps the map of
// the rescue, each cell of the strip, in the whole window as the screen shows it, the
// colour of its sectors, bad ones red. With K2F_LOOK_DIR set the whole window is saved
// there as rescue_window_96.bmp and, on a screen at 150 %, rescue_window_144.bmp.
TEST(RescuePictureWindow, AfterAnExportFromAFailingSourceTheWholeWindowShowsItsMapAt96And144Dpi) {
    const char* failing = std::getenv("K2F_FAILING_SOURCE");
    if (failing == nullptr)
        GTEST_SKIP() << "needs the failing source that tests/win32/run.sh mounts (fuse3, /dev/fuse)";
    const std::string source = failing;
    ProgramSelection() = {};
    Form1Window form;
    std::vector<std::string> messages;
    form.Host().messageHook = [&messages](std::string_view text, std::string_view, MessageIcon) {
        messages.emplace_back(text);
    };
    form.Host().exportOptionsHook = [](const ExportOptionsForm& shown) -> std::optional<ExportChoices> {
        ExportChoices choices;
        std::string why;
        if (!TakeExportOptions(shown, ViewExportOptions(shown).start, choices, why)) return std::nullopt;
        return choices;
    };
    form.Show();
    const testing::WindowsTempDir dir;
    LoadFourHits(form, dir);
    ASSERT_EQ(form.List().ListCount(), 4);
    const std::string merged = dir.File("合并.bin");
    form.Host().fileDialogHook = [&](const FileDialogRequest& request) { return request.isSave ? merged : source; };
    SendMessageW(form.Window(), WM_COMMAND, MAKEWPARAM(Form1Window::MenuItemId(MenuCommand::OpenImage), 0), 0);
    for (int row = 0; row < 3; ++row) form.List().SetItemState(row, true);
    SendMessageW(form.Window(), WM_COMMAND, MAKEWPARAM(Form1Window::MenuItemId(MenuCommand::SaveMerged), 0), 0);

    ASSERT_EQ(messages.size(), 1u);
    for (const char* row : {"序号 1：5 个扇区无法读取", "序号 2：2 个扇区无法读取", "序号 3：1 个扇区无法读取"})
        EXPECT_NE(messages[0].find(row), std::string::npos) << messages[0];
    EXPECT_EQ(std::filesystem::file_size(testing::WindowsTempDir::PathFromUtf8(merged)), 3600u * 512);
    ASSERT_TRUE(IsWindowVisible(form.PictureWindow().Window()));
    const RescueView& rescue = form.Main().Rescue();
    ASSERT_NE(rescue.map, nullptr);
    std::int64_t bad = 0;
    for (const SectorRun& run : rescue.map->Runs())
        if (run.status == SectorStatus::BadSector) bad += run.sectors;
    EXPECT_EQ(bad, 8);
    // The figures beside the map say so too.
    EXPECT_NE(std::find(rescue.figureLines.begin(), rescue.figureLines.end(), "坏扇区：4.0 KiB（8 个）"),
              rescue.figureLines.end());
    EXPECT_EQ(WrongCells(form, *rescue.map, rescue.domain, "", "rescue_window_96"), 0);
    MoveTo144Dpi(form);
    ASSERT_EQ(form.Dpi(), 144);
    EXPECT_EQ(WrongCells(form, *rescue.map, rescue.domain, "", "rescue_window_144"), 0);
}

}  // namespace
}  // namespace k2f
