// The identity store as a provider app sees it: the identities its own credential provider
// extension has published, looked up by service through the identity service. Identities of
// every kind come back in one list (passwords, passkeys, one-time codes), each naming the
// store it came from.
//
// A provider also writes its own store through the identity service: it saves, removes and
// replaces identities of every kind (each turned into the identity service's own kind, a
// passkey's credential identifier and user handle as Base64 text), removes them all, and asks
// whether its store is turned on. The service knows the caller from its connection and writes
// only the caller's store. Write failures come back in "HZCredentialIdentityStoreErrorDomain":
// the service's two refusals (1, 2) keep their codes, everything else is 0.
//
// Thread-safe. The callback form calls its completion exactly once, on the thread that
// answers the lookup; the waiting form blocks its caller until then (a failure when the
// service drops the lookup or misses the deadline), so it must not run on that thread. Write
// and state completions run on the thread the service answers on.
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

class XJCredentialIdentity;
class HZPasswordCredentialIdentity;

inline constexpr std::string_view HZCredentialIdentityStoreErrorDomain = "HZCredentialIdentityStoreErrorDomain";

class HZCredentialIdentityStore {
public:
    using IdentityEntries = std::vector<std::shared_ptr<const HZCredentialIdentity>>;
    using PasswordIdentities = std::vector<std::shared_ptr<const HZPasswordCredentialIdentity>>;
    using WriteCompletion = std::function<void(bool success, std::optional<outside::Error> error)>;
    using StateCompletion = std::function<void(HZCredentialIdentityStoreState state)>;
    // What the store asks of the identity service for the caller's own store (the proxy's
    // operations of the same names); a state of nothing reads as disabled.
    struct Writer {
        std::function<void(std::vector<std::shared_ptr<XJCredentialIdentity>>, WriteCompletion)> save, remove, replace;
        std::function<void(WriteCompletion)> removeAll;
        std::function<void(std::function<void(std::optional<std::pair<bool, bool>> enabledAndIncremental)>)> state;
    };

    using Completion = std::function<void(HZCredentialIdentityList)>;
    using RecordList = std::vector<std::shared_ptr<XJCredentialIdentity>>;
    // What the store asks of the identity service: the service string (empty for every
    // service), its kind (0 domain, 1 URL, 2 app) and the wanted kinds (bits 1, 2, 4).
    using Fetcher = std::function<void(std::string service, std::int64_t serviceType, std::int64_t identityTypes,
                                       std::function<void(RecordList)> completion)>;

    // The store reached through the identity service.
    static std::shared_ptr<HZCredentialIdentityStore> sharedStore();
    // How long the waiting form waits for the identity service before it gives up.
    static constexpr std::chrono::milliseconds kLookupDeadline{15000};
    explicit HZCredentialIdentityStore(Fetcher fetcher, std::chrono::milliseconds lookupDeadline = kLookupDeadline)
        : fetcher_(std::move(fetcher)), lookupDeadline_(lookupDeadline) {}
    HZCredentialIdentityStore(Fetcher fetcher, Writer writer, std::chrono::milliseconds lookupDeadline = kLookupDeadline)
        : fetcher_(std::move(fetcher)), writer_(std::move(writer)), lookupDeadline_(lookupDeadline) {}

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
    outside::Result<HZCredentialIdentityList> credentialIdentities(std::shared_ptr<const HZCredentialServiceIdentifier> service,
                                                  HZCredentialIdentityTypes credentialIdentityTypes) const;

    // The identity a provider sees for one store record; null for a kind it does not know.
    static std::shared_ptr<HZCredentialIdentity> identityFromRecord(const XJCredentialIdentity& record);

private:
    static WriteCompletion answering(WriteCompletion completion);

    Fetcher fetcher_;
    Writer writer_;
    const std::chrono::milliseconds lookupDeadline_;
};
