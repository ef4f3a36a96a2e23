// SHA-256, one-shot or incremental.
//
// A Sha256 object is a running hash: feed it with update(), read the digest once with
// finish(). One object belongs to one thread at a time; the static hash() may be called from
// any thread.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "Outside/Crypto/SecureBytes.h"

struct evp_md_ctx_st;

namespace outside::crypto {

class Sha256 {
public:
    static constexpr std::size_t kDigestSize = 32;
    using Digest = std::array<std::uint8_t, kDigestSize>;

    static Digest hash(ByteView data);

    Sha256();
    ~Sha256();
    Sha256(Sha256&&) noexcept;
    Sha256& operator=(Sha256&&) noexcept;

    Sha256& update(ByteView data);
    // The digest of everything fed so far. The object then starts over, empty.
    Digest finish();

private:
    // Never null: the digest context, initialised for SHA-256.
    std::unique_ptr<evp_md_ctx_st, void (*)(evp_md_ctx_st*)> ctx_;
};

}  // namespace outside::crypto
