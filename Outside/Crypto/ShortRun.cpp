#include "Outside/Crypto/ShortRun.h"

#include <openssl/crypto.h>

namespace outside::crypto {

void leaveCleanupToProcessExit() { OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr); }

}  // namespace outside::crypto
