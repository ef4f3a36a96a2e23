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

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Outside/Base/Error.h"
#include "Outside/Marrowin/Passkeys/KRTWebBrowserPasskey.h"
#include "Keyminder/WebAuthnPanel/WevWebAuthenticationPanel.h"

class JWXCredentialProtocol;
class KRTPasskeyStore;

namespace outside::keyminder {

class PublicKeyCredentialManager;
class PublicKeyCredentialOperation;

using TestCredentialCompletion = std::function<void(std::shared_ptr<JWXCredentialProtocol>, std::optional<Error>)>;

// Creates a passkey in `store` (the shared test store in the agent) and answers a registration
// with a "none" attestation. Only the platform attachment is served; anything else, or options
// without a relying party, is refused with the web authentication "invalid request" error.
void test_makeCredential(std::shared_ptr<KRTPasskeyStore> store, wev::WevCreationOptions options, std::optional<Data> clientDataJSON,
                         TestCredentialCompletion completion);

// Offers the test store's passkeys of the options' relying party (narrowed to the allow list,
// when it names any) to the operation's requester through `manager`, as the panel offers its
// candidates, and signs an assertion over the authenticator data and `clientDataHash`, the
// hash the request's options carry (absent: SHA-256 of `clientDataJSON`, itself absent: no
// bytes) with the chosen one. Errors: "invalid request" without a
// relying party; the store's own, unchanged; the store's "not found" after telling the manager
// (update 7) when nothing matches; the panel's "cancelled" when the operation ends without a
// choice or the manager is gone, as a cancelled panel would answer.
void test_getAssertion(std::shared_ptr<KRTPasskeyStore> store, std::optional<Data> clientDataJSON, std::optional<Data> clientDataHash,
                       wev::WevRequestOptions options,
                       std::shared_ptr<PublicKeyCredentialOperation> operation, std::weak_ptr<PublicKeyCredentialManager> manager,
                       TestCredentialCompletion completion);

// The passkeys of `store` for a relying party and its subdomains, in the store's order; all of
// them for an empty identifier. Passkeys without a name or a user handle are left out.
void test_getBrowserPasskeysForRelyingParty(std::shared_ptr<KRTPasskeyStore> store, std::optional<std::string> relyingParty,
                                            std::function<void(std::vector<KRTWebBrowserPasskey>)> completion);

}  // namespace outside::keyminder

#endif
