#pragma once
// Standard error in a Windows console: the program writes UTF-8 to stderr as everywhere,
// and the console shows it through WriteConsoleW, so the Chinese texts read right whatever
// the console's code page. Redirected to a file or a pipe, stderr gets the UTF-8 bytes.
#include <cstddef>
#include <string>
#include <string_view>

namespace k2f::win32 {

// When stderr is a console: makes descriptor 2 the writing end of a pipe whose bytes a
// thread of its own hands to the console as UTF-16. Nothing otherwise.
void StartConsoleErrorBridge();
// Writes what is still in the pipe and gives descriptor 2 its console back.
void EndConsoleErrorBridge();

// The length of the longest start of bytes that ends on a whole UTF-8 sequence: the bytes
// after it may be the start of a character that the next piece finishes. Bytes that form
// no sequence count as whole (they become U+FFFD).
std::size_t CompleteUtf8Prefix(std::string_view bytes);

}  // namespace k2f::win32
