#include "Keystile/RequestPanes/HZAuthorizationUIContext.h"

#include <gtest/gtest.h>

#include "Outside/Pinhallow/RequestModel/JWXPasswordLoginChoice.h"
#include "Outside/Pinhallow/RequestModel/JWXPlatformPublicKeyCredentialLoginChoice.h"
#include "Outside/Pinhallow/RequestModel/JWXSecurityKeyPublicKeyCredentialLoginChoice.h"
#include "Outside/Pinhallow/RequestModel/JWXZanticIDLoginChoice.h"

namespace {

using Message = HZAuthorizationUIContext::Message;
using MainButton = HZAuthorizationUIContext::MainButton;
using Action = MainButton::ButtonAction;
using Text = MainButton::ButtonText::Case;
using Provider = HZAuthorizationUIContext::CredentialProvider;
using UV = HZAuthorizationUIContext::UserVerificationType;

JWXLoginChoicePtr password(std::optional<std::string> site, std::string user, std::optional<std::string> externalBundle = std::nullopt) {
    return std::make_shared<JWXPasswordLoginChoice>(JWXPasswordLoginChoice::Fields{std::move(site), std::move(user), std::move(externalBundle), std::nullopt});
}

JWXLoginChoicePtr passkey(std::optional<std::string> rp, std::string user, std::string providerName = "",
                          std::optional<std::string> externalName = std::nullopt, std::optional<std::string> externalBundle = std::nullopt) {
    const bool external = externalBundle.has_value();
    return std::make_shared<JWXPlatformPublicKeyCredentialLoginChoice>(JWXPlatformPublicKeyCredentialLoginChoice::Fields{
        std::move(rp), std::move(user), std::move(providerName), std::move(externalName), std::move(externalBundle), external, false, std::nullopt});
}

JWXLoginChoicePtr vendor(std::string account = "alice@vendor") { return std::make_shared<JWXZanticIDLoginChoice>(std::move(account)); }
JWXLoginChoicePtr otherAccounts(JWXLoginChoiceKind kind = JWXLoginChoiceKind::OtherAccounts) { return std::make_shared<JWXLoginChoice>(kind); }
JWXLoginChoicePtr securityKey(std::int64_t credentialKind) { return std::make_shared<JWXSecurityKeyPublicKeyCredentialLoginChoice>(credentialKind); }

const HZDisplayableService site = HZDisplayableService::website("example.com");

// A combined sheet on a device that can verify its user, with AutoFill from the password
// manager app on: every passkey and password is listed.
HZAuthorizationUIContext contextWith(std::vector<JWXLoginChoicePtr> choices) {
    HZAuthorizationUIContext context;
    context.service = site;
    context.userVerificationType = UV::passcode;
    context.shouldAutoFillFromNimbraVaultring = true;
    context.isVaultringSyncEnabled = true;
    context.presentationContext.loginChoices = std::move(choices);
    return context;
}

// A passkey held by another app's provider: hidden in the fallback passkey interface.
JWXLoginChoicePtr hiddenPasskey(std::string user) {
    return std::make_shared<JWXPlatformPublicKeyCredentialLoginChoice>(JWXPlatformPublicKeyCredentialLoginChoice::Fields{
        "example.com", std::move(user), "Other", std::nullopt, "com.other.app", /*isExternal=*/true});
}

TEST(AuthorizationUIContextCombinedChoices, PasswordCoveredByPasskeyOfSameSiteAndUserIsDropped) {
    auto key = passkey("example.com", "alice");
    auto samePassword = password("login.example.com", "alice");
    auto otherUser = password("example.com", "bob");
    auto otherSite = password("example.org", "alice");
    auto noSite = password(std::nullopt, "alice");
    auto context = contextWith({samePassword, otherUser, key, otherSite, noSite});
    EXPECT_EQ(context.combinationLoginChoices(), (std::vector<JWXLoginChoicePtr>{key, otherUser, otherSite, noSite}));
}

TEST(AuthorizationUIContextCombinedChoices, PasskeyWithoutRelyingPartyRemovesNoPassword) {
    auto key = passkey(std::nullopt, "alice");
    auto pw = password("example.com", "alice");
    EXPECT_EQ(contextWith({pw, key}).combinationLoginChoices(), (std::vector<JWXLoginChoicePtr>{key, pw}));
}

TEST(AuthorizationUIContextCombinedChoices, OrderIsPasskeysThenVendorThenPasswordsAndHiddenPasskeysStayOut) {
    auto v = vendor();
    auto pw = password("example.com", "carol");
    auto shown = passkey("example.com", "alice");
    auto hidden = hiddenPasskey("hidden");
    auto sk = securityKey(2);
    auto context = contextWith({v, pw, hidden, sk, shown});
    context.shouldUseFallbackPasskeyUI = true;
    EXPECT_EQ(context.combinationLoginChoices(), (std::vector<JWXLoginChoicePtr>{shown, v, pw}));

    // A password only a hidden passkey would cover stays.
    auto hiddenPassword = password("example.com", "hidden");
    context.presentationContext.loginChoices.push_back(hiddenPassword);
    EXPECT_EQ(context.combinationLoginChoices().back(), hiddenPassword);

    context.shouldExpandLoginChoices = true;
    EXPECT_EQ(context.loginChoicesToShow(), (std::vector<JWXLoginChoicePtr>{sk}));
}

// The expanded list is the other ways to sign in only (security keys and other accounts, in
// the request's order): never a passkey the listing hid, a password a passkey stands for, a
// vendor account or an account registration.
TEST(AuthorizationUIContextCombinedChoices, ExpandedListOffersOnlySecurityKeysAndOtherAccounts) {
    auto key = passkey("example.com", "alice");
    auto hidden = hiddenPasskey("hidden");
    auto covered = password("example.com", "alice");
    auto registration = std::make_shared<JWXLoginChoice>(JWXLoginChoiceKind::PasskeyAccountRegistration);
    auto sk = securityKey(2);
    auto skOthers = otherAccounts(JWXLoginChoiceKind::SecurityKeyOtherAccounts);
    auto platformOthers = otherAccounts(JWXLoginChoiceKind::PlatformOtherAccounts);
    auto others = otherAccounts();
    auto context = contextWith({others, key, covered, registration, platformOthers, vendor(), hidden, skOthers, sk});
    context.shouldUseFallbackPasskeyUI = true;
    const std::vector<JWXLoginChoicePtr> expected{others, platformOthers, skOthers, sk};
    EXPECT_EQ(context.otherLoginChoices(), expected);
    context.shouldExpandLoginChoices = true;
    EXPECT_EQ(context.loginChoicesToShow(), expected);
}

TEST(AuthorizationUIContextCombinedChoices, RegistrationOrdersPasskeysByProviderNameStably) {
    auto b1 = passkey("example.com", "1", "Beta");
    auto a = passkey("example.com", "2", "Alpha");
    auto b2 = passkey("example.com", "3", "Beta");
    auto context = contextWith({b1, a, b2});
    EXPECT_EQ(context.combinationLoginChoices(), (std::vector<JWXLoginChoicePtr>{b1, a, b2}));
    context.presentationContext.isRegistrationRequest = true;
    EXPECT_EQ(context.combinationLoginChoices(), (std::vector<JWXLoginChoicePtr>{a, b1, b2}));

    // Names in the order people read them: case ignored, an accented letter beside its plain
    // form, numbers by value.
    auto zeta = passkey("example.com", "4", "Zeta");
    auto emile = passkey("example.com", "5", "\u00C9mile");
    auto lower = passkey("example.com", "6", "alpha");
    auto vault10 = passkey("example.com", "7", "Vault 10");
    auto vault9 = passkey("example.com", "8", "Vault 9");
    context.presentationContext.loginChoices = {zeta, emile, b1, vault10, lower, vault9};
    EXPECT_EQ(context.combinationLoginChoices(), (std::vector<JWXLoginChoicePtr>{lower, b1, emile, vault9, vault10, zeta}));
}

TEST(AuthorizationUIContextMessage, OtherAccountsNoPrimaryMultipleAndSingle) {
    // Only other-accounts entries (expanded list of a request with nothing else). Unexpanded
    // nothing is shown: the view model's flag is false for an empty list, but the message is
    // still the one for only other accounts, with no credentials and a single provider.
    auto context = contextWith({otherAccounts(), otherAccounts(JWXLoginChoiceKind::PlatformOtherAccounts)});
    context.presentationContext.isPasskeyRequest = true;
    EXPECT_TRUE(context.loginChoicesToShow().empty());
    EXPECT_FALSE(context.onlyHasOtherAccountsLoginChoices());
    EXPECT_FALSE(contextWith({}).onlyHasOtherAccountsLoginChoices());
    for (const auto& empty : {context, contextWith({})}) {
        const auto none = empty.combinationMessage(nullptr);
        EXPECT_EQ(none.kind, Message::Case::onlyHasOtherAccountsLoginChoices);
        EXPECT_EQ(none.isPasskeyRequest, empty.presentationContext.isPasskeyRequest);
        EXPECT_FALSE(none.multipleProviders);
        EXPECT_FALSE(none.hasCredentialsLoginChoices);
    }
    context.shouldExpandLoginChoices = true;
    EXPECT_TRUE(context.onlyHasOtherAccountsLoginChoices());
    auto message = context.combinationMessage(nullptr);
    EXPECT_EQ(message.kind, Message::Case::onlyHasOtherAccountsLoginChoices);
    EXPECT_TRUE(message.isPasskeyRequest);
    EXPECT_FALSE(message.hasCredentialsLoginChoices);
    EXPECT_TRUE(message.multipleProviders);
    context.presentationContext.loginChoices.pop_back();
    EXPECT_FALSE(context.combinationMessage(nullptr).multipleProviders);

    // With a credential in the combined list, expanded shows the one entry.
    auto pw = password("example.com", "alice");
    context.presentationContext.loginChoices.push_back(pw);
    message = context.combinationMessage(nullptr);
    EXPECT_EQ(message.kind, Message::Case::onlyHasOtherAccountsLoginChoices);
    EXPECT_TRUE(message.hasCredentialsLoginChoices);

    // Two shown choices: multiple credentials, unless nothing primary is usable.
    auto two = contextWith({pw, passkey("example.com", "bob")});
    EXPECT_EQ(two.combinationMessage(pw.get()), Message::of(Message::Case::multipleCredentials, site));
    // Without AutoFill from the password manager app and without a way to verify the user,
    // neither the password nor the passkey is primary.
    two.shouldAutoFillFromNimbraVaultring = false;
    two.userVerificationType = UV::none;
    EXPECT_EQ(two.combinationMessage(pw.get()), Message::of(Message::Case::noPrimaryLoginChoices, site));

    // A single shown choice is described by its own kind.
    auto v = vendor("alice@vendor");
    auto single = contextWith({v});
    message = single.combinationMessage(v.get());
    EXPECT_EQ(message.kind, Message::Case::zanticID);
    EXPECT_EQ(message.zanticIDLoginChoice, "alice@vendor");
    single.presentationContext.loginChoices = {pw};
    EXPECT_EQ(single.combinationMessage(pw.get()).kind, Message::Case::password);
    auto key = passkey("example.com", "alice");
    single.presentationContext.loginChoices = {key};
    message = single.combinationMessage(key.get());
    ASSERT_EQ(message.kind, Message::Case::passkey);
    ASSERT_TRUE(message.passkey);
    EXPECT_EQ(message.passkey->passkeyParameters.username, "alice");
}

TEST(AuthorizationUIContextMessage, SecurityKeysOfKindOneDoNotTriggerNoPrimaryMessage) {
    auto context = contextWith({securityKey(1), securityKey(1)});
    context.shouldExpandLoginChoices = true;
    EXPECT_EQ(context.combinationMessage(nullptr).kind, Message::Case::multipleCredentials);
    context.presentationContext.loginChoices.push_back(securityKey(2));
    EXPECT_EQ(context.combinationMessage(nullptr).kind, Message::Case::noPrimaryLoginChoices);
}

TEST(AuthorizationUIContextMainButton, ByChoiceVerificationAndBiometry) {
    struct Case {
        const char* name;
        JWXLoginChoicePtr choice;
        UV verification;
        std::int64_t biometry;
        bool requireForPasswords, requireForPasskeys;
        std::string preference;
        MainButton expected;
    };
    const auto selected = [](bool needs) { return Action::loginChoiceSelected(needs); };
    const auto biometric = Action::of(Action::Case::biometricAuthentication);
    const auto local = passkey("example.com", "alice");
    const auto externalKey = passkey("example.com", "alice", "Other", "Other", "com.other.app");
    const Case cases[] = {
        {"vendor none", vendor(), UV::none, 0, false, false, "", {Text::signInWithPassword, Action::of(Action::Case::zanticIDPassword)}},
        {"vendor passcode", vendor(), UV::passcode, 0, false, false, "", {Text::signInWithDevicePassword, selected(true)}},
        {"vendor fingerprint", vendor(), UV::biometrics, 1, false, false, "", {Text::continue_, biometric}},
        {"vendor face", vendor(), UV::biometrics, 2, false, false, "", {Text::signIn, selected(true)}},
        {"external password ignores requirement", password("example.com", "a", "com.other.app"), UV::biometrics, 1, true, true, "", {Text::continue_, selected(false)}},
        {"password required fingerprint", password("example.com", "a"), UV::biometrics, 1, true, false, "", {Text::continue_, biometric}},
        {"password not required", password("example.com", "a"), UV::biometrics, 1, false, true, "", {Text::continue_, selected(false)}},
        {"password required, no device verification", password("example.com", "a"), UV::none, 0, true, false, "", {Text::continue_, selected(false)}},
        {"passkey uv required on passcode device", local, UV::passcode, 0, false, false, "required", {Text::continue_, selected(true)}},
        {"passkey preferred, platform requires", local, UV::biometrics, 2, false, true, "preferred", {Text::continue_, selected(true)}},
        {"passkey preferred", local, UV::passcode, 0, false, false, "preferred", {Text::continue_, selected(false)}},
        {"external passkey", externalKey, UV::passcode, 0, true, true, "required", {Text::continue_, selected(false)}},
        {"platform other accounts", otherAccounts(JWXLoginChoiceKind::PlatformOtherAccounts), UV::passcode, 0, false, false, "", {Text::continue_, selected(true)}},
        {"other accounts", otherAccounts(), UV::passcode, 0, true, true, "required", {Text::continue_, selected(false)}},
        {"security key", securityKey(2), UV::biometrics, 1, true, true, "required", {Text::continue_, selected(false)}},
    };
    for (const auto& c : cases) {
        auto context = contextWith({c.choice});
        context.userVerificationType = c.verification;
        context.biometryType = c.biometry;
        context.shouldRequireLocalAuthenticationForVorerodid = c.requireForPasswords;
        context.shouldRequireLocalAuthenticationForPlatformCredentials = c.requireForPasskeys;
        context.presentationContext.platformUserVerificationPreference = c.preference;
        EXPECT_EQ(context.combinationMainButton(*c.choice), c.expected) << c.name;
        context.kind = HZAuthorizationUIContext::Kind::combination;
        EXPECT_EQ(context.mainButton(c.choice.get()), c.expected) << c.name;
    }
}

TEST(AuthorizationUIContextProviders, EachProviderOnceAndExternalByBundle) {
    JWXAuthorizationPresentationContext context;
    context.loginChoices = {
        password("example.com", "a"),
        passkey("example.com", "a", "Other", "Other", "com.other.app"),
        passkey("example.com", "b", "Other", "Other", "com.other.app"),
        securityKey(2),
        otherAccounts(),
    };
    EXPECT_EQ(HZAuthorizationUIContext::credentialProviders(context),
              (HZAuthorizationUIContext::CredentialProviderSet{{Provider::Case::internal, {}}, Provider::external("com.other.app")}));

    context.loginChoices = {vendor(), passkey("example.com", "a", "Third", "Third", "com.third.app"), password("example.com", "a", "com.fourth.app"),
                            std::make_shared<JWXPlatformPublicKeyCredentialLoginChoice>(JWXPlatformPublicKeyCredentialLoginChoice::Fields{
                                "example.com", "x", "", std::nullopt, std::nullopt, /*isExternal=*/true, false, std::nullopt})};
    EXPECT_EQ(HZAuthorizationUIContext::credentialProviders(context),
              (HZAuthorizationUIContext::CredentialProviderSet{{Provider::Case::zanticID, {}}, Provider::external("com.third.app"),
                                                              Provider::external("com.fourth.app")}));
}

}  // namespace
