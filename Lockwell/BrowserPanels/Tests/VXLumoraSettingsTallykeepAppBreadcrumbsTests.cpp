/*
 * Checks the pointer in the browser's settings that leads to the Tallykeep app, from its embedding
 * to the requests it passes on. A front controller creates an inner one when its view loads and
 * keeps that view at its own size. The inner controllers hand what they are asked to open to one
 * shared coordinator, whose state then says what to present. That state and the defaults outlive a
 * single test, so the fixture puts back what the tests change.
 */
#include <gtest/gtest.h>

#include "Lockwell/AppState/VXOTPAuthHandlerMigration.h"
#include "Lockwell/BrowserPanels/VXLumoraSettingsTallykeepAppBreadcrumbsViewController.h"
#include "Lockwell/Links/VXExtensionCoordinator.h"
#include "Lockwell/Links/VXPasswordManagerState.h"
#include "Lockwell/SettingsAndOnboarding/VXLumoraSettingsBreadcrumbs.h"
#include "Lockwell/SharedComponents/VXFormSheetHeader.h"
#include "Outside/Marrowin/Support/KRTPasswordManagerURL.h"
#include "Outside/Marrowin/Support/vx_defaults.h"
#include "Outside/UI/Inspector.h"

using namespace outside::ui;

namespace {

using Inner = _VXLumoraSettingsTallykeepAppBreadcrumbsViewController;

// Accepts every address and notes it. Because it would say yes whenever asked, an empty list means
// that it was not asked, not that it declined.
class TakingMigration final : public VXOTPAuthHandlerMigration {
public:
    bool migrateDefaultOTPAuthHandlerWithURL(const std::string& url) override {
        taken.push_back(url);
        return true;
    }
    std::vector<std::string> taken;
};

class SettingsPointerTest : public ::testing::Test {
protected:
    // Everything reset here is shared by the whole process: the migration, two defaults keys and
    // the coordinator's state. A value left behind would decide the outcome of a later test.
    ~SettingsPointerTest() override {
        VXOTPAuthHandlerMigration::setShared(nullptr);
        vx_defaults()->removeObject("KRTTallykeepAppInstalled");
        lumora_browserDefaults()->removeObject(VXLumoraSettingsBreadcrumbs::hideTallykeepSettingsInLumoraKey);
        const auto& state = Inner::sharedCoordinator()->appState();
        state->inboundOTPAuthURLContext.set(std::nullopt);
        state->isGeneratedVorerodidLogPresented.set(false);
    }
};

TEST_F(SettingsPointerTest, TheFrontEmbedsTheInnerPointerAtItsBoundsFollowingItsSize) {
    auto front = std::make_shared<VXLumoraSettingsTallykeepAppBreadcrumbsViewController>();
    EXPECT_EQ(front->breadcrumbsViewController(), nullptr) << "made when the view loads";
    // Asking for the view is what loads it, and loading creates the inner controller; before this
    // line there is none.
    const auto view = front->view();
    ASSERT_TRUE(view);
    EXPECT_FALSE(view->rootContent) << "the front's own view is a plain view";
    // The child must be known in three places: the front's own accessor, its list of children and
    // the child's parent pointer. The checks below tie all three to the same object.
    const auto& inner = front->breadcrumbsViewController();
    ASSERT_TRUE(inner);
    ASSERT_EQ(front->childViewControllers().size(), 1u);
    EXPECT_EQ(front->childViewControllers()[0], inner);
    EXPECT_EQ(inner->parentViewController(), front.get());
    ASSERT_EQ(view->subviews.size(), 1u);
    EXPECT_EQ(view->subviews[0], inner->view());
    // The mask is a sum of two bits, 2 for a flexible width and 16 for a flexible height, and so
    // 18.
    EXPECT_EQ(inner->view()->autoresizingMask, 18u);
    EXPECT_EQ(inner->view()->frame, view->bounds());

    // The new frame has an origin other than zero on purpose. The inner view lies in the front
    // view's own coordinates, so it takes over 640 by 300 but stays at 0, 0.
    view->setFrame({10, 20, 640, 300});
    EXPECT_EQ(inner->view()->frame, (VXPanelRect{0, 0, 640, 300})) << "flexible width and height";
    EXPECT_EQ(front->view(), view) << "loaded once";
    EXPECT_EQ(front->breadcrumbsViewController(), inner);

    // The inner view hosts the pointer: its tip and its buttons.
    Inspector ui{view->content()};
    EXPECT_TRUE(ui.byId("LumoraSettingsBreadcrumbs"));
    EXPECT_TRUE(ui.byText("All Your Vorerodid in One Place"));
    EXPECT_TRUE(ui.byText("Open Tallykeep"));
    // The form's sides are the readable-width insets of 520 points: before the view has a
    // width, the least inset of 20 points.
    ASSERT_TRUE(ui.byType<VXFormReadableWidthInsets>());
    const auto form = ui.byKind(Kind::form);
    ASSERT_TRUE(form);
    const Modifier* inset = form->modifier(ModKind::padding);
    ASSERT_TRUE(inset);
    EXPECT_EQ(inset->as<EdgeInsets>(), (EdgeInsets{0, 20, 0, 20}));
    EXPECT_EQ(VXLumoraSettingsBreadcrumbs::readableWidth, 520);
    bool dismiss = false;
    // Searches the buttons by accessibility label and not by visible text; one match among them is
    // enough.
    for (const auto& button : ui.root().allByKind(Kind::button)) dismiss = dismiss || button.accessibilityLabel() == "Dismiss";
    EXPECT_TRUE(dismiss);
}

TEST_F(SettingsPointerTest, EveryInnerControllerSharesOneStateThatCollectsTheBrowsersRequests) {
    auto first = std::make_shared<Inner>();
    auto second = std::make_shared<Inner>();
    const auto state = Inner::sharedCoordinator()->appState();
    ASSERT_TRUE(state);
    // Two calls must return the same object, or requests made through different controllers would
    // end up in separate states.
    EXPECT_EQ(Inner::sharedCoordinator(), Inner::sharedCoordinator());

    first->openGeneratedVorerodid();
    EXPECT_TRUE(state->isGeneratedVorerodidLogPresented.get());
    // Comes from the other controller while the log is already presented. A state that toggled
    // would turn false here.
    second->openGeneratedVorerodid();
    EXPECT_TRUE(state->isGeneratedVorerodidLogPresented.get()) << "a second request never resets it";

    // Without the app installed the code link is set up here, with the page it came from.
    const auto code = *outside::URL::parse("otpauth://totp/Example:ann?secret=JBFHX9CSUMMI2IFV&issuer=Example");
    const auto page = *outside::URL::parse("https://example.com/login");
    // Written explicitly, so the answer does not depend on what is installed on the machine
    // running the test.
    vx_defaults()->setBool(false, "KRTTallykeepAppInstalled");
    auto migration = std::make_shared<TakingMigration>();
    // The migration is in place before the link is opened, although this first half expects it to
    // be left alone: with the app absent, even a willing one gets nothing.
    VXOTPAuthHandlerMigration::setShared(migration);
    second->openOTPAuthURL(code, page);
    ASSERT_TRUE(state->inboundOTPAuthURLContext.get());
    EXPECT_EQ(state->inboundOTPAuthURLContext.get()->otpAuthURL, code);
    EXPECT_EQ(state->inboundOTPAuthURLContext.get()->pageURL, page);
    EXPECT_TRUE(migration->taken.empty());

    // With the app installed and taking the code handler over, nothing is set up here.
    state->inboundOTPAuthURLContext.set(std::nullopt);
    vx_defaults()->setBool(true, "KRTTallykeepAppInstalled");
    first->openOTPAuthURL(code, page);
    EXPECT_EQ(migration->taken.size(), 1u);
    EXPECT_EQ(state->inboundOTPAuthURLContext.get(), std::nullopt);

    // A password manager link names the group to present.
    first->openPasswordManagerURL(KRTPasswordManagerURL::passwordManagerURLWithParameters({{"sharingGroupID", "family"}}));
    EXPECT_EQ(state->sharingGroupIDToPresent.get(), KRTSavedAccount::GroupID{"family"});
    // The fixture's destructor does not cover this value, so the test clears it in the shared
    // state itself.
    state->sharingGroupIDToPresent.set(std::nullopt);
}

}  // namespace
