#include <gtest/gtest.h>

#include "Lockwell/AppShell/VXDesqApplicationDelegate.h"
#include "Lockwell/ImportExport/VXCredentialExchangeDataImportModel.h"
#include "Lockwell/Model/VXDependency.h"
#include "Lockwell/SecurityRecommendations/VXCredentialImporter.h"
#include "Keystile/Authorization/HZAuthorizationError.h"
#include "Keystile/CredentialExchange/HZCredentialExportManager.h"
#include "Keystile/CredentialExchange/HZCredentialImportManager.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Base/NotificationCenter.h"
#include "Outside/Log/Log.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccountStore.h"
#include "Outside/Marrowin/Support/ErrorExtras.h"
#include "Outside/Marrowin/Support/KRTFeatureAvailability.h"
#include "Keystile/CredentialExchange/Tests/Helpers/ScriptedExportService.h"
#include "Outside/Pinhallow/RequestModel/JWXAuthorizationError.h"
#include "Outside/Testing/LocalServiceDirectory.h"
#include "Outside/Testing/TemporaryDirectory.h"
#include "Outside/Base/FileSystem.h"
#include "Outside/Desktop/UserActivity.h"
#include "Outside/UI/AppHost.h"
#include "Outside/UI/ApplicationNotifications.h"
#include "Outside/UI/UI.h"

namespace {

using Activity = outside::desktop::UserActivity;

outside::Value::Dictionary infoWithToken(outside::Value token) {
    outside::Value::Dictionary info;
    info[std::string(HZCredentialImportToken)] = std::move(token);
    return info;
}

Activity activity(std::string type, std::optional<outside::Value::Dictionary> userInfo) {
    Activity made;
    made.activityType = std::move(type);
    made.userInfo = std::move(userInfo);
    return made;
}

// The application the delegate is installed on: one window that takes web pages.
outside::ui::AppHost application(std::shared_ptr<std::vector<std::string>> pages) {
    using namespace outside::ui;
    return AppHost("Tallykeep", {Scene::WindowGroup("Tallykeep", "main", [pages] {
                       return Text("main").onContinueUserActivity(outside::desktop::browsingWebActivityType, [pages](const Activity& a) {
                           pages->push_back(a.activityType);
                       });
                   })});
}

// Quitting only saves the store's pending changes: the quit notice is the host's, posted once
// before it calls the delegate, so the delegate posting it too would tell the other process twice.
TEST(DesqApplicationDelegateTest, TerminatingPostsNoQuitNoticeOfItsOwn) {
    int posted = 0;
    auto subscription = outside::NotificationCenter::defaultCenter().addObserver(
        outside::ui::ApplicationWillTerminateNotification, nullptr, nullptr, [&](const outside::Notification&) { ++posted; });
    VXDesqApplicationDelegate().applicationWillTerminate({outside::ui::ApplicationWillTerminateNotification, nullptr, {}});
    EXPECT_EQ(posted, 0);
}

TEST(DesqApplicationDelegateTest, TheDesktopsHandOverBecomesAnImportActivityWithTheTokensBytes) {
    const auto token = outside::UUID::random();
    auto activity = VXDesqApplicationDelegate::handedOverActivity(
        std::string(HZCredentialExchangeActivity).c_str(), ("{\"HZCredentialImportToken\": \"" + token.uuidString() + "\"}").c_str());
    ASSERT_TRUE(activity);
    EXPECT_EQ(activity->activityType, HZCredentialExchangeActivity);
    ASSERT_TRUE(activity->userInfo);
    const auto* bytes = activity->userInfo->at(std::string(HZCredentialImportToken)).asData();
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
    const std::string import(HZCredentialExchangeActivity);
    struct Case {
        const char* name;
        Activity activity;
        bool taken;
    };
    const Case cases[] = {
        {"a web page is the window's", activity(outside::desktop::browsingWebActivityType, infoWithToken(uuid)), false},
        {"no user info", activity(import, std::nullopt), false},
        {"no token", activity(import, outside::Value::Dictionary{}), false},
        {"a token given as a string", activity(import, infoWithToken(outside::Value("ABABABAB-ABAB-ABAB-ABAB-ABABABABABAB"))), false},
        {"a token of the wrong size", activity(import, infoWithToken(outside::Value(outside::Data(15, 1)))), false},
        {"an import with its token", activity(import, infoWithToken(uuid)), true},
    };
    // The exchange service refuses every import: each import ends within this test.
    outside::testing::TemporaryDirectory serviceDirectory;
    outside::testing::LocalServiceDirectory services{serviceDirectory.path()};
    auto service = outside::testing::ScriptedExportService::start();
    ASSERT_TRUE(service->listening());
    service->answerImports(outside::Result<outside::Data>(outside::Error::withDescription("agent", 1, "no export")));
    auto pages = std::make_shared<std::vector<std::string>>();
    auto app = application(pages);
    auto delegate = std::make_shared<VXDesqApplicationDelegate>();
    app.setDelegate(delegate);
    int restored = 0;
    for (const auto& c : cases) {
        EXPECT_EQ(delegate->application(app, c.activity, [&](const std::vector<std::size_t>&) { ++restored; }), c.taken) << c.name;
    }
    EXPECT_EQ(restored, 0) << "the restoration handler is never called";
    // Through the application: the delegate takes the import; a web page it declines goes to
    // the window.
    EXPECT_TRUE(app.continueUserActivity(activity(import, infoWithToken(uuid))));
    EXPECT_TRUE(pages->empty());
    EXPECT_TRUE(app.continueUserActivity(activity(outside::desktop::browsingWebActivityType, std::nullopt)));
    EXPECT_EQ(*pages, std::vector<std::string>{outside::desktop::browsingWebActivityType});
    // The imports end logged, with nothing exported for them.
    EXPECT_TRUE(scheduler.runUntilRealtime([&] { return service->importTokens().size() == 2; }, std::chrono::seconds(20)));
    scheduler.runUntilIdle();
}

outside::Data bytesOf(const HZExportedCredentialData& data) {
    auto text = data.encodeJSON();
    return outside::Data(text->begin(), text->end());
}

TEST(DesqApplicationDelegateTest, AFetchedBatchBecomesTheImportModelAndAFailureIsOnlyLogged) {
    namespace exchange = outside::credentialexchange;
    outside::dispatch::TestScheduler scheduler;
    outside::testing::TemporaryDirectory home;
    // The imports go to the shared saved-account store, here under the test's own home (this
    // test runs in a process of its own, so that store is made here).
    outside::xdg::setHomeOverrideForTesting(home.path());
    KRTFeatureAvailability::setIsNetworkFetchingForTallykeepEnabled(false);
    ASSERT_FALSE(KRTSavedAccountStore::isSharedStoreInitialized());
    auto store = KRTSavedAccountStore::sharedStore();
    ASSERT_FALSE(store->openError());
    auto importer = VXCredentialImporter::make();
    VXDependencyStoreProxy::Scope scope{VXDependencyStoreProxy().overriding(VXDependencyKeyPaths::credentialImporter, importer)};
    std::vector<std::string> logged;
    outside::log::setSinkForTesting([&](const outside::log::Record& record) {
        if (record.category == "credentialExchange") logged.push_back(record.message);
    });
    const HZExportedCredentialData offered({HZImportableAccount{}}, HZExportedCredentialData::FormatVersion::v1, "", "Other Manager", outside::Date{});
    // The agent's exchange service, scripted, reached through the import manager's connection.
    outside::testing::TemporaryDirectory serviceDirectory;
    outside::testing::LocalServiceDirectory services{serviceDirectory.path()};
    auto service = outside::testing::ScriptedExportService::start();
    ASSERT_TRUE(service->listening());
    outside::Error refused(std::string(JWXAuthorizationErrorDomain), 18);
    refused.set(outside::ErrorKey::localizedFailureReason, outside::Value("refused"));
    struct Case {
        const char* name;
        std::optional<outside::Result<outside::Data>> answer;  // none: the service closes the connection
        bool modelSet;
        std::optional<std::int64_t> loggedCode;  // the code of the logged failure
    };
    const Case cases[] = {
        {"no exchange service", std::nullopt, false, 1004},
        {"the service refuses", outside::Result<outside::Data>(refused), false, 1007},
        // The manager reports every refusal in its own domain, a cancelled exchange among them.
        {"cancelled", outside::Result<outside::Data>(outside::Error(std::string(exchange::errorDomain),
                                                                   static_cast<std::int64_t>(exchange::ErrorCode::cancelled))),
         false, 1004},
        {"the batch arrives", outside::Result<outside::Data>(bytesOf(offered)), true, std::nullopt},
    };
    VXDesqApplicationDelegate delegate;
    const outside::Data token(16, 0x5a);
    outside::ui::AppHost app("Tallykeep", {outside::ui::Scene::WindowGroup("Tallykeep", "main", [] { return outside::ui::Text("main"); })});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        service->refuseConnections(!c.answer);
        if (c.answer) service->answerImports(*c.answer);
        const auto tokensBefore = service->importTokens().size();
        importer->importModel.set(nullptr);
        logged.clear();
        ASSERT_TRUE(delegate.application(app, activity(std::string(HZCredentialExchangeActivity), infoWithToken(outside::Value(token))), {}));
        EXPECT_TRUE(scheduler.runUntilRealtime([&] { return importer->importModel.get() != nullptr || !logged.empty(); },
                                               std::chrono::seconds(20)));
        scheduler.runUntilIdle();
        auto model = importer->importModel.get();
        EXPECT_EQ(model != nullptr, c.modelSet);
        if (model) {
            EXPECT_EQ(model->credentialData, offered);
            EXPECT_EQ(model->accountStore, store);
            EXPECT_FALSE(model->importInProgress.get()) << "the sheet starts the import, not the delegate";
        }
        if (c.answer) {
            ASSERT_EQ(service->importTokens().size(), tokensBefore + 1);
            outside::UUID::Bytes sent{};
            sent.fill(0x5a);
            EXPECT_EQ(service->importTokens().back(), outside::UUID(sent).uuidString());
        }
        EXPECT_EQ(logged.size(), c.loggedCode ? 1u : 0u);
        // The error goes in its loggable form, domain and code only: its text may quote what
        // the other manager sent.
        if (c.loggedCode && !logged.empty()) {
            EXPECT_EQ(logged[0], "Failed to import credentials. " +
                                     loggerDescription(outside::Error(std::string(HZAuthorizationErrorDomain), *c.loggedCode)));
            EXPECT_EQ(logged[0].find("refused"), std::string::npos) << logged[0];
        }
    }
    service->refuseConnections(false);

    // Two imports in quick succession: the one whose data arrives last stays the import model.
    service->answerImports(std::nullopt);
    importer->importModel.set(nullptr);
    for (const std::uint8_t first : {0x01, 0x02}) {
        ASSERT_TRUE(delegate.application(app, activity(std::string(HZCredentialExchangeActivity),
                                                       infoWithToken(outside::Value(outside::Data(16, first)))), {}));
    }
    ASSERT_TRUE(scheduler.runUntilRealtime([&] { return service->heldImports() == 2; }, std::chrono::seconds(20)));
    const HZExportedCredentialData earlier(offered.accounts, offered.formatVersion(), "", "First Manager", outside::Date{});
    const HZExportedCredentialData later(offered.accounts, offered.formatVersion(), "", "Second Manager", outside::Date{});
    ASSERT_TRUE(service->answerHeldImport(1, bytesOf(later)));
    ASSERT_TRUE(scheduler.runUntilRealtime([&] { return importer->importModel.get() != nullptr; }, std::chrono::seconds(20)));
    EXPECT_EQ(importer->importModel.get()->credentialData.exporterDisplayName(), "Second Manager");
    ASSERT_TRUE(service->answerHeldImport(0, bytesOf(earlier)));
    ASSERT_TRUE(scheduler.runUntilRealtime(
        [&] { return importer->importModel.get() && importer->importModel.get()->credentialData.exporterDisplayName() == "First Manager"; },
        std::chrono::seconds(20)));

    outside::log::setSinkForTesting(nullptr);
    importer->importModel.set(nullptr);
    store.reset();
    scheduler.runUntilIdle();
    outside::xdg::setHomeOverrideForTesting(std::nullopt);
}

}  // namespace
