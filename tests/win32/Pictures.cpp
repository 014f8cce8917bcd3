/*
 * Compares a picture painted through GDI with the reference canvas' picture of the same drawing.
 * The texts recorded by the reference canvas are measured again with GDI and become rectangles,
 * which the pixel comparison can then skip, so that differing glyph shapes do not count as
 * differences. The comparison returns its findings as strings and asserts nothing itself. The
 * shared parent window and the bitmap dump stand apart from that path and keep no state with it.
 */
#include "platform/win32/Win32Api.h"

#include "Pictures.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace k2f::win32test {

std::vector<std::string> Differences(const GdiCanvas& gdi, const PixelCanvas& reference,
                                     const std::vector<Rect>& excluded, std::size_t limit) {
    std::vector<std::string> found;
    // Both pictures are read with the GDI picture's bounds below, so unequal sizes end here with a
    // single entry.
    if (gdi.Width() != reference.Width() || gdi.Height() != reference.Height()) {
        found.push_back("sizes differ: gdi " + std::to_string(gdi.Width()) + "x" + std::to_string(gdi.Height()) +
                        ", test " + std::to_string(reference.Width()) + "x" + std::to_string(reference.Height()));
        return found;
    }
    for (int y = 0; y < gdi.Height(); ++y) {
        for (int x = 0; x < gdi.Width(); ++x) {
            if (std::any_of(excluded.begin(), excluded.end(), [&](const Rect& r) { return r.Contains({x, y}); }))
                continue;
            const Color a = gdi.GetPixel(x, y);
            const Color b = reference.GetPixel(x, y);
            if (a == b) continue;
            char line[96];
            std::snprintf(line, sizeof line, "%d,%d: gdi 0x%06X, test 0x%06X", x, y, static_cast<unsigned>(a),
                          static_cast<unsigned>(b));
            found.emplace_back(line);
            // Tested after the append, so even a limit of 0 yields one entry when a pixel differs.
            if (found.size() >= limit) return found;
        }
    }
    return found;
}

// A text's ink lies within its extent, placed in its box as DrawTextW places it (left or
// centred, vertically centred or at the top), cut to the box and the clip; one pixel of
// slack on every side takes the rounding of the centring.
std::vector<Rect> TextRectangles(const PixelCanvas& reference) {
    GdiCanvas measure(1, 1);
    std::vector<Rect> rects;
    for (const auto& text : reference.Texts()) {
        measure.SelectFont(text.font);
        const Size extent = measure.MeasureText(text.text);
        const Rect& box = text.rect;
        int left = box.left;
        // A text wider than its box gets a negative offset: extent 80 in a box of 50 starts 15
        // pixels left of it, and the cut below brings it back to the box edge.
        if (text.format.horizontal == TextHorizontal::Center) left += (box.Width() - extent.width) / 2;
        int top = box.top;
        if (text.format.centerVertically) top += (box.Height() - extent.height) / 2;
        // For a box from 10 to 110 and a centred extent of 40, left is 40 and the rectangle runs
        // from 39 to 81.
        const Rect ink{std::max({left - 1, box.left, text.clip.left}), std::max({top - 1, box.top, text.clip.top}),
                       std::min({left + extent.width + 1, box.right, text.clip.right}),
                       std::min({top + extent.height + 1, box.bottom, text.clip.bottom})};
        if (!ink.IsEmpty()) rects.push_back(ink);
    }
    return rects;
}

HWND TestTopWindow() {
    static const HWND window = [] {
        WNDCLASSEXW windowClass{};
        windowClass.cbSize = sizeof(windowClass);
        windowClass.lpfnWndProc = DefWindowProcW;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
        windowClass.lpszClassName = L"Kestrand2FileTestHost";
        RegisterClassExW(&windowClass);
        RECT outer{0, 0, 800, 600};
        // Grows the client rectangle by the frame, which makes left and top negative; the window
        // size is therefore taken as right - left and bottom - top.
        AdjustWindowRectEx(&outer, WS_OVERLAPPEDWINDOW, FALSE, 0);
        HWND made = CreateWindowExW(0, L"Kestrand2FileTestHost", L"Kestrand2File tests", WS_OVERLAPPEDWINDOW, 10, 10,
                                    outer.right - outer.left, outer.bottom - outer.top, nullptr, nullptr,
                                    GetModuleHandleW(nullptr), nullptr);
        ShowWindow(made, SW_SHOWNOACTIVATE);
        return made;
    }();
    return window;
}

// A 32-bit BMP: the DIB's own bytes under the two headers, rows from the top.
void SaveForLook(const GdiCanvas& gdi, const std::string& name) {
    const char* dir = std::getenv("K2F_LOOK_DIR");
    if (!dir || !*dir || !gdi.IsValid()) return;
    const std::string path = std::string(dir) + "\\" + name + ".bmp";
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return;
    // Rows of 32-bit pixels need no padding: 737 x 457 gives 1347236 bytes.
    const DWORD pixelBytes = static_cast<DWORD>(gdi.Width()) * static_cast<DWORD>(gdi.Height()) * 4;
    BITMAPFILEHEADER header{};
    header.bfType = 0x4D42;
    header.bfOffBits = sizeof(BITMAPFILEHEADER) + sizeof(BITMAPINFOHEADER);
    header.bfSize = header.bfOffBits + pixelBytes;
    BITMAPINFOHEADER info{};
    info.biSize = sizeof(info);
    info.biWidth = gdi.Width();
    // A negative height marks the rows as stored top-down; a positive one would show the picture
    // upside down.
    info.biHeight = -gdi.Height();
    info.biPlanes = 1;
    info.biBitCount = 32;
    info.biCompression = BI_RGB;
    std::fwrite(&header, sizeof header, 1, file);
    std::fwrite(&info, sizeof info, 1, file);
    std::fwrite(gdi.Bits(), 1, pixelBytes, file);
    std::fclose(file);
}

}  // namespace k2f::win32test
