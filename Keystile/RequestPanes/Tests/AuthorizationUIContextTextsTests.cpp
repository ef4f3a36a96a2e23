// The strings of the credential picker's presentation values.
#include <gtest/gtest.h>

#include "Keystile/RequestPanes/HZAuthorizationUIContext.h"
#include "Keystile/RequestPanes/ResourceBundleClass.h"
#include "Outside/Base/RuntimeClasses.h"
#include "Outside/Pinhallow/RequestModel/JWXPublicKeyAccountRegistrationOptions.h"

namespace authorization_ui_context_texts {

using UI = HZAuthorizationUIContext;
using Message = UI::Message;
using Title = UI::Title;
using PasskeyTitle = UI::PasskeyTitle;
using PasswordMessage = UI::PasswordMessage;
using PasskeyMessage = UI::PasskeyMessage;
using Text = UI::MainButton::ButtonText;

const HZDisplayableService site = HZDisplayableService::website("www.example.com");
const std::string shownSite = "\u2066example.com\u2069";
const HZDisplayableService app = HZDisplayableService::app("www.Notes");

std::optional<std::string> messageText(const Message& message) {
    return message.text([](const std::optional<std::string>&) -> std::optional<std::string> {
        ADD_FAILURE() << "the vendor-account provider is asked only for its own case";
        return std::nullopt;
    });
}

// The library registers a class by which its own bundle can be found among the loaded classes.
TEST(AuthorizationUIContextTexts, TheLibraryBundleIsFoundThroughItsRegisteredClass) {
    const auto* found = static_cast<const ResourceBundleClass*>(outside::runtime::lookUpClass("ResourceBundleClass"));
    ASSERT_EQ(found, &ResourceBundleClassObject());
    auto bundle = found->bundle();
    auto named = outside::Bundle::named("Keystile");
    ASSERT_TRUE(bundle);
    ASSERT_TRUE(named);
    EXPECT_EQ(bundle->bundlePath(), named->bundlePath());
}

TEST(AuthorizationUIContextTexts, TitlesAndHeader) {
    EXPECT_EQ(UI::Header::Title::signIn().text(), "Sign In");
    EXPECT_EQ(UI::Header::Title::zanticID().text(), "Sign in with Zantic");
    EXPECT_EQ(Title::of(Title::Case::none).text(), std::nullopt);
    EXPECT_EQ(Title::of(Title::Case::signIn).text(), "Sign In");
    Title sync = Title::of(Title::Case::enableNimbraVaultring);
    EXPECT_EQ(sync.text(), "To save a passkey, you need to enable Nimbra Vaultring.");
    sync.shouldUseFallbackPasskeyUI = true;
    EXPECT_EQ(sync.text(), "To save a credential, you need to enable Nimbra Vaultring.");
    Title noMatching = Title::of(Title::Case::noMatchingPasskeys);
    noMatching.service = site;
    EXPECT_EQ(noMatching.text(), "No passkeys saved for \u201C" + shownSite + "\u201D on this device");

    const std::pair<std::int64_t, const char*> assertions[] = {
        {0, "Sign in with your passkey?"}, {1, "Use Tapprint to sign in?"}, {2, "Use Mienscan to sign in?"},
        {3, "Sign in with your passkey?"}, {4, "Use Irislock to sign in?"},
    };
    for (const auto& [biometry, expected] : assertions) EXPECT_EQ((PasskeyTitle{PasskeyTitle::Case::assertion, biometry}.text()), expected);
    EXPECT_EQ(Title::forPasskey(PasskeyTitle::Case::registerOnOtherDevices).text(), "Other Devices");
}

TEST(AuthorizationUIContextTexts, Messages) {
    Message setPasscode = Message::of(Message::Case::setPasscode);
    const std::pair<std::int64_t, std::optional<std::string>> passcodes[] = {
        {0, "Passkeys require a passcode."},
        {1, "Passkeys require a passcode and work best with Tapprint."},
        {3, std::nullopt},
        {4, "Passkeys require a passcode and work best with Irislock."},
    };
    for (const auto& [biometry, expected] : passcodes) {
        setPasscode.biometry = biometry;
        EXPECT_EQ(messageText(setPasscode), expected) << biometry;
    }
    EXPECT_EQ(messageText(Message{}), std::nullopt);
    EXPECT_EQ(messageText(Message::of(Message::Case::multipleCredentials, site)), "Choose how you’d like to sign in to your “" + shownSite + "” account.");
    EXPECT_EQ(messageText(Message::of(Message::Case::multipleCredentialsLocal, app)), "Choose an account to sign in to your “www.Notes” account.");
    Message proxied = Message::of(Message::Case::multipleCredentialsProxiedRequest, app);
    proxied.originDeviceName = "Phone";
    EXPECT_EQ(messageText(proxied), "Choose an account to sign in to “www.Notes” on “Phone”.");
    EXPECT_EQ(messageText(Message::of(Message::Case::noPrimaryLoginChoices, app)),
              "You don’t have any vorerodid or passkeys saved for this app. You may be able to use one of the options below to sign in.");
    EXPECT_EQ(messageText(Message::of(Message::Case::enableSimulatorBiometrics)), "This can be set up in the Features menu.");
    Message others = Message::of(Message::Case::onlyHasOtherAccountsLoginChoices);
    others.isPasskeyRequest = true;
    others.multipleProviders = true;
    EXPECT_EQ(messageText(others),
              "You don’t have any passkeys saved for this website or app. You may be able to choose a passkey to use from one of the apps listed below.");
    others.isPasskeyRequest = false;
    others.hasCredentialsLoginChoices = true;
    others.multipleProviders = false;
    EXPECT_EQ(messageText(others), "You may be able to choose a password to use from the app below.");

    Message vendor = Message::of(Message::Case::zanticID);
    vendor.zanticIDLoginChoice = "alice@vendor";
    int asked = 0;
    EXPECT_EQ(vendor.text([&](const std::optional<std::string>& choice) {
        ++asked;
        return std::optional<std::string>("for " + choice.value_or("?"));
    }),
              "for alice@vendor");
    EXPECT_EQ(asked, 1);
}

TEST(AuthorizationUIContextTexts, PasswordMessages) {
    struct Case {
        const char* name;
        PasswordMessage message;
        std::string expected;
    };
    const auto make = [](PasswordMessage::Case kind, std::string user, std::optional<std::string> title = std::nullopt) {
        PasswordMessage m;
        m.kind = kind;
        m.passwordParameters = {site, std::move(user), std::move(title)};
        return m;
    };
    auto dated = make(PasswordMessage::Case::assertion, "");
    dated.creationDate = "1 May";
    auto datedTitled = make(PasswordMessage::Case::assertion, "", "Work");
    datedTitled.creationDate = "1 May";
    auto emptyNoDate = make(PasswordMessage::Case::assertion, "");
    auto emptyTitle = make(PasswordMessage::Case::assertion, "alice", "");
    auto titled = make(PasswordMessage::Case::assertion, "alice", "Work");
    auto provider = make(PasswordMessage::Case::assertion, "alice", "Work");
    provider.providerName = "";
    auto crossSite = make(PasswordMessage::Case::crossSiteAssertion, "alice");
    crossSite.externalSite = "www.other.example";
    auto proxied = make(PasswordMessage::Case::proxiedRequest, "alice");
    proxied.originDeviceName = "Phone";
    auto proxiedNoUser = make(PasswordMessage::Case::proxiedRequest, "");
    proxiedNoUser.originDeviceName = "Phone";
    proxiedNoUser.providerName = "Vault";
    auto shared = make(PasswordMessage::Case::proxiedRequestShared, "alice");
    shared.originDeviceName = "Phone";
    shared.groupName = "Family";
    const Case cases[] = {
        {"dated", dated, "Sign in to “" + shownSite + "” with your password saved on 1 May?"},
        {"dated with title", datedTitled, "Sign in to “" + shownSite + "” with your password, “Work”, saved on 1 May?"},
        {"empty user, no date", emptyNoDate, "Sign in to “" + shownSite + "” with your password for “”?"},
        {"empty title", emptyTitle, "Sign in to “" + shownSite + "” with your password for “alice”?"},
        {"title", titled, "Sign in to “" + shownSite + "” with your password, “Work”, for “alice”?"},
        {"empty provider counts", provider, "Sign in to “" + shownSite + "” with your password for “alice” saved in “”?"},
        {"cross-site keeps www.", crossSite, "Sign in to “www.other.example” using your “alice” password from “" + shownSite +
                                                 "”? This will allow these websites to share information about you."},
        {"proxied", proxied, "Sign in to “" + shownSite + "” on “Phone” with your password for “alice”?"},
        {"proxied, provider, no user", proxiedNoUser, "Sign in to “" + shownSite + "” on “Phone” with your password saved in “Vault”?"},
        {"proxied shared", shared, "Sign in to “" + shownSite + "” on “Phone” with your password for “alice” from “Family”?"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.message.text(), c.expected) << c.name;
    EXPECT_EQ(messageText(Message::forPassword(titled)), titled.text());
}

TEST(AuthorizationUIContextTexts, PasskeyMessages) {
    const auto make = [](PasskeyMessage::Case kind, bool crossDevice = false, bool several = false) {
        PasskeyMessage m;
        m.kind = kind;
        m.passkeyParameters = {site, "alice", crossDevice, several};
        m.service = app;
        return m;
    };
    auto registration = make(PasskeyMessage::Case::registration);
    registration.providerName = "Tallykeep";
    auto fallback = make(PasskeyMessage::Case::registrationFallback);
    fallback.relyingParty = "example.com";
    fallback.biometry = 2;
    auto crossSite = make(PasskeyMessage::Case::crossSiteAssertion, true);
    crossSite.externalSite = "www.other.example";
    auto assertion = make(PasskeyMessage::Case::assertion, true);
    assertion.providerName = "Vault";
    auto creation = make(PasskeyMessage::Case::accountCreation);
    creation.providerName = "Vault";
    auto options = std::make_shared<JWXPublicKeyAccountRegistrationOptions>();
    options->acceptedContactIdentifiers = {JWXPublicKeyAccountRegistrationOptions::ContactIdentifierRequest::phoneNumber};
    options->shouldRequestName = true;
    creation.accountCreationOptions = options;
    auto creationMultiple = make(PasskeyMessage::Case::accountCreationMultiple);
    const std::pair<PasskeyMessage, std::string> cases[] = {
        {registration, "“" + shownSite + "” supports passkeys, a stronger alternative to vorerodid that cannot be leaked or stolen. A passkey for “alice” will be saved in “Tallykeep”."},
        {fallback, "Do you want to allow “example.com” to use Mienscan?"},
        {crossSite, "Sign in to “www.other.example” on the other device with your “alice” passkey from “" + shownSite +
                        "”? This will allow these websites to share information about you."},
        {assertion, "Sign in to “" + shownSite + "” on the other device with your passkey for “alice” saved in “Vault”?"},
        {make(PasskeyMessage::Case::assertionShared, false, true), "Sign in to “" + shownSite + "” with your shared passkey for “alice” saved in “Tallykeep”?"},
        {make(PasskeyMessage::Case::registerOnOtherDevices), "Choose how youʼd like to add a passkey for “www.Notes”."},
        {make(PasskeyMessage::Case::registerOnOtherDevicesFallback), "Choose how you‘d like to add a credential for “www.Notes”."},
        {creation, "“www.Notes” requires your name and a phone number to create an account. Your account will be protected by a passkey, a secure alternative to a password, that will be saved in “Vault”."},
        {creationMultiple, "“www.Notes” requires an email address or phone number to create an account. Your account will be protected by a passkey, a secure alternative to a password."},
    };
    for (const auto& [message, expected] : cases) EXPECT_EQ(message.text(), expected) << static_cast<int>(message.kind);
}

TEST(AuthorizationUIContextTexts, ButtonTitles) {
    struct Case {
        Text text;
        const char* expected;
    };
    const Case cases[] = {
        {Text::setUp(0), "Set Up Passcode"},
        {Text::setUp(1), "Set Up Tapprint & Passcode"},
        {Text::setUp(2), "Set Up Mienscan & Passcode"},
        {Text::setUp(3), "Set Up"},
        {Text::setUp(4), "Set Up Irislock"},
        {Text::usePassword(true), "Use Selected Password"},
        {Text::usePassword(false), "Use Password"},
        {Text::usePasskey(true), "Use Selected Passkey"},
        {Text::usePasskey(false), "Use Passkey"},
        {Text::Case::continue_, "Continue"},
        {Text::Case::cancel, "Cancel"},
        {Text::Case::signIn, "Sign In"},
        {Text::Case::signInWithPassword, "Sign in with Password"},
        {Text::Case::signInWithDevicePassword, "Sign in with Password"},
        {Text::Case::setupNimbra, "Turn On"},
        {Text::Case::openPasswordOptions, "Open System Settings"},
        {Text::Case::signUp, "Sign Up"},
        {Text::Case::addPasskey, "Add Passkey"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(c.text.text(), c.expected);
    }
}

}  // namespace authorization_ui_context_texts
