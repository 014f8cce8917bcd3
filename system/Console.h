#pragma once
#include <cstdint>
#include <cstdio>

namespace k2f {

// True when the stream is a terminal that takes "\r" and the erase-line code ("\033[K"),
// so a progress line can be rewritten in place: on POSIX a tty; on Windows a console that
// takes those codes (Windows 10 on), never a file or a pipe.
bool IsTerminal(std::FILE* stream);

// The width of the terminal the stream writes to, in columns; 0 when it is none or says
// nothing.
int TerminalColumns(std::FILE* stream);

// Milliseconds of a steady clock, wrapping at 2^32, cheap enough to read for every cell
// of a large load; a few milliseconds of resolution.
std::uint32_t CoarseTickCount();

}  // namespace k2f
