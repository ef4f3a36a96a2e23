// Private to OutsideCrypto: sets up an RSA-OAEP operation context with SHA-256 for both the
// OAEP hash and MGF1.
#pragma once

#include <openssl/evp.h>

namespace outside::crypto::detail {

// `init` is EVP_PKEY_encrypt_init or EVP_PKEY_decrypt_init.
bool setUpOaep(EVP_PKEY_CTX* ctx, int (*init)(EVP_PKEY_CTX*));

}  // namespace outside::crypto::detail
