// HMAC-SHA-256, one-shot or incremental.
//
// An HmacSha256 object holds its keyed state (wiped when freed) and belongs to one thread at a
// time; the static mac() may be called from any thread. A copy carries the state as it is, so
// one object keyed once and copied for each message spares keying it again every time. Compare MACs with constantTimeEqual(),
// never with ==.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "Outside/Crypto/SecureBytes.h"

namespace outside::crypto {

class HmacSha256 {
public:
    static constexpr std::size_t kMacSize = 32;
    using Mac = std::array<std::uint8_t, kMacSize>;

    // Any key length is accepted (longer than a block is hashed first, as HMAC defines).
    static Mac mac(ByteView key, ByteView data);

    explicit HmacSha256(ByteView key);
    ~HmacSha256();
    HmacSha256(const HmacSha256& other);
    HmacSha256(HmacSha256&&) noexcept;
    HmacSha256& operator=(HmacSha256&&) noexcept;

    HmacSha256& update(ByteView data);
    // The MAC of everything fed so far. The object then starts over with the same key.
    Mac finish();

private:
    struct State;
    struct WipeAndFree {
        void operator()(State* state) const;
    };
    // Never null except after a move: the keyed state.
    std::unique_ptr<State, WipeAndFree> state_;
};

}  // namespace outside::crypto
