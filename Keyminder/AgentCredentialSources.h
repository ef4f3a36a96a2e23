// Where the agent's managers take the passkeys that credential provider extensions offer for a
// relying party (asked through the provider identity service), and where the passkeys the
// agent creates are kept besides its own store (the passkey accounts of the saved-account
// store). Custom titles and group names come from the core library's vaultring coordinator
// and sharing group provider, which the managers hold.
//
// Provider lookups never block and never fail: a lookup that has not answered after
// `kProviderPasskeysTimeout` answers with nothing, and every completion runs exactly once, on
// any thread.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Keyminder/PublicKeyCredentialManager.h"
#include "Keyminder/WebAuthenticationManager.h"

class KRTSavedAccountStore;
class XJProviderIdentitySource;

namespace outside::keyminder {

inline constexpr std::chrono::milliseconds kProviderPasskeysTimeout{1500};

// The passkeys enabled provider extensions registered for one domain, in the identities'
// AutoFill order; identities that are not passkeys are logged and left out.
void fetchProviderPasskeys(const std::string& domain, std::function<void(std::vector<ExternalPasskeyIdentity>)> completion,
                           ProviderIdentitySourceFactory factory = nullptr,
                           std::chrono::milliseconds timeout = kProviderPasskeysTimeout);

// A provider's passkey as a login choice of the web authentication manager for one assertion
// operation: the provider signs the operation's client data hash, with no algorithms given.
JWXPlatformPublicKeyCredentialLoginChoice loginChoiceForProviderPasskey(const ExternalPasskeyIdentity& identity, UUID operation,
                                                                         const Data& clientDataHash,
                                                                         const std::string& userVerificationPreference);

// Keeps each passkey the agent creates as a passkey account of the saved-account store (its
// site the relying party, its user the passkey's name, the user handle in standard Base64), so
// the password manager, its command line and the browser's picker list it beside the passwords;
// the accounts of the passkeys it replaced go. The writes are queued on the store and nothing
// waits for them. A null store stands for the process's shared store.
WebAuthenticationManager::CreatedPasskeySink savedAccountPasskeys(std::shared_ptr<KRTSavedAccountStore> store);
}  // namespace outside::keyminder
