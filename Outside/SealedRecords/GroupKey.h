// A group's key and its delivery to the group's members.
//
// The group key is 32 random bytes with a generation number; a new generation replaces it
// whenever someone leaves the group, so that what is sealed afterwards is closed to them.
// It reaches each member wrapped to that member's P-256 public key:
//
//     version (1) || ephemeral public point (65) || AES-256-GCM box of generation (4) || key (32)
//
// The box's key is HKDF-SHA-256 over the ECDH secret of a fresh ephemeral key and the
// member's key, salted with both public points and bound to the context (the group's
// identity), which is also the box's additional data: a wrapped key opens only with the
// member's private key and only for the group it was made for.
//
// Plain values and stateless functions; safe from any thread.
#pragma once

#include <cstdint>
#include <string_view>

#include "Outside/Base/Result.h"
#include "Outside/Base/Value.h"
#include "Outside/Crypto/P256PrivateKey.h"
#include "Outside/Crypto/SecureBytes.h"

namespace outside::sealedrecords {

struct GroupKey {
    static constexpr std::size_t kSize = 32;
    std::uint32_t generation = 0;
    // kSize bytes, wiped when freed.
    crypto::SecureBytes bytes;

    // A fresh random key of `generation`.
    static Result<GroupKey> generate(std::uint32_t generation);
    // The next generation's fresh key.
    Result<GroupKey> rotated() const { return generate(generation + 1); }
};

inline constexpr std::size_t kWrappedGroupKeySize = 1 + crypto::P256PublicKey::kPointSize + 4 + GroupKey::kSize + 28;

// `key` wrapped to `recipient` for the group named by `context`.
Result<Data> wrapGroupKey(const GroupKey& key, const crypto::P256PublicKey& recipient, std::string_view context);
// The key inside `wrapped`. malformed for bytes of another shape; unreadable when it was not
// made for this private key or this context, or was changed.
Result<GroupKey> unwrapGroupKey(crypto::ByteView wrapped, const crypto::P256PrivateKey& recipient, std::string_view context);

}  // namespace outside::sealedrecords
