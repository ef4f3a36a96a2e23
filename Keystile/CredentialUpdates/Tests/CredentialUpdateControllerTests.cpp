#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "Keystile/CredentialUpdates/_HZCredentialProviderExtensionNotificationManager.h"
#include "Keystile/CredentialUpdates/_HZCredentialUpdateController.h"
#include "Keystile/CredentialUpdates/Tests/CredentialUpdateTesting.h"
#include "Outside/Base/DataEncoding.h"
#include "Outside/Desktop/ApplicationRegistry.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Log/Log.h"
#include "Outside/Marrowin/Notifications/KRTTallykeepNotificationManagerProtocol.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccountStore.h"
#include "Outside/Testing/TemporaryDirectory.h"

namespace {

using outside::Data;

// Records each notice as "<kind> <service> <user>".
class RecordingNotifications : public KRTTallykeepNotificationManagerProtocol {
public:
    void schedulePasskeyUpdatedNotificationForApp(const std::string& app, const std::string& rp, const std::string& user, const Data&,
                                                  bool useRP, Done done) override {
        notices.push_back("updated " + (useRP ? rp : app) + " " + user);
        done();
    }
    void schedulePasskeyMovedToRecentlyDeletedNotificationForApp(const std::string& app, const std::string& rp, const std::string& user,
                                                                 const Data&, bool useRP, Done done) override {
        notices.push_back("passkey deleted " + (useRP ? rp : app) + " " + user);
        done();
    }
    void schedulePasswordMovedToRecentlyDeletedNotificationForApp(const std::string& app, const std::string& domain, const std::string& user,
                                                                  bool useRP, Done done) override {
        notices.push_back("password deleted " + (useRP ? domain : app) + " " + user);
        done();
    }
    std::vector<std::string> notices;
};

// Records each report handed on as "<kind> <relying party or domain> <detail>".
class RecordingExtensions : public _HZCredentialProviderExtensionManaging {
public:
    void extensionsSupportingCredentialUpdateWithCompletionHandler(std::function<void(std::vector<outside::desktop::ExtensionPtr>)> c) override {
        c({});
    }
    void reportPublicKeyCredentialUpdateWithRelyingParty(const std::string& rp, const Data&, const std::string& name, Done done) override {
        reports.push_back("renamed " + rp + " " + name);
        done();
    }
    void reportUnknownPublicKeyCredentialWithRelyingParty(const std::string& rp, const Data&, Done done) override {
        reports.push_back("unknown " + rp);
        done();
    }
    void reportAllAcceptedPublicKeyCredentialsWithRelyingParty(const std::string& rp, const Data&, const std::vector<Data>& accepted,
                                                               Done done) override {
        reports.push_back("accepted " + rp + " " + std::to_string(accepted.size()));
        done();
    }
    void reportUnusedPasswordCredentialWithDomain(const std::string& domain, const std::string& user, Done done) override {
        reports.push_back("unused " + domain + " " + user);
        done();
    }
    std::vector<std::string> reports;
};

class CredentialUpdateControllerTest : public ::testing::Test {
protected:
    void SetUp() override {
        KRTSavedAccountStore::Options options;
        options.directory = dir.path();
        options.externalChangePollInterval = outside::dispatch::Duration::zero();
        auto made = KRTSavedAccountStore::makeWithOptions(options);
        ASSERT_TRUE(made);
        store = *made;
    }

    std::shared_ptr<_HZCredentialUpdateController> controller(std::set<std::string> entitlements = {},
                                                              std::set<std::string> associated = {"example.com"}, bool show = true,
                                                              bool browser = false) {
        _HZCredentialUpdateController::Fields fields;
        fields.accountStore = store;
        fields.tallykeepNotificationManager = notifications;
        fields.credentialProviderExtensionNotificationManager = extensions;
        fields.isClientEntitledWebBrowser = browser;
        fields.options.shouldShowNotifications = show;
        fields.test_overrideCallingAppName = "Notes";
        return _HZCredentialUpdateTesting::controller(
            std::move(fields), {[entitlements] { return entitlements; }, [] { return std::optional<std::string>("TEAM000001.com.example.Notes"); }, associated});
    }

    KRTSavedAccountPtr savePasskey(const std::string& user, std::uint8_t id, const std::string& rp, const Data& handle) {
        KRTSavedAccountPtr saved;
        store->_saveUser({user, KRTSavedAccount::passkeyCredentialIDWithBytes(Data{id, id}), {rp}, outside::base64Encode(handle), Data(32, id), std::nullopt},
                         [&](KRTSavedAccountPtr a) { saved = std::move(a); });
        scheduler.runUntilIdle();
        EXPECT_TRUE(saved) << user;
        return saved;
    }
    void savePassword(const std::string& user, const std::string& site) {
        bool saved = false;
        store->saveUser(user, "correct-horse-" + user, site, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                        [&](KRTSavedAccountPtr a) { saved = a != nullptr; });
        scheduler.runUntilIdle();
        EXPECT_TRUE(saved) << user;
    }
    template <typename Operation>
    outside::Status run(Operation operation) {
        std::optional<outside::Status> result;
        operation([&](outside::Status status) { result = std::move(status); });
        scheduler.runUntilIdle();
        EXPECT_TRUE(result.has_value());
        return result ? *result : outside::Status(outside::Error("unfinished", 0));
    }
    std::set<std::string> recentlyDeletedUsers() {
        std::set<std::string> users;
        for (auto& account : store->allRecentlyDeletedSavedAccounts().value_or(std::vector<KRTSavedAccountPtr>{})) users.insert(account->user().value_or(""));
        return users;
    }

    outside::dispatch::TestScheduler scheduler;
    outside::testing::TemporaryDirectory dir;
    std::shared_ptr<KRTSavedAccountStore> store;
    std::shared_ptr<RecordingNotifications> notifications = std::make_shared<RecordingNotifications>();
    std::shared_ptr<RecordingExtensions> extensions = std::make_shared<RecordingExtensions>();
};

const std::string kInternal(_HZCredentialUpdateController::kInternalEntitlement);
const std::string kBrowser(_HZCredentialUpdateController::kDeveloperWebBrowserEntitlement);

TEST_F(CredentialUpdateControllerTest, CallersSpeakForADomainByEntitlementOrByTheirExactAssociation) {
    struct Case {
        std::set<std::string> entitlements;
        bool show;
        const char* domain;
        bool authorized;
    } cases[] = {
        {{kBrowser}, false, "example.com", false},  // a browser may not keep the person uninformed
        {{kInternal}, false, "elsewhere.example", true},
        {{kBrowser}, true, "elsewhere.example", true},
        {{"com.zantic.developer.authentication-services.web-browser"}, true, "elsewhere.example", true},
        {{}, true, "example.com", true},
        {{}, true, "login.example.com", false},  // the association is tested for the domain as sent
        {{}, false, "example.com", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(controller(c.entitlements, {"example.com"}, c.show)->isCallerAuthorized(c.domain), c.authorized) << c.domain;
    }
}

TEST_F(CredentialUpdateControllerTest, ARefusedCallerChangesNothingAndHearsWhichDomainFailed) {
    savePassword("ann", "example.org");
    auto status = run([&](auto done) { controller()->reportUnusedPasswordCredentialWithDomain("example.org", "ann", done); });
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error().failureReason(), std::optional<std::string>("Unable to verify webcredentials association with domain example.org"));
    EXPECT_TRUE(recentlyDeletedUsers().empty());
    EXPECT_TRUE(extensions->reports.empty());
}

TEST_F(CredentialUpdateControllerTest, AnUnusedPasswordMovesEveryDeletableMatchAndNotifiesOnce) {
    savePassword("ann", "example.com");
    savePassword("ANN", "example.com");
    savePassword("bob", "example.com");
    ASSERT_TRUE(run([&](auto done) { controller()->reportUnusedPasswordCredentialWithDomain("example.com", "ann", done); }));
    EXPECT_EQ(recentlyDeletedUsers(), (std::set<std::string>{"ann", "ANN"}));
    EXPECT_EQ(notifications->notices, (std::vector<std::string>{"password deleted Notes ann"}));
    EXPECT_EQ(extensions->reports, (std::vector<std::string>{"unused example.com ann"}));
}

TEST_F(CredentialUpdateControllerTest, AnUnusedPasswordOfADomainThatIsNoSiteIsRefused) {
    auto status = run([&](auto done) { controller({kInternal})->reportUnusedPasswordCredentialWithDomain("not a site", "ann", done); });
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error().code, 1);
    EXPECT_TRUE(extensions->reports.empty());
}

TEST_F(CredentialUpdateControllerTest, AnEmptyAcceptedListMovesEveryNamedPasskeyOfThatUserAndStillReportsIt) {
    const Data ann{1, 2, 3}, bob{4, 5, 6};
    savePasskey("ann@example.com", 1, "example.com", ann);
    savePasskey("ann.work@example.com", 2, "example.com", ann);
    savePasskey("bob@example.com", 3, "example.com", bob);
    ASSERT_TRUE(run([&](auto done) { controller()->reportAllAcceptedPublicKeyCredentialsWithRelyingParty("example.com", ann, {}, done); }));
    EXPECT_EQ(recentlyDeletedUsers(), (std::set<std::string>{"ann@example.com", "ann.work@example.com"}));
    EXPECT_EQ(notifications->notices.size(), 2u);
    EXPECT_EQ(extensions->reports, (std::vector<std::string>{"accepted example.com 0"}));
}

TEST_F(CredentialUpdateControllerTest, AnAcceptedPasskeyStays) {
    const Data ann{1, 2, 3};
    savePasskey("ann@example.com", 1, "example.com", ann);
    savePasskey("old@example.com", 2, "example.com", ann);
    ASSERT_TRUE(run([&](auto done) {
        controller()->reportAllAcceptedPublicKeyCredentialsWithRelyingParty("example.com", ann, {Data{1, 1}}, done);
    }));
    EXPECT_EQ(recentlyDeletedUsers(), (std::set<std::string>{"old@example.com"}));
}

TEST_F(CredentialUpdateControllerTest, ARenameChangesTheUserNameNotifiesAndReportsAlsoWhenNoPasskeyMatched) {
    const Data ann{1, 2, 3};
    savePasskey("ann@example.com", 1, "example.com", ann);
    ASSERT_TRUE(run([&](auto done) { controller({}, {"example.com"}, true, true)->reportPublicKeyCredentialUpdateWithRelyingParty("example.com", ann, "Ann Work", done); }));
    ASSERT_EQ(store->passkeysForRelyingParty("example.com").size(), 1u);
    EXPECT_EQ(store->passkeysForRelyingParty("example.com").front()->user(), std::optional<std::string>("Ann Work"));
    EXPECT_EQ(notifications->notices, (std::vector<std::string>{"updated example.com Ann Work"}));  // a browser names the site

    ASSERT_TRUE(run([&](auto done) { controller()->reportPublicKeyCredentialUpdateWithRelyingParty("example.com", Data{9}, "Nobody", done); }));
    EXPECT_EQ(notifications->notices.size(), 1u);
    EXPECT_EQ(extensions->reports, (std::vector<std::string>{"renamed example.com Ann Work", "renamed example.com Nobody"}));
}

TEST_F(CredentialUpdateControllerTest, AnInternalCallerMaySuppressNotifications) {
    const Data ann{1, 2, 3};
    savePasskey("ann@example.com", 1, "example.com", ann);
    ASSERT_TRUE(run([&](auto done) {
        controller({kInternal}, {}, false)->reportUnknownPublicKeyCredentialWithRelyingParty("example.com", Data{1, 1}, done);
    }));
    EXPECT_EQ(recentlyDeletedUsers(), (std::set<std::string>{"ann@example.com"}));
    EXPECT_TRUE(notifications->notices.empty());
    EXPECT_EQ(extensions->reports, (std::vector<std::string>{"unknown example.com"}));
}

TEST_F(CredentialUpdateControllerTest, TheVendorAccountsPasskeyMovesLocallyButIsNotReportedToProviders) {
    const Data ann{1, 2, 3};
    savePasskey("ann@zantic.com", 1, "zantic.com", ann);
    ASSERT_TRUE(run([&](auto done) {
        controller({kInternal})->reportUnknownPublicKeyCredentialWithRelyingParty("zantic.com", Data{1, 1}, done);
    }));
    EXPECT_EQ(recentlyDeletedUsers(), (std::set<std::string>{"ann@zantic.com"}));
    EXPECT_TRUE(extensions->reports.empty());
}

TEST_F(CredentialUpdateControllerTest, AnAppTheRegistryDoesNotKnowHasNoNameAndTheRegistrysErrorIsLogged) {
    std::vector<std::string> logged;
    outside::log::setSinkForTesting([&](const outside::log::Record& r) { logged.push_back(r.message); });
    _HZCredentialUpdateController::Fields fields;
    fields.accountStore = store;
    fields.tallykeepNotificationManager = notifications;
    fields.credentialProviderExtensionNotificationManager = extensions;
    auto unknown = _HZCredentialUpdateTesting::controller(
        std::move(fields), {[] { return std::set<std::string>{kInternal}; }, [] { return std::optional<std::string>("TEAM000001.com.example.Gone"); }, {}});
    EXPECT_EQ(unknown->callingAppName(), std::nullopt);
    outside::log::setSinkForTesting(nullptr);
    auto registryError = outside::desktop::ApplicationRegistry::bundleRecordForApplicationIdentifier("TEAM000001.com.example.Gone");
    ASSERT_FALSE(registryError);
    EXPECT_NE(std::find(logged.begin(), logged.end(),
                        "Could not retrieve bundle record for TEAM000001.com.example.Gone. Error: " + registryError.error().localizedDescription()),
              logged.end());
}

}  // namespace
