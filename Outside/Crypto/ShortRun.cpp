/*
 * Initialises OpenSSL explicitly with its exit cleanup off, and skips the configuration file only
 * for openingOnly runs without OPENSSL_CONF set.
 */
#include "Outside/Crypto/ShortRun.h"

#include <cstdint>
#include <cstdlib>

#include <openssl/crypto.h>

namespace outside::crypto {

void leaveCleanupToProcessExit(ShortRunUse use) {
    std::uint64_t options = OPENSSL_INIT_NO_ATEXIT;
    if (use == ShortRunUse::openingOnly && std::getenv("OPENSSL_CONF") == nullptr) options |= OPENSSL_INIT_NO_LOAD_CONFIG;
    OPENSSL_init_crypto(options, nullptr);
}

}  // namespace outside::crypto
