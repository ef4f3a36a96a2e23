#include <gtest/gtest.h>

#include "Keystile/RequestPanes/HZCredentialRequestSecurityKeyViewController.h"
#include "Keystile/RequestPanes/HZPasswordAuthenticationPaneViewController.h"
#include "Keystile/RequestPanes/Tests/TestPaneHeader.h"
#include "Outside/Pinhallow/RequestModel/JWXAuthorizationError.h"
#include "Outside/Pinhallow/RequestModel/JWXPasswordLoginChoice.h"
#include "Outside/UI/Inspector.h"

namespace security_key_panes {

using Strings = HZCredentialRequestSecurityKeyStringUtilities;
using Configuration = HZPasswordAuthenticationPaneViewControllerConfiguration;
using outside::ui::Element;
using outside::ui::Inspector;

const bool registered = (TestPaneHeader::registerForTests(), true);

JWXAuthorizationPresentationContext request(std::size_t allowed, bool registration = false) {
    JWXAuthorizationPresentationContext context;
    context.serviceName = "example.com";
    context.serviceType = JWXAuthorizationServiceTypeWebsite;
    context.isRegistrationRequest = registration;
    context.allowedCredentialsForSecurityKeyAssertion.assign(allowed, outside::Data{1});
    return context;
}

TEST(SecurityKeyPane, ModesTitlesAndMessages) {
    const std::tuple<std::size_t, bool, std::int64_t, const char*, const char*> cases[] = {
        {0, true, 0, "Set Up Security Key", "To set up a security key for “example.com”, insert and activate your security key."},
        {0, false, 1, "Use Security Key", "To continue with “example.com”, insert and activate your security key."},
        {1, false, 1, "Use Security Key", "To continue with “example.com”, insert and activate your security key."},
        {2, false, 2, "Use Security Key", "To continue with “example.com”, insert and activate one of your security keys."},
    };
    for (const auto& [allowed, registration, mode, title, message] : cases) {
        const auto context = request(allowed, registration);
        EXPECT_EQ(Strings::modeForPresentationContext(context), mode);
        EXPECT_EQ(Strings::titleWithPresentationContext(context), title);
        EXPECT_EQ(Strings::messageWithPresentationContext(context), message);
    }
    EXPECT_EQ(Strings::titleWithMode(3), std::nullopt);
    EXPECT_EQ(Strings::messageWithMode(1, "x", 2), std::nullopt);
    auto overridden = request(1);
    overridden.overrideTitle = "";
    overridden.overrideSubtitle = "Touch your key";
    EXPECT_EQ(Strings::titleWithPresentationContext(overridden), "Use Security Key");
    EXPECT_EQ(Strings::messageWithPresentationContext(overridden), "Touch your key");
}

TEST(SecurityKeyPane, ReinsertAndErrors) {
    auto context = request(1);
    context.overrideSubtitle = "ignored when re-inserting";
    context.useAlternativeSecurityKeysIcon = true;
    auto again = HZCredentialRequestSecurityKeyViewController::make(context, true);
    EXPECT_EQ(again->configuration->subtitle(), "To finish, insert and activate your security key again.");
    EXPECT_EQ(again->configuration->icon(), HZTarnIcon::bundleSymbol("SecurityKeysIcon", "Keystile"));
    EXPECT_EQ(HZCredentialRequestSecurityKeyViewController::make(context)->configuration->subtitle(), "ignored when re-inserting");

    context.overrideNoCredentialsErrorTitle = "";
    auto none = HZCredentialRequestSecurityKeyViewController::makePresentingError(context, 5);
    EXPECT_EQ(none->configuration->title(), "No Credentials Found");
    EXPECT_EQ(none->configuration->subtitle(), "No credentials were found for “example.com” on this security key. Try again with a different security key.");
    context.overrideTitle = "Key";
    auto other = HZCredentialRequestSecurityKeyViewController::makePresentingError(context, 8);
    EXPECT_EQ(other->configuration->title(), "Key");
    EXPECT_EQ(other->configuration->subtitle(), descriptionForErrorCode(8));
}

TEST(SecurityKeyPane, ConfigurationsEqualByValue) {
    EXPECT_EQ(Configuration(true, 1, 1), Configuration(true, 1, 1));
    EXPECT_EQ(Configuration(true, 1, 1).hashValue(), Configuration(true, 1, 1).hashValue());
    EXPECT_NE(Configuration(true, 1, 1), Configuration(true, 1, 0));
    auto titled = request(1);
    titled.overrideTitle = "Key";
    EXPECT_NE(Configuration(0, titled), Configuration(0, request(1)));
    EXPECT_EQ(Configuration(false, 1).icon(), HZTarnIcon::internalSymbol("security.key"));
    EXPECT_EQ(Configuration(true, 1).persona(), HZPasswordAuthenticationPaneViewControllerPersonaSecurityKeyNewPIN);
}

TEST(SecurityKeyPane, ManualPasswordEntryIconAndTitle) {
    const auto password = [](std::optional<std::string> bundle) {
        return std::make_shared<JWXPasswordLoginChoice>(JWXPasswordLoginChoice::Fields{"example.com", "alice", std::move(bundle)});
    };
    auto context = request(0);
    context.appIdentifier = "TEAM.com.example.app";
    EXPECT_EQ(Configuration(3, context).icon(), HZTarnIcon::appIcon(HZAppIcon::passwordManager()));
    context.loginChoices = {password("com.one.app"), password("com.one.app")};
    EXPECT_EQ(Configuration(3, context).icon(), HZTarnIcon::appIcon(HZAppIcon::forBundleIdentifier("com.one.app")));
    context.loginChoices.push_back(password("com.two.app"));
    EXPECT_EQ(Configuration(3, context).icon(), HZTarnIcon::appIcon(HZAppIcon::forBundleIdentifier("TEAM.com.example.app")));
    context.proxiedIconData = outside::Data{7};
    context.proxiedIconScale = 2;
    EXPECT_EQ(Configuration(3, context).icon(), HZTarnIcon::appIcon(HZAppIcon::fromData({7}, 2)));

    context.proxiedAssociatedDomains = {"login.example.com", "example.com"};
    context.proxiedOriginDeviceName = "Phone";
    const Configuration manual(3, context);
    EXPECT_EQ(manual.passwordCredentialSite(), "login.example.com");
    EXPECT_EQ(manual.title(), "Enter your user name and password to sign in to “example.com” on “Phone”.");
    EXPECT_EQ(manual.headerConfiguration()->subtitle(), std::nullopt);
    EXPECT_EQ(Configuration(7, context).icon(), std::nullopt);
}

struct Reported : HZPasswordAuthenticationPaneViewControllerDelegate {
    std::vector<std::string> pins;
    void passwordAuthenticationViewControllerCompletedWithUserEnteredPIN(HZPasswordAuthenticationPaneViewController&, const std::string& pin) override {
        pins.push_back(pin);
    }
};

TEST(SecurityKeyPane, NewPINIsReportedOnlyWhenEnteredTwiceAlike) {
    auto pane = std::make_shared<HZPasswordAuthenticationPaneViewController>(Configuration(true, 1));
    auto reported = std::make_shared<Reported>();
    pane->authenticationDelegate = reported;
    pane->loadView();
    const auto subtitle = [&] { return pane->headerConfiguration()->subtitle(); };
    EXPECT_EQ(subtitle(), "Enter the new PIN you want to unlock your security key.");

    pane->enteredText.set("1234");
    pane->signIn();
    EXPECT_EQ(subtitle(), "Confirm the new PIN you want to unlock your security key.");
    EXPECT_EQ(pane->enteredText.get(), "");
    pane->enteredText.set("4321");
    pane->signIn();
    EXPECT_TRUE(reported->pins.empty());
    EXPECT_EQ(subtitle(), "Enter the new PIN you want to unlock your security key.");
    EXPECT_EQ(pane->enteredText.get(), "");
    EXPECT_FALSE(pane->firstPINForNewPINEntry());

    pane->enteredText.set("1234");
    pane->signIn();
    pane->enteredText.set("1234");
    // The confirm control is the right bar item, pressed with Return.
    Inspector bar(Element(HZBarButtonView{pane->hz_navigationItem()->rightBarButtonItems.at(0)->button()}));
    ASSERT_TRUE(bar.shortcut(outside::ui::KeyboardShortcut::defaultAction()));
    EXPECT_EQ(reported->pins, (std::vector<std::string>{"1234"}));
    EXPECT_EQ(pane->hz_navigationItem()->leftBarButtonItems.at(0)->title(), "Cancel");
}

TEST(SecurityKeyPane, PINEntryReportsAtOnceAndAWrongPINShakes) {
    auto pane = std::make_shared<HZPasswordAuthenticationPaneViewController>(Configuration(false, 1));
    auto reported = std::make_shared<Reported>();
    pane->authenticationDelegate = reported;
    pane->loadView();
    pane->signIn();  // even an empty entry
    EXPECT_EQ(reported->pins, (std::vector<std::string>{""}));

    pane->enteredText.set("0000");
    auto retry = request(1);
    pane->updateWithConfiguration(Configuration(1, retry));
    EXPECT_EQ(pane->shakeCount.get(), 1u);
    EXPECT_EQ(pane->enteredText.get(), "0000");
    auto header = std::dynamic_pointer_cast<TestPaneHeader>(pane->headerPaneContext()->header());
    ASSERT_TRUE(header);
    EXPECT_EQ(header->configuration->subtitle(), "The PIN you entered was incorrect. Please try again.");
    EXPECT_EQ(pane->configuration().persona(), HZPasswordAuthenticationPaneViewControllerPersonaSecurityKeyPIN);

    auto manual = std::make_shared<HZPasswordAuthenticationPaneViewController>(Configuration(3, request(0)));
    manual->loadView();
    EXPECT_FALSE(manual->signInButton()->isEnabled.get());
    EXPECT_EQ(manual->signInButton()->buttonText(), "Sign In");
}

}  // namespace security_key_panes
