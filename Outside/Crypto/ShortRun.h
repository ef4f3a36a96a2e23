// For programs that run for one command and exit.
#pragma once

namespace outside::crypto {

// Tells the crypto library not to free its tables when the process exits: the memory goes
// with the process anyway, and a run of a few milliseconds then spends no part of them
// tearing down what it loaded. Call it first in main(), before anything else uses
// cryptography; later it has no effect.
void leaveCleanupToProcessExit();

}  // namespace outside::crypto
