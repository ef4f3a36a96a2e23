// The save action of a password credential and the lookup of the provider that filled one.
#include <gtest/gtest.h>

#include <mutex>

#include "Keystile/Authorization/ProviderData/HZAutoFillCredentialProviderInformationProvider.h"
#include "Keystile/Authorization/ProviderData/HZCredentialServiceIdentifier.h"
#include "Keystile/Authorization/ProviderData/HZPasswordCredential.h"
#include "Keystile/Authorization/ProviderData/HZPasswordCredentialSaveAction.h"
#include "Outside/Base/URL.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/IPC/Connection.h"
#include "Outside/IPC/ExportedObject.h"
#include "Outside/IPC/Listener.h"
#include "Outside/Marrowin/Support/KRTKeyminderProxy.h"
#include "Outside/Testing/LocalServiceDirectory.h"
#include "Outside/Testing/TemporaryDirectory.h"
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

// The lookup the library makes over the agent's AutoFill service: the question travels with the
// site in place of the service, and the event that comes back names the provider.
TEST(AutoFillProviderInformation, TheAgentLookupAsksTheAutoFillService) {
    outside::testing::TemporaryDirectory dir;
    outside::testing::LocalServiceDirectory services(dir.path());
    struct AutoFillService : outside::ipc::ListenerDelegate {
        std::mutex mutex;
        std::vector<outside::Value::Array> asked;
        bool shouldAcceptNewConnection(outside::ipc::Listener&, const outside::ipc::Connection::Ptr& connection) override {
            auto table = std::make_shared<outside::ipc::MethodTable>();
            table->on("signInEventForAutoFillOfUsername:password:serviceIdentifierType:serviceIdentifier:hostApplicationBundleIdentifier:"
                      "completionHandler:",
                      [this](outside::ipc::Invocation& i) {
                          {
                              std::lock_guard l(mutex);
                              asked.push_back(i.arguments);
                          }
                          const auto* user = i.arguments.empty() ? nullptr : i.arguments[0].asString();
                          if (user && *user == "alice")
                              return i.reply({KRTVorerodiDignInEvent{std::string(outside::keystile::passwordManagerBundleIdentifier), std::nullopt}
                                                  .encoded()});
                          i.reply({outside::Value()});
                      });
            connection->setExportedInterface(KRTKeyminderAutoFillProtocol());
            connection->setExportedObject(table);
            connection->resume();
            return true;
        }
    };
    auto service = std::make_shared<AutoFillService>();
    auto listener = outside::ipc::Listener::makeForService("com.example.AutoFill.Test");
    ASSERT_TRUE(listener.ok()) << listener.error().debugDescription();
    (*listener)->setDelegate(service);
    (*listener)->resume();

    outside::dispatch::TestScheduler scheduler;
    auto lookup = HZAgentCredentialProviderInformationLookup::overAgent("com.example.AutoFill.Test");
    const HZCredentialServiceIdentifier site("example.com", HZCredentialServiceIdentifierType::domain);
    std::vector<std::optional<HZAutoFillCredentialProviderInformation>> answers;
    for (const char* user : {"alice", "bob"}) {
        lookup->credentialProviderInformationForAutoFill(HZPasswordCredential(user, "pw"), site, outside::URL::parse("https://login.example.com/"),
                                                         "com.example.host", [&](auto information) { answers.push_back(std::move(information)); });
        const auto expected = answers.size() + 1;
        ASSERT_TRUE(scheduler.runUntilRealtime([&] { return answers.size() == expected; }, std::chrono::seconds(20))) << user;
    }
    ASSERT_TRUE(answers[0]);
    EXPECT_EQ(answers[0]->applicationBundleID(), outside::keystile::passwordManagerBundleIdentifier);
    EXPECT_EQ(answers[0]->extensionBundleID(), std::string(outside::keystile::passwordManagerBundleIdentifier));
    EXPECT_FALSE(answers[1]);
    std::lock_guard l(service->mutex);
    ASSERT_EQ(service->asked.size(), 2u);
    EXPECT_EQ(service->asked[0], (outside::Value::Array{outside::Value("alice"), outside::Value("pw"), outside::Value(std::int64_t{1}),
                                                         outside::Value("https://login.example.com/"), outside::Value("com.example.host")}));
    (*listener)->invalidate();
}
