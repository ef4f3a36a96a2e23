// The vendor-account button, the credential state without the framework, and the conversions
// to and from the framework's values.
#include <gtest/gtest.h>

#include "Keystile/Authorization/HZAuthorizationError.h"
#include "Keystile/Authorization/HZAuthorizationZanticIDButton.h"
#include "Keystile/Authorization/HZAuthorizationZanticIDCredential.h"
#include "Keystile/Authorization/HZAuthorizationZanticIDProvider.h"
#include "Keystile/Authorization/HZZanticIDFrameworkConversion.h"
#include "Outside/Base/NotificationCenter.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/UI/Inspector.h"

using namespace outside::keystile::zanticid;

TEST(VendorAccountButton, TypesStylesAndRadius) {
    const auto framed = HZAuthorizationZanticIDButton::initWithFrame();
    EXPECT_EQ(framed->type(), 0);
    EXPECT_EQ(framed->style(), 2);
    EXPECT_EQ(framed->cornerRadius(), 6.0);

    struct Case {
        std::int64_t type, style, typeCode, styleCode;
        const char* label;
    };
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

    auto bytes = outside::KeyedArchiver::archivedData(*HZAuthorizationZanticIDButton::buttonWithType(1, 0));
    ASSERT_TRUE(bytes.ok());
    auto back = outside::KeyedUnarchiver::unarchivedObjectOfClasses<HZAuthorizationZanticIDButton>(*bytes, {HZAuthorizationZanticIDButton::kClassName});
    ASSERT_TRUE(back.ok());
    EXPECT_EQ((*back)->type(), 1);
    EXPECT_EQ((*back)->style(), 0);
    EXPECT_EQ((*back)->cornerRadius(), 0.0);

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
    button->mouseDragged(500, 10);
    EXPECT_FALSE(button->isHighlighted());
    button->mouseUp(500, 10);  // released outside: no action
    EXPECT_EQ(actions, 0);
    button->mouseDown(10, 10);
    button->mouseUp(10, 10);
    EXPECT_FALSE(button->isHighlighted());
    EXPECT_EQ(actions, 1);

    outside::ui::Inspector ui(outside::ui::Element(HZAuthorizationZanticIDButtonView{button}));
    auto shown = ui.byId("HZAuthorizationZanticIDButton");
    EXPECT_EQ(shown.accessibilityLabel(), "Continue with Zantic");
    ASSERT_TRUE(shown.press());
    EXPECT_EQ(actions, 2);
}

TEST(VendorAccountCredentialState, WithoutTheFrameworkIsNotAvailable) {
    int calls = 0;
    HZAuthorizationZanticIDProvider().getCredentialStateForUserID("user-1", [&](std::int64_t state, std::optional<outside::Error> error) {
        ++calls;
        EXPECT_EQ(state, 2);
        ASSERT_TRUE(error);
        EXPECT_TRUE(error->is(HZAuthorizationErrorDomain, 1004));
    });
    EXPECT_EQ(calls, 1);

    // A notice without a report is a revocation the app hears of; one with a report is not ours.
    int posted = 0;
    auto subscription = outside::NotificationCenter::defaultCenter().addObserver(
        std::string(HZAuthorizationZanticIDProviderCredentialRevokedNotification), nullptr, nullptr, [&](const auto&) { ++posted; });
    std::vector<bool> handled;
    HZAuthorizationZanticIDProvider::credentialStateDidChange(std::nullopt, [&](bool h, auto error) {
        handled.push_back(h);
        EXPECT_FALSE(error);
    });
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

TEST(VendorAccountConversions, RequestsAndCredentials) {
    auto request = HZAuthorizationZanticIDProvider().createRequest();
    request->setUser("user-1");
    request->setNonce("n");
    request->setRequestedScopes(std::vector<std::string>{"email", "openid", "full_name"});
    const auto out = frameworkRequest(*request);
    EXPECT_EQ(out.userIdentifier, "user-1");
    EXPECT_EQ(out.nonce, "n");
    EXPECT_FALSE(out.state);
    EXPECT_EQ(out.requestedScopes, (std::vector<std::string>{"email", "fullName"}));

    HZZanticIDFrameworkCredential framework;
    framework.userIdentifier = "user-1";
    framework.authorizedScopes = {"fullName", "email", "other"};
    framework.identityToken = outside::Data{1};
    framework.state = "s";
    framework.userInformation = HZZanticIDFrameworkCredential::UserInformation{"a@example.com", "Doe", "Ann", 2};
    const auto credential = credentialFromFramework(framework);
    EXPECT_EQ(credential->user(), "user-1");
    EXPECT_EQ(credential->authorizedScopes(), (std::vector<std::string>{"full_name", "email"}));
    EXPECT_EQ(credential->identityToken(), outside::Data{1});
    EXPECT_EQ(credential->state(), "s");
    EXPECT_EQ(credential->email(), "a@example.com");
    ASSERT_TRUE(credential->fullName() && credential->fullName()->asDictionary());
    EXPECT_EQ(credential->fullName()->asDictionary()->at("familyName").asString() ? *credential->fullName()->asDictionary()->at("familyName").asString() : "",
              "Doe");
    EXPECT_EQ(credential->userAgeRange(), 2);
    EXPECT_EQ(credential->realUserStatus(), 0);

    framework.userInformation.reset();
    EXPECT_FALSE(credentialFromFramework(framework)->email());
}
