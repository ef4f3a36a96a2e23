// The identity store as a provider app sees it: the thin layer between the provider and the
// identity service, reached through the service's client proxy (XJBrokerwellProxy), its one
// field. The service knows the caller from its connection and keeps only the caller's store.
//
// A provider saves, removes and replaces identities of every kind (each turned into the
// identity service's own kind, a passkey's credential identifier and user handle as Base64
// text), removes them all, and asks whether its store is turned on. Write failures come back
// in "HZCredentialIdentityStoreErrorDomain": the service's two refusals (1, 2) keep their
// codes, everything else is 0. A lookup by service hands over the identities exactly as the
// service returns them.
//
// Thread-safe. Completions run on the thread the service answers on. The lookup by service is
// a synchronous call of the proxy (it answers on the calling thread before it returns, or an
// empty list when the service does not answer in time); the waiting form on top of it fails
// rather than claim an empty store when no answer came by its deadline.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Outside/Base/Error.h"
#include "Outside/Base/Result.h"

#include "Keystile/Authorization/ProviderData/HZCredentialIdentity.h"
#include "Keystile/Authorization/ProviderData/HZCredentialIdentityStoreState.h"
#include "Keystile/Authorization/ProviderData/HZCredentialServiceIdentifier.h"

class HZPasswordCredentialIdentity;
class XJBrokerwellProxy;
class XJCredentialIdentity;

inline constexpr std::string_view HZCredentialIdentityStoreErrorDomain = "HZCredentialIdentityStoreErrorDomain";

class HZCredentialIdentityStore {
public:
    using IdentityEntries = std::vector<std::shared_ptr<const HZCredentialIdentity>>;
    using PasswordIdentities = std::vector<std::shared_ptr<const HZPasswordCredentialIdentity>>;
    using WriteCompletion = std::function<void(bool success, std::optional<outside::Error> error)>;
    using StateCompletion = std::function<void(HZCredentialIdentityStoreState state)>;
    // The identities as the identity service returns them.
    using IdentityList = std::vector<std::shared_ptr<XJCredentialIdentity>>;
    using Completion = std::function<void(IdentityList)>;

    // The store of the process, made on first use with a proxy of its own.
    static std::shared_ptr<HZCredentialIdentityStore> sharedStore();
    // A store over `proxy` (tests hand one that stands in for the service).
    explicit HZCredentialIdentityStore(std::shared_ptr<XJBrokerwellProxy> proxy) : proxy_(std::move(proxy)) {}
    // How long the waiting form waits for the identity service before it gives up.
    static constexpr std::chrono::milliseconds kLookupDeadline{15000};

    // Without a completion nothing is asked.
    void getCredentialIdentityStoreStateWithCompletion(StateCompletion completion) const;
    void saveCredentialIdentityEntries(const IdentityEntries& identities, WriteCompletion completion) const;
    void removeCredentialIdentityEntries(const IdentityEntries& identities, WriteCompletion completion) const;
    void replaceCredentialIdentityEntries(const IdentityEntries& identities, WriteCompletion completion) const;
    void removeAllCredentialIdentitiesWithCompletion(WriteCompletion completion) const;
    // The password-only forms of the three above.
    void saveCredentialIdentities(const PasswordIdentities& identities, WriteCompletion completion) const;
    void removeCredentialIdentities(const PasswordIdentities& identities, WriteCompletion completion) const;
    void replaceCredentialIdentitiesWithIdentities(const PasswordIdentities& identities, WriteCompletion completion) const;

    // The identity service's kinds of the identities, in order.
    static std::vector<std::shared_ptr<XJCredentialIdentity>> lumoraCredentialIdentitiesFromCredentialIdentities(const IdentityEntries& identities);
    // An error of the identity service in this store's domain, with the same details.
    static std::optional<outside::Error> credentialIdentityStoreErrorFromXJExternalCredentialIdentityStoreError(
        const std::optional<outside::Error>& error);

    // No service looks at every service; an empty set of kinds means all three.
    void getCredentialIdentitiesForService(std::shared_ptr<const HZCredentialServiceIdentifier> service,
                                           HZCredentialIdentityTypes credentialIdentityTypes, Completion completion) const;
    // One lookup; returns the list the completion of the callback form delivers, as it came.
    // A service that drops the lookup or misses the deadline fails it (code 0 of the store's
    // domain): an empty list would claim the store holds no identities.
    outside::Result<IdentityList> credentialIdentities(std::shared_ptr<const HZCredentialServiceIdentifier> service,
                                                       HZCredentialIdentityTypes credentialIdentityTypes,
                                                       std::chrono::milliseconds deadline = kLookupDeadline) const;

private:
    static std::shared_ptr<HZCredentialIdentityStore> _initCredentialIdentityStore();
    static WriteCompletion answering(WriteCompletion completion);

    const std::shared_ptr<XJBrokerwellProxy> proxy_;
};
