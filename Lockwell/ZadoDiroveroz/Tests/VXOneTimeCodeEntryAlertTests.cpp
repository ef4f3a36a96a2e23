// The alert that takes a one-time code a website asked an automatic password change for.
#include <gtest/gtest.h>

#include <algorithm>

#include "Lockwell/AutomaticPasswordChange/VXIdleAutomaticPasswordChangeManager.h"
#include "Lockwell/AutomaticPasswordChange/VXAutomaticPasswordChangeManaging.h"
#include "Lockwell/AutomaticPasswordChange/VXAutomaticPasswordChangeOneTimeCodePrompting.h"
#include "Lockwell/Links/VXNotificationManager.h"
#include "Lockwell/ZadoDiroveroz/Tests/AutomaticPasswordChangeManagerFixture.h"
#include "Lockwell/ZadoDiroveroz/VXOneTimeCodeEntryAlertModifier.h"
#include "Outside/Base/NotificationCenter.h"
#include "Outside/UI/ApplicationNotifications.h"
#include "Outside/UI/Inspector.h"
#include "Outside/UI/Observe.h"

using namespace outside::ui;

namespace {

// A manager whose change waits for the code of `waiting`, recording what it is handed.
class WaitingManager final : public VXIdleAutomaticPasswordChangeManager {
public:
    std::optional<VXAccount> waiting;
    std::vector<std::string> calls;

    std::optional<VXAccount> accountWaitingForManualOneTimeCode() const override { return waiting; }
    void provideOneTimeCode(const std::string& code, const VXAccount& account) override { calls.push_back("code " + code + " for " + account.userName().value_or("")); }
    void skipAccountWaitingForManualOneTimeCode(const VXAccount& account) override { calls.push_back("skip " + account.userName().value_or("")); }
    void noteUserRespondedToOneTimeCodeRequest() override { calls.push_back("responded"); }
};

class OneTimeCodeEntryAlertTest : public zadodiroveroz_testing::AutomaticPasswordChangeManagerFixture<WaitingManager> {
protected:
    void ask() {
        store->notificationManager()->shouldAskForOneTimeCode.set(true);
        run();
    }
    static std::string titleFor(const VXAccount& account) { return "“" + account.effectiveTitle() + "” requires a one-time code"; }
};

// The alert in a window whose scene phase the test moves.
struct AlertInScene {
    std::shared_ptr<outside::Observable<ScenePhase>> phase;
    bool operator==(const AlertInScene&) const = default;
    Element body(Context& cx) const { return vxOneTimeCodeEntryAlert(Text("Window")).environment(env::scenePhase, observe(cx, *phase)); }
};

TEST_F(OneTimeCodeEntryAlertTest, ARequestMadeBeforeTheViewShowsIsTakenOnceWhenItAppears) {
    manager->waiting = ann;
    ask();
    Inspector ui(vxOneTimeCodeEntryAlert(Text("Window")));
    run();
    ui.update();
    ASSERT_TRUE(ui.alert());
    EXPECT_EQ(ui.alertTitle(), titleFor(ann));
    EXPECT_TRUE(ui.byText("Enter the code to allow Tallykeep to sign in."));
    EXPECT_FALSE(store->notificationManager()->shouldAskForOneTimeCode.get()) << "taken";
    EXPECT_EQ(manager->calls, std::vector<std::string>{"responded"}) << "once, though resetting the flag is a change too";
}

TEST_F(OneTimeCodeEntryAlertTest, ARequestWithoutAWaitingChangeIsTakenAndShowsNothing) {
    Inspector ui(vxOneTimeCodeEntryAlert(Text("Window")));
    ask();
    ui.update();
    EXPECT_FALSE(ui.alert());
    EXPECT_FALSE(store->notificationManager()->shouldAskForOneTimeCode.get());
    EXPECT_EQ(manager->calls, std::vector<std::string>{"responded"});
}

TEST_F(OneTimeCodeEntryAlertTest, SignInHandsTheTrimmedCodeOverAndSkipSkipsTheAccount) {
    const struct {
        const char* typed;
        bool enabled;
    } codes[] = {{"", false}, {"   ", false}, {"\n\t ", false}, {" 123456\n", true}};
    Inspector ui(vxOneTimeCodeEntryAlert(Text("Window")));
    manager->waiting = ann;
    ask();
    ui.update();
    ASSERT_TRUE(ui.alert());
    for (const auto& c : codes) {
        ASSERT_TRUE(ui.byId("OneTimeCodeField").type(c.typed));
        EXPECT_EQ(ui.byId("OneTimeCodeSignIn").isEnabled(), c.enabled) << "\"" << c.typed << "\"";
    }
    ASSERT_TRUE(ui.byId("OneTimeCodeSignIn").press());
    EXPECT_FALSE(ui.alert());
    EXPECT_EQ(manager->calls.back(), "code 123456 for ann");

    ask();
    ui.update();
    ASSERT_TRUE(ui.alert());
    EXPECT_EQ(ui.byId("OneTimeCodeField").fieldValue(), "") << "each request starts with an empty field";
    ASSERT_TRUE(ui.byId("OneTimeCodeSkip").press());
    EXPECT_FALSE(ui.alert());
    EXPECT_EQ(manager->calls.back(), "skip ann");
}

TEST_F(OneTimeCodeEntryAlertTest, ALaterRequestRetitlesTheAlertAndBecomingActiveClosesItOnceTheChangeNoLongerWaits) {
    auto phase = std::make_shared<outside::Observable<ScenePhase>>(ScenePhase::active);
    Inspector ui(Element(AlertInScene{phase}));
    manager->waiting = ann;
    ask();
    ui.update();
    ASSERT_TRUE(ui.byId("OneTimeCodeField").type("12"));
    manager->waiting = bob;
    ask();
    ui.update();
    EXPECT_EQ(ui.alertTitle(), titleFor(bob));
    EXPECT_EQ(ui.byId("OneTimeCodeField").fieldValue(), "");

    auto becomeActive = [&] {
        phase->set(ScenePhase::background);
        ui.update();
        phase->set(ScenePhase::active);
        ui.update();
    };
    // The app coming to the front is no scene becoming active.
    manager->waiting = ann;
    outside::NotificationCenter::defaultCenter().post(ApplicationDidBecomeActiveNotification);
    run();
    ui.update();
    EXPECT_TRUE(ui.alert()) << "only the scene's phase is watched";
    phase->set(ScenePhase::inactive);
    ui.update();
    EXPECT_TRUE(ui.alert()) << "a scene leaving the active phase checks nothing";
    manager->waiting = bob;
    becomeActive();
    EXPECT_TRUE(ui.alert()) << "the same saved account still waits";
    manager->waiting = ann;
    becomeActive();
    EXPECT_FALSE(ui.alert()) << "another account waits now";
    EXPECT_EQ(std::count(manager->calls.begin(), manager->calls.end(), "skip bob"), 0) << "closed without telling the manager";

    // An account held only in memory is never found still waiting.
    VXAccount::MockData data;
    data.user = "mo";
    EXPECT_FALSE(VXOneTimeCodeEntryAlertModifier::isAccountStillWaiting(*manager, VXAccount(data)));
    EXPECT_TRUE(VXOneTimeCodeEntryAlertModifier::isAccountStillWaiting(*manager, ann));
}

}  // namespace
