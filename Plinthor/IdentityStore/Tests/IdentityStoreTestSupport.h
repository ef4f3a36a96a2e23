// Small helpers for the identity store tests: waiting for a completion, opening a store.
#pragma once

#include <future>
#include <memory>
#include <string>
#include <vector>

#include "Plinthor/IdentityStore/XJExternalCredentialIdentityStore.h"
#include "Plinthor/IdentityStore/XJOneTimeCodeCredentialIdentity.h"
#include "Plinthor/IdentityStore/XJPasskeyCredentialIdentity.h"
#include "Plinthor/IdentityStore/XJPasswordCredentialIdentity.h"

namespace identitytest {

// Runs `start` with a completion and waits for the value it is given.
template <typename T, typename Start>
T await(Start start) {
    auto promise = std::make_shared<std::promise<T>>();
    auto future = promise->get_future();
    start([promise](T value) { promise->set_value(std::move(value)); });
    return future.get();
}

inline std::int64_t open(const std::shared_ptr<XJExternalCredentialIdentityStore>& store, bool create = true) {
    return await<std::int64_t>([&](auto done) { store->openAndCheckIntegrity(false, create, false, 0, done); });
}

inline void close(const std::shared_ptr<XJExternalCredentialIdentityStore>& store) {
    std::promise<void> closed;
    store->closeWithCompletionHandler([&] { closed.set_value(); });
    closed.get_future().get();
}

using List = XJExternalCredentialIdentityStore::IdentityList;

inline XJCredentialIdentityPtr password(std::string service, std::string user, std::string record = "r",
                                        std::int64_t serviceType = XJCredentialServiceIdentifierTypeDomain,
                                        std::int64_t rank = 0) {
    return std::make_shared<XJPasswordCredentialIdentity>(std::move(service), serviceType, std::nullopt,
                                                          std::move(record), std::move(user), rank);
}

inline XJCredentialIdentityPtr passkey(std::string service, std::string user, std::string credentialID = "cid") {
    return std::make_shared<XJPasskeyCredentialIdentity>(std::move(service), XJCredentialServiceIdentifierTypeDomain, "r",
                                                         std::move(user), 0, std::move(credentialID), "handle");
}

inline XJCredentialIdentityPtr oneTimeCode(std::string service, std::string user) {
    return std::make_shared<XJOneTimeCodeCredentialIdentity>(std::move(service), XJCredentialServiceIdentifierTypeDomain,
                                                             std::nullopt, "r", std::move(user), 0);
}

inline bool save(XJExternalCredentialIdentityStore& store, List identities) {
    return await<bool>([&](auto done) { store.saveCredentialIdentities(std::move(identities), done); });
}
inline bool replace(XJExternalCredentialIdentityStore& store, List identities) {
    return await<bool>([&](auto done) { store.replaceCredentialIdentitiesWithIdentities(std::move(identities), done); });
}
inline bool remove(XJExternalCredentialIdentityStore& store, List identities) {
    return await<bool>([&](auto done) { store.removeCredentialIdentities(std::move(identities), done); });
}
inline List all(XJExternalCredentialIdentityStore& store) {
    return await<List>([&](auto done) { store.fetchCredentialIdentitiesWithCompletion(done); });
}
inline List passwords(XJExternalCredentialIdentityStore& store, std::vector<std::string> domains) {
    return await<List>([&](auto done) { store.fetchPasswordCredentialIdentitiesMatchingDomains(std::move(domains), done); });
}

}  // namespace identitytest
