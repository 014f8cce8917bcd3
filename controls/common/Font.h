#pragma once
#include <string>

namespace k2f {

// A font as a form stores it (face, point size, style, character set).
struct Font {
    std::string face = "宋体";
    double pointSize = 9.0;
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool strikeout = false;
    int charset = 134;  // GB2312_CHARSET
    friend bool operator==(const Font&, const Font&) = default;
};

// The LOGFONT that MakeFontHandle builds: height in pixels, negative for a character height.
struct FontHandle {
    int height = -12;
    int weight = 400;
    bool italic = false;
    bool underline = false;
    bool strikeOut = false;
    int charSet = 134;
    std::string faceName = "宋体";
    friend bool operator==(const FontHandle&, const FontHandle&) = default;
};

}  // namespace k2f
