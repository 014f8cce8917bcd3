#pragma once
// Comparing a GDI picture with the test canvas' picture of the same drawing.
#include <string>
#include <vector>

#include <memory>
#include <string_view>

#include "tests/doubles/PixelCanvas.h"
#include "platform/win32/GdiCanvas.h"

struct HWND__;

namespace k2f::win32test {

// The first pixels where the two pictures differ outside the excluded rectangles, as
// "x,y: gdi 0xBBGGRR, test 0xBBGGRR" (at most `limit` of them; empty when equal).
std::vector<std::string> Differences(const GdiCanvas& gdi, const PixelCanvas& reference,
                                     const std::vector<Rect>& excluded = {}, std::size_t limit = 8);

// Where the texts the test canvas recorded put their ink when GDI draws them: each text's
// extent in its box and its font, cut to the box and the clip in effect.
std::vector<Rect> TextRectangles(const PixelCanvas& reference);

// One shown top-level window of 800 x 600 client pixels at (10, 10) of the screen for
// every test's child windows: Wine waits up to two seconds for a display without a window
// manager to take a top-level window down, so it stays up until the program ends.
HWND__* TestTopWindow();

// The test canvas with the texts measured by GDI in the same font, so that both pictures
// lay out their rows, columns and text boxes alike; only the glyphs themselves differ.
class GdiMeasuredPixelCanvas : public PixelCanvas {
public:
    using PixelCanvas::PixelCanvas;
    void SelectFont(const FontHandle& font) override {
        PixelCanvas::SelectFont(font);
        measure_.SelectFont(font);
    }
    Size MeasureText(std::string_view text) override { return measure_.MeasureText(text); }
    int TextHeight() override { return measure_.TextHeight(); }

private:
    GdiCanvas measure_{1, 1};
};

// A control's window without a system window, painting the reference pictures.
class ReferenceWindow : public FakeControlWindow {
public:
    using FakeControlWindow::FakeControlWindow;
    std::unique_ptr<Canvas> BeginPaint() override {
        return std::make_unique<GdiMeasuredPixelCanvas>(ClientSize().width, ClientSize().height);
    }
    std::unique_ptr<Canvas> MeasuringCanvas() override { return std::make_unique<GdiMeasuredPixelCanvas>(1, 1); }
};

// With K2F_LOOK_DIR set, saves the GDI picture there as name.bmp, for a look by eye.
void SaveForLook(const GdiCanvas& gdi, const std::string& name);

}  // namespace k2f::win32test
