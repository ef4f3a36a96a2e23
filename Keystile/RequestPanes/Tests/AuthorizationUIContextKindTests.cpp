// The credential picker's construction: kind, snapshot, service, expansion; and the lists and
// flags read from it.
#include <gtest/gtest.h>

#include "Keystile/RequestPanes/HZAuthorizationUIContext.h"
#include "Outside/Log/Log.h"
#include "Outside/Pinhallow/RequestModel/JWXCredentialRequestTestOptions.h"
#include "Outside/Pinhallow/RequestModel/JWXPasskeyAccountRegistrationLoginChoice.h"
#include "Outside/Pinhallow/RequestModel/JWXPasswordLoginChoice.h"
#include "Outside/Pinhallow/RequestModel/JWXPlatformPublicKeyCredentialLoginChoice.h"
#include "Outside/Pinhallow/RequestModel/JWXSecurityKeyPublicKeyCredentialLoginChoice.h"
#include "Outside/Pinhallow/RequestModel/JWXZanticIDLoginChoice.h"

namespace authorization_ui_context_kind {

using UI = HZAuthorizationUIContext;
using Kind = UI::Kind;
using UV = UI::UserVerificationType;

JWXLoginChoicePtr password(std::optional<std::string> bundle = std::nullopt) {
    return std::make_shared<JWXPasswordLoginChoice>(JWXPasswordLoginChoice::Fields{"example.com", "alice", std::move(bundle)});
}
JWXLoginChoicePtr passkey(std::string rp = "example.com", bool external = false, std::string user = "alice") {
    return std::make_shared<JWXPlatformPublicKeyCredentialLoginChoice>(JWXPlatformPublicKeyCredentialLoginChoice::Fields{
        std::move(rp), std::move(user), "Tallykeep", external ? std::optional<std::string>("Other") : std::nullopt,
        external ? std::optional<std::string>("com.other.app") : std::nullopt, external});
}
JWXLoginChoicePtr registration() {
    return std::make_shared<JWXPasskeyAccountRegistrationLoginChoice>(JWXPasskeyAccountRegistrationLoginChoice::Fields{"example.com", "alice", false, nullptr, nullptr});
}
JWXLoginChoicePtr choiceOfKind(JWXLoginChoiceKind kind) { return std::make_shared<JWXLoginChoice>(kind); }

struct State {
    UV verification = UV::passcode;
    bool autoFill = true;
    bool sync = true;
    bool externalEnabled = false;
};

UI::ConfigurationOverrides overrides(State state) {
    UI::ConfigurationOverrides o;
    o.isVaultringSyncEnabled = state.sync;
    o.canVaultringSyncBeEnabled = true;
    o.userVerificationType = state.verification;
    o.shouldAutoFillFromNimbraVaultring = state.autoFill;
    o.biometryType = 0;
    o.externalPasskeyProvidersAvailable = state.externalEnabled;
    o.hasExternalPasskeyProviderEnabled = state.externalEnabled;
    o.shouldRequireLocalAuthenticationForVorerodid = false;
    o.shouldRequireLocalAuthenticationForPlatformCredentials = false;
    o.shouldUseFallbackPasskeyUI = false;
    return o;
}

JWXAuthorizationPresentationContext request(std::vector<JWXLoginChoicePtr> choices, std::uint64_t types, bool isRegistration = false) {
    JWXAuthorizationPresentationContext context;
    context.loginChoices = std::move(choices);
    context.requestTypes = types;
    context.isRegistrationRequest = isRegistration;
    context.serviceName = "example.com";
    context.appIdentifier = "TEAM.com.example.app";
    return context;
}

UI make(JWXAuthorizationPresentationContext context, State state = {}, bool expand = false) {
    auto ui = UI::make(std::move(context), expand, overrides(state));
    EXPECT_TRUE(ui);
    return ui ? *ui : UI{};
}

TEST(AuthorizationUIContextKind, SettledFromChoicesRequestTypesAndState) {
    struct Case {
        const char* name;
        std::vector<JWXLoginChoicePtr> choices;
        std::uint64_t types;
        bool registration;
        State state;
        Kind expected;
    };
    const State noVerification{UV::none, true, true, false};
    const State noAutoFill{UV::passcode, false, true, false};
    const State syncOff{UV::passcode, true, false, false};
    const Case cases[] = {
        {"no choices, usable and verifiable", {}, 8, false, {}, Kind::noMatchingPasskeys},
        {"no choices, nothing to verify with", {}, 8, false, noVerification, Kind::passcodeUpsell},
        {"no choices, nothing usable", {}, 1, false, noAutoFill, Kind::credentialProviderSelection},
        {"no choices, external provider verifies", {}, 8, false, {UV::none, false, true, true}, Kind::noMatchingPasskeys},
        {"vendor account only", {passkey(), password()}, 2, false, {}, Kind::zanticID},
        {"password only", {passkey(), password()}, 1, false, {}, Kind::password},
        {"password and passkey", {passkey(), password()}, 1 | 8, false, {}, Kind::combination},
        {"no passkey choice", {password()}, 8, false, {}, Kind::combination},
        {"passkey, nothing usable", {passkey()}, 8, false, noAutoFill, Kind::credentialProviderSelection},
        {"passkey, nothing to verify with", {passkey()}, 8, false, noVerification, Kind::passcodeUpsell},
        {"account creation", {registration()}, 512, true, {}, Kind::passkeyAccountCreation},
        {"registration, sync on", {passkey()}, 4, true, {}, Kind::passkey},
        {"registration, sync off", {passkey()}, 4, true, syncOff, Kind::nimbraVaultringUpsell},
        {"registration, sync off, external provider", {passkey()}, 4, true, {UV::passcode, true, false, true}, Kind::passkey},
        {"assertion, sync off", {passkey()}, 8, false, syncOff, Kind::passkey},
        {"vendor account passkey wins over request types", {password(), passkey("zantic.com")}, 1, false, noVerification, Kind::passkey},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(make(request(c.choices, c.types, c.registration), c.state).kind, c.expected) << c.name;
    }
}

TEST(AuthorizationUIContextKind, ExpandsWhenNothingPrimaryExceptOnTheOffers) {
    // An internal password with AutoFill from the password manager app off is not primary.
    const State noAutoFill{UV::passcode, false, true, false};
    EXPECT_TRUE(make(request({password()}, 1), noAutoFill).shouldExpandLoginChoices);
    EXPECT_FALSE(make(request({password()}, 1)).shouldExpandLoginChoices);
    // An external password is primary whatever the setting.
    EXPECT_FALSE(make(request({password("com.other.app")}, 1), noAutoFill).shouldExpandLoginChoices);
    // The offers keep their own page.
    const auto offer = make(request({passkey(), choiceOfKind(JWXLoginChoiceKind::SecurityKeyOtherAccounts)}, 8), noAutoFill);
    EXPECT_EQ(offer.kind, Kind::credentialProviderSelection);
    EXPECT_FALSE(offer.shouldExpandLoginChoices);
    // The vendor account's passkey is primary even when the user cannot be verified.
    const auto vendor = make(request({passkey("zantic.com")}, 8), {UV::none, false, false, false});
    EXPECT_FALSE(vendor.shouldExpandLoginChoices);
}

TEST(AuthorizationUIContextKind, ServiceIsNamedOrTheContextIsRefused) {
    auto website = request({password()}, 1);
    website.serviceName = "www.example.com";
    auto ui = UI::make(website, false, overrides({}));
    ASSERT_TRUE(ui);
    EXPECT_EQ(ui->service, HZDisplayableService::website("www.example.com"));
    EXPECT_EQ(ui->service.name(), "\u2066example.com\u2069");

    auto app = website;
    app.serviceType = JWXAuthorizationServiceTypeApp;
    app.serviceName = "www.Notes";
    ui = UI::make(app, false, overrides({}));
    ASSERT_TRUE(ui);
    EXPECT_EQ(ui->service.name(), "www.Notes");

    auto unnamedWebsite = website;
    unnamedWebsite.serviceName.reset();
    EXPECT_FALSE(UI::make(unnamedWebsite, false, overrides({})));
    auto unknownApp = app;
    unknownApp.serviceName.reset();
    unknownApp.appIdentifier = "NOTEAM.org.nowhere.missing";
    EXPECT_FALSE(UI::make(unknownApp, false, overrides({})));
    auto otherType = website;
    otherType.serviceType = 7;
    EXPECT_FALSE(UI::make(otherType, false, overrides({})));
}

TEST(AuthorizationUIContextKind, TestOptionsApplyOnlyWithoutOverrides) {
    struct Case {
        std::optional<std::int64_t> biometry;
        std::optional<bool> hasPasscode;
        std::optional<UV> expectedVerification;  // none: the system's answer stands
        std::int64_t expectedBiometry;
    };
    const Case cases[] = {
        {1, std::nullopt, UV::biometrics, 1},
        {2, false, UV::biometrics, 2},
        {0, true, UV::passcode, -1},
        {0, false, UV::none, -1},
        {std::nullopt, std::nullopt, std::nullopt, -1},
    };
    for (const auto& c : cases) {
        auto options = std::make_shared<JWXCredentialRequestTestOptions>();
        options->biometryType = c.biometry;
        options->hasPasscode = c.hasPasscode;
        options->isVaultringSyncEnabled = false;
        options->shouldAutoFillFromNimbraVaultring = true;
        auto context = request({password()}, 1);
        context.testOptions = options;
        auto fromOptions = UI::make(context, false);
        ASSERT_TRUE(fromOptions);
        if (c.expectedVerification) {
            EXPECT_EQ(fromOptions->userVerificationType, *c.expectedVerification);
        }
        if (c.expectedBiometry >= 0) {
            EXPECT_EQ(fromOptions->biometryType, c.expectedBiometry);
        }
        EXPECT_FALSE(fromOptions->isVaultringSyncEnabled);
        EXPECT_TRUE(fromOptions->shouldAutoFillFromNimbraVaultring);

        // Any overrides value set aside the test options.
        UI::ConfigurationOverrides only;
        only.userVerificationType = UV::none;
        only.isVaultringSyncEnabled = true;
        auto overridden = UI::make(context, false, only);
        ASSERT_TRUE(overridden);
        EXPECT_EQ(overridden->userVerificationType, UV::none);
        EXPECT_TRUE(overridden->isVaultringSyncEnabled);
    }
}

TEST(AuthorizationUIContextKind, ConfigurationIsLoggedWithRequestTypesPrivate) {
    struct Case {
        bool privateLogging;
        bool canSyncBeEnabled;
        std::uint64_t requestTypes;
        std::vector<std::string> expected;
    };
    const std::string head = "HZAuthorizationUIContext configuration:";
    const Case cases[] = {
        {false, false, 1 | 8 | 1024,
         {head, "\tUser verification: passcode", "\tVaultring sync: on", "\tVaultring sync restricted by configuration profile",
          "\tAutoFill from Tallykeep: on", "\tEnabled credential provider extensions:", "\tRequest types: <private>"}},
        {true, true, 1 | 8 | 1024,
         {head, "\tUser verification: passcode", "\tVaultring sync: on", "\tAutoFill from Tallykeep: on", "\tEnabled credential provider extensions:",
          "\tRequest types: Password | Passkey Assertion"}},
        {true, true, 1024, {head, "\tUser verification: passcode", "\tVaultring sync: on", "\tAutoFill from Tallykeep: on",
                            "\tEnabled credential provider extensions:", "\tRequest types: "}},
    };
    const bool wasPrivate = outside::log::privateLoggingEnabled();
    for (const auto& c : cases) {
        std::vector<std::string> lines;
        outside::log::setPrivateLoggingEnabled(c.privateLogging);
        outside::log::setSinkForTesting([&](const outside::log::Record& r) {
            // The extensions enabled on this machine are not the test's business.
            if (r.level == outside::log::Level::Default && (r.message == head || (r.message.starts_with("\t") && !r.message.starts_with("\t\t"))))
                lines.push_back(r.message);
        });
        auto o = overrides({});
        o.canVaultringSyncBeEnabled = c.canSyncBeEnabled;
        EXPECT_TRUE(UI::make(request({password()}, c.requestTypes), false, o));
        outside::log::setSinkForTesting(nullptr);
        outside::log::setPrivateLoggingEnabled(wasPrivate);
        EXPECT_EQ(lines, c.expected) << c.requestTypes;
    }
}

TEST(AuthorizationUIContextLists, ByKindAndExpansion) {
    const auto key = passkey("example.com", false, "bob");
    const auto pw = password();
    const auto sk = std::make_shared<JWXSecurityKeyPublicKeyCredentialLoginChoice>(2);
    const auto other = choiceOfKind(JWXLoginChoiceKind::OtherAccounts);
    UI ui;
    ui.userVerificationType = UV::passcode;
    ui.shouldAutoFillFromNimbraVaultring = true;
    ui.isVaultringSyncEnabled = true;
    ui.presentationContext.loginChoices = {pw, sk, key, other};
    using List = std::vector<JWXLoginChoicePtr>;
    struct Case {
        Kind kind;
        List collapsed, expanded;
    };
    const Case cases[] = {
        {Kind::password, {pw, sk, key, other}, {pw, sk, key, other}},
        {Kind::zanticID, {pw, sk, key, other}, {pw, sk, key, other}},
        {Kind::passkeyAccountCreation, {pw, sk, key, other}, {pw, sk, key, other}},
        {Kind::passkey, {key}, {sk, other}},
        {Kind::passcodeUpsell, {}, {sk, other}},
        {Kind::nimbraVaultringUpsell, {}, {sk, other}},
        {Kind::credentialProviderSelection, {}, {sk, other}},
        {Kind::combination, {key, pw}, {sk, other}},
        {Kind::noMatchingPasskeys, {}, {}},
    };
    for (const auto& c : cases) {
        ui.kind = c.kind;
        ui.shouldExpandLoginChoices = false;
        EXPECT_EQ(ui.loginChoicesToShow(), c.collapsed) << static_cast<int>(c.kind);
        ui.shouldExpandLoginChoices = true;
        EXPECT_EQ(ui.loginChoicesToShow(), c.expanded) << static_cast<int>(c.kind);
    }
}

TEST(AuthorizationUIContextLists, Flags) {
    UI ui;
    ui.userVerificationType = UV::passcode;
    ui.shouldAutoFillFromNimbraVaultring = true;
    ui.kind = Kind::password;
    EXPECT_FALSE(ui.onlyHasOtherAccountsLoginChoices());
    EXPECT_TRUE(ui.onlyHasZanticIDLoginChoices());
    EXPECT_FALSE(ui.shouldShowPlatterForSingleRow());

    ui.presentationContext.loginChoices = {passkey()};
    EXPECT_TRUE(ui.shouldShowPlatterForSingleRow());
    ui.presentationContext.loginChoices = {password()};
    EXPECT_FALSE(ui.shouldShowPlatterForSingleRow());
    ui.presentationContext.loginChoices = {passkey(), passkey()};
    EXPECT_FALSE(ui.shouldShowPlatterForSingleRow());

    ui.presentationContext.loginChoices = {choiceOfKind(JWXLoginChoiceKind::OtherAccounts), choiceOfKind(JWXLoginChoiceKind::PlatformOtherAccounts)};
    EXPECT_TRUE(ui.onlyHasOtherAccountsLoginChoices());
    ui.presentationContext.loginChoices = {std::make_shared<JWXZanticIDLoginChoice>("a"), std::make_shared<JWXZanticIDLoginChoice>("b")};
    EXPECT_TRUE(ui.onlyHasZanticIDLoginChoices());
    EXPECT_FALSE(ui.onlyHasOtherAccountsLoginChoices());

    for (const auto& [proxied, types, expected] : {std::tuple{true, 1u, true}, {true, 9u, true}, {true, 8u, false}, {false, 1u, false}}) {
        ui.presentationContext.isProxiedRequest = proxied;
        ui.presentationContext.requestTypes = types;
        EXPECT_EQ(ui.shouldShowManualPasswordEntryButton(), expected) << proxied << " " << types;
    }
    ui.presentationContext.appIdentifier = "TEAM.com.example.app";
    EXPECT_EQ(ui.appIconForPresentingApp(), HZAppIcon::forBundleIdentifier("TEAM.com.example.app"));
}

TEST(AuthorizationUIContextLists, WhichPasskeysAreShown) {
    struct Case {
        const char* name;
        JWXLoginChoicePtr choice;
        UV verification;
        bool autoFill, sync, registration, fallback;
        bool shown;
    };
    const Case cases[] = {
        {"local", passkey(), UV::passcode, true, true, false, false, true},
        {"local, AutoFill off", passkey(), UV::passcode, false, true, false, false, false},
        {"local, no verification", passkey(), UV::none, true, true, false, false, false},
        {"local registration, sync off", passkey(), UV::passcode, true, false, true, false, false},
        {"local assertion, sync off", passkey(), UV::passcode, true, false, false, false, true},
        {"vendor account, nothing on", passkey("zantic.com"), UV::none, false, false, true, false, true},
        {"external, nothing on", passkey("example.com", true), UV::none, false, false, true, false, true},
        {"external in the fallback interface", passkey("example.com", true), UV::passcode, true, true, false, true, false},
        {"local in the fallback interface", passkey(), UV::passcode, true, true, false, true, true},
    };
    for (const auto& c : cases) {
        UI ui;
        ui.userVerificationType = c.verification;
        ui.shouldAutoFillFromNimbraVaultring = c.autoFill;
        ui.isVaultringSyncEnabled = c.sync;
        ui.presentationContext.isRegistrationRequest = c.registration;
        ui.shouldUseFallbackPasskeyUI = c.fallback;
        const auto& choice = static_cast<const JWXPlatformPublicKeyCredentialLoginChoice&>(*c.choice);
        EXPECT_EQ(ui.isListedPasskeyLoginChoice(choice), c.shown) << c.name;
        EXPECT_EQ(ui.shouldShowPasskeyLoginChoice(choice), c.shown) << c.name;
    }
}

TEST(AuthorizationUIContextLists, RequestTypesAreNamedLowestFirst) {
    EXPECT_EQ(UI::requestTypesDescription(0), "");
    EXPECT_EQ(UI::requestTypesDescription(128 | 256), "");
    EXPECT_EQ(UI::requestTypesDescription(1 | 8 | 128), "Password | Passkey Assertion");
    EXPECT_EQ(UI::requestTypesDescription(2 | 64 | 512), "Zantic ID | caBLE | Passkey Account Registration");
}

}  // namespace authorization_ui_context_kind
