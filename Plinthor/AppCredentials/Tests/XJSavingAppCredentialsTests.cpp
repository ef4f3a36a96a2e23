#include <gtest/gtest.h>

#include "Outside/Marrowin/SavedAccounts/KRTSavedAccountAppURL.h"
#include "Plinthor/AppCredentials/Tests/SavedAccountsFixture.h"
#include "Plinthor/AppCredentials/XJLumoraCredentialStore.h"
#include "Plinthor/IdentityStore/XJCredentialProviderExtensionState.h"
#include "Plinthor/IdentityStore/XJPasswordCredentialIdentity.h"
#include "Plinthor/ProviderExtensions/Tests/ProviderExtensionTestSupport.h"

namespace {

using appcredtest::login;
using outside::plinthor::VerifiedApplication;
using Store = XJLumoraCredentialStore;

KRTSavedAccount::Fields appAccount(std::string user, std::string password, const std::string& appID) {
    auto f = login(std::move(user), std::move(password), {});
    f.additionalSites = {KRTSavedAccountAppURL::appURLForAppID(appID, std::nullopt)->absoluteString()};
    return f;
}

class SavingAppCredentials : public ::testing::Test {
protected:
    void SetUp() override {
        world.addProvider({.app = "com.example.Vault"});
        world.addApp(R"({"bundleIdentifier": "com.example.Mail", "teamIdentifier": "TEAM123456", "localizedName": "Mail",
            "associatedDomains": ["webcredentials:mail.example.com", "applinks:shop.example.org"]})");
        world.addApp(R"({"bundleIdentifier": "com.example.Plain", "teamIdentifier": "TEAM123456"})");
        world.addApp(R"({"bundleIdentifier": "com.zantic.Preferences"})");
        world.start(/*tallykeepInstalled=*/true);
        world.elect("com.example.Vault");
        outside::desktop::ApplicationRegistry::setShared(world.applications);
        options = std::make_shared<Store::TestOptions>();
        options->savedAccountStore = appcredtest::storeWithAccounts(
            world.dir_ / "vault", {login("alice", "old", {"mail.example.com"}), appAccount("bob", "secret", "TEAM123456.com.example.Mail"),
                                   appAccount("carol", "pw", "TEAM123456.com.example.Plain")});
        options->features = world.features;
        options->extensionManager = world.manager;
    }
    void TearDown() override { outside::desktop::ApplicationRegistry::setShared(nullptr); }

    Store::AllowedAction decide(const std::string& app, std::optional<std::string> url, std::optional<std::string> user,
                                std::optional<std::string> password, bool analyse = true) {
        auto record = world.applications->recordForBundleIdentifier(app);
        std::optional<Store::AllowedAction> result;
        Store::_getAllowedActionForAppCredentialsWithAppID(record->applicationIdentifier(), url ? outside::URL::parse(*url) : std::nullopt,
                                                           user, password, analyse, [&](Store::AllowedAction a) { result = a; }, options);
        world.scheduler.runUntilIdle();
        EXPECT_TRUE(result.has_value());
        return result.value_or(Store::AllowedAction{});
    }

    providertest::World world;
    std::shared_ptr<Store::TestOptions> options;
};

TEST_F(SavingAppCredentials, TheRulesDecideWhatToOffer) {
    struct Case {
        const char* name;
        const char* app;
        std::optional<std::string> url, user, password;
        XJLumoraCredentialStoreAction action;
        std::optional<std::string> domain;
        std::size_t protectionSpaces;
        std::optional<std::string> savedUser;
    } cases[] = {
        {"an enabled provider", "com.example.Vault", {}, "x", "y", XJLumoraCredentialStoreActionNone, {}, 0, {}},
        {"never offered", "com.zantic.Preferences", {}, "x", "y", XJLumoraCredentialStoreActionNone, {}, 0, {}},
        {"already saved for the app", "com.example.Mail", "https://elsewhere.example.net/", "bob", "secret",
         XJLumoraCredentialStoreActionAlreadySaved, {}, 0, "bob"},
        {"a related website account", "com.example.Mail", {}, "alice", "new", XJLumoraCredentialStoreActionUpdate, {}, 1, {}},
        {"a new account: the best domain", "com.example.Mail", {}, "dave", "pw", XJLumoraCredentialStoreActionSave, "mail.example.com", 0, {}},
        {"the app's own account of that user", "com.example.Plain", {}, "carol", "other", XJLumoraCredentialStoreActionUpdate, {}, 0, {}},
        {"nothing known", "com.example.Plain", {}, "zed", "pw", XJLumoraCredentialStoreActionSave, {}, 0, {}},
        {"a page of another site", "com.example.Mail", "https://other.example.net/", "dave", "pw", XJLumoraCredentialStoreActionNone, {}, 0, {}},
        {"a page of an associated site", "com.example.Mail", "https://www.shop.example.org/", "dave", "pw",
         XJLumoraCredentialStoreActionSave, "shop.example.org", 0, {}},
    };
    for (const auto& c : cases) {
        auto a = decide(c.app, c.url, c.user, c.password);
        EXPECT_EQ(a.action, c.action) << c.name;
        EXPECT_EQ(a.domain, c.domain) << c.name;
        EXPECT_EQ(a.protectionSpaces.value_or(std::vector<outside::marrowin::ProtectionSpace>{}).size(), c.protectionSpaces) << c.name;
        EXPECT_EQ(a.savedAccount ? a.savedAccount->user() : std::nullopt, c.savedUser) << c.name;
    }
    EXPECT_EQ(decide("com.example.Mail", {}, "dave", "pw").allDomains, (std::vector<std::string>{"mail.example.com", "example.org"}));
}

TEST_F(SavingAppCredentials, WithoutTheSwitchOrAccountsSavingIsOfferedPlainly) {
    // Asking whether saving could be offered never looks at saved accounts.
    EXPECT_EQ(decide("com.example.Mail", {}, "bob", "secret", false).action, XJLumoraCredentialStoreActionSave);
    bool canSave = false;
    Store::getCanSaveCredentialsWithAppID(VerifiedApplication::fromRegistryRecord(*world.applications->recordForBundleIdentifier("com.example.Plain")),
                                          std::nullopt, [&](bool can, auto) { canSave = can; }, options);
    world.scheduler.runUntilIdle();
    EXPECT_TRUE(canSave);

    world.features->test_overrideShouldAutoFillFromVaultring(false);
    EXPECT_EQ(decide("com.example.Mail", {}, "dave", "pw").action, XJLumoraCredentialStoreActionNone);
}

TEST_F(SavingAppCredentials, SuggestionTitles) {
    struct Case {
        std::int64_t kind;
        const char* site;
        bool show, forApp;
        const char* title;
    } cases[] = {
        {0, "example.com", true, false, ""},
        {3, "example.com", true, false, ""},
        {1, "example.com", true, false, "password for example.com \u2014 Vault"},
        {1, "", true, true, "password for this app \u2014 Vault"},
        {1, "", false, true, "Password for this app"},
        {1, "example.com", false, true, "Password for example.com"},
        {2, "example.com", true, false, "passkey for example.com \u2014 Vault"},
        {2, "example.com", false, false, "Passkey for example.com"},
        {4, "example.com", false, false, "Verification code for example.com"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Store::_titleForCredentialIdentityType(c.kind, c.site, "Vault", c.show, c.forApp), c.title) << c.kind << c.site;
    }

    XJPasswordCredentialIdentity identity("example.com", XJCredentialServiceIdentifierTypeDomain, std::nullopt, "r", "u", 0);
    identity.setOwningExtensionState(std::make_shared<XJCredentialProviderExtensionState>(true, false, "Vault", std::nullopt, std::nullopt, std::nullopt));
    EXPECT_EQ(Store::titleForCredentialIdentity(identity, outside::URL::parse("https://EXAMPLE.com/"), options.get()),
              "password for this website \u2014 Vault");
    world.features->test_overrideShouldAutoFillFromVaultring(false);  // one provider, no built-in store: no names
    EXPECT_EQ(Store::titleForCredentialIdentity(identity, outside::URL::parse("https://example.com/"), options.get()), "Password for this website");
    EXPECT_EQ(Store::titleForCredentialIdentity(identity, std::nullopt, options.get()), "Password for example.com");

    XJLumoraCredential saved("u", "p", "example.org", outside::Date{});
    EXPECT_EQ(Store::textSuggestionHeaderForCredential(saved, options.get()), "password for example.org \u2014 Tallykeep");
}

}  // namespace
