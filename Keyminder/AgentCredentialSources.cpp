/*
 * Connects passkey requests with two outside stores: the credential providers' identities and the
 * saved accounts. Provider passkeys are fetched in a race between the store's reply and a timer,
 * and each one found can then be turned into a login choice for a request. Separately,
 * savedAccountPasskeys makes a sink that records a newly created passkey, first removing the
 * accounts of those it replaces.
 */
#include "Keyminder/AgentCredentialSources.h"

#include <algorithm>
#include <mutex>

#include "Keyminder/KeyminderLog.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccountContext.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccountStore.h"
#include "Plinthor/AppCredentials/XJLumoraCredentialStore.h"
#include "Plinthor/AppCredentials/XJProviderIdentitySource.h"
#include "Plinthor/IdentityStore/XJCredentialProviderExtensionState.h"
#include "Plinthor/IdentityStore/XJPasskeyCredentialIdentity.h"

namespace outside::keyminder {

namespace {

// Answers once: with the credential store's reply or, when it is late, with nothing.
struct ProviderLookup {
    // Guards `completion`, because the timer and the store's reply may arrive on different
    // threads.
    std::mutex mutex;
    std::function<void(std::vector<ExternalPasskeyIdentity>)> completion;

    // Whoever comes first takes the callback; the later caller finds it empty and does nothing. It
    // runs after the lock is released, so it may call back in here without a deadlock. The
    // explicit null is needed because a moved-from std::function is not guaranteed to be empty.
    void answer(std::vector<ExternalPasskeyIdentity> identities) {
        std::function<void(std::vector<ExternalPasskeyIdentity>)> f;
        {
            std::lock_guard lock(mutex);
            f = std::move(completion);
            completion = nullptr;
        }
        if (f) f(std::move(identities));
    }
};

// In the credential store's order (the identities' AutoFill order).
std::vector<ExternalPasskeyIdentity> passkeysOf(const std::vector<XJCredentialIdentityPtr>& identities) {
    std::vector<ExternalPasskeyIdentity> passkeys;
    for (const auto& identity : identities) {
        // The cast also gives null for a null entry. Such entries, other identity types and
        // passkeys without a credential ID are logged and skipped, so of three entries with one
        // unusable, two are returned in their old order.
        const auto* passkey = dynamic_cast<const XJPasskeyCredentialIdentity*>(identity.get());
        if (passkey == nullptr || !passkey->credentialID()) {
            authorizationLog().error("Received unexpected credential identity type", {});
            continue;
        }
        ExternalPasskeyIdentity out;
        out.credentialID = *passkey->credentialID();
        out.userName = passkey->user();
        out.userHandle = passkey->userHandle().value_or("");
        out.relyingPartyIdentifier = passkey->serviceIdentifier();
        out.recordIdentifier = passkey->externalRecordIdentifier();
        // Without a state, or without a name in it, the provider fields stay empty strings, which
        // loginChoiceForProviderPasskey takes as unknown.
        if (auto state = passkey->owningExtensionState()) {
            out.providerName = state->localizedDisplayName().value_or("");
            out.providerBundleIdentifier = state->providerBundleID().value_or("");
        }
        passkeys.push_back(std::move(out));
    }
    return passkeys;
}

}  // namespace

// The completion runs once, possibly on another thread. An empty list can mean that no passkey was
// found or that the time ran out; the caller cannot tell which.
void fetchProviderPasskeys(const std::string& domain, std::function<void(std::vector<ExternalPasskeyIdentity>)> completion,
                           ProviderIdentitySourceFactory factory, std::chrono::milliseconds timeout) {
    auto lookup = std::make_shared<ProviderLookup>();
    lookup->completion = std::move(completion);
    // Stays null without a factory, so options are passed only when the caller replaces the
    // identity source.
    std::shared_ptr<XJLumoraCredentialStore::TestOptions> options;
    if (factory) {
        options = std::make_shared<XJLumoraCredentialStore::TestOptions>();
        options->makeIdentitySource = std::move(factory);
    }
    // A provider service that never answers must not hold the request.
    dispatch::Queue::global()->after(timeout, [lookup] { lookup->answer({}); });
    // The timer is already running at this point, so time spent inside this call counts towards
    // the limit. The timer's closure shares the lookup, so the lookup lives at least until the
    // timer has fired, even after an early reply.
    XJLumoraCredentialStore::getExternalPasskeyCredentialIdentitiesForDomains(
        {domain}, [lookup](std::vector<XJCredentialIdentityPtr> identities) { lookup->answer(passkeysOf(identities)); }, options);
}

JWXPlatformPublicKeyCredentialLoginChoice loginChoiceForProviderPasskey(const ExternalPasskeyIdentity& identity, UUID operation,
                                                                         const Data& clientDataHash,
                                                                         const std::string& userVerificationPreference) {
    JWXPlatformPublicKeyCredentialLoginChoice::CredentialIdentity credentialIdentity;
    credentialIdentity.relyingPartyIdentifier = identity.relyingPartyIdentifier;
    credentialIdentity.userName = identity.userName;
    credentialIdentity.credentialID = identity.credentialID;
    credentialIdentity.userHandle = identity.userHandle;
    credentialIdentity.recordIdentifier = identity.recordIdentifier;
    // An unknown provider leaves these fields unset instead of set to empty text.
    if (!identity.providerName.empty()) credentialIdentity.providerName = identity.providerName;
    if (!identity.providerBundleIdentifier.empty()) credentialIdentity.providerBundleIdentifier = identity.providerBundleIdentifier;
    return JWXPlatformPublicKeyCredentialLoginChoice::initWithCredentialIdentity(std::move(credentialIdentity), operation, clientDataHash,
                                                                                 userVerificationPreference);
}

WebAuthenticationManager::CreatedPasskeySink savedAccountPasskeys(std::shared_ptr<KRTSavedAccountStore> store) {
    return [store](const KRTVaultringPasskey& created, const crypto::SecureBytes& privateKey, const std::vector<KRTVaultringPasskey>& replaced) {
        // Looked up each time the sink runs, not when it is made. With no store at all, nothing is
        // removed or saved.
        const auto accounts = store ? store : KRTSavedAccountStore::sharedStore();
        if (!accounts) return;
        using Keys = KRTVaultringPasskey::Metadata;
        // An empty group and the no-group constant both become nullopt, which equals the value of
        // an account without a shared group. A passkey in group "g1" matches only accounts in
        // "g1".
        auto groupOf = [](const KRTVaultringPasskey& passkey) {
            return passkey.group.empty() || passkey.group == KRTOngoingSharingGroupIDNone ? std::optional<std::string>() : std::optional<std::string>(passkey.group);
        };
        // The account of a replaced passkey goes with it: same relying party, user handle and group.
        for (const auto& old : replaced) {
            // Handles are compared as Base64 text, the form in which the save below writes them:
            // the bytes 1, 2, 3 become "AQID". A missing handle becomes an empty string.
            const std::string handle = base64Encode(old.metadata.data(Keys::DataKeys::userHandle).value_or(Data{}));
            for (const auto& account : accounts->passkeys()) {
                if (!account || account->passkeyUserHandle() != handle || !account->passkeyRelyingPartyID() ||
                    account->passkeyRelyingPartyID()->rawValue != old.relyingPartyIdentifier)
                    continue;
                const auto accountGroup = account->sharedGroupID() ? std::optional<std::string>(account->sharedGroupID()->rawValue) : std::nullopt;
                // The same user at the same relying party may also have a passkey in another
                // group, and that one is kept.
                if (accountGroup != groupOf(old)) continue;
                // Removes only the passkey credential type. This has to come before the save,
                // since the new account can have the same relying party, handle and group and
                // would then match as well.
                accounts->removeCredentialTypes(KRTSavedAccountCredentialTypePasskey, account, [] {});
            }
        }
        // The values are given by position, so their order must follow the declaration of
        // PasskeyToSave.
        KRTSavedAccountStore::PasskeyToSave toSave{created.metadata.string(Keys::StringKeys::name).value_or(""),
                                                   KRTSavedAccount::passkeyCredentialIDWithBytes(created.credentialID),
                                                   {created.relyingPartyIdentifier},
                                                   base64Encode(created.metadata.data(Keys::DataKeys::userHandle).value_or(Data{})),
                                                   Data(privateKey.begin(), privateKey.end()),
                                                   groupOf(created)};
        // Both dates come from one value, so a new entry starts out as unmodified since its
        // creation.
        toSave.created = created.lastModifiedDate;
        toSave.lastModified = created.lastModifiedDate;
        // The relying party is copied into the callback, which may run after `created` is gone. A
        // failed save is only logged; the sink's caller is not told.
        accounts->_saveUser(toSave, [rp = created.relyingPartyIdentifier](KRTSavedAccountPtr saved) {
            if (!saved) authorizationLog().error("The new passkey for {} was not kept among the saved accounts", {log::Pub(rp)});
        });
    };
}

}  // namespace outside::keyminder
