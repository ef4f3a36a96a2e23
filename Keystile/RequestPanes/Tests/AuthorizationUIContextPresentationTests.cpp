// What the credential picker shows around its list: header, icon, title, other-options text,
// message and main button.
#include <gtest/gtest.h>

#include "Keystile/RequestPanes/HZAuthorizationUIContext.h"
#include "Outside/Pinhallow/RequestModel/JWXPasskeyAccountRegistrationLoginChoice.h"
#include "Outside/Pinhallow/RequestModel/JWXPasswordLoginChoice.h"
#include "Outside/Pinhallow/RequestModel/JWXPlatformPublicKeyCredentialLoginChoice.h"
#include "Outside/Pinhallow/RequestModel/JWXPublicKeyAccountRegistrationOptions.h"
#include "Outside/Pinhallow/RequestModel/JWXSecurityKeyPublicKeyCredentialLoginChoice.h"
#include "Outside/Pinhallow/RequestModel/JWXZanticIDLoginChoice.h"

namespace authorization_ui_context_presentation {

using UI = HZAuthorizationUIContext;
using Kind = UI::Kind;
using UV = UI::UserVerificationType;
using Icon = UI::IconType;
using Title = UI::Title;
using Message = UI::Message;
using MainButton = UI::MainButton;
using Text = MainButton::ButtonText::Case;
using Action = MainButton::ButtonAction;
using Other = UI::OtherOptionsText;
using PasskeyMessage = UI::PasskeyMessage;
using PasswordMessage = UI::PasswordMessage;

const HZDisplayableService site = HZDisplayableService::website("example.com");

JWXLoginChoicePtr password(std::optional<std::string> bundle = std::nullopt, bool shared = false, std::optional<std::string> group = std::nullopt) {
    JWXPasswordLoginChoice::Fields fields{"example.com", "alice", std::move(bundle)};
    fields.customTitle = "Work";
    fields.isSharedCredential = shared;
    fields.groupName = std::move(group);
    return std::make_shared<JWXPasswordLoginChoice>(std::move(fields));
}
JWXLoginChoicePtr passkey(bool external = false, bool shared = false, std::optional<std::string> rp = "example.com") {
    JWXPlatformPublicKeyCredentialLoginChoice::Fields fields{std::move(rp), "alice", "Tallykeep", std::nullopt, std::nullopt, external};
    if (external) {
        fields.externalCredentialProviderName = "Other";
        fields.externalCredentialProviderBundleID = "com.other.app";
    }
    fields.isSharedCredential = shared;
    return std::make_shared<JWXPlatformPublicKeyCredentialLoginChoice>(std::move(fields));
}
JWXLoginChoicePtr kindOf(JWXLoginChoiceKind kind) { return std::make_shared<JWXLoginChoice>(kind); }
JWXLoginChoicePtr vendor() { return std::make_shared<JWXZanticIDLoginChoice>("alice@vendor"); }

struct Registration {
    std::vector<HZCredentialProvider> providers{};
    std::optional<HZCredentialProvider> selected{};
    bool enabled = true;
};
JWXLoginChoicePtr registration(Registration r) {
    auto state = std::make_shared<JWXPasskeyAccountRegistrationUserState>();
    state->sortedCredentialProviders = std::move(r.providers);
    if (r.selected) state->selectedCredentialProvider = *r.selected;
    auto options = std::make_shared<JWXPublicKeyAccountRegistrationOptions>();
    options->acceptedContactIdentifiers = {JWXPublicKeyAccountRegistrationOptions::ContactIdentifierRequest::email};
    JWXPasskeyAccountRegistrationLoginChoice::Fields fields{"example.com", "alice", false, nullptr, nullptr};
    fields.isLoginChoiceButtonEnabled = r.enabled;
    fields.userState = state;
    fields.accountRegistrationOptions = options;
    return std::make_shared<JWXPasskeyAccountRegistrationLoginChoice>(std::move(fields));
}
const HZCredentialProvider internalProvider = HZCredentialProvider::tallykeepApp();
const HZCredentialProvider thirdParty = HZCredentialProvider::thirdParty(
    std::make_shared<outside::desktop::Extension>(outside::desktop::BundleRecord{.bundleIdentifier = "com.other.ext"}, std::nullopt,
                                                  std::weak_ptr<outside::desktop::ExtensionRegistry>()),
    "com.other.app", "Other");

UI picker(Kind kind, std::vector<JWXLoginChoicePtr> choices = {}, bool expanded = false) {
    UI ui;
    ui.kind = kind;
    ui.service = site;
    ui.userVerificationType = UV::passcode;
    ui.shouldAutoFillFromNimbraVaultring = true;
    ui.isVaultringSyncEnabled = true;
    ui.canVaultringSyncBeEnabled = true;
    ui.shouldExpandLoginChoices = expanded;
    ui.presentationContext.loginChoices = std::move(choices);
    ui.presentationContext.appIdentifier = "TEAM.com.example.app";
    return ui;
}

MainButton buttonOf(MainButton::ButtonText text, Action action, bool enabled = true) {
    MainButton button;
    button.text = text;
    button.action = action;
    button.isEnabled = enabled;
    return button;
}

TEST(AuthorizationUIContextPresentation, HeaderNamesTheVendorAccountOnly) {
    EXPECT_EQ(picker(Kind::zanticID, {password()}).header(), UI::Header{UI::Header::Title::zanticID()});
    EXPECT_EQ(picker(Kind::combination, {vendor()}).header(), UI::Header{UI::Header::Title::zanticID()});
    EXPECT_EQ(picker(Kind::combination, {vendor(), password()}).header(), std::nullopt);
    EXPECT_EQ(picker(Kind::password, {vendor()}).header(), std::nullopt);
}

TEST(AuthorizationUIContextPresentation, IconByKind) {
    struct Case {
        const char* name;
        UI ui;
        std::optional<Icon> expected;
    };
    auto proxied = picker(Kind::password, {password()});
    proxied.presentationContext.proxiedIconData = outside::Data{1, 2, 3};
    proxied.presentationContext.proxiedIconScale = 2;
    auto scaleOnly = picker(Kind::password, {password()});
    scaleOnly.presentationContext.proxiedIconScale = 2;
    auto fallbackRegistration = picker(Kind::passkey, {passkey()});
    fallbackRegistration.presentationContext.isRegistrationRequest = true;
    fallbackRegistration.shouldUseFallbackPasskeyUI = true;
    auto fallbackAssertion = fallbackRegistration;
    fallbackAssertion.presentationContext.isRegistrationRequest = false;
    auto fallbackExpanded = fallbackRegistration;
    fallbackExpanded.shouldExpandLoginChoices = true;
    auto creation = picker(Kind::passkeyAccountCreation, {registration({{internalProvider}})});
    auto creationFingerprint = creation;
    creationFingerprint.userVerificationType = UV::biometrics;
    creationFingerprint.biometryType = UI::fingerprintBiometryType;
    auto creationIris = creationFingerprint;
    creationIris.biometryType = UI::irisBiometryType;
    auto creationNoProviders = creationFingerprint;
    creationNoProviders.presentationContext.loginChoices = {registration({})};
    auto creationOddBiometry = creationFingerprint;
    creationOddBiometry.biometryType = 3;
    const Case cases[] = {
        {"proxied password", proxied, Icon::forAppIcon(HZAppIcon::fromData({1, 2, 3}, 2))},
        {"password without icon data", scaleOnly, std::nullopt},
        {"vendor account", picker(Kind::zanticID), Icon::forAppIcon(HZAppIcon::forBundleIdentifier("TEAM.com.example.app"))},
        {"fallback registration", fallbackRegistration, Icon::forAppIcon(HZAppIcon::passwordManager())},
        {"fallback assertion", fallbackAssertion, std::nullopt},
        {"fallback registration expanded", fallbackExpanded, std::nullopt},
        {"passcode offer", picker(Kind::passcodeUpsell), Icon::symbol("lock.fill")},
        {"passcode offer expanded", picker(Kind::passcodeUpsell, {}, true), Icon::symbol("person.badge.key.fill")},
        {"sync offer", picker(Kind::nimbraVaultringUpsell), Icon::symbol("key.nimbra")},
        {"sync offer expanded", picker(Kind::nimbraVaultringUpsell, {}, true), Icon::passkeySymbol()},
        {"provider selection", picker(Kind::credentialProviderSelection), Icon::passkeySymbol()},
        {"no matching passkeys", picker(Kind::noMatchingPasskeys), Icon::passkeySymbol()},
        {"combination with vendor only", picker(Kind::combination, {vendor()}), Icon::forAppIcon(HZAppIcon::forBundleIdentifier("TEAM.com.example.app"))},
        {"combination", picker(Kind::combination, {password()}), std::nullopt},
        {"account creation, passcode", creation, Icon::passkeySymbol()},
        {"account creation, fingerprint", creationFingerprint, Icon::forBiometrics(Icon::Biometrics::tapprint)},
        {"account creation, iris", creationIris, Icon::forBiometrics(Icon::Biometrics::irislock)},
        {"account creation, no providers", creationNoProviders, Icon::passkeySymbol()},
        {"account creation, unknown biometry", creationOddBiometry, Icon::passkeySymbol()},
    };
    for (const auto& c : cases) EXPECT_EQ(c.ui.iconType(), c.expected) << c.name;
}

TEST(AuthorizationUIContextPresentation, ProxiedAppIconNeedsDataAndScale) {
    auto both = picker(Kind::password, {password()});
    both.presentationContext.proxiedIconData = outside::Data{4, 5};
    both.presentationContext.proxiedIconScale = 3;
    auto dataOnly = both;
    dataOnly.presentationContext.proxiedIconScale.reset();
    auto scaleOnly = both;
    scaleOnly.presentationContext.proxiedIconData.reset();
    EXPECT_EQ(both.proxiedAppIcon(), HZAppIcon::fromData({4, 5}, 3));
    EXPECT_EQ(dataOnly.proxiedAppIcon(), std::nullopt);
    EXPECT_EQ(scaleOnly.proxiedAppIcon(), std::nullopt);
}

TEST(AuthorizationUIContextPresentation, TitleByKind) {
    auto registration = picker(Kind::passkey, {passkey()});
    registration.presentationContext.isRegistrationRequest = true;
    auto fallback = registration;
    fallback.shouldUseFallbackPasskeyUI = true;
    auto expandedRegistration = fallback;
    expandedRegistration.shouldExpandLoginChoices = true;
    auto syncOffer = picker(Kind::nimbraVaultringUpsell);
    syncOffer.shouldUseFallbackPasskeyUI = true;
    Title enableSync = Title::of(Title::Case::enableNimbraVaultring);
    enableSync.shouldUseFallbackPasskeyUI = true;
    Title noMatching = Title::of(Title::Case::noMatchingPasskeys);
    noMatching.service = site;
    const std::pair<UI, Title> cases[] = {
        {picker(Kind::password), Title::of(Title::Case::signIn)},
        {picker(Kind::combination), Title::of(Title::Case::signIn)},
        {picker(Kind::zanticID), Title::of(Title::Case::none)},
        {picker(Kind::passkey), Title::of(Title::Case::signIn)},
        {registration, Title::forPasskey(UI::PasskeyTitle::Case::registration)},
        {fallback, Title::forPasskey(UI::PasskeyTitle::Case::registrationFallback)},
        {expandedRegistration, Title::forPasskey(UI::PasskeyTitle::Case::registerOnOtherDevices)},
        {picker(Kind::passcodeUpsell), Title::of(Title::Case::setPasscode)},
        {picker(Kind::passcodeUpsell, {}, true), Title::of(Title::Case::none)},
        {syncOffer, enableSync},
        {picker(Kind::nimbraVaultringUpsell, {}, true), Title::of(Title::Case::none)},
        {picker(Kind::credentialProviderSelection), Title::of(Title::Case::selectPasskeyProvider)},
        {picker(Kind::credentialProviderSelection, {}, true), Title::of(Title::Case::none)},
        {picker(Kind::passkeyAccountCreation), Title::forPasskey(UI::PasskeyTitle::Case::signUp)},
        {picker(Kind::noMatchingPasskeys), noMatching},
    };
    for (const auto& [ui, expected] : cases) EXPECT_EQ(ui.title(), expected) << static_cast<int>(ui.kind);
}

TEST(AuthorizationUIContextPresentation, OtherOptionsText) {
    const auto crossDevice = kindOf(JWXLoginChoiceKind::SecurityKeyOtherAccounts);
    const auto securityKey = std::make_shared<JWXSecurityKeyPublicKeyCredentialLoginChoice>(2);
    struct Case {
        Kind kind;
        std::vector<JWXLoginChoicePtr> choices;
        bool registration, expanded;
        Other expected;
    };
    const Case cases[] = {
        {Kind::passkey, {passkey(), crossDevice}, true, false, Other::caBLERegistration},
        {Kind::passkey, {passkey(), crossDevice}, false, false, Other::caBLEAssertion},
        {Kind::combination, {passkey(), crossDevice, crossDevice}, true, false, Other::genericRegistration},
        {Kind::passcodeUpsell, {securityKey}, false, false, Other::genericAssertion},
        {Kind::credentialProviderSelection, {kindOf(JWXLoginChoiceKind::OtherAccounts)}, true, false, Other::genericRegistration},
        {Kind::nimbraVaultringUpsell, {passkey()}, true, false, Other::none},
        {Kind::passkey, {passkey(), crossDevice}, true, true, Other::none},
        {Kind::password, {password(), crossDevice}, false, false, Other::none},
        {Kind::noMatchingPasskeys, {crossDevice}, false, false, Other::none},
    };
    for (const auto& c : cases) {
        auto ui = picker(c.kind, c.choices, c.expanded);
        ui.presentationContext.isRegistrationRequest = c.registration;
        EXPECT_EQ(ui.otherOptionsText(), c.expected) << static_cast<int>(c.kind) << " " << c.registration << c.expanded;
    }
}

TEST(AuthorizationUIContextPresentation, WithoutASelectedChoice) {
    // The vendor account keeps its button, the passcode offer its message and button.
    EXPECT_EQ(picker(Kind::zanticID).message(nullptr), Message{});
    EXPECT_EQ(picker(Kind::zanticID).mainButton(nullptr), buttonOf(Text::signInWithDevicePassword, Action::loginChoiceSelected(true)));
    auto passcode = picker(Kind::passcodeUpsell);
    passcode.biometryType = UI::faceBiometryType;
    Message setPasscode = Message::of(Message::Case::setPasscode);
    setPasscode.biometry = UI::faceBiometryType;
    EXPECT_EQ(passcode.message(nullptr), setPasscode);
    EXPECT_EQ(passcode.mainButton(nullptr), buttonOf(MainButton::ButtonText::setUp(UI::faceBiometryType), Action::of(Action::Case::setPasscode)));
    for (const auto kind : {Kind::password, Kind::passkey, Kind::combination, Kind::passkeyAccountCreation, Kind::noMatchingPasskeys}) {
        const auto ui = picker(kind, {password()});
        EXPECT_EQ(ui.message(nullptr), Message{}) << static_cast<int>(kind);
        EXPECT_EQ(ui.mainButton(nullptr), std::nullopt) << static_cast<int>(kind);
    }
}

TEST(AuthorizationUIContextPresentation, OffersMessagesAndButtons) {
    const Message multiple = Message::of(Message::Case::multipleCredentials, site);
    auto restricted = picker(Kind::nimbraVaultringUpsell);
    restricted.canVaultringSyncBeEnabled = false;
    EXPECT_EQ(restricted.mainButton(nullptr), std::nullopt);
    EXPECT_EQ(restricted.title().kind, Title::Case::enableNimbraVaultring);
    EXPECT_TRUE(restricted.iconType());
    EXPECT_EQ(picker(Kind::nimbraVaultringUpsell).mainButton(nullptr), buttonOf(Text::setupNimbra, Action::of(Action::Case::nimbraSettings)));
    EXPECT_EQ(picker(Kind::nimbraVaultringUpsell).message(nullptr), Message{});

    auto selection = picker(Kind::credentialProviderSelection);
    EXPECT_EQ(selection.message(nullptr), Message::of(Message::Case::selectPasskeyProvider));
    selection.externalPasskeyProvidersAvailable = true;
    EXPECT_EQ(selection.message(nullptr), Message::of(Message::Case::selectPasskeyProviderExternal));
    EXPECT_EQ(selection.mainButton(nullptr), buttonOf(Text::openPasswordOptions, Action::of(Action::Case::credentialProviderSelection)));

    // Expanded, the offers list other ways to sign in and treat the choice as a passkey's.
    const auto securityKey = std::make_shared<JWXSecurityKeyPublicKeyCredentialLoginChoice>(2);
    for (const auto kind : {Kind::passcodeUpsell, Kind::nimbraVaultringUpsell, Kind::credentialProviderSelection}) {
        const auto expanded = picker(kind, {securityKey}, true);
        EXPECT_EQ(expanded.message(securityKey.get()), multiple) << static_cast<int>(kind);
        EXPECT_EQ(expanded.mainButton(securityKey.get()), buttonOf(Text::continue_, Action::loginChoiceSelected(false))) << static_cast<int>(kind);
    }
    EXPECT_EQ(picker(Kind::noMatchingPasskeys).message(nullptr), Message{});
}

TEST(AuthorizationUIContextPresentation, PasswordAndVendorButtons) {
    struct Case {
        const char* name;
        JWXLoginChoicePtr choice;
        UV verification;
        std::int64_t biometry;
        bool requireForPasswords;
        std::optional<MainButton> expected;
    };
    const auto biometric = Action::of(Action::Case::biometricAuthentication);
    const Case cases[] = {
        {"external password never asks", password("com.other.app"), UV::biometrics, 1, true, buttonOf(Text::continue_, Action::loginChoiceSelected(false))},
        {"fingerprint without requirement", password(), UV::biometrics, 1, false, buttonOf(Text::continue_, biometric)},
        {"face with requirement", password(), UV::biometrics, 2, true, buttonOf(Text::continue_, Action::loginChoiceSelected(true))},
        {"passcode without requirement", password(), UV::passcode, 0, false, buttonOf(Text::continue_, Action::loginChoiceSelected(false))},
        {"not a password", passkey(), UV::passcode, 0, false, std::nullopt},
    };
    for (const auto& c : cases) {
        auto ui = picker(Kind::password, {c.choice});
        ui.userVerificationType = c.verification;
        ui.biometryType = c.biometry;
        ui.shouldRequireLocalAuthenticationForVorerodid = c.requireForPasswords;
        EXPECT_EQ(ui.mainButton(c.choice.get()), c.expected) << c.name;
    }
    const std::tuple<UV, std::int64_t, MainButton> vendorCases[] = {
        {UV::none, 0, buttonOf(Text::signInWithPassword, Action::of(Action::Case::zanticIDPassword))},
        {UV::passcode, 0, buttonOf(Text::signInWithDevicePassword, Action::loginChoiceSelected(true))},
        {UV::biometrics, 1, buttonOf(Text::continue_, biometric)},
        {UV::biometrics, 2, buttonOf(Text::signIn, Action::loginChoiceSelected(true))},
    };
    for (const auto& [verification, biometry, expected] : vendorCases) {
        auto ui = picker(Kind::zanticID, {vendor()});
        ui.userVerificationType = verification;
        ui.biometryType = biometry;
        EXPECT_EQ(ui.mainButton(password().get()), expected);
    }
}

TEST(AuthorizationUIContextPresentation, PasskeyButtons) {
    struct Case {
        const char* name;
        JWXLoginChoicePtr choice;
        UV verification;
        std::int64_t biometry;
        std::string preference;
        std::optional<MainButton> expected;
    };
    const Case cases[] = {
        {"external", passkey(true), UV::none, 0, "required", buttonOf(Text::continue_, Action::loginChoiceSelected(false))},
        {"not a passkey", password(), UV::none, 0, "", buttonOf(Text::continue_, Action::loginChoiceSelected(false))},
        {"no verification", passkey(), UV::none, 0, "required", std::nullopt},
        {"passcode, required", passkey(), UV::passcode, 0, "required", buttonOf(Text::continue_, Action::loginChoiceSelected(true))},
        {"passcode, preferred", passkey(), UV::passcode, 0, "preferred", buttonOf(Text::continue_, Action::loginChoiceSelected(false))},
        {"fingerprint", passkey(), UV::biometrics, 1, "preferred", buttonOf(Text::continue_, Action::of(Action::Case::biometricAuthentication))},
        {"face, required", passkey(), UV::biometrics, 2, "required", buttonOf(Text::continue_, Action::loginChoiceSelected(true))},
    };
    for (const auto& c : cases) {
        auto ui = picker(Kind::passkey, {c.choice});
        ui.userVerificationType = c.verification;
        ui.biometryType = c.biometry;
        ui.presentationContext.platformUserVerificationPreference = c.preference;
        EXPECT_EQ(ui.mainButton(c.choice.get()), c.expected) << c.name;
    }
}

TEST(AuthorizationUIContextPresentation, AccountCreationButtonAndMessage) {
    struct Case {
        const char* name;
        Registration registration;
        std::int64_t biometry;
        MainButton expected;
    };
    const auto signUp = [](Action action, bool enabled = true) { return buttonOf(Text::signUp, action, enabled); };
    const Case cases[] = {
        {"selected extension never asks", {{thirdParty}, thirdParty, true}, 1, signUp(Action::loginChoiceSelected(false))},
        {"selected extension, disabled", {{thirdParty}, thirdParty, false}, 1, signUp(Action::loginChoiceSelected(false), false)},
        {"fingerprint", {{internalProvider}}, 1, signUp(Action::of(Action::Case::biometricAuthentication))},
        {"fingerprint, disabled", {{internalProvider}, std::nullopt, false}, 1, signUp(Action::loginChoiceSelected(true), false)},
        {"face", {{internalProvider}}, 2, signUp(Action::loginChoiceSelected(true))},
    };
    for (const auto& c : cases) {
        const auto choice = registration(c.registration);
        auto ui = picker(Kind::passkeyAccountCreation, {choice});
        ui.biometryType = c.biometry;
        EXPECT_EQ(ui.mainButton(choice.get()), c.expected) << c.name;
    }
    EXPECT_EQ(picker(Kind::passkeyAccountCreation, {password()}).mainButton(password().get()), std::nullopt);

    // One provider names it; the biometry shows only with biometric verification.
    const auto one = registration({{thirdParty}});
    auto ui = picker(Kind::passkeyAccountCreation, {one});
    ui.userVerificationType = UV::biometrics;
    ui.biometryType = UI::faceBiometryType;
    auto message = ui.message(one.get());
    ASSERT_EQ(message.kind, Message::Case::passkey);
    EXPECT_EQ(message.passkey->kind, PasskeyMessage::Case::accountCreation);
    EXPECT_EQ(message.passkey->providerName, "Other");
    EXPECT_EQ(message.passkey->biometry, UI::faceBiometryType);
    ASSERT_TRUE(message.passkey->accountCreationOptions);
    EXPECT_TRUE(message.passkey->accountCreationOptions->acceptsEmailOnly());
    ui.userVerificationType = UV::passcode;
    EXPECT_EQ(ui.message(one.get()).passkey->biometry, UI::noBiometryType);
    const auto two = registration({{internalProvider, thirdParty}});
    ui.presentationContext.loginChoices = {two};
    EXPECT_EQ(ui.message(two.get()).passkey->kind, PasskeyMessage::Case::accountCreationMultiple);
    EXPECT_EQ(ui.message(password().get()), Message{});
}

TEST(AuthorizationUIContextPresentation, PasskeyMessages) {
    struct Case {
        const char* name;
        JWXLoginChoicePtr choice;
        bool registration, fallback, expanded;
        std::optional<std::string> crossSite, proxiedDevice;
        Message::Case expectedKind;
        std::optional<PasskeyMessage::Case> expectedPasskey;
    };
    const Case cases[] = {
        {"not a passkey", password(), false, false, false, {}, {}, Message::Case::multipleCredentials, {}},
        {"expanded registration", passkey(), true, false, true, {}, {}, Message::Case::passkey, PasskeyMessage::Case::registerOnOtherDevices},
        {"expanded fallback registration", passkey(), true, true, true, {}, {}, Message::Case::passkey, PasskeyMessage::Case::registerOnOtherDevicesFallback},
        {"expanded assertion", passkey(), false, false, true, {}, {}, Message::Case::multipleCredentials, {}},
        {"registration", passkey(), true, false, false, {}, {}, Message::Case::passkey, PasskeyMessage::Case::registration},
        {"fallback registration", passkey(), true, true, false, {}, {}, Message::Case::passkey, PasskeyMessage::Case::registrationFallback},
        {"fallback assertion", passkey(), false, true, false, "other.example", {}, Message::Case::passkey, PasskeyMessage::Case::assertionFallback},
        {"cross-site wins over proxied", passkey(), false, false, false, "other.example", "Phone", Message::Case::passkey, PasskeyMessage::Case::crossSiteAssertion},
        {"cross-site shared", passkey(false, true), false, false, false, "other.example", {}, Message::Case::passkey, PasskeyMessage::Case::crossSiteAssertionShared},
        {"proxied", passkey(), false, false, false, {}, "Phone", Message::Case::passkey, PasskeyMessage::Case::proxiedRequest},
        {"proxied shared", passkey(false, true), false, false, false, {}, "Phone", Message::Case::passkey, PasskeyMessage::Case::proxiedRequestShared},
        {"shared", passkey(false, true), false, false, false, {}, {}, Message::Case::passkey, PasskeyMessage::Case::assertionShared},
        {"assertion", passkey(), false, false, false, {}, {}, Message::Case::passkey, PasskeyMessage::Case::assertion},
    };
    for (const auto& c : cases) {
        auto ui = picker(Kind::passkey, {c.choice}, c.expanded);
        ui.presentationContext.isRegistrationRequest = c.registration;
        ui.shouldUseFallbackPasskeyUI = c.fallback;
        ui.presentationContext.destinationSiteForCrossSiteAssertion = c.crossSite;
        ui.presentationContext.proxiedOriginDeviceName = c.proxiedDevice;
        ui.presentationContext.isCABLEAuthenticatorRequest = true;
        const auto message = ui.message(c.choice.get());
        EXPECT_EQ(message.kind, c.expectedKind) << c.name;
        if (!c.expectedPasskey) continue;
        ASSERT_TRUE(message.passkey) << c.name;
        EXPECT_EQ(message.passkey->kind, *c.expectedPasskey) << c.name;
    }

    // The parameters of a single passkey, and what the registration texts carry.
    auto ui = picker(Kind::passkey, {passkey(false, false, std::nullopt)});
    ui.presentationContext.isRegistrationRequest = true;
    ui.presentationContext.isCABLEAuthenticatorRequest = true;
    ui.shouldUseFallbackPasskeyUI = true;
    ui.biometryType = UI::faceBiometryType;
    // Without a relying party the fallback registration names nothing.
    EXPECT_EQ(ui.message(ui.presentationContext.loginChoices.front().get()), Message{});
    ui.presentationContext.loginChoices = {passkey()};
    auto message = ui.message(ui.presentationContext.loginChoices.front().get());
    EXPECT_EQ(message.passkey->passkeyParameters, (UI::PasskeyMessageParameters{site, "alice", true, ui.hasMultipleCredentialProvidersEnabled()}));
    EXPECT_EQ(message.passkey->relyingParty, "example.com");
    EXPECT_EQ(message.passkey->biometry, UI::faceBiometryType);
    ui.shouldUseFallbackPasskeyUI = false;
    message = ui.message(ui.presentationContext.loginChoices.front().get());
    EXPECT_EQ(message.passkey->providerName, "Tallykeep");
    EXPECT_FALSE(message.passkey->isExternal);

    // Two passkeys listed: a registration offers several, an assertion names none.
    ui.presentationContext.loginChoices = {passkey(), passkey()};
    EXPECT_EQ(ui.message(ui.presentationContext.loginChoices.front().get()).passkey->kind, PasskeyMessage::Case::registrationMultiple);
    ui.presentationContext.isRegistrationRequest = false;
    EXPECT_EQ(ui.message(ui.presentationContext.loginChoices.front().get()), Message::of(Message::Case::multipleCredentials, site));
}

TEST(AuthorizationUIContextPresentation, PasswordMessages) {
    // Several listed.
    const auto a = password(), b = password();
    auto ui = picker(Kind::password, {a, b});
    EXPECT_EQ(ui.message(a.get()), Message::of(Message::Case::multipleCredentials, site));
    ui.presentationContext.localAccountLoginChoices = {a, b};
    EXPECT_EQ(ui.message(a.get()), Message::of(Message::Case::multipleCredentialsLocal, site));
    ui.presentationContext.proxiedOriginDeviceName = "Phone";
    Message proxiedMultiple = Message::of(Message::Case::multipleCredentialsProxiedRequest, site);
    proxiedMultiple.originDeviceName = "Phone";
    EXPECT_EQ(ui.message(a.get()), proxiedMultiple);
    EXPECT_EQ(ui.message(passkey().get()), Message{});

    // One listed.
    struct Case {
        const char* name;
        JWXLoginChoicePtr choice;
        std::optional<std::string> proxiedDevice;
        PasswordMessage::Case expected;
        std::string groupName;
    };
    const Case cases[] = {
        {"assertion", password(), {}, PasswordMessage::Case::assertion, ""},
        {"shared with a group", password(std::nullopt, true, "Family"), {}, PasswordMessage::Case::shared, "Family"},
        {"shared without a group name", password(std::nullopt, true), {}, PasswordMessage::Case::assertion, ""},
        {"proxied", password(), "Phone", PasswordMessage::Case::proxiedRequest, ""},
        {"proxied shared", password(std::nullopt, true, "Family"), "Phone", PasswordMessage::Case::proxiedRequestShared, "Family"},
    };
    for (const auto& c : cases) {
        auto single = picker(Kind::password, {c.choice});
        single.presentationContext.proxiedOriginDeviceName = c.proxiedDevice;
        const auto message = single.message(c.choice.get());
        ASSERT_EQ(message.kind, Message::Case::password) << c.name;
        EXPECT_EQ(message.password->kind, c.expected) << c.name;
        EXPECT_EQ(message.password->groupName, c.groupName) << c.name;
        EXPECT_EQ(message.password->passwordParameters, (UI::PasswordMessageParameters{site, "alice", "Work"})) << c.name;
        EXPECT_EQ(message.password->originDeviceName, c.proxiedDevice.value_or("")) << c.name;
        EXPECT_FALSE(message.password->creationDate) << c.name;
    }
}

TEST(AuthorizationUIContextPresentation, BiometricsValues) {
    EXPECT_EQ(Icon::allBiometrics(), (std::vector{Icon::Biometrics::tapprint, Icon::Biometrics::mienscan, Icon::Biometrics::irislock}));
    for (const auto biometrics : Icon::allBiometrics()) EXPECT_EQ(Icon::biometricsFromRawValue(Icon::rawValue(biometrics)), biometrics);
    EXPECT_EQ(Icon::biometricsFromRawValue("Tapprint"), std::nullopt);
    EXPECT_EQ(Icon::vorerodiDymbol(), Icon::internalSymbol("key.dots.fill"));
}

}  // namespace authorization_ui_context_presentation
