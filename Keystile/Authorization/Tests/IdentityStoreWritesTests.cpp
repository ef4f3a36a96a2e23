// A provider's writes to its own identity store: what the identity service receives for each
// kind of identity, how its answers reach the provider, and the state question.
#include <gtest/gtest.h>

#include "Keystile/Authorization/ProviderData/HZCredentialIdentityStore.h"
#include "Keystile/Authorization/ProviderData/HZOneTimeCodeCredential.h"
#include "Keystile/Authorization/ProviderData/HZPasskeyCredentialIdentity.h"
#include "Keystile/Authorization/ProviderData/HZPasswordCredentialIdentity.h"
#include "Keystile/Authorization/Tests/IdentityServiceStandIn.h"
#include "Outside/Log/Log.h"
#include "Plinthor/IdentityStore/XJPasskeyCredentialIdentity.h"
#include "Plinthor/IdentityStore/XJPasswordCredentialIdentity.h"

namespace {

using T = HZCredentialServiceIdentifierType;
using Store = HZCredentialIdentityStore;

using Service = IdentityServiceStandIn;

TEST(IdentityStoreWrites, EachKindReachesTheServiceAsItsOwnKind) {
    auto service = std::make_shared<Service>();
    Store store(service);
    const Store::IdentityEntries identities = {
        std::make_shared<HZPasswordCredentialIdentity>(std::make_shared<HZCredentialServiceIdentifier>("https://a.example/", T::URL, "A"),
                                                       "ann", "r1"),
        std::make_shared<HZPasskeyCredentialIdentity>("example.com", "bob", outside::Data{1, 2, 3}, outside::Data{4, 5}, "r2"),
        std::make_shared<HZOneTimeCodeCredentialIdentity>(std::make_shared<HZCredentialServiceIdentifier>("com.example.app", T::app, "App"),
                                                          "code", "r3", 4),
        std::make_shared<HZPasswordCredentialIdentity>(std::make_shared<HZCredentialServiceIdentifier>("x", static_cast<T>(9), "X"), "c", std::nullopt),
    };
    store.saveCredentialIdentityEntries(identities, nullptr);
    ASSERT_EQ(service->received.size(), 4u);
    struct Expected {
        std::int64_t kind;
        std::string service;
        std::int64_t serviceType;
        std::optional<std::string> displayName;
        std::optional<std::string> record;
        std::string user;
        std::int64_t rank;
    } expected[] = {
        {XJCredentialIdentityTypePassword, "https://a.example/", 1, "A", "r1", "ann", 0},
        {XJCredentialIdentityTypePasskey, "example.com", 0, std::nullopt, "r2", "bob", 0},
        {XJCredentialIdentityTypeOneTimeCode, "com.example.app", 2, std::nullopt, "r3", "code", 4},  // no display name for a code
        {XJCredentialIdentityTypePassword, "x", 0, "X", std::nullopt, "c", 0},  // an unknown kind is a domain; no record, none sent
    };
    for (std::size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const auto& r = *service->received[i];
        EXPECT_EQ(r.type(), expected[i].kind);
        EXPECT_EQ(r.serviceIdentifier(), expected[i].service);
        EXPECT_EQ(r.serviceIdentifierType(), expected[i].serviceType);
        EXPECT_EQ(r.serviceDisplayName(), expected[i].displayName);
        EXPECT_EQ(r.externalRecordIdentifier(), expected[i].record);
        EXPECT_EQ(r.user(), expected[i].user);
        EXPECT_EQ(r.rank(), expected[i].rank);
    }
    const auto& passkey = dynamic_cast<const XJPasskeyCredentialIdentity&>(*service->received[1]);
    EXPECT_EQ(passkey.credentialID(), "AQID");
    EXPECT_EQ(passkey.userHandle(), "BAU=");
}

// Every write answers the same way: the success flag and the service's error in this store's
// domain (codes 1 and 2 kept, others 0, details kept); a failure without an error is code 0
// and logged as a fault. The password-only forms are the same operations.
TEST(IdentityStoreWrites, AnswersCarryTheServicesOutcomeInTheStoresDomain) {
    std::vector<std::string> faults;
    outside::log::setSinkForTesting([&](const outside::log::Record& r) {
        if (r.level == outside::log::Level::Fault) faults.push_back(r.message);
    });
    const std::string domain(HZCredentialIdentityStoreErrorDomain);
    struct Case {
        bool success;
        std::optional<outside::Error> error;
        std::optional<outside::Error> expected;
        bool fault;
    } cases[] = {
        {true, std::nullopt, std::nullopt, false},
        {false, outside::Error("com.zantic.Plinthor.IdentityStore", 1), outside::Error(domain, 1), false},
        {false, outside::Error("com.zantic.Plinthor.IdentityStore", 2), outside::Error(domain, 2), false},
        {false, outside::Error("com.zantic.outside.IPC", 5, {{"why", outside::Value("gone")}}), outside::Error(domain, 0, {{"why", outside::Value("gone")}}), false},
        {false, std::nullopt, outside::Error(domain, 0), true},
    };
    auto service = std::make_shared<Service>();
    Store store(service);
    const Store::PasswordIdentities passwords = {std::make_shared<HZPasswordCredentialIdentity>(
        std::make_shared<HZCredentialServiceIdentifier>("example.com", T::domain), "ann", "r1")};
    using Operation = std::function<void(Store::WriteCompletion)>;
    const std::pair<const char*, Operation> operations[] = {
        {"save", [&](auto c) { store.saveCredentialIdentities(passwords, c); }},
        {"remove", [&](auto c) { store.removeCredentialIdentities(passwords, c); }},
        {"replace", [&](auto c) { store.replaceCredentialIdentitiesWithIdentities(passwords, c); }},
        {"removeAll", [&](auto c) { store.removeAllCredentialIdentitiesWithCompletion(c); }},
    };
    for (const auto& c : cases) {
        service->success = c.success;
        service->error = c.error;
        for (const auto& [name, operation] : operations) {
            SCOPED_TRACE(name);
            service->calls.clear();
            faults.clear();
            int answers = 0;
            operation([&](bool success, std::optional<outside::Error> error) {
                ++answers;
                EXPECT_EQ(success, c.success);
                EXPECT_EQ(error, c.expected);
            });
            EXPECT_EQ(answers, 1);
            EXPECT_EQ(service->calls, std::vector<std::string>{name});
            EXPECT_EQ(faults, c.fault ? std::vector<std::string>{"nil error returned for failed operation"} : std::vector<std::string>{});
            // Without a completion the write still goes out and nothing is reported.
            faults.clear();
            operation(nullptr);
            EXPECT_TRUE(faults.empty());
        }
    }
    outside::log::setSinkForTesting(nullptr);
}

TEST(IdentityStoreWrites, TheStateReadsAsDisabledWhenTheServiceHasNone) {
    auto service = std::make_shared<Service>();
    Store store(service);
    struct Case {
        std::optional<std::pair<bool, bool>> state;
        bool enabled, incremental;
    } cases[] = {{std::pair{true, false}, true, false}, {std::pair{true, true}, true, true}, {std::nullopt, false, false}};
    for (const auto& c : cases) {
        service->state = c.state;
        std::optional<HZCredentialIdentityStoreState> got;
        store.getCredentialIdentityStoreStateWithCompletion([&](HZCredentialIdentityStoreState s) { got = s; });
        ASSERT_TRUE(got);
        EXPECT_EQ(got->isEnabled(), c.enabled);
        EXPECT_EQ(got->supportsIncrementalUpdates(), c.incremental);
    }
    service->calls.clear();
    store.getCredentialIdentityStoreStateWithCompletion(nullptr);
    EXPECT_TRUE(service->calls.empty());  // nobody to tell: nothing asked
    const HZCredentialIdentityStoreState state(true, false);
    EXPECT_TRUE(state.description().starts_with("<HZCredentialIdentityStoreState: 0x"));
    EXPECT_TRUE(state.description().ends_with("; isEnabled=1; supportsIncrementalUpdates=0>"));
}

}  // namespace
