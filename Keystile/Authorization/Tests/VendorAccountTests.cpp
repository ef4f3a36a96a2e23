// The vendor-account button, the credential state and revocation notices through the
// vendor's sign-in service, and the conversions to and from the service's values.
#include <gtest/gtest.h>

#include "Keystile/Authorization/HZAuthorization.h"
#include "Keystile/Authorization/HZAuthorizationError.h"
#include "Keystile/Authorization/HZAuthorizationPasswordProvider.h"
#include "Keystile/Authorization/HZAuthorizationZanticIDButton.h"
#include "Keystile/Authorization/HZAuthorizationZanticIDCredential.h"
#include "Keystile/Authorization/HZAuthorizationZanticIDProvider.h"
#include "Keystile/Authorization/HZZanticIDFrameworkConversion.h"
#include "Outside/Base/NotificationCenter.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Keystile/Authorization/ProviderData/HZPasswordCredential.h"
#include "Keystile/Authorization/Tests/ControllerTestSupport.h"
#include "Outside/UI/Inspector.h"
#include "Outside/UI/Pressing.h"
#include "Outside/VendorAccounts/SignInController.h"

using namespace outside::keystile::zanticid;

// Calls the button, the provider and the conversion functions and compares codes, states, archives
// and pixels with literal values. The button is driven both by mouse calls on the object itself
// and through its view in an Inspector, and both ways end in the same highlight, animation list,
// display revision and action. The service tests share a fixture whose store stands for the
// signed-in user, and each asynchronous answer there is read after the scheduler has been run
// until idle. The last two tests need no scheduler: the notice handler and the conversions have
// answered by the time they return.
TEST(VendorAccountButton, TypesStylesAndRadius) {
    const auto framed = HZAuthorizationZanticIDButton::initWithFrame();
    EXPECT_EQ(framed->type(), 0);
    EXPECT_EQ(framed->style(), 2);
    EXPECT_EQ(framed->cornerRadius(), 6.0);

    struct Case {
        std::int64_t type, style, typeCode, styleCode;
        const char* label;
    };
    // The codes given to the framework are not the button's own: type 1 becomes 2 and type 2
    // becomes 1, while styles 0 to 2 keep their number. The last row holds values outside both
    // ranges, where type 9 falls back to 0 and style 7 to 2, the same pair a button made from a
    // frame starts with.
    const Case cases[] = {
        {0, 0, 0, 0, "Sign in with Zantic"},
        {1, 1, 2, 1, "Continue with Zantic"},
        {2, 2, 1, 2, "Sign up with Zantic"},
        {9, 7, 0, 2, "Sign in with Zantic"},
    };
    for (const auto& c : cases) {
        const auto button = HZAuthorizationZanticIDButton::buttonWithType(c.type, c.style);
        EXPECT_EQ(button->frameworkTypeCode(), c.typeCode) << c.type;
        EXPECT_EQ(button->frameworkStyleCode(), c.styleCode) << c.style;
        EXPECT_EQ(button->accessibilityLabel(), c.label) << c.type;
    }

    // Type and style come back from the archive, but the radius does not: the decoded button has
    // 0, not the 6 a new button starts with.
    auto bytes = outside::KeyedArchiver::archivedData(*HZAuthorizationZanticIDButton::buttonWithType(1, 0));
    ASSERT_TRUE(bytes.ok());
    auto back = outside::KeyedUnarchiver::unarchivedObjectOfClasses<HZAuthorizationZanticIDButton>(*bytes, {HZAuthorizationZanticIDButton::kClassName});
    ASSERT_TRUE(back.ok());
    EXPECT_EQ((*back)->type(), 1);
    EXPECT_EQ((*back)->style(), 0);
    EXPECT_EQ((*back)->cornerRadius(), 0.0);

    // The count rises by one for two calls because the second sets the radius that is already
    // there. Only a real change, here 6 to 10, asks for a redraw.
    const auto before = framed->displayRevision.get();
    framed->setCornerRadius(10);
    framed->setCornerRadius(10);
    EXPECT_EQ(framed->displayRevision.get(), before + 1);
}

TEST(VendorAccountButton, PressDimsAndReleaseInsideActs) {
    outside::dispatch::TestScheduler scheduler;
    const auto button = HZAuthorizationZanticIDButton::buttonWithType(1, 0);
    int actions = 0;
    button->action = [&] { ++actions; };

    button->mouseDown(10, 10);
    EXPECT_TRUE(button->isHighlighted());
    EXPECT_EQ(button->highlightWhite(), 0.6);
    EXPECT_EQ(button->highlightFilter(), (HZAuthorizationZanticIDButton::HighlightFilter{"highlightFilter", 0.6, 1.0}));
    button->mouseDown(12, 12);  // already highlighted: no second animation
    // x = 500 lies far outside the 130-point width. Dragging there ends the highlight but not the
    // press, which lasts until the release.
    button->mouseDragged(500, 10);
    EXPECT_FALSE(button->isHighlighted());
    button->mouseUp(500, 10);  // released outside: no action
    EXPECT_EQ(actions, 0);
    button->mouseDown(10, 10);
    button->mouseUp(10, 10);
    EXPECT_FALSE(button->isHighlighted());
    EXPECT_EQ(actions, 1);
    // Each change animates the filter's colour from where it was, over 0.15 s, keeping the end.
    using Animation = HZAuthorizationZanticIDButton::LayerAnimation;
    const auto animation = [](double from, double to) { return Animation{"filters.highlightFilter.inputColor", from, to, 1.0, 0.15, true, true}; };
    // Four entries for the whole sequence: press, drag out, press, release. The second mouseDown
    // and the release outside add none, since the highlight was already in the state they ask for.
    // Each entry starts at the value where the one before it ended.
    EXPECT_EQ(button->animations(), (std::vector<Animation>{animation(1.0, 0.6), animation(0.6, 1.0), animation(1.0, 0.6), animation(0.6, 1.0)}));

    // A press through the view runs the same action closure, so the count goes on from 1 to 2.
    outside::ui::Inspector ui(outside::ui::Element(HZAuthorizationZanticIDButtonView{button}));
    auto shown = ui.byId("HZAuthorizationZanticIDButton");
    EXPECT_EQ(shown.accessibilityLabel(), "Continue with Zantic");
    ASSERT_TRUE(shown.press());
    EXPECT_EQ(actions, 2);

    // It draws the vendor's artwork: 130×30 points at scale 2, white (style 0) with its corners
    // cut at radius 6, and darker while highlighted.
    const auto drawn = [&] {
        // Reads the bitmap anew on each call, because a redraw may replace it. With no bitmap it
        // gives an empty image, so the isValid() check fails instead of a null pointer being
        // followed.
        const auto* bitmap = ui.byKind(outside::ui::Kind::image).style("bitmap").get<outside::ui::BitmapImage>();
        return bitmap ? *bitmap : outside::ui::BitmapImage{};
    };
    auto art = drawn();
    ASSERT_TRUE(art.isValid());
    EXPECT_EQ(art.pixelWidth, 260);
    EXPECT_EQ(art.pixelHeight, 60);
    EXPECT_EQ(art.scale, 2.0);
    // Byte 3 is the alpha of the first pixel, as each pixel takes four bytes in the order red,
    // green, blue, alpha.
    EXPECT_EQ((*art.rgba)[3], 0) << "the corner is cut";
    // Row 30, column 20 of a 260-pixel row: (7800 + 20) * 4 = byte 31280, the red value of a pixel
    // at the left edge's middle height, well clear of the rounded corners.
    const std::size_t inside = (30 * 260 + 20) * 4;
    EXPECT_EQ((*art.rgba)[inside], 255);
    button->setHighlighted(true);
    // The highlight changes the button, and the view shows it after this update, so the bitmap is
    // fetched again afterwards.
    ui.update();
    art = drawn();
    // 255 * 0.6 = 153. The multiplication touches the colour alone, so alpha three bytes further
    // on stays 255.
    EXPECT_EQ((*art.rgba)[inside], 153) << "multiplied by white 0.6";
    EXPECT_EQ((*art.rgba)[inside + 3], 255);
}

// The shown button takes the pointer: a press highlights it, leaving it while pressed takes the
// highlight away and a release there sends nothing; a click highlights and then sends the
// action. It draws for the bounds it is laid out with.
TEST(VendorAccountButton, TheShownButtonTracksThePointerAndItsBounds) {
    const auto button = HZAuthorizationZanticIDButton::buttonWithType(0, 2);
    int actions = 0;
    button->action = [&] { ++actions; };
    outside::ui::Inspector ui(outside::ui::Element(HZAuthorizationZanticIDButtonView{button}));
    auto shown = ui.byId("HZAuthorizationZanticIDButton");

    // The press state is set on the shown element and the button is looked at after an update,
    // whereas the hover calls below take effect at once.
    ASSERT_TRUE(outside::ui::setPressing(shown, true));
    ui.update();
    EXPECT_TRUE(button->isHighlighted());
    ASSERT_TRUE(shown.hover(false));
    EXPECT_FALSE(button->isHighlighted());
    ASSERT_TRUE(shown.hover(true));
    EXPECT_TRUE(button->isHighlighted());
    // The pointer is moved out again before the release, so that the release counts as one
    // outside: tracking ends and the action count stays 0.
    ASSERT_TRUE(shown.hover(false));
    outside::ui::setPressing(shown, false);
    ui.update();
    EXPECT_FALSE(button->isTracking());
    EXPECT_EQ(actions, 0);
    shown.hover(true);  // not pressed: nothing to track
    EXPECT_FALSE(button->isHighlighted());

    ASSERT_TRUE(outside::ui::setPressing(shown, true));
    ui.update();
    EXPECT_TRUE(button->isHighlighted());
    // A click is the end of pressing followed by press(). Together they must take the highlight
    // away and run the action exactly once, not once for each of the two calls.
    outside::ui::setPressing(shown, false);
    ASSERT_TRUE(shown.press());
    EXPECT_FALSE(button->isHighlighted());
    EXPECT_EQ(actions, 1);
    using Animation = HZAuthorizationZanticIDButton::LayerAnimation;
    ASSERT_FALSE(button->animations().empty());
    EXPECT_EQ(button->animations().back(), (Animation{"filters.highlightFilter.inputColor", 0.6, 1.0, 1.0, 0.15, true, true}));

    // A new size has to raise the revision, or the view would go on showing the bitmap drawn for
    // the old bounds. At scale 2, 200 by 50 points give 400 by 100 pixels.
    const auto revision = button->displayRevision.get();
    button->layout(200, 50);
    EXPECT_GT(button->displayRevision.get(), revision);
    ui.update();
    const auto* bitmap = ui.byKind(outside::ui::Kind::image).style("bitmap").get<outside::ui::BitmapImage>();
    ASSERT_TRUE(bitmap);
    EXPECT_EQ(bitmap->pixelWidth, 400);
    EXPECT_EQ(bitmap->pixelHeight, 100);
    button->mouseDown(190, 45);  // inside the new bounds, outside the first ones
    EXPECT_TRUE(button->isHighlighted());
}

namespace {

// Member order matters here. The store reference points into app, so app has to be built first,
// and the scheduler comes before both so that it is still there while app is torn down.
class VendorAccountServiceTest : public ::testing::Test {
protected:
    // Turns the callback query into a plain return value by running the scheduler until nothing is
    // left to do. If the callback never ran the state is -1, which matches none of the expected
    // states 0, 1 and 2.
    std::pair<std::int64_t, std::optional<outside::Error>> credentialState(const std::string& userID) {
        std::optional<std::pair<std::int64_t, std::optional<outside::Error>>> out;
        HZAuthorizationZanticIDProvider().getCredentialStateForUserID(userID, [&](std::int64_t state, auto error) { out.emplace(state, error); });
        scheduler.runUntilIdle();
        return out.value_or(std::pair<std::int64_t, std::optional<outside::Error>>{-1, std::nullopt});
    }

    outside::dispatch::TestScheduler scheduler;
    test::RegisteredVendorApp app;
    const std::shared_ptr<outside::vendoraccounts::VendorAccountStore>& store = app.store;
};

}  // namespace

TEST_F(VendorAccountServiceTest, CredentialStateAndRevocationComeFromTheService) {
    // The identifier is worked out from the account and the app's bundle identifier, so it is
    // known before any sign-in. The state turning to 1 further down shows that the service uses
    // the same one.
    const std::string userID = outside::vendoraccounts::AuthorizationController::userIdentifier("001", "com.example.Notes");
    // State 2 without an error: an account is present but has not signed in to this app. The end
    // of this test reaches the same state with an error, when there is no account at all.
    EXPECT_EQ(credentialState(userID), (std::pair<std::int64_t, std::optional<outside::Error>>{2, std::nullopt}));

    std::optional<outside::Result<outside::vendoraccounts::AuthorizationResult>> signedIn;
    outside::vendoraccounts::AuthorizationController::make({"w"})->performAuthorization(
        {{outside::vendoraccounts::AuthorizationRequest{}}}, [&](auto r) { signedIn = std::move(r); });
    scheduler.runUntilIdle();
    // The outer optional tells whether the callback ran, the inner result whether the sign-in
    // worked. Both are needed before the state is asked for again.
    ASSERT_TRUE(signedIn && signedIn->ok());
    EXPECT_EQ(credentialState(userID).first, 1);

    // The user revokes the sign-in: the app hears of it, and the state follows.
    int posted = 0;
    auto subscription = outside::NotificationCenter::defaultCenter().addObserver(
        std::string(HZAuthorizationZanticIDProviderCredentialRevokedNotification), nullptr, nullptr, [&](const auto&) { ++posted; });
    std::optional<outside::Status> revoked;
    outside::vendoraccounts::SignInController(store).revokeWithContext({"001", outside::vendoraccounts::SignInAccount{"com.example.Notes", userID, "Notes"}},
                                                                      [&](outside::Status s) { revoked = std::move(s); });
    // One run delivers both the answer to the revocation and the notice to the app, so both can be
    // checked right after it.
    scheduler.runUntilIdle();
    ASSERT_TRUE(revoked && *revoked);
    EXPECT_EQ(posted, 1);
    EXPECT_EQ(credentialState(userID).first, 0);

    // Signed out: not found, with code 1000.
    ASSERT_TRUE(store->setPrimaryAccount(std::nullopt));
    // The identifier is still the one used above. What changed is the missing primary account,
    // which adds the error to state 2.
    const auto [state, error] = credentialState(userID);
    EXPECT_EQ(state, 2);
    ASSERT_TRUE(error);
    EXPECT_TRUE(error->is(HZAuthorizationErrorDomain, 1000));
    EXPECT_TRUE(error->userInfo.empty());
}

TEST(VendorAccountCredentialState, ChangeNoticesAndTheStateMapping) {
    // A notice without a report is a revocation the app hears of; one with a report is not ours.
    int posted = 0;
    auto subscription = outside::NotificationCenter::defaultCenter().addObserver(
        std::string(HZAuthorizationZanticIDProviderCredentialRevokedNotification), nullptr, nullptr, [&](const auto&) { ++posted; });
    std::vector<bool> handled;
    HZAuthorizationZanticIDProvider::credentialStateDidChange(std::nullopt, [&](bool h, auto error) {
        handled.push_back(h);
        EXPECT_FALSE(error);
    });
    // An empty dictionary still counts as a report. What decides is whether a value is present,
    // not what it holds, so this call answers false and posts nothing.
    HZAuthorizationZanticIDProvider::credentialStateDidChange(outside::Value(outside::Value::Dictionary{}), [&](bool h, auto error) {
        handled.push_back(h);
        EXPECT_FALSE(error);
    });
    EXPECT_EQ(handled, (std::vector<bool>{true, false}));
    EXPECT_EQ(posted, 1);

    struct Case {
        std::int64_t framework;
        bool reportedError;
        std::int64_t state;
        bool error;
    };
    // Codes 0 to 3 pass through, 4 and 5 both become 1, and the unknown 6 becomes 2 with an error.
    // A reported error comes through with state 2 but is dropped for code 4, so callers cannot
    // rely on seeing each one.
    const Case cases[] = {{0, false, 0, false}, {1, false, 1, false}, {2, false, 2, false}, {2, true, 2, true},
                          {3, false, 3, false}, {4, true, 1, false}, {5, false, 1, false}, {6, false, 2, true}};
    for (const auto& c : cases) {
        const auto [state, error] = credentialStateFromFramework(c.framework, c.reportedError);
        EXPECT_EQ(state, c.state) << c.framework;
        EXPECT_EQ(error.has_value(), c.error) << c.framework;
        if (error) {
            EXPECT_TRUE(error->is(HZAuthorizationErrorDomain, 1000));
            EXPECT_TRUE(error->userInfo.empty());
        }
    }
}

TEST(VendorAccountConversions, RequestsResultsAndCredentials) {
    auto request = HZAuthorizationZanticIDProvider().createRequest();
    request->setUser("user-1");
    request->setNonce("n");
    // "openid" has no counterpart in the service and is left out, and "full_name" becomes
    // "fullName". The order of the others is kept.
    request->setRequestedScopes(std::vector<std::string>{"email", "openid", "full_name"});
    const auto out = frameworkRequest(*request);
    EXPECT_EQ(out.userIdentifier, "user-1");
    EXPECT_EQ(out.nonce, "n");
    EXPECT_FALSE(out.state);
    EXPECT_EQ(out.requestedScopes, (std::vector<std::string>{"email", "fullName"}));

    HZZanticIDFrameworkCredential framework;
    framework.userIdentifier = "user-1";
    // The way back mirrors the request: "fullName" becomes "full_name" and the unknown "other" is
    // dropped.
    framework.authorizedScopes = {"fullName", "email", "other"};
    framework.identityToken = outside::Data{1};
    framework.state = "s";
    framework.userInformation = outside::vendoraccounts::UserInformation{"a@example.com", "Doe", "Ann", 2};
    const auto credential = credentialFromFramework(framework);
    EXPECT_EQ(credential->user(), "user-1");
    EXPECT_EQ(credential->authorizedScopes(), (std::vector<std::string>{"full_name", "email"}));
    EXPECT_EQ(credential->identityToken(), outside::Data{1});
    EXPECT_EQ(credential->state(), "s");
    EXPECT_EQ(credential->email(), "a@example.com");
    ASSERT_TRUE(credential->fullName() && credential->fullName()->asDictionary());
    // A family name that is not a string is compared as empty text, so the check fails without a
    // null pointer being followed.
    EXPECT_EQ(credential->fullName()->asDictionary()->at("familyName").asString() ? *credential->fullName()->asDictionary()->at("familyName").asString() : "",
              "Doe");
    EXPECT_EQ(credential->userAgeRange(), 2);
    // The framework credential was given no such status, and the converted one reports 0 for it.
    EXPECT_EQ(credential->realUserStatus(), 0);

    // The e-mail address comes from the user information alone, so a credential without that part
    // has none.
    framework.userInformation.reset();
    EXPECT_FALSE(credentialFromFramework(framework)->email());

    // The requests the service is given, and the authorizations its results make.
    const auto converted = frameworkRequests({request, HZAuthorizationPasswordProvider().createRequest(),
                                              std::make_shared<HZAuthorizationOpenIDRequest>(nullptr)});
    // Three requests go in and two come out: the OpenID request has no form the service takes and
    // is skipped, while the others keep their order.
    ASSERT_EQ(converted.size(), 2u);
    EXPECT_EQ(std::get<HZZanticIDFrameworkRequest>(converted[0]).userIdentifier, "user-1");
    EXPECT_TRUE(std::holds_alternative<outside::vendoraccounts::PasswordRequest>(converted[1]));
    // Each authorization pairs a credential with the provider of its kind, and the type of the
    // framework value picks the pair.
    auto vendor = authorizationFromFramework(framework);
    EXPECT_TRUE(std::dynamic_pointer_cast<HZAuthorizationZanticIDProvider>(vendor->provider()));
    EXPECT_EQ(std::dynamic_pointer_cast<HZAuthorizationZanticIDCredential>(vendor->credential())->user(), "user-1");
    auto password = authorizationFromFramework(outside::vendoraccounts::PasswordCredential{"ann", "pw"});
    EXPECT_TRUE(std::dynamic_pointer_cast<HZAuthorizationPasswordProvider>(password->provider()));
    const auto pw = std::dynamic_pointer_cast<HZPasswordCredential>(password->credential());
    ASSERT_TRUE(pw);
    EXPECT_EQ(pw->user(), "ann");
    EXPECT_EQ(pw->password(), "pw");
}
