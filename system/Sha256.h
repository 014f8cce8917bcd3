#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace k2f {

using Sha256Digest = std::array<std::uint8_t, 32>;

// Incremental SHA-256 from the system's own library behind one seam: OpenSSL's libcrypto
// on Linux (system/posix/Sha256.cpp), CNG in bcrypt.dll on Windows (system/win32/Sha256.cpp).
// Feed the bytes in any chunks; Finish gives the digest and starts a fresh hash.
class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(Sha256&&) noexcept;
    Sha256& operator=(Sha256&&) noexcept;

    void Update(const std::uint8_t* data, std::size_t size);
    void Update(std::string_view text) { Update(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()); }
    // Empty when the library failed at any step since the last Finish (it cannot then vouch
    // for the bytes, so no digest is better than a wrong one).
    std::optional<Sha256Digest> Finish();

private:
    struct State;
    std::unique_ptr<State> state_;
};

// The digest in lower-case hexadecimal, as sha256sum writes it.
inline std::string HexDigest(const Sha256Digest& digest) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(64);
    for (std::uint8_t byte : digest) {
        text += kDigits[byte >> 4];
        text += kDigits[byte & 15];
    }
    return text;
}

}  // namespace k2f
