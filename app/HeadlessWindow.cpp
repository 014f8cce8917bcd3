/*
 * Gives a control a window that shows nothing: a registered handle whose initial procedure answers
 * 0 to its messages, and canvases that discard drawing. Text measurement still returns usable
 * sizes, fixed per character whatever font is selected. The window keeps its handle and client
 * size, and each canvas request builds a new object.
 */
#include "app/HeadlessWindow.h"

namespace k2f {
namespace {

// Until the control hooks the window, its messages have nowhere to go.
class IgnoringProcedure : public WindowProcedure {
public:
    std::int32_t Call(WindowHandle, std::int32_t, std::int32_t, std::int32_t) override { return 0; }
};

// Draws nothing; measures a character below 0x80 as 7 pixels and any other as 14.
class NullCanvas : public Canvas {
public:
    NullCanvas(int width, int height) : width_(width), height_(height) {}
    int Width() const override { return width_; }
    int Height() const override { return height_; }
    void FillRect(const Rect&, Color) override {}
    void FrameRect(const Rect&, Color) override {}
    Color GetPixel(int, int) const override { return kInvalidColor; }
    void SetPixel(int, int, Color) override {}
    void DrawLine(Point, Point, Color, int) override {}
    void SetClip(const Rect&) override {}
    void ResetClip() override {}
    void SelectFont(const FontHandle&) override {}
    void SetTextColor(Color) override {}
    Size MeasureText(std::string_view text) override {
        int width = 0;
        for (unsigned char byte : text) {
            // Continuation bytes (10xxxxxx) match neither branch and add nothing, so a three-byte
            // character counts once: "a" followed by one such character gives 7 + 14 = 21.
            if (byte < 0x80)
                width += 7;
            else if ((byte & 0xC0) != 0x80)
                width += 14;  // the first byte of a UTF-8 sequence
        }
        return {width, kTextHeight};
    }
    int TextHeight() override { return kTextHeight; }
    void DrawText(std::string_view, const Rect&, TextFormat) override {}
    void DrawTextAt(std::string_view, Point) override {}
    void DrawIcon(const Icon&, int, int, int) override {}
    void DrawCheckGlyph(const Rect&) override {}

private:
    static constexpr int kTextHeight = 14;
    int width_;
    int height_;
};

}  // namespace

HeadlessControlWindow::HeadlessControlWindow(Size client)
    : handle_(RegisterWindow(std::make_shared<IgnoringProcedure>())), client_(client) {}

// Pairs with the registration in the constructor, so the handle must not be used after this object
// is gone.
HeadlessControlWindow::~HeadlessControlWindow() { UnregisterWindow(handle_); }

std::unique_ptr<Canvas> HeadlessControlWindow::BeginPaint() {
    return std::make_unique<NullCanvas>(client_.width, client_.height);
}

PropertyBag HeadlessHitListProperties() {
    PropertyBag bag;
    bag.Set("DisMode", 0);
    bag.Set("Style", 1);
    return bag;
}

// The 1 by 1 size does not affect results, because MeasureText and TextHeight never consult the
// canvas dimensions.
std::unique_ptr<Canvas> HeadlessControlWindow::MeasuringCanvas() { return std::make_unique<NullCanvas>(1, 1); }

}  // namespace k2f
