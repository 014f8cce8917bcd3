#include <QFontMetrics>
#include <QImage>
#include <QLabel>
#include <cstdlib>
#include <memory>

#include "export/ExportProgressText.h"
#include "export/RescuePicture.h"
#include "app/RescueStrip.h"
#include "platform/qt/QtCanvas.h"
#include "tests/host/form1_fixture.h"
#include "tests/testing/WidestProgress.h"

namespace k2f::testing {
namespace {

// The short progress line in Label1's own font, at the label's width: at 100 % and, with
// the font and the label both scaled, at 150 %.
TEST_F(Form1Test, ShortProgressLineFitsTheLabelAtEveryScale) {
    QLabel* label = Child<QLabel>("Label1");
    ASSERT_NE(label, nullptr);
    QFont scaled = label->font();
    scaled.setPointSizeF(label->font().pointSizeF() * 1.5);
    const QFontMetrics at100(label->font());
    const QFontMetrics at150(scaled);
    const int width = 6615 * 96 / 1440;  // the label's stored width, however wide the window
    for (const ExportFigures& figures : WidestProgressFigures()) {
        const QString line = QString::fromStdString(ShortProgressLine(figures));
        EXPECT_LE(at100.horizontalAdvance(line), width) << line.toStdString();
        EXPECT_LE(at150.horizontalAdvance(line), width * 3 / 2) << line.toStdString();
    }
}

// Sectors 0..3999 of the source: rescued, one bad sector, an area to scrape, one to trim.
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

// After a rescue the window shows the strip below the list; each cell of it, as the screen
// shows it at the scale the test runs at (QT_SCALE_FACTOR), is the colour of the picture
// drawn from the same map. With K2F_LOOK_DIR set the window is saved there as
// rescue_picture_100.png or, scaled, rescue_picture_150.png.
TEST_F(Form1Test, RescuePictureShowsEachCellInTheColourOfItsSectors) {
    LoadHits({0, 512 * 2000, 512 * 3000});
    ControlWidget& strip = form->PictureWidget();
    EXPECT_FALSE(strip.isVisible());
    const int listHeight = ListWidget().height();

    const std::vector<SectorRegion> domain = {{0, 2000}, {2000, 1000}, {3000, 600}};
    form->Main().ShowExportProgress(Scraping());
    form->Main().ShowRescueMap(FailingDiskMap(), domain);
    QApplication::processEvents();
    ASSERT_TRUE(strip.isVisible());
    EXPECT_LT(ListWidget().height(), listHeight);
    EXPECT_EQ(LabelText(), ShortProgressLine(Scraping()));

    QtCanvas measuring(strip.width(), strip.height());
    const RescueStripPlaces places = form->Picture().Places(measuring);
    const RescueCells cells = LayRescueCells(*FailingDiskMap(), domain, places.layout);
    const QPixmap grabbed = strip.grab();
    const QImage shown = grabbed.toImage();
    const double ratio = grabbed.devicePixelRatio();
    int wrong = 0;
    for (int c = 0; c < cells.columns * cells.rows; ++c) {
        const int x = places.cells.left + (c % cells.columns) * cells.cellPixels + cells.cellPixels / 2;
        const int y = places.cells.top + (c / cells.columns) * cells.cellPixels + cells.cellPixels / 2;
        const QRgb pixel = shown.pixel(static_cast<int>(x * ratio), static_cast<int>(y * ratio));
        wrong += (pixel & 0xFFFFFF) != cells.colours[static_cast<std::size_t>(c)];
    }
    EXPECT_EQ(wrong, 0) << "of " << cells.columns * cells.rows << " cells";
    // Red, blue and yellow all appear: a single bad sector is never lost in its cell.
    for (SectorStatus status : {SectorStatus::BadSector, SectorStatus::NonScraped, SectorStatus::NonTrimmed})
        EXPECT_NE(std::find(cells.colours.begin(), cells.colours.end(), StatusColour(status)), cells.colours.end());
    if (const char* dir = std::getenv("K2F_LOOK_DIR"))
        form->grab().save(QString::fromLocal8Bit(dir) + QLatin1Char('/') +
                          QLatin1String(ratio > 1.25 ? "rescue_picture_150.png" : "rescue_picture_100.png"));

    // Grown, the list takes the room and the strip keeps its height.
    const int stripHeight = strip.height();
    form->resize(form->width() + 200, form->height() + 150);
    QApplication::processEvents();
    EXPECT_EQ(strip.height(), stripHeight);
    EXPECT_EQ(strip.width(), ListWidget().width());

    Trigger("清空列表");
    QApplication::processEvents();
    EXPECT_FALSE(strip.isVisible());
}

}  // namespace
}  // namespace k2f::testing
