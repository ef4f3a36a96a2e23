// For programs that run for one command and exit.
#pragma once

namespace outside::crypto {

// What a short run uses cryptography for.
enum class ShortRunUse {
    // Anything: the crypto library reads the system's configuration as usual.
    any,
    // Only opening and checking what this system sealed itself, with its fixed algorithms
    // (AES-256-GCM, HMAC), and no connection to anyone: the system's configuration file, which
    // selects providers and connection policies, is not read, since nothing in it changes how
    // those bytes open. A configuration the person names in OPENSSL_CONF is still read.
    openingOnly,
};

// Tells the crypto library not to free its tables when the process exits: the memory goes
// with the process anyway, and a run of a few milliseconds then spends no part of them
// tearing down what it loaded. Call it first in main(), before anything else uses
// cryptography; later it has no effect.
void leaveCleanupToProcessExit(ShortRunUse use = ShortRunUse::any);

}  // namespace outside::crypto
