#include <gtest/gtest.h>

#include "Lockwell/AppShell/VXDesqApplicationDelegate.h"
#include "Lockwell/ImportExport/VXCredentialExchangeDataImportModel.h"
#include "Lockwell/Model/VXDependency.h"
#include "Lockwell/SecurityRecommendations/VXCredentialImporter.h"
#include "Lockwell/Tests/Support/PrivateSavedAccountStore.h"
#include "Keystile/CredentialExchange/HZCredentialExportManager.h"
#include "Keystile/CredentialExchange/HZCredentialImportManager.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Base/NotificationCenter.h"
#include "Outside/Log/Log.h"
#include "Outside/Marrowin/Support/ErrorExtras.h"
#include "Outside/Testing/TemporaryDirectory.h"
#include "Outside/UI/ApplicationNotifications.h"

namespace {

using Activity = VXDesqApplicationDelegate::UserActivity;

outside::Value infoWithToken(outside::Value token) {
    outside::Value::Dictionary info;
    info[VXDesqApplicationDelegate::credentialImportTokenKey] = std::move(token);
    return outside::Value(std::move(info));
}

// Quitting only saves the store's pending changes: the quit notice is the host's, posted once
// before it calls the delegate, so the delegate posting it too would tell the other process twice.
TEST(DesqApplicationDelegateTest, TerminatingPostsNoQuitNoticeOfItsOwn) {
    int posted = 0;
    auto subscription = outside::NotificationCenter::defaultCenter().addObserver(
        outside::ui::ApplicationWillTerminateNotification, nullptr, nullptr, [&](const outside::Notification&) { ++posted; });
    VXDesqApplicationDelegate().applicationWillTerminate();
    EXPECT_EQ(posted, 0);
}

TEST(DesqApplicationDelegateTest, TheDesktopsHandOverBecomesAnImportActivityWithTheTokensBytes) {
    const auto token = outside::UUID::random();
    auto activity = VXDesqApplicationDelegate::handedOverActivity(
        VXDesqApplicationDelegate::credentialExchangeActivityType, ("{\"HZCredentialImportToken\": \"" + token.uuidString() + "\"}").c_str());
    ASSERT_TRUE(activity);
    EXPECT_EQ(activity->activityType, VXDesqApplicationDelegate::credentialExchangeActivityType);
    ASSERT_TRUE(activity->userInfo && activity->userInfo->asDictionary());
    const auto* bytes = activity->userInfo->asDictionary()->at(VXDesqApplicationDelegate::credentialImportTokenKey).asData();
    ASSERT_TRUE(bytes);
    EXPECT_EQ(*bytes, outside::Data(token.bytes().begin(), token.bytes().end()));

    struct Case {
        const char* name;
        const char* type;
        const char* info;
        bool given;
    };
    const Case cases[] = {
        {"no hand-over", nullptr, nullptr, false},
        {"user information that is no JSON object", "HZCredentialExchangeActivity", "[1]", false},
        {"user information that does not read", "HZCredentialExchangeActivity", "{", false},
        {"a type alone", "HZCredentialExchangeActivity", nullptr, true},
    };
    for (const auto& c : cases) EXPECT_EQ(VXDesqApplicationDelegate::handedOverActivity(c.type, c.info).has_value(), c.given) << c.name;
}

TEST(DesqApplicationDelegateTest, OnlyAnImportActivityWithAUUIDTokenIsTaken) {
    outside::dispatch::TestScheduler scheduler;
    const outside::Value uuid(outside::Data(16, 0xab));
    struct Case {
        const char* name;
        Activity activity;
        bool taken;
    };
    const Case cases[] = {
        {"a web page is the window's", {"NSUserActivityTypeBrowsingWeb", infoWithToken(uuid)}, false},
        {"no user info", {VXDesqApplicationDelegate::credentialExchangeActivityType, std::nullopt}, false},
        {"user info that is not a dictionary", {VXDesqApplicationDelegate::credentialExchangeActivityType, outside::Value("x")}, false},
        {"no token", {VXDesqApplicationDelegate::credentialExchangeActivityType, outside::Value(outside::Value::Dictionary{})}, false},
        {"a token given as a string", {VXDesqApplicationDelegate::credentialExchangeActivityType,
                                       infoWithToken(outside::Value("ABABABAB-ABAB-ABAB-ABAB-ABABABABABAB"))}, false},
        {"a token of the wrong size", {VXDesqApplicationDelegate::credentialExchangeActivityType,
                                       infoWithToken(outside::Value(outside::Data(15, 1)))}, false},
        {"an import with its token", {VXDesqApplicationDelegate::credentialExchangeActivityType, infoWithToken(uuid)}, true},
    };
    // No exchange service: the import ends within this test.
    outside::credentialexchange::setImportAgent(nullptr);
    VXDesqApplicationDelegate delegate;
    for (const auto& c : cases) EXPECT_EQ(delegate.continueUserActivity(c.activity), c.taken) << c.name;
    // The import runs afterwards on the main queue and, with no exporter reachable, ends logged.
    scheduler.runUntilIdle();
    outside::credentialexchange::setImportAgent(std::nullopt);
}

// Answers every token with what the test set.
class FixedAgent final : public outside::credentialexchange::ImportAgent {
public:
    explicit FixedAgent(outside::Result<HZExportedCredentialData> answer) : answer(std::move(answer)) {}
    void importCredentials(const outside::UUID& token, std::function<void(outside::Result<HZExportedCredentialData>)> completion) override {
        tokens.push_back(token);
        completion(answer);
    }
    outside::Result<HZExportedCredentialData> answer;
    std::vector<outside::UUID> tokens;
};

TEST(DesqApplicationDelegateTest, AFetchedBatchBecomesTheImportModelAndAFailureIsOnlyLogged) {
    namespace exchange = outside::credentialexchange;
    outside::dispatch::TestScheduler scheduler;
    outside::testing::TemporaryDirectory home;
    auto store = lockwell::testing::openPrivateSavedAccountStore(home.path());
    auto importer = VXCredentialImporter::make();
    VXDependencyStoreProxy::Scope scope{VXDependencyStoreProxy().overriding(VXDependencyKeyPaths::credentialImporter, importer)};
    std::vector<std::string> logged;
    outside::log::setSinkForTesting([&](const outside::log::Record& record) {
        if (record.category == "credentialExchange") logged.push_back(record.message);
    });
    HZExportedCredentialData offered;
    offered.exporterDisplayName = "Other Manager";
    offered.accounts.push_back({});
    struct Case {
        const char* name;
        std::shared_ptr<FixedAgent> agent;  // none: no exchange service
        bool modelSet;
        bool failureLogged;
    };
    const Case cases[] = {
        {"no exchange service", nullptr, false, true},
        {"the service refuses", std::make_shared<FixedAgent>(outside::Error::withDescription("agent", 18, "refused")), false, true},
        {"cancelled", std::make_shared<FixedAgent>(outside::Error(std::string(exchange::errorDomain),
                                                                 static_cast<std::int64_t>(exchange::ErrorCode::cancelled))),
         false, false},
        {"the batch arrives", std::make_shared<FixedAgent>(offered), true, false},
    };
    VXDesqApplicationDelegate delegate;
    delegate.importStore = store;
    const outside::Data token(16, 0x5a);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        exchange::setImportAgent(c.agent);
        importer->importModel.set(nullptr);
        logged.clear();
        ASSERT_TRUE(delegate.continueUserActivity({VXDesqApplicationDelegate::credentialExchangeActivityType, infoWithToken(outside::Value(token))}));
        scheduler.runUntilIdle();
        auto model = importer->importModel.get();
        EXPECT_EQ(model != nullptr, c.modelSet);
        if (model) {
            EXPECT_EQ(model->credentialData, offered);
            EXPECT_EQ(model->accountStore, store);
            EXPECT_FALSE(model->importInProgress.get()) << "the sheet starts the import, not the delegate";
        }
        if (c.agent) {
            EXPECT_EQ(c.agent->tokens.back().bytes()[0], 0x5a);
        }
        EXPECT_EQ(logged.size(), c.failureLogged ? 1u : 0u);
        if (!logged.empty()) {
            EXPECT_TRUE(logged[0].starts_with("Failed to import credentials. ")) << logged[0];
        }
        // The error goes in its loggable form, domain and code only: its text may quote what
        // the other manager sent.
        if (c.agent && !c.agent->answer && !logged.empty()) {
            EXPECT_EQ(logged[0], "Failed to import credentials. " + loggerDescription(c.agent->answer.error()));
            EXPECT_EQ(logged[0].find("refused"), std::string::npos) << logged[0];
        }
    }
    exchange::setImportAgent(nullptr);
    outside::log::setSinkForTesting(nullptr);
    importer->importModel.set(nullptr);
    store.reset();
    scheduler.runUntilIdle();
    outside::xdg::setHomeOverrideForTesting(std::nullopt);
}

}  // namespace
