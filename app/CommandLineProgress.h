#pragma once
#include <string>
#include <string_view>

namespace k2f {

// Columns a UTF-8 text takes on a terminal: East Asian wide and full-width characters two,
// the rest one.
int TerminalWidth(std::string_view text);

// The text cut, at a character's edge, to fewer than `columns` terminal columns, so that a
// line rewritten in place never wraps onto a second line; whole when columns is 0
// (unknown) or the text fits.
std::string FitTerminalLine(std::string_view text, int columns);

}  // namespace k2f
