/*
 * Computes SHA-256 with one OpenSSL digest context, reused from hash to hash. A failure at any
 * step is kept in State and makes Finish return nothing, after which Start begins afresh.
 */
#include "system/Sha256.h"

#include <openssl/evp.h>

namespace k2f {

struct Sha256::State {
    EVP_MD_CTX* context = nullptr;
    bool failed = false;

    void Start() { failed = context == nullptr || EVP_DigestInit_ex(context, EVP_sha256(), nullptr) != 1; }
};

Sha256::Sha256() : state_(std::make_unique<State>()) {
    state_->context = EVP_MD_CTX_new();
    state_->Start();
}

Sha256::~Sha256() {
    if (state_) EVP_MD_CTX_free(state_->context);
}

Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&& other) noexcept {
    if (this != &other) {
        // State has no destructor, so the old context must be freed by hand before its owner is
        // replaced.
        if (state_) EVP_MD_CTX_free(state_->context);
        state_ = std::move(other.state_);
    }
    return *this;
}

void Sha256::Update(const std::uint8_t* data, std::size_t size) {
    if (state_->failed || size == 0) return;
    state_->failed = EVP_DigestUpdate(state_->context, data, size) != 1;
}

std::optional<Sha256Digest> Sha256::Finish() {
    Sha256Digest digest{};
    unsigned int length = 0;
    bool ok =
        !state_->failed && EVP_DigestFinal_ex(state_->context, digest.data(), &length) == 1 && length == digest.size();
    // Start overwrites failed, so ok has to be settled before it.
    state_->Start();
    if (!ok) return std::nullopt;
    return digest;
}

}  // namespace k2f
