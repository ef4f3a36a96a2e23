// The software platform authenticator that serves requests carrying test options in place of
// the web authentication panel: it makes passkeys in the test passkey store (never the user's
// own), signs assertions with them and lists them for the browser. Present only in internal
// builds chosen at compile time; release builds contain none of it.
//
// Each call starts its work on the shared pool, returns at once and calls its completion
// exactly once, from there. The store serialises its own calls. A test assertion waits for
// the operation's requester to choose among the candidates; that choice arrives through the
// public key credential manager on the main queue.
#pragma once

#ifndef LUMORA_INTERNAL_BUILD
#define LUMORA_INTERNAL_BUILD 0
#endif

#if LUMORA_INTERNAL_BUILD

#include "Keyminder/PublicKeyCredentialManager.h"

// The entry points are methods of PublicKeyCredentialManager (declared there, defined in
// PublicKeyCredentialTestEntryPoints.cpp):
// - test_makeCredentialWithMediationRequirement creates a passkey in the test store and
//   answers a registration with a "none" attestation;
// - test_getAssertionWithMediationRequirement offers the test store's passkeys of the relying
//   party to the operation's requester and signs an assertion with the chosen one;
// - test_getBrowserPasskeysForRelyingParty lists the test store's passkeys for the browser.

#endif
