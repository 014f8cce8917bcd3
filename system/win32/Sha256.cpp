// SHA-256 through Windows' CNG (bcrypt.dll; Wine provides it too). Debian has no MinGW
// build of OpenSSL, and the system's own implementation is the one to trust there.
#include "system/Sha256.h"

#include <windows.h>

#include <bcrypt.h>

#include <vector>

namespace k2f {
namespace {

bool Succeeded(NTSTATUS status) { return status >= 0; }

}  // namespace

// The hash works inside hashObject, so that buffer must outlive it and keep its size while the
// hash exists. Once failed is set, Update does nothing until Start runs again.
struct Sha256::State {
    BCRYPT_ALG_HANDLE algorithm = nullptr;
    BCRYPT_HASH_HANDLE hash = nullptr;
    std::vector<UCHAR> hashObject;
    bool failed = false;

    void Start() {
        // The old hash has to go before its buffer is handed to a new one. A finished hash cannot
        // take more data, so each digest needs a new handle.
        if (hash != nullptr) BCryptDestroyHash(hash);
        hash = nullptr;
        failed =
            algorithm == nullptr || !Succeeded(BCryptCreateHash(algorithm, &hash, hashObject.data(),
                                                                static_cast<ULONG>(hashObject.size()), nullptr, 0, 0));
    }
    // The hash goes before its provider; hashObject, a member, is freed only after this body has
    // run.
    ~State() {
        if (hash != nullptr) BCryptDestroyHash(hash);
        if (algorithm != nullptr) BCryptCloseAlgorithmProvider(algorithm, 0);
    }
};

Sha256::Sha256() : state_(std::make_unique<State>()) {
    State& s = *state_;
    DWORD objectLength = 0;
    ULONG written = 0;
    if (!Succeeded(BCryptOpenAlgorithmProvider(&s.algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0))) {
        // With a null handle Start records a failure, and the destructor has nothing to close.
        s.algorithm = nullptr;
    } else if (Succeeded(BCryptGetProperty(s.algorithm, BCRYPT_OBJECT_LENGTH, reinterpret_cast<PUCHAR>(&objectLength),
                                           sizeof objectLength, &written, 0))) {
        s.hashObject.resize(objectLength);
    }
    s.Start();
}

Sha256::~Sha256() = default;
Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;

void Sha256::Update(const std::uint8_t* data, std::size_t size) {
    State& s = *state_;
    // BCryptHashData takes a ULONG count: feed large buffers in pieces.
    while (!s.failed && size > 0) {
        // At most 1 GiB at a time: 2.5 GiB goes in as 1, 1 and 0.5 GiB. A piece that fails ends
        // the loop.
        ULONG piece = size > 0x40000000u ? 0x40000000u : static_cast<ULONG>(size);
        s.failed = !Succeeded(BCryptHashData(s.hash, const_cast<PUCHAR>(data), piece, 0));
        data += piece;
        size -= piece;
    }
}

std::optional<Sha256Digest> Sha256::Finish() {
    State& s = *state_;
    Sha256Digest digest{};
    bool ok = !s.failed && Succeeded(BCryptFinishHash(s.hash, digest.data(), static_cast<ULONG>(digest.size()), 0));
    // Start destroys the hash and overwrites failed, so the digest and ok are taken first.
    s.Start();
    if (!ok) return std::nullopt;
    return digest;
}

}  // namespace k2f
