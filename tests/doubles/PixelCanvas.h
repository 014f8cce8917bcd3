#pragma once
#include <memory>
#include <string>
#include <vector>

#include "controls/common/Canvas.h"
#include "controls/common/ControlWindow.h"

namespace k2f {

// A software canvas for tests: real pixels for fills, frames, pixels, lines and icons;
// texts are measured with fixed metrics (an ASCII character 6 pixels wide, any other
// character 12, height the font's |height|) and recorded instead of rasterised.
class PixelCanvas : public Canvas {
public:
    struct TextDraw {
        std::string text;
        Rect rect;  // DrawText box; for DrawTextAt a box at the point, of the text's extent
        TextFormat format;
        Color color;
        FontHandle font;
        Rect clip;  // the clip in effect, or the whole canvas
    };

    PixelCanvas(int width, int height, Color background = Rgb(255, 255, 255));

    int Width() const override { return width_; }
    int Height() const override { return height_; }
    void FillRect(const Rect& r, Color c) override;
    void FrameRect(const Rect& r, Color c) override;
    Color GetPixel(int x, int y) const override;
    void SetPixel(int x, int y, Color c) override;
    void DrawLine(Point from, Point to, Color c, int penWidth) override;
    void SetClip(const Rect& r) override;
    void ResetClip() override;
    void SelectFont(const FontHandle& font) override { font_ = font; }
    void SetTextColor(Color c) override { textColor_ = c; }
    Size MeasureText(std::string_view text) override;
    int TextHeight() override;
    void DrawText(std::string_view text, const Rect& r, TextFormat format) override;
    void DrawTextAt(std::string_view text, Point p) override;
    void DrawIcon(const Icon& icon, int x, int y, int size) override;
    void DrawCheckGlyph(const Rect& r) override;

    const std::vector<TextDraw>& Texts() const { return texts_; }
    const std::vector<Color>& Pixels() const { return pixels_; }
    bool HasClip() const { return hasClip_; }
    const Rect& Clip() const { return clip_; }

private:
    bool Visible(int x, int y) const;
    Rect CurrentClip() const;

    int width_;
    int height_;
    std::vector<Color> pixels_;
    bool hasClip_ = false;
    Rect clip_;
    FontHandle font_;
    Color textColor_ = 0;
    std::vector<TextDraw> texts_;
};

// A control window for tests: paints into PixelCanvas frames, with a pointer that the
// test moves and counters for what the control asked of its window.
class FakeControlWindow : public ControlWindow {
public:
    explicit FakeControlWindow(Size client);
    ~FakeControlWindow() override;

    WindowHandle Handle() const override { return handle_; }
    Size ClientSize() const override { return client_; }
    void SetClientSize(Size size) override { client_ = size; }
    void Invalidate() override { ++invalidations; }
    std::unique_ptr<Canvas> BeginPaint() override;
    void EndPaint(Canvas& canvas) override;
    std::unique_ptr<Canvas> MeasuringCanvas() override;
    Point CursorPosition() const override { return cursor; }
    Point ClientToScreen(Point p) const override { return {p.x + screenOrigin.x, p.y + screenOrigin.y}; }
    void TrackMouseLeave() override { ++leaveRequests; }
    void SetCursor(CursorShape shape) override { cursorShape = shape; }
    Size ScreenSize() const override { return screen; }
    int TaskbarHeight() const override { return taskbarHeight; }
    void ShowPopup(const Rect& screenRect, std::function<void(Canvas&)> paint) override;
    void HidePopup() override;

    // Sends WM_PAINT through the window's procedure and returns the frame it produced.
    // Earlier frames stay alive with the window, so a test may compare two paints.
    const PixelCanvas& Paint();

    Point cursor;
    Point screenOrigin{100, 100};
    Size screen{1920, 1080};
    int taskbarHeight = 40;
    int invalidations = 0;
    int paints = 0;  // EndPaint calls
    int leaveRequests = 0;
    CursorShape cursorShape = CursorShape::Arrow;
    bool popupVisible = false;
    Rect popupRect;
    std::unique_ptr<PixelCanvas> lastFrame;
    std::unique_ptr<PixelCanvas> popupFrame;

private:
    void KeepFrame(std::unique_ptr<PixelCanvas> frame);

    WindowHandle handle_;
    Size client_;
    std::vector<std::unique_ptr<PixelCanvas>> earlierFrames_;
};

}  // namespace k2f
