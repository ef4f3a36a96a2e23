/*
 * Keeps a keyed Nettle context on the heap for incremental use, fed by update() and closed by
 * finish(), while the static mac() goes through hmac() and needs no object.
 */
#include "Outside/Crypto/HmacSha256.h"

#include <algorithm>

#include <nettle/hmac.h>

#include "Outside/Crypto/Hmac.h"

namespace outside::crypto {

struct HmacSha256::State {
    hmac_sha256_ctx ctx;
};

// Runs for each state that state_ frees, so the key's pads are wiped before the memory is
// returned.
void HmacSha256::WipeAndFree::operator()(State* state) const {
    secureWipe(state, sizeof *state);
    delete state;
}

HmacSha256::Mac HmacSha256::mac(ByteView key, ByteView data) {
    HmacValue value = hmac(HmacDigest::Sha256, key, data);
    Mac out{};
    // HmacValue has room for 64 bytes; SHA-256 fills only the first 32.
    std::copy_n(value.bytes.begin(), kMacSize, out.begin());
    secureWipe(value.bytes.data(), value.bytes.size());
    return out;
}

HmacSha256::HmacSha256(ByteView key) : state_(new State) {
    static const std::uint8_t none = 0;
    hmac_sha256_set_key(&state_->ctx, key.size(), key.empty() ? &none : key.data());
}

HmacSha256::~HmacSha256() = default;
HmacSha256::HmacSha256(const HmacSha256& other) : state_(new State(*other.state_)) {}
HmacSha256::HmacSha256(HmacSha256&& other) noexcept = default;
// Swapping hands the old state to `other`, which wipes it when destroyed.
HmacSha256& HmacSha256::operator=(HmacSha256&& other) noexcept {
    state_.swap(other.state_);
    return *this;
}

HmacSha256& HmacSha256::update(ByteView data) {
    if (!data.empty()) hmac_sha256_update(&state_->ctx, data.size(), data.data());
    return *this;
}

HmacSha256::Mac HmacSha256::finish() {
    Mac mac{};
    // Nettle's digest leaves the state keyed and empty again, ready for the next message.
    hmac_sha256_digest(&state_->ctx, kMacSize, mac.data());
    return mac;
}

}  // namespace outside::crypto
