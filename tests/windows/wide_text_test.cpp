/*
 * Checks the UTF-16 form that UTF-8 paths take for CreateFileW, and the conversion between the two
 * encodings in both directions. The path cases sit on both sides of the length limit and cover
 * drive, relative, share, device and already prefixed paths.
 */
#include <gtest/gtest.h>

#include <string>

#include "system/win32/WideText.h"

namespace k2f::win32 {
namespace {

// Paths of MAX_PATH (260) characters and more reach CreateFileW with the "\\?\" prefix,
// absolute and with backslashes only, since the prefix turns off the system's own
// handling of "/", "." and "..".
TEST(FilePathForCreateFile, LongPathsGetThePrefixShortOnesStayAsTheyAre) {
    // Three such parts are needed to pass the limit, as "C:\" with two of them is only 244
    // characters. The different letters show which part ".." took away.
    const std::string a(120, 'a');
    const std::string b(120, 'b');
    const std::wstring wa(120, L'a');
    const std::wstring wb(120, L'b');
    const std::string fill259 = "C:\\" + std::string(256, 'x');  // 259 characters and the NUL fit
    struct Case {
        std::string path;
        std::wstring expected;
    } cases[] = {
        {"C:\\images\\disk.img", L"C:\\images\\disk.img"},
        {"数据\\区域_0.bin", L"数据\\区域_0.bin"},
        {fill259, std::wstring(fill259.begin(), fill259.end())},
        {fill259 + "y", L"\\\\?\\" + std::wstring(fill259.begin(), fill259.end()) + L"y"},
        {"C:\\" + a + "\\" + b + "\\" + a + "\\f.bin", L"\\\\?\\C:\\" + wa + L"\\" + wb + L"\\" + wa + L"\\f.bin"},
        {"C:/" + a + "/" + b + "/" + a + "/f.bin", L"\\\\?\\C:\\" + wa + L"\\" + wb + L"\\" + wa + L"\\f.bin"},
        {"C:\\" + a + "\\" + b + "\\..\\" + a + "\\.\\" + b + "\\f.bin",
         L"\\\\?\\C:\\" + wa + L"\\" + wa + L"\\" + wb + L"\\f.bin"},
        {"\\\\server\\share\\" + a + "\\" + b + "\\" + a + "\\f.bin",
         L"\\\\?\\UNC\\server\\share\\" + wa + L"\\" + wb + L"\\" + wa + L"\\f.bin"},
        {"\\\\?\\C:\\" + a + "\\" + b + "\\" + a, L"\\\\?\\C:\\" + wa + L"\\" + wb + L"\\" + wa},
        {"\\\\.\\PhysicalDrive0", L"\\\\.\\PhysicalDrive0"},
    };
    for (const Case& c : cases) EXPECT_EQ(FilePathForCreateFile(c.path), c.expected) << c.path;
}

TEST(WideText, Utf8AndUtf16RoundTrip) {
    const std::string texts[] = {"", "disk.img", "数据恢复", "区域\xF0\x9F\x98\x80.bin"};
    for (const std::string& text : texts) EXPECT_EQ(Utf8FromWide(WideFromUtf8(text)), text);
    // A round trip would also pass if both directions erred alike, so the exact units are checked
    // too.
    EXPECT_EQ(WideFromUtf8("中"), L"\u4E2D");
    // U+1F600 less 0x10000 is 0xF600; its upper ten bits, 0x3D, give D83D and its lower ten,
    // 0x200, give DE00.
    EXPECT_EQ(WideFromUtf8("\xF0\x9F\x98\x80"), L"\xD83D\xDE00");
}

}  // namespace
}  // namespace k2f::win32
