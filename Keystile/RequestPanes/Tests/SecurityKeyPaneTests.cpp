/*
 * Checks the texts, icons and behaviour of the panes that ask for a security key, its PIN or a
 * password typed by hand. A presentation context is turned into a mode, the mode into a title and
 * message, and a configuration carries these to the pane and its header. The PIN tests then type
 * into the pane's field, call signIn and read what the delegate received. The last test puts the
 * pane into a view graph and drives the scheduler to follow the shake frame by frame. The tests
 * that drive a pane load its view before they use its field or button.
 */
#include <gtest/gtest.h>

#include "Keystile/RequestPanes/HZCredentialRequestSecurityKeyViewController.h"
#include "Keystile/RequestPanes/HZPasswordAuthenticationPaneViewController.h"
#include "Keystile/RequestPanes/Tests/TestPaneHeader.h"
#include "Outside/Pinhallow/RequestModel/JWXAuthorizationError.h"
#include "Outside/Pinhallow/RequestModel/JWXPasswordLoginChoice.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/UI/Inspector.h"
#include "Outside/UI/ViewGraph.h"

namespace security_key_panes {

using Strings = HZCredentialRequestSecurityKeyStringUtilities;
using Configuration = HZPasswordAuthenticationPaneViewControllerConfiguration;
using outside::ui::Element;
using outside::ui::Inspector;

// The comma expression registers the test header as a side effect of initialising this constant.
// The cast to TestPaneHeader in the PIN test relies on it.
const bool registered = (TestPaneHeader::registerForTests(), true);

// Builds the smallest context the text functions need. The allowed credentials are copies of one
// value because only their number matters here.
JWXAuthorizationPresentationContext request(std::size_t allowed, bool registration = false) {
    JWXAuthorizationPresentationContext context;
    context.serviceName = "example.com";
    context.serviceType = JWXAuthorizationServiceTypeWebsite;
    context.isRegistrationRequest = registration;
    context.allowedCredentialsForSecurityKeyAssertion.assign(allowed, outside::Data{1});
    return context;
}

TEST(SecurityKeyPane, ModesTitlesAndMessages) {
    // A registration gives mode 0. Otherwise the number of allowed credentials decides: none or
    // one gives mode 1, two give mode 2, whose message says "one of your security keys". The title
    // does not tell modes 1 and 2 apart.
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
    // Modes run from 0 to 2; outside that range there is no title, and callers must expect an
    // empty optional.
    EXPECT_EQ(Strings::titleWithMode(3), std::nullopt);
    // The mode is valid here, but the last argument is a service type without a text, so the
    // message is missing as well.
    EXPECT_EQ(Strings::messageWithMode(1, "x", 2), std::nullopt);
    auto overridden = request(1);
    overridden.overrideTitle = "";
    overridden.overrideSubtitle = "Touch your key";
    EXPECT_EQ(Strings::titleWithPresentationContext(overridden), "Use Security Key");
    // An override subtitle replaces the whole message, service name included.
    EXPECT_EQ(Strings::messageWithPresentationContext(overridden), "Touch your key");
}

// A phone's texts add the NFC hint; the key still ends in the service type's note, so an app and
// a website get the same English text. Other device classes get the plain texts.
TEST(SecurityKeyPane, APhonesTextsCarryTheNFCHint) {
    // Starts with a space because it is appended directly to the finished sentence.
    const char* hint = " If you have an NFC key, bring it near the top of this Pocketa.";
    struct Case {
        std::int64_t mode;
        const char* plain;
    } cases[] = {
        {0, "To set up a security key for “Notes”, insert and activate your security key."},
        {1, "To continue with “Notes”, insert and activate your security key."},
        {2, "To continue with “Notes”, insert and activate one of your security keys."},
    };
    for (const auto& c : cases) {
        // Running both service types over the same expected text shows that the type does not
        // change the English wording.
        for (const auto type : {JWXAuthorizationServiceTypeApp, JWXAuthorizationServiceTypeWebsite}) {
            SCOPED_TRACE(std::to_string(c.mode) + " " + std::to_string(type));
            EXPECT_EQ(Strings::messageWithMode(c.mode, "Notes", type, KRTDevice::phoneDeviceClass), std::string(c.plain) + hint);
            EXPECT_EQ(Strings::messageWithMode(c.mode, "Notes", type, KRTDevice::tabletDeviceClass), c.plain);
            // Without a device class the plain text is used, so a caller that wants the hint has
            // to pass the phone class.
            EXPECT_EQ(Strings::messageWithMode(c.mode, "Notes", type), c.plain);
        }
    }
    // The hint is not shown on its own: where the base message is missing, the phone class gives
    // nothing either.
    EXPECT_EQ(Strings::messageWithMode(1, "Notes", 2, KRTDevice::phoneDeviceClass), std::nullopt);
    EXPECT_EQ(Strings::activateSecurityKeyAgainMessageText(KRTDevice::phoneDeviceClass),
              std::string("To finish, insert and activate your security key again.") + hint);
    EXPECT_EQ(Strings::activateSecurityKeyAgainMessageText(KRTDevice::desktopDeviceClass), "To finish, insert and activate your security key again.");
}

// Without a context: no override title; re-inserting shows the activate-again text, else the
// mode's message; the error pane without overrides shows the error's own texts.
TEST(SecurityKeyPane, PanesMadeWithoutAContext) {
    using Pane = HZCredentialRequestSecurityKeyViewController;
    // The second argument is the mode and the last one says that the key is being inserted again.
    // Mode 1 still sets the title, while the subtitle is the activate-again text and no longer
    // names the service.
    auto again = Pane::make(0, 1, "Notes", JWXAuthorizationServiceTypeApp, true);
    EXPECT_EQ(again->configuration->title(), "Use Security Key");
    EXPECT_EQ(again->configuration->subtitle(), "To finish, insert and activate your security key again.");
    auto first = Pane::make(0, 0, "Notes", JWXAuthorizationServiceTypeApp, false);
    EXPECT_EQ(first->configuration->title(), "Set Up Security Key");
    EXPECT_EQ(first->configuration->subtitle(), "To set up a security key for “Notes”, insert and activate your security key.");
    auto none = Pane::makePresentingError(0, 1, "Notes", JWXAuthorizationServiceTypeApp, Pane::noCredentialsErrorCode);
    EXPECT_EQ(none->configuration->title(), "No Credentials Found");
}

TEST(SecurityKeyPane, ReinsertAndErrors) {
    auto context = request(1);
    // Stays set for the whole test. It shows in the pane for a first insertion, but neither in the
    // re-insertion pane nor in the error panes.
    context.overrideSubtitle = "ignored when re-inserting";
    context.useAlternativeSecurityKeysIcon = true;
    auto again = HZCredentialRequestSecurityKeyViewController::make(context, true);
    EXPECT_EQ(again->configuration->subtitle(), "To finish, insert and activate your security key again.");
    // The flag in the context swaps the usual symbol for an image from the framework's own bundle.
    EXPECT_EQ(again->configuration->icon(), HZTarnIcon::bundleSymbol("SecurityKeysIcon", "Keystile"));
    EXPECT_EQ(HZCredentialRequestSecurityKeyViewController::make(context)->configuration->subtitle(), "ignored when re-inserting");

    context.overrideNoCredentialsErrorTitle = "";
    auto none = HZCredentialRequestSecurityKeyViewController::makePresentingError(context, 5);
    EXPECT_EQ(none->configuration->title(), "No Credentials Found");
    // For code 5 the text is built with the service name from the context, unlike the general
    // description used for code 8 below.
    EXPECT_EQ(none->configuration->subtitle(), "No credentials were found for “example.com” on this security key. Try again with a different security key.");
    context.overrideTitle = "Key";
    // For another error the context's title override is used, but the subtitle is the error's
    // description even though a subtitle override is set as well.
    auto other = HZCredentialRequestSecurityKeyViewController::makePresentingError(context, 8);
    EXPECT_EQ(other->configuration->title(), "Key");
    EXPECT_EQ(other->configuration->subtitle(), descriptionForErrorCode(8));
}

TEST(SecurityKeyPane, ConfigurationsEqualByValue) {
    EXPECT_EQ(Configuration(true, 1, 1), Configuration(true, 1, 1));
    // Equal configurations must hash alike, or looking one up in a hashed container would miss it.
    EXPECT_EQ(Configuration(true, 1, 1).hashValue(), Configuration(true, 1, 1).hashValue());
    // Differs in the third argument alone, which is enough to make the two unequal.
    EXPECT_NE(Configuration(true, 1, 1), Configuration(true, 1, 0));
    auto titled = request(1);
    titled.overrideTitle = "Key";
    // The context takes part in the comparison: these two differ only in the override title.
    EXPECT_NE(Configuration(0, titled), Configuration(0, request(1)));
    EXPECT_EQ(Configuration(false, 1).icon(), HZTarnIcon::internalSymbol("security.key"));
    // With a bool first, true means choosing a new PIN and false entering the existing one.
    EXPECT_EQ(Configuration(true, 1).persona(), HZPasswordAuthenticationPaneViewControllerPersonaSecurityKeyNewPIN);
}

// Changes one context step by step, so each icon check builds on the fields set before it, and
// reordering the steps would change what is tested.
TEST(SecurityKeyPane, ManualPasswordEntryIconAndTitle) {
    const auto password = [](std::optional<std::string> bundle) {
        return std::make_shared<JWXPasswordLoginChoice>(JWXPasswordLoginChoice::Fields{"example.com", "alice", std::move(bundle)});
    };
    auto context = request(0);
    context.appIdentifier = "TEAM.com.example.app";
    // The app identifier is already set but not used yet: without login choices the password
    // manager's icon is shown.
    EXPECT_EQ(Configuration(3, context).icon(), HZTarnIcon::appIcon(HZAppIcon::passwordManager()));
    // Two passwords from one app count as one source, so that app's icon is shown.
    context.loginChoices = {password("com.one.app"), password("com.one.app")};
    EXPECT_EQ(Configuration(3, context).icon(), HZTarnIcon::appIcon(HZAppIcon::forBundleIdentifier("com.one.app")));
    // Now com.one.app and com.two.app both offer a password. No single source is left, and the
    // icon falls back to the requesting app's identifier.
    context.loginChoices.push_back(password("com.two.app"));
    EXPECT_EQ(Configuration(3, context).icon(), HZTarnIcon::appIcon(HZAppIcon::forBundleIdentifier("TEAM.com.example.app")));
    // Icon data sent along with the request wins over login choices and app identifier, which are
    // both still set at this point.
    context.proxiedIconData = outside::Data{7};
    context.proxiedIconScale = 2;
    EXPECT_EQ(Configuration(3, context).icon(), HZTarnIcon::appIcon(HZAppIcon::fromData({7}, 2)));

    context.proxiedAssociatedDomains = {"login.example.com", "example.com"};
    context.proxiedOriginDeviceName = "Phone";
    const Configuration manual(3, context);
    // The password belongs to the first associated domain, while the title below shows the service
    // name. Swapping the two domains would change the site but not the title.
    EXPECT_EQ(manual.passwordCredentialSite(), "login.example.com");
    EXPECT_EQ(manual.title(), "Enter your user name and password to sign in to “example.com” on “Phone”.");
    EXPECT_EQ(manual.headerConfiguration()->subtitle(), std::nullopt);
    // A value without an icon gives an empty optional, not some default picture.
    EXPECT_EQ(Configuration(7, context).icon(), std::nullopt);
}

// Collects the reported PINs in order, so a test can check both the value and how often it was
// reported.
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
    // Reads the header configuration afresh on each call, because the pane changes the subtitle as
    // the entry moves from one step to the next.
    const auto subtitle = [&] { return pane->headerConfiguration()->subtitle(); };
    EXPECT_EQ(subtitle(), "Enter the new PIN you want to unlock your security key.");

    pane->secureTextField()->stringValue.set("1234");
    // The first entry is only remembered. The pane asks for confirmation and has nothing to report
    // yet.
    pane->signIn();
    EXPECT_EQ(subtitle(), "Confirm the new PIN you want to unlock your security key.");
    EXPECT_EQ(pane->secureTextField()->stringValue.get(), "");
    // 1234 followed by 4321 does not match: nothing is reported and the pane goes back to its
    // first question.
    pane->secureTextField()->stringValue.set("4321");
    pane->signIn();
    EXPECT_TRUE(reported->pins.empty());
    EXPECT_EQ(subtitle(), "Enter the new PIN you want to unlock your security key.");
    EXPECT_EQ(pane->secureTextField()->stringValue.get(), "");
    // The remembered PIN must be dropped too. If 1234 were kept, the next single entry of 1234
    // would count as its confirmation.
    EXPECT_FALSE(pane->firstPINForNewPINEntry());

    pane->secureTextField()->stringValue.set("1234");
    pane->signIn();
    pane->secureTextField()->stringValue.set("1234");
    // The confirm control is the right bar item, pressed with Return.
    Inspector bar(Element(HZBarButtonView{pane->hz_navigationItem()->rightBarButtonItems.at(0)->button()}));
    // Pressing Return through the bar button has to take the same path as signIn; this press is
    // the confirmation.
    ASSERT_TRUE(bar.shortcut(outside::ui::KeyboardShortcut::defaultAction()));
    // Typed twice but reported once.
    EXPECT_EQ(reported->pins, (std::vector<std::string>{"1234"}));
    EXPECT_EQ(pane->hz_navigationItem()->leftBarButtonItems.at(0)->title(), "Cancel");
}

TEST(SecurityKeyPane, PINEntryReportsAtOnceAndAWrongPINShakes) {
    // For an existing PIN there is nothing to confirm, so the first signIn already reports.
    auto pane = std::make_shared<HZPasswordAuthenticationPaneViewController>(Configuration(false, 1));
    auto reported = std::make_shared<Reported>();
    pane->authenticationDelegate = reported;
    pane->loadView();
    pane->signIn();  // even an empty entry
    EXPECT_EQ(reported->pins, (std::vector<std::string>{""}));

    // Typed before the update to show that a retry leaves the entry in the field for correction,
    // unlike the mismatch of a new PIN.
    pane->secureTextField()->stringValue.set("0000");
    auto retry = request(1);
    // Updating a visible pane with a retry does three things: it shakes the field once, keeps its
    // text and gives the header a new subtitle.
    pane->updateWithConfiguration(Configuration(1, retry));
    EXPECT_EQ(pane->secureTextField()->shakeCount.get(), 1u);
    EXPECT_EQ(pane->secureTextField()->stringValue.get(), "0000");
    // Gives null if the pane uses another header class, hence the assertion before it is read.
    auto header = std::dynamic_pointer_cast<TestPaneHeader>(pane->headerPaneContext()->header());
    ASSERT_TRUE(header);
    EXPECT_EQ(header->configuration->subtitle(), "The PIN you entered was incorrect. Please try again.");
    EXPECT_EQ(pane->configuration().persona(), HZPasswordAuthenticationPaneViewControllerPersonaSecurityKeyPIN);

    auto manual = std::make_shared<HZPasswordAuthenticationPaneViewController>(Configuration(3, request(0)));
    manual->loadView();
    // The manual pane starts with nothing typed, and its button stays disabled until there is
    // something to sign in with.
    EXPECT_FALSE(manual->signInButton()->isEnabled.get());
    EXPECT_EQ(manual->signInButton()->buttonText(), "Sign In");
}

// The field as the user sees it: it has keyboard focus once shown, says it holds a password
// (saved passwords are not offered for a security key's PIN), and a wrong PIN moves it to
// and fro through the shake's key frames and back to its place, keeping what was typed.
TEST(SecurityKeyPane, AWrongPINShakesTheShownFieldWhichHasFocusAndHoldsAPassword) {
    using namespace std::chrono_literals;
    using outside::ui::ViewOffset;
    // Only a new PIN lets passwords be filled in; the PIN of an existing key does not.
    struct Case {
        bool newPIN;
        bool autoFill;
        const char* placeholder;
    } cases[] = {{false, false, "PIN"}, {true, true, "New PIN"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.newPIN ? "new PIN" : "PIN");
        // Made anew in each pass and declared before the pane and the inspector, so both are gone
        // before their scheduler is.
        outside::dispatch::TestScheduler scheduler;
        auto pane = std::make_shared<HZPasswordAuthenticationPaneViewController>(Configuration(c.newPIN, 1));
        pane->loadView();
        Inspector shown(Element(HZViewControllerView{pane}));
        // Focus is checked only after the queued work has run and the view has been updated;
        // reading it earlier could miss it.
        scheduler.runUntilIdle();
        shown.update();
        auto field = shown.byId("HZPasswordAuthenticationPane.field");
        ASSERT_TRUE(field);
        EXPECT_EQ(shown.graph().focusedNode(), field.shared());
        const auto contentType = field.style("textContentType");
        // The typed getter gives a null pointer when the style is missing or of another type, so
        // it is asserted before it is read.
        ASSERT_TRUE(contentType.get<std::string>());
        EXPECT_EQ(*contentType.get<std::string>(), "password");
        const auto autoFill = field.style("passwordAutoFill");
        ASSERT_TRUE(autoFill.get<bool>());
        EXPECT_EQ(*autoFill.get<bool>(), c.autoFill);
        // The pane's field is one object: what is shown is what it holds.
        const auto& secure = pane->secureTextField();
        EXPECT_TRUE(secure->isFirstResponder.get());
        EXPECT_EQ(secure->placeholderString, c.placeholder);
        EXPECT_EQ(secure->allowsPasswordAutoFill, c.autoFill);
        EXPECT_EQ(secure->maximumNumberOfLines, 1);
        EXPECT_FALSE(secure->translatesAutoresizingMaskIntoConstraints);

        // Updates the view and looks the field up again on each call, since an earlier result
        // could describe an older state. A field without an offset style counts as being in its
        // place.
        const auto offset = [&] {
            shown.update();
            const auto value = shown.byId("HZPasswordAuthenticationPane.field").style("offset");
            return value.get<ViewOffset>() ? value.get<ViewOffset>()->x : 0.0;
        };
        EXPECT_EQ(offset(), 0);
        pane->secureTextField()->stringValue.set("0000");
        pane->updateWithConfiguration(Configuration(1, request(1)));
        shown.update();
        scheduler.runUntilIdle();
        // Nine key frames over 0.35 s: +6 at the second, -6 at the fourth, back at the last.
        const auto frame = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(0.35 / 8));
        // The first value is read as the shake starts. A frame lasts 0.35 s / 8 = 43.75 ms.
        std::vector<double> seen{offset()};
        scheduler.advance(frame / 2);  // read each frame half-way to the next
        for (int i = 1; i < 9; ++i) {
            // With the half frame already passed, reading i falls at i + 0.5 frames: the first at
            // 65.6 ms, inside the frame at +6, and the last at 371.9 ms, after the end. Reading in
            // the middle keeps rounding at a frame's edge from picking its neighbour.
            scheduler.advance(frame);
            seen.push_back(offset());
        }
        // The values hold for a whole frame and do not blend: half-way between +6 and 0 the field
        // is still at 6, not at 3.
        EXPECT_EQ(seen, (std::vector<double>{0, 6, 0, -6, 0, 6, 0, -6, 0}));
        // A finished shake must take its animation off the layer again, so none is left behind.
        EXPECT_TRUE(pane->secureTextField()->layer->animations.empty());
        EXPECT_EQ(shown.byId("HZPasswordAuthenticationPane.field").fieldValue(), "0000");
    }
}

}  // namespace security_key_panes
