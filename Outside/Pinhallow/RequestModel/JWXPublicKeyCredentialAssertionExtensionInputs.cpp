/*
 * Derives the salts for the PRF extension by hashing each raw input behind a fixed context string.
 * Both accessors recompute on every call and leave the stored inputs untouched.
 */
#include "Outside/Pinhallow/RequestModel/JWXPublicKeyCredentialAssertionExtensionInputs.h"

#include "Outside/Crypto/Sha256.h"

namespace {

outside::Data prfSalt(const outside::Data& input) {
    // The length is explicit because the terminating zero byte is hashed too: 12 characters plus
    // the zero make 13. Built from the bare literal, the view would stop at 12 and give different
    // salts.
    static constexpr std::string_view kContext{"WebAuthn PRF\0", 13};
    outside::crypto::Sha256 hash;
    hash.update(outside::crypto::asBytes(kContext)).update(input);
    auto digest = hash.finish();
    return outside::Data(digest.begin(), digest.end());
}

}  // namespace

outside::Data JWXPublicKeyCredentialAssertionExtensionInputs::PRF::InputValues::salt1() const { return prfSalt(saltInput1); }

std::optional<outside::Data> JWXPublicKeyCredentialAssertionExtensionInputs::PRF::InputValues::salt2() const {
    if (!saltInput2) return std::nullopt;
    return prfSalt(*saltInput2);
}
