// The identity store as a provider app sees it: the identities its own credential provider
// extension has published, looked up by service through the identity service. Identities of
// every kind come back in one list (passwords, passkeys, one-time codes), each naming the
// store it came from.
//
// Thread-safe. The callback form calls its completion exactly once, on the thread that
// answers the lookup; the waiting form blocks its caller until then (an empty list when the
// service drops the lookup or misses the deadline), so it must not run on that thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Keystile/Authorization/ProviderData/HZCredentialIdentity.h"
#include "Keystile/Authorization/ProviderData/HZCredentialServiceIdentifier.h"

class XJCredentialIdentity;

class HZCredentialIdentityStore {
public:
    using Completion = std::function<void(HZCredentialIdentityList)>;
    using RecordList = std::vector<std::shared_ptr<XJCredentialIdentity>>;
    // What the store asks of the identity service: the service string (empty for every
    // service), its kind (0 domain, 1 URL, 2 app) and the wanted kinds (bits 1, 2, 4).
    using Fetcher = std::function<void(std::string service, std::int64_t serviceType, std::int64_t identityTypes,
                                       std::function<void(RecordList)> completion)>;

    // The store reached through the identity service.
    static std::shared_ptr<HZCredentialIdentityStore> sharedStore();
    // How long the waiting form waits for the identity service before it answers an empty list.
    static constexpr std::chrono::milliseconds kLookupDeadline{15000};
    explicit HZCredentialIdentityStore(Fetcher fetcher, std::chrono::milliseconds lookupDeadline = kLookupDeadline)
        : fetcher_(std::move(fetcher)), lookupDeadline_(lookupDeadline) {}

    // No service looks at every service; an empty set of kinds means all three.
    void getCredentialIdentitiesForService(std::shared_ptr<const HZCredentialServiceIdentifier> service,
                                           HZCredentialIdentityTypes credentialIdentityTypes, Completion completion) const;
    // One lookup; returns the list the completion of the callback form delivers.
    HZCredentialIdentityList credentialIdentities(std::shared_ptr<const HZCredentialServiceIdentifier> service,
                                                  HZCredentialIdentityTypes credentialIdentityTypes) const;

    // The identity a provider sees for one store record; null for a kind it does not know.
    static std::shared_ptr<HZCredentialIdentity> identityFromRecord(const XJCredentialIdentity& record);

private:
    Fetcher fetcher_;
    const std::chrono::milliseconds lookupDeadline_;
};
