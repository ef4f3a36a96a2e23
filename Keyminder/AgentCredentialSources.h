// Where the agent's managers take what they show beside the passkeys of its own store: the
// passkeys that credential provider extensions offer for a relying party (asked through the
// provider identity service), the titles the user gave stored passkeys (kept with the
// passkey accounts of the saved-account store) and the names of sharing groups (from the
// agent's sharing-group directory).
//
// Provider lookups never block and never fail: a lookup that has not answered after
// `kProviderPasskeysTimeout` answers with nothing, and every completion runs exactly once, on
// any thread. Title and name lookups are synchronous reads of thread-safe stores.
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

class SharingGroupDirectory;

inline constexpr std::chrono::milliseconds kProviderPasskeysTimeout{1500};

// Makes the identity source of one lookup; the default asks the provider identity service.
using ProviderIdentitySourceFactory = std::function<std::shared_ptr<XJProviderIdentitySource>()>;

// The passkeys enabled provider extensions registered for one domain, in the identities'
// AutoFill order; identities that are not passkeys are logged and left out.
void fetchProviderPasskeys(const std::string& domain, std::function<void(std::vector<ExternalPasskeyIdentity>)> completion,
                           ProviderIdentitySourceFactory factory = nullptr,
                           std::chrono::milliseconds timeout = kProviderPasskeysTimeout);

// A provider's passkey as a login choice of the web authentication manager.
JWXPasskeyLoginChoice loginChoiceForProviderPasskey(const ExternalPasskeyIdentity& identity);

WebAuthenticationManager::ExternalPasskeySource providerPasskeyLoginChoices(ProviderIdentitySourceFactory factory = nullptr);
PublicKeyCredentialManager::ExternalIdentitySource providerPasskeyIdentities(ProviderIdentitySourceFactory factory = nullptr);

// The custom title of the passkey account with this user handle, relying party and group
// (the unshared group is the empty string); nothing when there is none or it is empty. A null
// store stands for the process's shared store, opened at the first question.
WebAuthenticationManager::CustomTitleSource savedAccountCustomTitles(std::shared_ptr<KRTSavedAccountStore> store);
// Records a stored passkey's use on its passkey account (same key: user handle, relying party,
// group); the write is queued on the store and nothing waits for it. A null store stands for
// the process's shared store.
PublicKeyCredentialManager::LastUsedDateSink savedAccountLastUsedDates(std::shared_ptr<KRTSavedAccountStore> store);
// Keeps each passkey the agent creates as a passkey account of the saved-account store (its
// site the relying party, its user the passkey's name, the user handle in standard Base64), so
// the password manager, its command line and the browser's picker list it beside the passwords;
// the accounts of the passkeys it replaced go. The writes are queued on the store and nothing
// waits for them. A null store stands for the process's shared store.
WebAuthenticationManager::CreatedPasskeySink savedAccountPasskeys(std::shared_ptr<KRTSavedAccountStore> store);
// The display name of a group the directory knows; nothing for the unshared group.
WebAuthenticationManager::GroupNameSource sharingGroupNames(std::shared_ptr<SharingGroupDirectory> directory);

}  // namespace outside::keyminder
