#pragma once
// A fresh folder under the Windows temporary folder, removed with its contents; paths are
// handed out in UTF-8, as the program keeps them.
#include "system/win32/WindowsApi.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace k2f::testing {

class WindowsTempDir {
public:
    WindowsTempDir() {
        static std::atomic<unsigned> serial{0};
        const std::wstring name = L"k2f-test-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                                  std::to_wstring(GetTickCount64()) + L"-" + std::to_wstring(serial++);
        path_ = std::filesystem::temp_directory_path() / name;
        if (!std::filesystem::create_directory(path_)) throw std::runtime_error("cannot make the test folder");
    }
    ~WindowsTempDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    WindowsTempDir(const WindowsTempDir&) = delete;
    WindowsTempDir& operator=(const WindowsTempDir&) = delete;

    const std::filesystem::path& Path() const { return path_; }
    // The UTF-8 path of a file in the folder; name is UTF-8.
    std::string File(const std::string& name) const { return Utf8(path_ / PathFromUtf8(name)); }

    static std::filesystem::path PathFromUtf8(const std::string& utf8) {
        return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
    }
    static std::string Utf8(const std::filesystem::path& path) {
        const std::u8string text = path.u8string();
        return std::string(text.begin(), text.end());
    }

private:
    std::filesystem::path path_;
};

inline void WriteBytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write a test file");
}

inline std::vector<std::uint8_t> ReadBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Bytes that differ at every offset within a sector and from one sector to the next.
inline std::vector<std::uint8_t> Pattern(std::size_t n, unsigned seed = 3) {
    std::vector<std::uint8_t> bytes(n);
    for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + seed + i / 509);
    return bytes;
}

}  // namespace k2f::testing
