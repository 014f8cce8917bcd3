/*
 * Looks up version strings and the fixed numeric version in two built programs and compares them
 * with the macros of k2f/Version.h. Strings come through VersionString, which loads the resource
 * afresh for each value, while the test loads it once more itself for the numbers. The programs
 * are named relative to the parent folder, so the working directory has to lie directly beneath
 * theirs.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "k2f/Version.h"

namespace {

// A string of the Simplified Chinese, Unicode block of a program's version resource;
// empty when the program or the value is missing.
std::wstring VersionString(const std::wstring& program, const std::wstring& name) {
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(program.c_str(), &ignored);
    if (size == 0) return {};
    std::vector<unsigned char> data(size);
    if (!GetFileVersionInfoW(program.c_str(), 0, size, data.data())) return {};
    wchar_t* value = nullptr;
    UINT length = 0;
    // For FileVersion this gives \StringFileInfo\080404b0\FileVersion; a value stored under
    // another language or code page is not found and comes back empty.
    const std::wstring path = L"\\StringFileInfo\\080404b0\\" + name;
    if (!VerQueryValueW(data.data(), path.c_str(), reinterpret_cast<void**>(&value), &length) || length == 0) return {};
    // The pointer leads into data, so the text has to be copied into the returned string before
    // data is freed.
    return value;
}

// Widens char by char, which is right only for ASCII, such as the digits and dots of a version.
std::wstring Wide(const char* text) { return std::wstring(text, text + std::char_traits<char>::length(text)); }

// Explorer's details of both programs: the project's version, the names and a Chinese
// description that tells the window from its console twin.
TEST(VersionResource, BothProgramsCarryTheProjectsVersionAndTheirOwnNames) {
    struct Case {
        const wchar_t* program;
        const wchar_t* original;
        const wchar_t* description;
    };
    const Case cases[] = {{L"..\\kestrand2file.exe", L"kestrand2file.exe", L"Kestrand2File 数据提取工具"},
                          {L"..\\kestrand2file.com", L"kestrand2file.com", L"Kestrand2File 数据提取工具（命令行）"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.program, c.program + wcslen(c.program)).c_str());
        EXPECT_EQ(VersionString(c.program, L"FileVersion"), Wide(K2F_VERSION));
        EXPECT_EQ(VersionString(c.program, L"ProductVersion"), Wide(K2F_VERSION));
        EXPECT_EQ(VersionString(c.program, L"ProductName"), L"Kestrand2File");
        EXPECT_EQ(VersionString(c.program, L"OriginalFilename"), c.original);
        EXPECT_EQ(VersionString(c.program, L"FileDescription"), c.description);
        EXPECT_NE(VersionString(c.program, L"LegalCopyright").find(L"MIT"), std::wstring::npos);

        DWORD ignored = 0;
        // A missing program or resource gives size 0 and so an empty vector, which stops the test
        // before anything is read from it.
        std::vector<unsigned char> data(GetFileVersionInfoSizeW(c.program, &ignored));
        ASSERT_FALSE(data.empty());
        ASSERT_TRUE(GetFileVersionInfoW(c.program, 0, static_cast<DWORD>(data.size()), data.data()));
        VS_FIXEDFILEINFO* fixed = nullptr;
        UINT length = 0;
        ASSERT_TRUE(VerQueryValueW(data.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
        // MAKELONG takes the low word first: version 1.2.3 is 0x00010002 here and 0x00030000 in
        // the lower half.
        EXPECT_EQ(fixed->dwFileVersionMS, static_cast<DWORD>(MAKELONG(K2F_VERSION_MINOR, K2F_VERSION_MAJOR)));
        EXPECT_EQ(fixed->dwFileVersionLS, static_cast<DWORD>(MAKELONG(0, K2F_VERSION_PATCH)));
    }
}

}  // namespace
