// Credential updates through the real agent: a test app registered for example.com reports a
// password it no longer uses and a passkey's new user name; the agent (started on demand)
// changes the person's saved-account store, tells the person on the desktop's notification
// service (stood in for on the private session bus CTest gives these tests) and refuses a
// domain the app is not associated with. The enabled provider extension of another app, which
// takes credential updates, is started for each report and writes it down.
#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <thread>

#include "Keyminder/Tests/AgentProcessFixture.h"
#include "Outside/Base/Coding.h"
#include "Outside/Base/DataEncoding.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccountStore.h"
#include "Outside/Testing/NotificationServiceStandIn.h"
#include "Outside/Vaultring/Vaultring.h"

namespace {

using keyminder_test::AgentProcessFixture;
using outside::Value;
using Desktop = outside::testing::NotificationServiceStandIn;

class CredentialUpdateProcessTest : public AgentProcessFixture {
protected:
    void SetUp() override {
        // Only on the private bus its CTest entry starts: never against the desktop's own service.
        if (!std::getenv("LUMORA_TEST_PRIVATE_SESSION_BUS")) GTEST_SKIP() << "needs a private session bus (run through CTest)";
        AgentProcessFixture::SetUp();
        if (IsSkipped()) return;
        std::ofstream(dir.path() / "services" / "com.zantic.Keystile.Keyminder.CredentialUpdate.json")
            << "{\"program\": \"" << (dir.path() / "agent" / "Keyminder").string() << "\"}\n";
        app = (dir.path() / "agent" / "Notes").string();
        place(KEYMINDER_TEST_CREDENTIAL_UPDATE_APP, app);
        const auto registry = dir.path() / "data" / "lumora" / "applications";
        std::filesystem::create_directories(registry);
        std::ofstream(registry / "notes.json") << R"({"bundleIdentifier": "com.example.Notes", "teamIdentifier": "TEAM000001",
            "localizedName": "Notes", "executable": ")" << app << R"(", "associatedDomains": ["webcredentials:example.com"]})";
        // A password manager whose enabled provider extension takes credential updates.
        extension = (dir.path() / "agent" / "VaultAutoFill").string();
        place(KEYMINDER_TEST_CREDENTIAL_UPDATE_EXTENSION, extension);
        const std::string entitled = R"({"com.zantic.developer.authentication-services.autofill-credential-provider": true})";
        std::ofstream(registry / "vault.json") << R"({"bundleIdentifier": "com.example.Vault", "teamIdentifier": "TEAM000002",
            "localizedName": "Vault", "entitlements": )" << entitled << R"(, "extensions": [{"bundleIdentifier": "com.example.Vault.AutoFill",
            "localizedName": "AutoFill", "extensionPoint": "com.zantic.authentication-services-credential-provider-ui",
            "executable": ")" << extension << R"(", "entitlements": )" << entitled
            << R"(, "attributes": {"HZCredentialProviderExtensionCapabilities": {"SupportsCredentialUpdate": true}}}]})";
        std::ofstream(dir.path() / "data" / "lumora" / "ExtensionElections.json") << R"({"elected": ["com.example.Vault.AutoFill"]})";
    }
    // The reports the extension's program wrote down, once there are `count` (deadline 20 s).
    std::vector<std::string> extensionReports(std::size_t count) {
        std::vector<std::string> lines;
        scheduler.runUntilRealtime([&] {
            lines.clear();
            std::ifstream in(extension + ".reports");
            for (std::string line; std::getline(in, line);) lines.push_back(line);
            return lines.size() >= count;
        }, std::chrono::seconds(20));
        return lines;
    }

    // The person's store as the agent keeps it; `fill` adds to it before the agent runs.
    std::shared_ptr<KRTSavedAccountStore> openStore() {
        KRTSavedAccountStore::Options options;
        options.directory = outside::vaultring::Vaultring::defaultDirectory();
        options.externalChangePollInterval = outside::dispatch::Duration::zero();
        auto store = KRTSavedAccountStore::makeWithOptions(options);
        EXPECT_TRUE(store) << (store ? "" : store.error().debugDescription());
        return store ? *store : nullptr;
    }
    template <typename Save>
    void fill(Save save) {
        auto store = openStore();
        std::atomic<int> pending{0};
        save(*store, [&pending](KRTSavedAccountPtr saved) {
            EXPECT_TRUE(saved);
            --pending;
        }, pending);
        ASSERT_TRUE(scheduler.runUntilRealtime([&] { return pending == 0; }, std::chrono::seconds(20)));
        store->savePendingChangesBeforeTermination();
    }

    outside::dispatch::TestScheduler scheduler;
    std::string app;
    std::string extension;
};

TEST_F(CredentialUpdateProcessTest, AnAssociatedAppsReportsChangeTheStoreAndTellThePerson) {
    Desktop desktop;
    ASSERT_TRUE(desktop.ready());
    const outside::Data handle{0xA1, 0xB2, 0xC3};
    fill([&](KRTSavedAccountStore& store, auto done, std::atomic<int>& pending) {
        pending = 3;
        store.saveUser("ann", "correct-horse-battery", "example.com", std::nullopt, std::nullopt, std::nullopt, std::nullopt, done);
        store.saveUser("bob", "staple-paper-clip", "example.com", std::nullopt, std::nullopt, std::nullopt, std::nullopt, done);
        store._saveUser({"ann@example.com", KRTSavedAccount::passkeyCredentialIDWithBytes(outside::Data{9, 9}), {"example.com"}, outside::base64Encode(handle), outside::Data(32, 9), std::nullopt},
                        done);
    });

    EXPECT_EQ(run(app, "unused example.com ann")["ok"].asBool(), std::optional<bool>(true));
    EXPECT_EQ(run(app, "data-manager rename example.com " + outside::hexEncode(handle) + " Ann")["ok"].asBool(), std::optional<bool>(true));
    auto refused = run(app, "unused elsewhere.example ann");
    EXPECT_EQ(refused["code"].asInt64(), std::optional<std::int64_t>(1004));
    EXPECT_EQ(text(refused, "reason"), "Unable to verify webcredentials association with domain elsewhere.example");

    auto store = openStore();
    std::set<std::string> deleted;
    for (auto& account : store->allRecentlyDeletedSavedAccounts().value_or(std::vector<KRTSavedAccountPtr>{})) deleted.insert(account->user().value_or(""));
    EXPECT_EQ(deleted, (std::set<std::string>{"ann"}));
    ASSERT_EQ(store->passkeysForRelyingParty("example.com").size(), 1u);
    EXPECT_EQ(store->passkeysForRelyingParty("example.com").front()->user(), std::optional<std::string>("Ann"));

    // The refused report reached nobody; the two others reached the provider extension's program.
    auto reports = extensionReports(2);
    EXPECT_EQ(std::set<std::string>(reports.begin(), reports.end()), (std::set<std::string>{"unused example.com ann", "renamed example.com Ann"}));
    EXPECT_EQ(reports.size(), 2u);

    std::vector<std::string> summaries;
    for (const auto& shown : desktop.shown()) summaries.push_back(shown.summary + ": " + shown.body);
    EXPECT_EQ(summaries, (std::vector<std::string>{
                             "Password Moved to Recently Deleted: Notes no longer uses your password for “ann”. It is in Recently Deleted.",
                             "Passkey Updated: Notes changed the user name of your passkey to “Ann”."}));
}

}  // namespace
