// Private to OutsideCrypto: owning handles for OpenSSL objects, the translation of OpenSSL's
// error queue into our errors, and the key encodings the key classes share. Only the
// library's .cpp files include it, so no public header pulls in OpenSSL.
#pragma once

#include <memory>
#include <string>

#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/evp.h>

#include "Outside/Base/Result.h"
#include "Outside/Crypto/CryptoError.h"
#include "Outside/Crypto/SecureBytes.h"

namespace outside::crypto::detail {

template <auto Free>
struct Deleter {
    template <typename T>
    void operator()(T* p) const { Free(p); }
};

using PKeyPtr = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY_free>>;
using PKeyCtxPtr = std::unique_ptr<EVP_PKEY_CTX, Deleter<EVP_PKEY_CTX_free>>;
using MdCtxPtr = std::unique_ptr<EVP_MD_CTX, Deleter<EVP_MD_CTX_free>>;
using CipherCtxPtr = std::unique_ptr<EVP_CIPHER_CTX, Deleter<EVP_CIPHER_CTX_free>>;
using BnPtr = std::unique_ptr<BIGNUM, Deleter<BN_clear_free>>;
using BnCtxPtr = std::unique_ptr<BN_CTX, Deleter<BN_CTX_free>>;
using EcGroupPtr = std::unique_ptr<EC_GROUP, Deleter<EC_GROUP_free>>;
using EcPointPtr = std::unique_ptr<EC_POINT, Deleter<EC_POINT_free>>;
using EcdsaSigPtr = std::unique_ptr<ECDSA_SIG, Deleter<ECDSA_SIG_free>>;

// An error of `code` described as `what`, followed by OpenSSL's reason for the most recent
// failure when it left one. Empties OpenSSL's per-thread error queue either way, so a stale
// entry never shows up under a later, unrelated failure.
Error opensslError(CryptoErrorCode code, const std::string& what);

// Shares ownership of `key` as the handle the key classes hold.
std::shared_ptr<evp_pkey_st> share(PKeyPtr key);

// Encoders shared by the key classes. `structure` is OpenSSL's name of the outer structure
// ("PrivateKeyInfo", "SubjectPublicKeyInfo"); `selection` an EVP_PKEY_* selection.
Result<SecureBytes> encodeDer(const EVP_PKEY* key, int selection, const char* structure);
// Decodes exactly one key of `keyType` ("EC", "RSA") from `der`; trailing bytes are refused.
Result<PKeyPtr> decodeDer(ByteView der, int selection, const char* structure, const char* keyType);

}  // namespace outside::crypto::detail
