/*
 * Creates and removes the test folders and moves whole files to and from memory. The text helpers
 * go through the byte helpers, so both use binary streams and line ends stay as they are.
 */
#include <atomic>
#include <chrono>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

#include "tests/testing/TempDir.h"

namespace k2f::testing {

// A name nobody else has: create_directory fails on one that exists, so a clash with
// another test program's folder only costs another try.
TempDir::TempDir() {
    // Shared by all objects in the process, so folders made on several threads still get different
    // suffixes.
    static std::atomic<unsigned> serial{0};
    std::mt19937_64 random(std::random_device{}() ^
                           static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()));
    const std::filesystem::path base = std::filesystem::temp_directory_path();
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::filesystem::path candidate =
            base / ("k2f-test-" + std::to_string(random() % 1000000000u) + "-" + std::to_string(serial++));
        std::error_code error;
        if (std::filesystem::create_directory(candidate, error)) {
            path_ = candidate;
            return;
        }
        // A name already taken by a folder returns false without an error and leads to the next
        // try; a real error, such as a missing permission, would only repeat, so it ends the
        // search.
        if (error) throw std::runtime_error("cannot make a test folder in " + base.string());
    }
    throw std::runtime_error("no free name for a test folder in " + base.string());
}

TempDir::~TempDir() {
    // With an error_code a failed removal is not thrown, which would end the program from inside a
    // destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

void WriteFileBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // One check covers both steps, since a failed open also leaves the stream in a failed state.
    if (!out) throw std::runtime_error("cannot write " + path);
}

std::vector<std::uint8_t> ReadFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteFileText(const std::string& path, const std::string& text) {
    WriteFileBytes(path, std::vector<std::uint8_t>(text.begin(), text.end()));
}

std::string ReadFileText(const std::string& path) {
    auto bytes = ReadFileBytes(path);
    return {bytes.begin(), bytes.end()};
}

}  // namespace k2f::testing
