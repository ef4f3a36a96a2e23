// The sign-in button view: the library button it shows for each label and style, and a press
// that signs in through the vendor's sign-in service over the button's window.
#include <gtest/gtest.h>

#include "Keystile/Authorization/HZAuthorizationZanticIDButton.h"
#include "Keystile/Authorization/HZAuthorizationZanticIDCredential.h"
#include "Keystile/Authorization/HZAuthorizationError.h"
#include "Keystile/Authorization/Tests/ControllerTestSupport.h"
#include "KeystileViews/SignInWithZanticButton.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/UI/ElementData.h"
#include "Outside/UI/Inspector.h"
#include "Outside/VendorAccounts/SignInAuthorization.h"

using namespace outside::ui;
using ButtonLabel = SignInWithZanticButton::Label;
using ButtonStyle = SignInWithZanticButton::Style;

namespace {

// The library buttons shown under `node`, in order.
std::vector<std::shared_ptr<HZAuthorizationZanticIDButton>> shownButtons(const NodeRef& node) {
    std::vector<std::shared_ptr<HZAuthorizationZanticIDButton>> out;
    std::function<void(const Node&)> walk = [&](const Node& n) {
        if (n.viewType == typeid(HZAuthorizationZanticIDButtonView))
            out.push_back(static_cast<const ViewBoxOf<HZAuthorizationZanticIDButtonView>&>(*n.element->view).view().button);
        for (const auto& child : n.children) walk(*child);
    };
    walk(node.node());
    return out;
}

SignInWithZanticButton button(ButtonLabel label) { return SignInWithZanticButton(label, nullptr, nullptr); }

EnvironmentValues inWindow(std::string identifier) {
    return EnvironmentValues{}.with(env::currentWindow, CurrentWindowAction{[identifier](const auto& receive) {
        receive(WindowIdentity{identifier, "Notes"});
    }});
}

}  // namespace

TEST(SignInWithZanticButtonTest, TheLabelAndTheNearestStyleChooseTheLibraryButtonsTypeAndStyle) {
    Inspector ui(VStack({
        button(ButtonLabel::signIn),
        signInWithZanticButtonStyle(VStack({button(ButtonLabel::signUp), signInWithZanticButtonStyle(button(ButtonLabel::continue_), ButtonStyle::white)}),
                                    ButtonStyle::whiteOutline),
    }));
    auto shown = shownButtons(ui.root());
    ASSERT_EQ(shown.size(), 3u);
    const std::vector<std::pair<std::int64_t, std::int64_t>> expected{{0, 2}, {2, 1}, {1, 0}};
    for (std::size_t i = 0; i < shown.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(shown[i]->type(), expected[i].first);
        EXPECT_EQ(shown[i]->style(), expected[i].second);
    }
}

TEST(SignInWithZanticButtonTest, AShownButtonKeepsItsControlWhenItsLabelOrStyleChanges) {
    struct Changing {
        Element body(Context& cx) const {
            auto later = cx.state<bool>("later", false);
            return VStack({signInWithZanticButtonStyle(button(later.get() ? ButtonLabel::signUp : ButtonLabel::signIn),
                                                       later.get() ? ButtonStyle::white : ButtonStyle::black),
                           Button(Text("Change"), [later] { later.set(true); })});
        }
    };
    Inspector ui(Changing{});
    auto before = shownButtons(ui.root());
    ASSERT_TRUE(ui.byText("Change").press());
    auto after = shownButtons(ui.root());
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(after[0], before[0]);
    EXPECT_EQ(after[0]->type(), 0);
    EXPECT_EQ(after[0]->style(), 2);
}

namespace {

class SignInWithZanticButtonPressTest : public ::testing::Test {
protected:
    outside::dispatch::TestScheduler scheduler;
    test::RegisteredVendorApp app;
    std::vector<outside::Result<std::shared_ptr<HZAuthorization>>> outcomes;

    SignInWithZanticButton signIn() {
        return SignInWithZanticButton(
            ButtonLabel::signIn,
            [](const std::shared_ptr<HZAuthorizationZanticIDRequest>& request) {
                request->setRequestedScopes(std::vector<std::string>{"email"});
                request->setState("state-7");
            },
            [this](outside::Result<std::shared_ptr<HZAuthorization>> outcome) { outcomes.push_back(std::move(outcome)); });
    }
};

}  // namespace

TEST_F(SignInWithZanticButtonPressTest, EachPressSignsInOnceWithTheRequestTheAppFilledInOverTheButtonsWindow) {
    Inspector ui(signIn(), inWindow("0x2a00007"));
    auto control = ui.byId("HZAuthorizationZanticIDButton");
    ASSERT_TRUE(control.press());
    ASSERT_TRUE(control.press());
    scheduler.runUntilIdle();
    ASSERT_EQ(outcomes.size(), 2u);
    for (const auto& outcome : outcomes) {
        ASSERT_TRUE(outcome.ok()) << outcome.error().debugDescription();
        auto credential = std::dynamic_pointer_cast<HZAuthorizationZanticIDCredential>((*outcome)->credential());
        ASSERT_TRUE(credential);
        EXPECT_EQ(credential->state(), "state-7");
        EXPECT_EQ(credential->authorizedScopes(), std::vector<std::string>{"email"});
    }
    ASSERT_EQ(app.shown.size(), 2u);
    EXPECT_EQ(app.shown[0].hostWindow, "0x2a00007");
    EXPECT_EQ(app.shown[0].requestedScopes, std::vector<std::string>{"email"});

    // The user declines: the failure reaches the app unchanged, once.
    app.sheetAnswer.kind = outside::vendoraccounts::SignInSheetAnswer::Kind::cancel;
    ASSERT_TRUE(control.press());
    scheduler.runUntilIdle();
    ASSERT_EQ(outcomes.size(), 3u);
    ASSERT_FALSE(outcomes[2].ok());
    EXPECT_EQ(outcomes[2].error().domain, HZAuthorizationErrorDomain);
    EXPECT_EQ(outcomes[2].error().code, static_cast<std::int64_t>(HZAuthorizationErrorCode::canceled));
}

TEST_F(SignInWithZanticButtonPressTest, AButtonInNoWindowFailsThroughTheCompletionAndShowsNoSheet) {
    Inspector ui(signIn());
    ASSERT_TRUE(ui.byId("HZAuthorizationZanticIDButton").press());
    scheduler.runUntilIdle();
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_FALSE(outcomes[0].ok());
    EXPECT_TRUE(app.shown.empty());
}

TEST_F(SignInWithZanticButtonPressTest, AButtonNotYetSeenInAWindowIsPresentedOverTheWindowItIsInWhenPressed) {
    std::optional<WindowIdentity> window;  // in none when it was shown
    Inspector ui(signIn(), EnvironmentValues{}.with(env::currentWindow, CurrentWindowAction{[&](const auto& receive) { receive(window); }}));
    window = WindowIdentity{"0x2a00009", "Notes"};
    ASSERT_TRUE(ui.byId("HZAuthorizationZanticIDButton").press());
    scheduler.runUntilIdle();
    ASSERT_EQ(app.shown.size(), 1u);
    EXPECT_EQ(app.shown[0].hostWindow, "0x2a00009");
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_TRUE(outcomes[0].ok());
}

TEST_F(SignInWithZanticButtonPressTest, AnOutcomeAfterTheButtonWentAwayReachesNobody) {
    std::function<void(outside::vendoraccounts::SignInSheetAnswer)> held;
    auto previous = outside::vendoraccounts::setSignInSheet([&](const auto&, auto answer) { held = std::move(answer); });
    struct Removable {
        SignInWithZanticButton button;
        Element body(Context& cx) const {
            auto shown = cx.state<bool>("shown", true);
            return VStack({shown.get() ? Element(button) : Element(), Button(Text("Remove"), [shown] { shown.set(false); })});
        }
    };
    {
        Inspector ui(Removable{signIn()}, inWindow("0x2a00007"));
        ASSERT_TRUE(ui.byId("HZAuthorizationZanticIDButton").press());
        scheduler.runUntilIdle();
        ASSERT_TRUE(held) << "the sheet waits for its answer";
        ASSERT_TRUE(ui.byText("Remove").press());
        EXPECT_FALSE(ui.byId("HZAuthorizationZanticIDButton").exists());
        held(outside::vendoraccounts::SignInSheetAnswer{outside::vendoraccounts::SignInSheetAnswer::Kind::signIn, {}});
        scheduler.runUntilIdle();
    }
    outside::vendoraccounts::setSignInSheet(previous);
    EXPECT_TRUE(outcomes.empty());
}
