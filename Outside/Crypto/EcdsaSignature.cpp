/*
 * Converts P-256 signatures between DER and fixed-width r || s by way of OpenSSL's ECDSA_SIG. Both
 * directions refuse zero values and report bad input through invalid(), while failures of OpenSSL
 * itself go through opensslError(). Neither verifies anything: a result is well formed, not proven
 * to match a key or message.
 */
#include "Outside/Crypto/EcdsaSignature.h"

#include <algorithm>

#include <openssl/ec.h>
#include <openssl/err.h>

#include "Outside/Crypto/OpenSslSupport.h"

namespace outside::crypto::ecdsa {

using namespace detail;

namespace {

constexpr int kCoordinateSize = 32;

// Empties the error queue because a failed parse leaves entries that a later opensslError() would
// report as its own reason.
Error invalid(const char* what) {
    ERR_clear_error();
    return makeError(CryptoErrorCode::invalidSignature, what);
}

}  // namespace

Result<Data> derToRaw(ByteView der) {
    const unsigned char* cursor = der.data();
    EcdsaSigPtr sig(der.empty() ? nullptr : d2i_ECDSA_SIG(nullptr, &cursor, static_cast<long>(der.size())));
    if (!sig) return invalid("The bytes are not a DER ECDSA signature");
    // d2i moves the cursor past what it parsed: a 70-byte signature in a 72-byte buffer stops 2
    // bytes early and is refused.
    if (cursor != der.data() + der.size()) return invalid("Trailing bytes after the DER signature");

    // d2i accepts some non-canonical encodings; only the one DER form is taken, as
    // verification would refuse the others anyway.
    unsigned char* canonical = nullptr;
    const int canonicalSize = i2d_ECDSA_SIG(sig.get(), &canonical);
    // The sizes are compared first, since std::equal reads der.size() bytes from `canonical`.
    const bool strict = canonicalSize > 0 && static_cast<std::size_t>(canonicalSize) == der.size() &&
                        std::equal(der.begin(), der.end(), canonical);
    OPENSSL_free(canonical);
    if (!strict) return invalid("The signature is not in canonical DER form");

    const BIGNUM* r = nullptr;
    const BIGNUM* s = nullptr;
    // r and s stay owned by sig and must not be freed here.
    ECDSA_SIG_get0(sig.get(), &r, &s);
    if (BN_is_zero(r) || BN_is_zero(s) || BN_is_negative(r) || BN_is_negative(s))
        return invalid("The signature values must be positive");
    Data raw(kRawP256SignatureSize);
    // Pads on the left, so r = 5 becomes 31 zero bytes and 05; a value needing more than 32 bytes
    // returns -1.
    if (BN_bn2binpad(r, raw.data(), kCoordinateSize) < 0 ||
        BN_bn2binpad(s, raw.data() + kCoordinateSize, kCoordinateSize) < 0)
        return invalid("The signature values do not fit P-256");
    return raw;
}

Result<Data> rawToDer(ByteView raw) {
    if (raw.size() != kRawP256SignatureSize) return invalid("A raw P-256 signature must be 64 bytes");
    BnPtr r(BN_bin2bn(raw.data(), kCoordinateSize, nullptr));
    BnPtr s(BN_bin2bn(raw.data() + kCoordinateSize, kCoordinateSize, nullptr));
    EcdsaSigPtr sig(ECDSA_SIG_new());
    if (!r || !s || !sig) return opensslError(CryptoErrorCode::internal, "Could not convert the signature");
    if (BN_is_zero(r.get()) || BN_is_zero(s.get())) return invalid("The signature values must be non-zero");
    if (ECDSA_SIG_set0(sig.get(), r.get(), s.get()) != 1)
        return opensslError(CryptoErrorCode::internal, "Could not convert the signature");
    // Released only after set0 succeeded: before that BnPtr must still free them, afterwards both
    // owners would.
    r.release();  // now owned by sig
    s.release();

    const int size = i2d_ECDSA_SIG(sig.get(), nullptr);
    if (size <= 0) return opensslError(CryptoErrorCode::internal, "Could not encode the signature");
    Data der(static_cast<std::size_t>(size));
    unsigned char* out = der.data();
    // i2d advances the pointer it is given, hence the separate `out`.
    if (i2d_ECDSA_SIG(sig.get(), &out) != size)
        return opensslError(CryptoErrorCode::internal, "Could not encode the signature");
    return der;
}

}  // namespace outside::crypto::ecdsa
