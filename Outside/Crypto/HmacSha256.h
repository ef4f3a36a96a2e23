// HMAC-SHA-256, one-shot or incremental.
//
// An HmacSha256 object holds a copy of its key inside OpenSSL (wiped when freed) and
// belongs to one thread at a time; the static mac() may be called from any thread.
// Compare MACs with constantTimeEqual(), never with ==.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "Outside/Crypto/SecureBytes.h"

struct evp_mac_ctx_st;

namespace outside::crypto {

class HmacSha256 {
public:
    static constexpr std::size_t kMacSize = 32;
    using Mac = std::array<std::uint8_t, kMacSize>;

    // Any key length is accepted (longer than a block is hashed first, as HMAC defines).
    static Mac mac(ByteView key, ByteView data);

    explicit HmacSha256(ByteView key);
    ~HmacSha256();
    HmacSha256(HmacSha256&&) noexcept;
    HmacSha256& operator=(HmacSha256&&) noexcept;

    HmacSha256& update(ByteView data);
    // The MAC of everything fed so far. The object then starts over with the same key.
    Mac finish();

private:
    // Never null except after a move: the MAC context, keyed.
    std::unique_ptr<evp_mac_ctx_st, void (*)(evp_mac_ctx_st*)> ctx_;
};

}  // namespace outside::crypto
