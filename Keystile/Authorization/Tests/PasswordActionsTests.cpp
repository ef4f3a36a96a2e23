// The save action of a password credential and the lookup of the provider that filled one.
#include <gtest/gtest.h>

#include "Keystile/Authorization/ProviderData/HZAutoFillCredentialProviderInformationProvider.h"
#include "Keystile/Authorization/ProviderData/HZCredentialServiceIdentifier.h"
#include "Keystile/Authorization/ProviderData/HZPasswordCredential.h"
#include "Keystile/Authorization/ProviderData/HZPasswordCredentialSaveAction.h"
#include "Outside/Base/URL.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccount.h"

using outside::marrowin::ProtectionSpace;

TEST(PasswordSaveAction, Equality) {
    auto account = [](const char* identifier) {
        KRTSavedAccount::Fields f;
        f.uniqueIdentifier = identifier;
        f.user = "alice";
        return KRTSavedAccount::make(std::move(f));
    };
    HZPasswordCredential::SaveAction base;
    base.action = 2;
    base.bestDomain = "example.com";
    base.protectionSpaces = std::vector<ProtectionSpace>{ProtectionSpace{"example.com", 443, "https", ""}};
    base.existingAccount = account("id-1");

    struct Case {
        const char* name;
        std::function<void(HZPasswordCredential::SaveAction&)> change;
        bool equal;
    };
    const Case cases[] = {
        {"same fields, another account object", [&](auto& a) { a.existingAccount = account("id-1"); }, true},
        {"action", [](auto& a) { a.action = 1; }, false},
        {"no best domain", [](auto& a) { a.bestDomain.reset(); }, false},
        {"absent spaces against a list", [](auto& a) { a.protectionSpaces.reset(); }, false},
        {"empty spaces against a list", [](auto& a) { a.protectionSpaces->clear(); }, false},
        {"another space", [](auto& a) { (*a.protectionSpaces)[0].port = 8443; }, false},
        {"no account", [](auto& a) { a.existingAccount.reset(); }, false},
        {"another account", [&](auto& a) { a.existingAccount = account("id-2"); }, false},
    };
    for (const auto& c : cases) {
        auto other = base;
        c.change(other);
        EXPECT_EQ(other == base, c.equal) << c.name;
        EXPECT_EQ(base == other, c.equal) << c.name;
    }
    HZPasswordCredential::SaveAction absent = base, empty = base;
    absent.protectionSpaces.reset();
    empty.protectionSpaces = std::vector<ProtectionSpace>{};
    EXPECT_FALSE(absent == empty);
}

TEST(AutoFillProviderInformation, ThePasswordManagerStandsAsItsOwnExtension) {
    const std::string manager(outside::keystile::passwordManagerBundleIdentifier);
    struct Case {
        std::string app;
        std::optional<std::string> extension, expected;
    };
    const Case cases[] = {
        {manager, std::nullopt, manager},
        {manager, "com.zantic.Tallykeep.Other", "com.zantic.Tallykeep.Other"},
        {"com.example.vault", std::nullopt, std::nullopt},
        {"com.example.vault", "com.example.vault.ext", "com.example.vault.ext"},
    };
    for (const auto& c : cases) EXPECT_EQ(HZAutoFillCredentialProviderInformation(c.app, c.extension).extensionBundleID(), c.expected) << c.app;
    EXPECT_FALSE(HZAutoFillCredentialProviderInformation::initWithProvider(manager, std::nullopt).extensionBundleID());
}

TEST(AutoFillProviderInformation, LookupAsksTheAgentForTheSiteOrTheService) {
    struct Query {
        std::string user, password;
        std::int64_t type;
        std::string identifier, host;
    };
    std::vector<Query> queries;
    std::optional<HZAutoFillSignInEvent> answer;
    HZAgentCredentialProviderInformationLookup lookup([&](std::string user, std::string password, std::int64_t type, std::string identifier,
                                                          std::string host, auto completion) {
        queries.push_back({user, password, type, identifier, host});
        completion(answer);
    });
    const HZPasswordCredential credential("alice", "pw");
    const HZCredentialServiceIdentifier app("com.example.app", HZCredentialServiceIdentifierType::app, "Example");

    std::vector<std::optional<HZAutoFillCredentialProviderInformation>> results;
    auto record = [&](auto information) { results.push_back(std::move(information)); };
    lookup.credentialProviderInformationForAutoFill(credential, app, std::nullopt, "com.example.host", record);
    answer = HZAutoFillSignInEvent{std::string(outside::keystile::passwordManagerBundleIdentifier), std::nullopt};
    lookup.credentialProviderInformationForAutoFill(credential, app, outside::URL::parse("https://login.example.com/a"), "com.example.host",
                                                    record);

    ASSERT_EQ(queries.size(), 2u);
    EXPECT_EQ(queries[0].type, 2);
    EXPECT_EQ(queries[0].identifier, "com.example.app");
    EXPECT_EQ(queries[0].user, "alice");
    EXPECT_EQ(queries[0].password, "pw");
    EXPECT_EQ(queries[0].host, "com.example.host");
    EXPECT_EQ(queries[1].type, 1);
    EXPECT_EQ(queries[1].identifier, "https://login.example.com/a");
    ASSERT_EQ(results.size(), 2u);
    EXPECT_FALSE(results[0]);
    ASSERT_TRUE(results[1]);
    EXPECT_EQ(results[1]->extensionBundleID(), std::string(outside::keystile::passwordManagerBundleIdentifier));
}
