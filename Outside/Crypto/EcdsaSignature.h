// Conversions of P-256 ECDSA signatures between DER (an ASN.1 SEQUENCE of two INTEGERs, as
// OpenSSL and WebAuthn attestations use) and raw r || s (two 32-byte big-endian values, as
// COSE and some authenticator protocols use). Stateless; safe from any thread.
#pragma once

#include "Outside/Base/Result.h"
#include "Outside/Base/Value.h"
#include "Outside/Crypto/SecureBytes.h"

namespace outside::crypto::ecdsa {

inline constexpr std::size_t kRawP256SignatureSize = 64;

// Fails with invalidSignature unless `der` is exactly one strict DER signature (no trailing
// bytes, minimal integers) whose r and s are positive and fit 32 bytes.
Result<Data> derToRaw(ByteView der);

// Fails with invalidSignature unless `raw` is 64 bytes with non-zero r and s.
Result<Data> rawToDer(ByteView raw);

}  // namespace outside::crypto::ecdsa
