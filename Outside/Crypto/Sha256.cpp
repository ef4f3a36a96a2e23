#include "Outside/Crypto/Sha256.h"

#include <cstdlib>

#include <openssl/evp.h>

namespace outside::crypto {

namespace {

// SHA-256 is built into every OpenSSL 3 provider configuration; failing here means memory is
// exhausted or the library is broken, and there is no sensible digest to hand back.
[[noreturn]] void digestUnavailable() {
    std::abort();
}

// The provider's SHA-256, fetched once for the process. EVP_sha256() would have every digest
// look the algorithm up by name in the provider's tables again, which costs more than hashing
// a relying party identifier.
const EVP_MD* sha256() {
    static EVP_MD* const md = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    if (md == nullptr) digestUnavailable();
    return md;
}

void initialise(EVP_MD_CTX* ctx) {
    if (EVP_DigestInit_ex(ctx, sha256(), nullptr) != 1) digestUnavailable();
}

EVP_MD_CTX* newContext() {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    if (ctx == nullptr) digestUnavailable();
    initialise(ctx);
    return ctx;
}

}  // namespace

Sha256::Digest Sha256::hash(ByteView data) {
    Digest digest{};
    unsigned int size = 0;
    if (EVP_Digest(data.data(), data.size(), digest.data(), &size, sha256(), nullptr) != 1 ||
        size != kDigestSize)
        digestUnavailable();
    return digest;
}

Sha256::Sha256() : ctx_(newContext(), EVP_MD_CTX_free) {}
Sha256::~Sha256() = default;
Sha256::Sha256(Sha256&& other) noexcept : ctx_(newContext(), EVP_MD_CTX_free) { ctx_.swap(other.ctx_); }
Sha256& Sha256::operator=(Sha256&& other) noexcept {
    ctx_.swap(other.ctx_);
    return *this;
}

Sha256& Sha256::update(ByteView data) {
    if (!data.empty() && EVP_DigestUpdate(ctx_.get(), data.data(), data.size()) != 1) digestUnavailable();
    return *this;
}

Sha256::Digest Sha256::finish() {
    Digest digest{};
    unsigned int size = 0;
    if (EVP_DigestFinal_ex(ctx_.get(), digest.data(), &size) != 1 || size != kDigestSize) digestUnavailable();
    initialise(ctx_.get());
    return digest;
}

}  // namespace outside::crypto
