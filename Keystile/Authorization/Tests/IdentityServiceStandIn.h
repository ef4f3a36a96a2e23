// A client proxy of the identity service that answers in place of the service: what a
// provider's identity store sends is recorded, and each request is answered as the test says.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Plinthor/IdentityStore/XJBrokerwellProxy.h"
#include "Plinthor/IdentityStore/XJCredentialProviderExtensionState.h"

struct IdentityServiceStandIn : XJBrokerwellProxy {
    struct Fetch {
        std::string service;
        std::int64_t serviceType, types;
    };
    std::vector<std::string> calls;
    IdentityList received;
    bool success = true;
    std::optional<outside::Error> error;
    std::optional<std::pair<bool, bool>> state;  // enabled, incremental; none: no state
    std::vector<Fetch> fetches;
    // Answers a fetch; by default with nothing.
    std::function<void(FetchCompletion)> answerFetch = [](FetchCompletion completion) { completion({}); };

    void getCredentialProviderExtensionStateWithCompletion(StateCompletion completion) override {
        calls.emplace_back("state");
        completion(state ? std::make_shared<XJCredentialProviderExtensionState>(state->first, state->second) : nullptr);
    }
    void saveCredentialIdentities(IdentityList identities, WriteCompletion completion) override { write("save", std::move(identities), completion); }
    void removeCredentialIdentities(IdentityList identities, WriteCompletion completion) override {
        write("remove", std::move(identities), completion);
    }
    void replaceCredentialIdentitiesWithIdentities(IdentityList identities, WriteCompletion completion) override {
        write("replace", std::move(identities), completion);
    }
    void removeAllCredentialIdentitiesWithCompletion(WriteCompletion completion) override { write("removeAll", {}, completion); }
    void fetchCredentialIdentitiesForService(std::string service, std::int64_t serviceIdentifierType, std::int64_t credentialIdentityTypes,
                                             FetchCompletion completion) override {
        calls.emplace_back("fetch");
        fetches.push_back({std::move(service), serviceIdentifierType, credentialIdentityTypes});
        answerFetch(std::move(completion));
    }

private:
    void write(const char* name, IdentityList identities, const WriteCompletion& completion) {
        calls.emplace_back(name);
        received = std::move(identities);
        completion(success, error);
    }
};
