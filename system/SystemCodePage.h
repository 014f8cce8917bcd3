#pragma once
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace k2f {

// The operating system's conversion between one code page and UTF-8: iconv on Linux,
// MultiByteToWideChar and WideCharToMultiByte on Windows. A converter converts what it
// can and says where it stopped; what becomes of a byte that forms no character, or of a
// character the code page lacks, is decided by the code page scheme in support/.
// Both systems' converters find the same bytes to form characters: where the tables of
// Windows decode bytes that iconv's leave undefined, the Windows converter refuses them.
class SystemCodePage {
public:
    virtual ~SystemCodePage() = default;

    // Appends the UTF-8 of the longest start of bytes that forms whole characters and
    // returns its length in bytes. Stops before a sequence that forms no character or is
    // cut off at the end of bytes; a converter keeps no state from one call to the next.
    virtual std::size_t Decode(std::string_view bytes, std::string& utf8) = 0;
    // Appends the code-page bytes of the longest start of utf8 (well-formed UTF-8) whose
    // characters the code page holds exactly, never a look-alike, and returns its length
    // in bytes of utf8. Stops before the first character the code page lacks, and before
    // a sequence that is not UTF-8.
    virtual std::size_t Encode(std::string_view utf8, std::string& bytes) = 0;
    // The most bytes one character of the code page takes: 1 for a single-byte code page,
    // 2 for GBK, more for GB18030 or UTF-8.
    virtual int LongestCharacter() const = 0;
};

// The converter of the code page named as KESTRAND_CODEPAGE names one: a code page
// number (936), "CP" and a number (CP936), or a name the system knows (GBK). Null when
// the system knows no such code page.
std::unique_ptr<SystemCodePage> OpenSystemCodePage(std::string_view name);

// The code page texts use when none is named: CP936 on Linux, where files come from the
// Simplified Chinese Windows systems the tool is made for; the ANSI code page on Windows.
std::string DefaultCodePageName();

}  // namespace k2f
