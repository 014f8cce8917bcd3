/*
 * Checks that the rescue strip, the picture drawn from the same map and the main window agree on
 * what an export shows. The strip tests paint into a canvas in memory and compare it with
 * DrawRescuePicture, using the layout the strip itself reports. The window tests follow figures
 * and map into main.Rescue(), where a map brings the picture up and an emptied list or a new
 * export takes it down. The layout test works on rectangles alone.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "export/ExportProgressText.h"
#include "app/MainWindow.h"
#include "app/MainWindowLayout.h"
#include "export/RescuePicture.h"
#include "app/RescueStrip.h"
#include "controls/common/LayoutFile.h"
#include "tests/app/core_fixture.h"
#include "tests/doubles/PixelCanvas.h"

namespace k2f::testing {
namespace {

// A Picture pixel is packed as 0xRRGGBB while the canvas gives a Color, so it is converted before
// the two are compared: 0x102030 becomes Rgb(0x10, 0x20, 0x30).
Color FromRgb(std::uint32_t rgb) { return Rgb((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF); }

// Rescued, a bad sector, to scrape, to trim and not tried in two regions of a 4000-sector map.
std::shared_ptr<const RescueMap> MixedMap() {
    // Set takes a first sector, a count and a status, and a later call overwrites an earlier one,
    // so the order matters: 420 and 600 to 639 lie inside 100 to 799 and would come out finished
    // if set first.
    auto map = std::make_shared<RescueMap>(4000);
    map->Set(100, 700, SectorStatus::Finished);
    map->Set(420, 1, SectorStatus::BadSector);
    map->Set(600, 40, SectorStatus::NonScraped);
    map->Set(2000, 300, SectorStatus::Finished);
    map->Set(2300, 50, SectorStatus::NonTrimmed);
    return map;
}

ExportFigures SomeFigures() {
    ExportFigures f;
    f.rescuing = true;
    f.phase = RescuePhase::Scrape;
    // Equals the 400 and 1500 sectors of the two regions painted with these figures. The numbers
    // are set by hand, not counted from the map.
    f.domainSectors = 1900;
    f.rescuedSectors = 1000;
    f.leftMs = 5000;
    return f;
}

// Every pixel of the strip's cells is the pixel the picture of the same map has there, at
// each size and DPI: the strip is the PNG's picture, only painted as rectangles.
TEST(RescueStripTest, CellsArePixelForPixelThePictureOfTheMap) {
    struct Case {
        const char* name;
        Size client;
        int dpi;
    };
    const Case cases[] = {{"smallest window", {737, 110}, 96}, {"wide", {1500, 110}, 96}, {"150 %", {1105, 165}, 144}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RescueView view;
        view.map = MixedMap();
        view.domain = {{2000, 400}, {100, 1500}};
        view.figureLines = ProgressFigureLines(SomeFigures());
        FakeControlWindow window(c.client);
        RescueStrip strip(window, view, c.dpi);
        const PixelCanvas& frame = window.Paint();
        PixelCanvas measuring(c.client.width, c.client.height);
        const RescueStripPlaces places = strip.Places(measuring);
        // An area with next to no width would leave the loops below little or nothing to compare,
        // and wrong would stay 0 without proving anything.
        ASSERT_GT(places.cells.Width(), 100);
        const Picture picture = DrawRescuePicture(*view.map, view.domain, places.layout);
        ASSERT_LE(picture.width, places.cells.Width());
        ASSERT_LE(picture.height, places.cells.Height());
        int wrong = 0;
        for (int y = 0; y < picture.height; ++y)
            for (int x = 0; x < picture.width; ++x)
                wrong += frame.GetPixel(places.cells.left + x, places.cells.top + y) != FromRgb(picture.At(x, y));
        EXPECT_EQ(wrong, 0);
        // The figures stand to the right of the cells, every line drawn once.
        ASSERT_FALSE(places.figureColumns.empty());
        EXPECT_GE(places.figureColumns.front().left, places.cells.left + picture.width);
        EXPECT_LE(places.figureColumns.back().right, c.client.width);
        std::vector<std::string> drawn;
        for (const PixelCanvas::TextDraw& text : frame.Texts()) drawn.push_back(text.text);
        EXPECT_EQ(drawn, view.figureLines);
    }
}

// Each paint shows the map and regions of the view as they are now, however often the
// figures alone have been painted in between.
TEST(RescueStripTest, ANewMapOrOtherRegionsArePaintedAnew) {
    RescueView view;
    view.map = MixedMap();
    view.domain = {{100, 1500}};
    view.figureLines = {"阶段：修边"};
    FakeControlWindow window({737, 110});
    // The strip has to show later changes to view, so it works on this object and not on a copy;
    // view must outlive it.
    RescueStrip strip(window, view);
    PixelCanvas measuring(737, 110);
    // Paints again on each call and draws the expected picture from the view of that moment, so a
    // strip that reused an outdated drawing would show up as wrong pixels.
    const auto wrongPixels = [&] {
        const PixelCanvas& frame = window.Paint();
        const RescueStripPlaces places = strip.Places(measuring);
        const Picture picture = DrawRescuePicture(*view.map, view.domain, places.layout);
        int wrong = 0;
        for (int y = 0; y < picture.height; ++y)
            for (int x = 0; x < picture.width; ++x)
                wrong += frame.GetPixel(places.cells.left + x, places.cells.top + y) != FromRgb(picture.At(x, y));
        return wrong;
    };
    EXPECT_EQ(wrongPixels(), 0);
    view.figureLines = {"阶段：逐扇区"};
    EXPECT_EQ(wrongPixels(), 0);
    // The view's map is const, so a changed one is a new object put in its place. Finishing 100 to
    // 1599 covers the bad, unscraped and untried sectors of that region.
    auto later = std::make_shared<RescueMap>(*view.map);
    later->Set(100, 1500, SectorStatus::Finished);
    view.map = later;
    EXPECT_EQ(wrongPixels(), 0);
    view.domain = {{2000, 400}};
    EXPECT_EQ(wrongPixels(), 0);
}

TEST(RescueStripTest, PaintsNothingButItsFrameWithoutAMap) {
    RescueView view;
    view.figureLines = {"阶段：复制"};
    FakeControlWindow window({300, 100});
    RescueStrip strip(window, view);
    const PixelCanvas& frame = window.Paint();
    EXPECT_TRUE(frame.Texts().empty());
    // The middle of the 300 by 100 window stays white, although the view has a figure line.
    EXPECT_EQ(frame.GetPixel(150, 50), Rgb(255, 255, 255));
}

class RescuePictureWindowTest : public ::testing::Test {
protected:
    RescuePictureWindowTest() : main(host, list) { main.Load(); }
    ScriptedHost host;
    FakeControlWindow listWindow{{737, 457}};
    YListView list{listWindow, host, nullptr};
    // Takes references to host and list, so it is declared after them: members are built in this
    // order and destroyed in reverse.
    MainWindow main;
};

// The change count goes 0, 1, 2, 3: the first figures reach the label alone, the map brings the
// picture up with those figures, new figures change it and the clear takes it down.
TEST_F(RescuePictureWindowTest, ShowsTheMapFromTheFirstOneUntilTheListIsEmptied) {
    main.ShowExportProgress(SomeFigures());
    EXPECT_FALSE(main.Rescue().Shown());  // figures alone: no failed read, no picture
    EXPECT_EQ(host.rescuePictureChanges, 0);
    EXPECT_EQ(host.labelCaption, ShortProgressLine(SomeFigures()));

    main.ShowRescueMap(MixedMap(), {{100, 1500}});
    EXPECT_TRUE(main.Rescue().Shown());
    EXPECT_EQ(main.Rescue().figureLines, ProgressFigureLines(SomeFigures()));
    ASSERT_EQ(main.Rescue().domain.size(), 1u);
    EXPECT_EQ(host.rescuePictureChanges, 1);
    ExportFigures later = SomeFigures();
    later.rescuedSectors = 1500;
    main.ShowExportProgress(later);
    EXPECT_EQ(main.Rescue().figureLines, ProgressFigureLines(later));
    EXPECT_EQ(host.rescuePictureChanges, 2);

    main.ClearHitList();
    EXPECT_FALSE(main.Rescue().Shown());
    EXPECT_TRUE(main.Rescue().figureLines.empty());
    EXPECT_EQ(host.rescuePictureChanges, 3);
}

TEST_F(RescuePictureWindowTest, TheNextExportStartsWithoutThePicture) {
    main.ShowRescueMap(MixedMap(), {{100, 1500}});
    {
        // The inner braces end the search's scope before the export's begins.
        MainWindow::CommandScope search(main, RunningCommand::Search);
        EXPECT_TRUE(main.Rescue().Shown());  // another command keeps it
    }
    MainWindow::CommandScope exporting(main, RunningCommand::Export);
    EXPECT_FALSE(main.Rescue().Shown());
}

// The command line shows its own line of the same figures in the label's place.
TEST_F(RescuePictureWindowTest, TheCommandLinesProgressLineTakesTheLabelsPlace) {
    main.ProgressLine = CommandLineProgressLine;
    main.ShowExportProgress(SomeFigures());
    EXPECT_EQ(host.labelCaption, CommandLineProgressLine(SomeFigures()));
}

TEST(RescuePictureLayoutTest, ThePictureTakesTheBottomOfTheListsPlace) {
    // The places are in twips, 1440 to the inch: at 96 dpi the list's 11055 by 6855 comes to 737
    // by 457 pixels, the size of listWindow above.
    const FormLayout form = ParseForm(
        "Form1.clientsize = 11535, 7755\n"
        "Frame1.place = 120, 120, 11295, 7215\n"
        "YListView1.place = 120, 240, 11055, 6855\n"
        "Label1.place = 2460, 7440, 6615, 255\n",
        "Form1");
    for (int dpi : {96, 144}) {
        SCOPED_TRACE(dpi);
        const Size client = form.ClientPixels(dpi);
        const MainWindowPlaces without = PlaceMainWindow(form, client, dpi);
        EXPECT_TRUE(without.picture.IsEmpty());
        const MainWindowPlaces with = PlaceMainWindow(form, client, dpi, true);
        EXPECT_EQ(with.picture.bottom, without.list.bottom);
        EXPECT_EQ(with.picture.left, without.list.left);
        EXPECT_EQ(with.picture.right, without.list.right);
        EXPECT_EQ(with.picture.Height(), kRescuePictureTwips * dpi / 1440);
        EXPECT_LT(with.list.bottom, with.picture.top);
        EXPECT_EQ(with.list.top, without.list.top);
        EXPECT_EQ(with.label, without.label);
        // Grown windows grow the list, not the picture.
        const MainWindowPlaces grown = PlaceMainWindow(form, {client.width + 300, client.height + 200}, dpi, true);
        EXPECT_EQ(grown.picture.Height(), with.picture.Height());
        EXPECT_EQ(grown.list.Height(), with.list.Height() + 200);
        EXPECT_EQ(grown.picture.Width(), with.picture.Width() + 300);
    }
}

}  // namespace
}  // namespace k2f::testing
