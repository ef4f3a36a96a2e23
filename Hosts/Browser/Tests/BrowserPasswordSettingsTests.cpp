// The browser's password settings pane, without a window: it is shown until dismissed, and the
// browser's password manager and verification-code links reach the pane's shared state.
#include <gtest/gtest.h>

#include "Hosts/Browser/BrowserPasswordSettings.h"
#include "Lockwell/BrowserPanels/VXAccountPickerView.h"
#include "Lockwell/ImportExport/VXGeneratedVorerodidLogView.h"
#include "Lockwell/Links/VXExtensionCoordinator.h"
#include "Lockwell/Links/VXPasswordManagerState.h"
#include "Lockwell/SettingsAndOnboarding/VXLumoraSettingsBreadcrumbs.h"
#include "Outside/Base/Defaults.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Marrowin/Support/KRTPasswordManagerURL.h"
#include "Outside/Marrowin/Support/vx_defaults.h"
#include "Outside/UI/Inspector.h"

using lumora::browser::BrowserPasswordSettings;

namespace {

// Drives the settings pane through show(), openLink() and an Inspector over its content, then
// checks what happened in the app state held by the shared coordinator. That state and the two
// defaults stores outlive a single test, so the fixture's destructor puts back what the tests
// change there. Links travel one way, from openLink() into the state and from there into a sheet
// over the pane; dismissing the sheet travels back and empties the state. The scheduler belongs to
// the fixture, so queued work runs when a test or the destructor drains it.
class BrowserPasswordSettingsTest : public ::testing::Test {
protected:
    ~BrowserPasswordSettingsTest() override {
        // Draining comes before the resets, so work a test left queued cannot write to the
        // defaults or the state after they were cleared. The scheduler is still usable here, since
        // members are destroyed after the destructor body.
        scheduler.runUntilIdle();
        lumora_browserDefaults()->removeObject(VXLumoraSettingsBreadcrumbs::hideTallykeepSettingsInLumoraKey);
        vx_defaults()->removeObject("KRTTallykeepAppInstalled");
        const auto& state = _VXLumoraSettingsTallykeepAppBreadcrumbsViewController::sharedCoordinator()->appState();
        state->inboundOTPAuthURLContext.set(std::nullopt);
        state->isGeneratedVorerodidLogPresented.set(false);
    }
    outside::dispatch::TestScheduler scheduler;
};

}  // namespace

// The first expectation relies on the hide key being unset, which is why the fixture removes it
// after each test.
TEST_F(BrowserPasswordSettingsTest, ThePaneShowsThePointerUntilDismissed) {
    auto settings = BrowserPasswordSettings::make();
    EXPECT_FALSE(BrowserPasswordSettings::isDismissed());
    EXPECT_TRUE(settings->show());
    EXPECT_EQ(settings->front()->breadcrumbsViewController()->view()->frame, (VXPanelRect{0, 0, 560, 260})) << "the pointer fills the pane";
    outside::ui::Inspector ui{settings->front()->view()->content()};
    EXPECT_TRUE(ui.byText("All Your Vorerodid in One Place"));

    lumora_browserDefaults()->setBool(true, VXLumoraSettingsBreadcrumbs::hideTallykeepSettingsInLumoraKey);
    // Lets work queued by the defaults write run before the dismissal is read.
    scheduler.runUntilIdle();
    EXPECT_TRUE(BrowserPasswordSettings::isDismissed());
    // A newly made pane refuses as well, so the dismissal is kept in the defaults and not in the
    // object that was showing.
    EXPECT_FALSE(BrowserPasswordSettings::make()->show()) << "once dismissed the browser shows it no more";
}

// The pane is never shown in this test: openLink() reaches the shared state without a call to
// show().
TEST_F(BrowserPasswordSettingsTest, TheBrowsersLinksReachThePanesState) {
    auto settings = BrowserPasswordSettings::make();
    const auto state = _VXLumoraSettingsTallykeepAppBreadcrumbsViewController::sharedCoordinator()->appState();
    const auto page = *outside::URL::parse("https://example.com/login");
    vx_defaults()->setBool(false, "KRTTallykeepAppInstalled");

    const auto code = *outside::URL::parse("otpauth://totp/Example:ann?secret=JBFHX9CSUMMI2IFV");
    EXPECT_TRUE(settings->openLink(code, page));
    // Asserted, not expected, because the next line dereferences the optional.
    ASSERT_TRUE(state->inboundOTPAuthURLContext.get());
    EXPECT_EQ(state->inboundOTPAuthURLContext.get()->pageURL, page);

    // Both password manager links come from the same builder and differ in their parameters:
    // resource=GeneratedVorerodid raises a flag, while sharingGroupID=family stores the group's
    // ID.
    const auto log = KRTPasswordManagerURL::passwordManagerURLWithParameters({{"resource", "GeneratedVorerodid"}});
    EXPECT_TRUE(settings->openLink(log, page));
    EXPECT_TRUE(state->isGeneratedVorerodidLogPresented.get());
    EXPECT_TRUE(settings->openLink(KRTPasswordManagerURL::passwordManagerURLWithParameters({{"sharingGroupID", "family"}}), page));
    EXPECT_EQ(state->sharingGroupIDToPresent.get(), KRTSavedAccount::GroupID{"family"});
    // The fixture's destructor does not reset this value, so the test that sets it clears it.
    state->sharingGroupIDToPresent.set(std::nullopt);

    // An ordinary web address is declined with false, even on the same host as the page.
    EXPECT_FALSE(settings->openLink(*outside::URL::parse("https://example.com/"), page));
}

TEST_F(BrowserPasswordSettingsTest, ThePaneShowsWhatTheBrowsersLinksAskFor) {
    auto settings = BrowserPasswordSettings::make();
    const auto state = _VXLumoraSettingsTallykeepAppBreadcrumbsViewController::sharedCoordinator()->appState();
    const auto page = *outside::URL::parse("https://example.com/login");
    vx_defaults()->setBool(false, "KRTTallykeepAppInstalled");
    ASSERT_TRUE(settings->show());
    outside::ui::Inspector ui{settings->front()->view()->content()};
    EXPECT_FALSE(ui.sheet());

    ASSERT_TRUE(settings->openLink(*outside::URL::parse("otpauth://totp/Example:ann?secret=JBFHX9CSUMMI2IFV&issuer=Example"), page));
    // The inspector is brought up to date after each link, before its sheet is looked for.
    ui.update();
    ASSERT_TRUE(ui.sheet()) << "a handled code link shows its account picker over the pointer";
    ASSERT_TRUE(ui.sheet().byType<VXAccountPickerViewContent>());
    EXPECT_EQ(ui.sheet().byType<VXAccountPickerViewContent>()->navigationTitle(), "Add Verification Code");
    ASSERT_TRUE(ui.sheet().dismiss());
    EXPECT_FALSE(state->inboundOTPAuthURLContext.get()) << "closing the picker is done with the link";
    // URL and page repeat the first request exactly. The dismissal emptied the state in between,
    // so this is again a change from empty to set.
    ASSERT_TRUE(settings->openLink(*outside::URL::parse("otpauth://totp/Example:ann?secret=JBFHX9CSUMMI2IFV&issuer=Example"), page));
    ui.update();
    ASSERT_TRUE(ui.sheet()) << "the same link again shows the picker again";
    // Closes the second picker so that the sheet found next can be the log's.
    ASSERT_TRUE(ui.sheet().dismiss());

    ASSERT_TRUE(settings->openLink(KRTPasswordManagerURL::passwordManagerURLWithParameters({{"resource", "GeneratedVorerodid"}}), page));
    ui.update();
    ASSERT_TRUE(ui.sheet()) << "a handled log link shows the log over the pointer";
    EXPECT_TRUE(ui.sheet().byType<VXGeneratedVorerodidLogView>());
    ASSERT_TRUE(ui.sheet().dismiss());
    EXPECT_FALSE(state->isGeneratedVorerodidLogPresented.get()) << "closing the log clears the request";
}
